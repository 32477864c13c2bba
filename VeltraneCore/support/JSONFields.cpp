/*
 * Reads typed fields out of JSON objects and reports bad ones as JSONError. Looking up a missing
 * key, or any key of a non-object, gives a null value, so missing and null take one path: the
 * require readers throw keyNotFound and the optional ones return nullopt. The type is checked
 * after that, and a mismatch throws in both families. findMembers resolves many keys in one pass
 * for the readers that take a member already found.
 */
#include "VeltraneCore/support/JSONFields.h"

#include <algorithm>

namespace veltrane::json {

void requireObject(const JSONValue& value, std::string_view what) {
    if (value.kind() != JSONValue::Kind::object) {
        throw JSONError::typeMismatch(std::string("an object for ") + std::string(what), value);
    }
}

namespace {

const JSONValue& presentMember(const JSONValue& member, std::string_view key) {
    if (member.isNull()) {
        throw JSONError::keyNotFound(key);
    }
    return member;
}

} // namespace

const JSONValue& requireMember(const JSONValue& object, std::string_view key) {
    return presentMember(object[key], key);
}

// `found` needs room for keys.size() pointers. With keys a, c, d and members b, c: a sorts before
// b and is missing, c matches, and d is filled in after the walk. A non-object has no members, so
// that last loop fills every place.
void findMembers(const JSONValue& object, std::span<const std::string_view> keys,
                 std::span<const JSONValue*> found) noexcept {
    // Static, because the pointers stored in `found` are used after this call returns.
    static const JSONValue missing;
    // Members are sorted by their keys' bytes, so keys and members are walked side by side. Keys are
    // short: they are compared here rather than through memcmp.
    const auto compare = [](std::string_view a, std::string_view b) noexcept {
        const std::size_t common = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < common; ++i) {
            // Compared as unsigned: where char is signed, a non-ASCII member key would otherwise
            // rank before ASCII ones, against the members' order.
            if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
        }
        return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    };
    std::size_t next = 0;
    for (const JSONValue::Member& member : object.object()) {
        if (next == keys.size()) return;
        int order = compare(keys[next], member.first);
        while (order < 0) {
            found[next++] = &missing;
            if (next == keys.size()) return;
            order = compare(keys[next], member.first);
        }
        // A positive order means nobody asked for this member; the key waits for the next one.
        if (order == 0) found[next++] = &member.second;
    }
    while (next < keys.size()) found[next++] = &missing;
}

namespace {

std::string expectation(std::string_view kind, std::string_view key) {
    return std::string(kind) + " for \"" + std::string(key) + "\"";
}

} // namespace

// The kind is checked first because int64() also parses strings: "5" must give nothing here, while
// 5.0 gives 5 and 5.5 gives nothing.
std::optional<std::int64_t> integerValue(const JSONValue& value) noexcept {
    if (value.kind() == JSONValue::Kind::integer || value.kind() == JSONValue::Kind::number) {
        return value.int64();
    }
    return std::nullopt;
}

std::string requireString(const JSONValue& object, std::string_view key) {
    return std::string(requireStringValue(object[key], key));
}

std::string_view requireStringValue(const JSONValue& found, std::string_view key) {
    const JSONValue& member = presentMember(found, key);
    auto text = member.string();
    if (!text) {
        throw JSONError::typeMismatch(expectation("a string", key), member);
    }
    return *text;
}

// An empty string counts as present and is returned as such.
std::optional<std::string> optionalString(const JSONValue& object, std::string_view key) {
    const JSONValue& member = object[key];
    if (member.isNull()) {
        return std::nullopt;
    }
    auto text = member.string();
    if (!text) {
        throw JSONError::typeMismatch(expectation("a string", key), member);
    }
    return std::string(*text);
}

std::int64_t requireInt64(const JSONValue& object, std::string_view key) {
    return requireInt64Value(object[key], key);
}

std::int64_t requireInt64Value(const JSONValue& found, std::string_view key) {
    const JSONValue& member = presentMember(found, key);
    auto value = integerValue(member);
    if (!value) {
        throw JSONError::typeMismatch(expectation("an integer", key), member);
    }
    return *value;
}

// A present value that is not whole, such as 2.5, throws instead of reading as absent.
std::optional<std::int64_t> optionalInt64(const JSONValue& object, std::string_view key) {
    const JSONValue& member = object[key];
    if (member.isNull()) {
        return std::nullopt;
    }
    auto value = integerValue(member);
    if (!value) {
        throw JSONError::typeMismatch(expectation("an integer", key), member);
    }
    return value;
}

// Nothing is converted: 1 and "true" are both type mismatches.
bool requireBool(const JSONValue& object, std::string_view key) {
    const JSONValue& member = requireMember(object, key);
    auto value = member.bool_();
    if (!value) {
        throw JSONError::typeMismatch(expectation("a boolean", key), member);
    }
    return *value;
}

std::optional<bool> optionalBool(const JSONValue& object, std::string_view key) {
    const JSONValue& member = object[key];
    if (member.isNull()) {
        return std::nullopt;
    }
    auto value = member.bool_();
    if (!value) {
        throw JSONError::typeMismatch(expectation("a boolean", key), member);
    }
    return value;
}

} // namespace veltrane::json
