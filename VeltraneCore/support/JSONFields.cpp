#include "support/JSONFields.h"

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

void findMembers(const JSONValue& object, std::span<const std::string_view> keys,
                 std::span<const JSONValue*> found) noexcept {
    static const JSONValue missing;
    // Members are sorted by their keys' bytes, as string_view compares them, so keys and members are
    // walked side by side.
    std::size_t next = 0;
    for (const JSONValue::Member& member : object.object()) {
        while (next < keys.size() && keys[next] < member.first) found[next++] = &missing;
        if (next == keys.size()) return;
        if (keys[next] == member.first) found[next++] = &member.second;
    }
    while (next < keys.size()) found[next++] = &missing;
}

namespace {

std::string expectation(std::string_view kind, std::string_view key) {
    return std::string(kind) + " for \"" + std::string(key) + "\"";
}

} // namespace

std::optional<std::int64_t> integerValue(const JSONValue& value) noexcept {
    if (value.kind() == JSONValue::Kind::integer || value.kind() == JSONValue::Kind::number) {
        return value.int64();
    }
    return std::nullopt;
}

std::string requireString(const JSONValue& object, std::string_view key) {
    return requireStringValue(object[key], key);
}

std::string requireStringValue(const JSONValue& found, std::string_view key) {
    const JSONValue& member = presentMember(found, key);
    auto text = member.string();
    if (!text) {
        throw JSONError::typeMismatch(expectation("a string", key), member);
    }
    return std::string(*text);
}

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
