#pragma once

// Field readers and writers for the venue's value records. A required field must be present, not
// null and of its JSON type; an optional one may be missing or null (both read as absent) and is left
// out on writing when absent. Failures are JSONError naming the key.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "VeltraneCore/support/JSONValue.h"

namespace veltrane::json {

// Throws typeMismatch unless `value` is an object.
void requireObject(const JSONValue& value, std::string_view what);

// The case of an enumeration-coded object ({"caseName": payload}): exactly one member must name one of
// `cases` (matched by rawValue); otherwise a type mismatch "Invalid number of keys found, expected one.".
template <class Cases>
auto singleCase(const JSONValue& value, std::string_view what, const Cases& cases) {
    requireObject(value, what);
    std::optional<typename Cases::value_type> found;
    int count = 0;
    for (const auto& member : value.object()) {
        for (const auto kind : cases) {
            if (member.first == rawValue(kind)) {
                found = kind;
                ++count;
            }
        }
    }
    if (count != 1) throw JSONError::typeMismatch(std::string("Invalid number of keys found, expected one."));
    return *found;
}

std::string requireString(const JSONValue& object, std::string_view key);
std::optional<std::string> optionalString(const JSONValue& object, std::string_view key);

// A JSON integer (a whole number within the signed 64-bit range counts too); never a string.
std::int64_t requireInt64(const JSONValue& object, std::string_view key);
std::optional<std::int64_t> optionalInt64(const JSONValue& object, std::string_view key);

bool requireBool(const JSONValue& object, std::string_view key);
std::optional<bool> optionalBool(const JSONValue& object, std::string_view key);

// The integer value of a JSON integer, or of a number with a whole value within the signed 64-bit
// range; absent for every other value (strings included).
std::optional<std::int64_t> integerValue(const JSONValue& value) noexcept;

// The member that must be present and not null (of any type).
const JSONValue& requireMember(const JSONValue& object, std::string_view key);

// What object[keys[i]] gives for each key (a null value for a missing key, and for every key when
// `object` is not an object), found in one walk over the object's sorted members instead of one
// search per key. The keys must be ASCII and in ascending byte order.
void findMembers(const JSONValue& object, std::span<const std::string_view> keys,
                 std::span<const JSONValue*> found) noexcept;
template <std::size_t N>
std::array<const JSONValue*, N> findMembers(const JSONValue& object, const std::array<std::string_view, N>& keys) {
    std::array<const JSONValue*, N> found;
    findMembers(object, keys, found);
    return found;
}

// The readers above for a member already found (`key` names it in errors): requireString(object, key)
// reads requireStringValue(object[key], key), whose text lives as long as the member; and so on.
std::string_view requireStringValue(const JSONValue& member, std::string_view key);
std::int64_t requireInt64Value(const JSONValue& member, std::string_view key);

// Reads an array of records with T::fromJSON / fromJSON(.., type_identity<T>).
template <class T>
std::vector<T> decodeArray(const JSONValue& value) {
    if (value.kind() != JSONValue::Kind::array) {
        throw JSONError::typeMismatch("an array", value);
    }
    std::vector<T> result;
    result.reserve(value.array().size());
    for (const JSONValue& element : value.array()) {
        result.push_back(element.template decode<T>());
    }
    return result;
}

// Builds an object from members, leaving out absent optionals.
class ObjectBuilder {
public:
    // Each key is made in its place in the member rather than moved there: GCC 12 takes the move of a
    // temporary key string for a read past its inline buffer (-Warray-bounds), which it is not.
    ObjectBuilder& set(std::string_view key, JSONValue value) {
        members_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                              std::forward_as_tuple(std::move(value)));
        return *this;
    }
    template <class T>
    ObjectBuilder& setOptional(std::string_view key, const std::optional<T>& value) {
        if (value) {
            members_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                                  std::forward_as_tuple(*value));
        }
        return *this;
    }
    JSONValue build() { return JSONValue(std::move(members_)); }

private:
    JSONValue::Object members_;
};

} // namespace veltrane::json
