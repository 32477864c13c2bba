#include "support/JSONFields.h"

namespace veltrane::json {

void requireObject(const JSONValue& value, std::string_view what) {
    if (value.kind() != JSONValue::Kind::object) {
        throw JSONError::typeMismatch(std::string("an object for ") + std::string(what), value);
    }
}

const JSONValue& requireMember(const JSONValue& object, std::string_view key) {
    const JSONValue& member = object[key];
    if (member.isNull()) {
        throw JSONError::keyNotFound(key);
    }
    return member;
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
    const JSONValue& member = requireMember(object, key);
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
    const JSONValue& member = requireMember(object, key);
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
