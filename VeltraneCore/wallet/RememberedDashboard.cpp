/*
 * Converts a remembered dashboard to and from its JSON object. Decoding takes the members in a
 * fixed order and throws at the first one that is missing or wrong, so a caller never receives a
 * half-filled value. The version number and the address are not judged here: any version that fits
 * an int and any address text pass.
 */
#include "VeltraneCore/wallet/RememberedDashboard.h"

#include <limits>

#include "VeltraneCore/support/JSONValue.h"

namespace veltrane {

JSONValue RememberedDashboard::toJSON() const {
    return JSONValue(JSONValue::Object{{"version", JSONValue(version)},
                                       {"address", JSONValue(address)},
                                       {"environment", JSONValue(std::string(rawValue(environment)))},
                                       {"walletName", JSONValue(walletName)}});
}

namespace {

const JSONValue& member(const JSONValue& value, std::string_view key) {
    const JSONValue& found = value[key];
    // A member written as an explicit null is reported as missing, not as a wrong type.
    if (found.isNull()) throw JSONError::keyNotFound(key);
    return found;
}

std::string text(const JSONValue& value, std::string_view key) {
    const JSONValue& found = member(value, key);
    const auto payload = found.string();
    if (!payload) throw JSONError::typeMismatch("a string", found);
    return std::string(*payload);
}

} // namespace

RememberedDashboard RememberedDashboard::fromJSON(const JSONValue& value) {
    if (value.kind() != JSONValue::Kind::object) throw JSONError::typeMismatch("an object", value);
    const JSONValue& version = member(value, "version");
    // A version written as text or as a fraction is not a version.
    if (version.kind() != JSONValue::Kind::integer) throw JSONError::typeMismatch("an integer", version);
    const auto number = *version.int64();
    // The range is tested before the cast below, which could otherwise change the number: with a
    // 32-bit int, 2147483648 is refused.
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
        throw JSONError::dataCorrupted("version out of range");
    }
    RememberedDashboard dashboard;
    dashboard.version = static_cast<int>(number);
    dashboard.address = text(value, "address");
    const auto environment = parseNetworkEnvironment(text(value, "environment"));
    if (!environment) throw JSONError::dataCorrupted("unknown network");
    dashboard.environment = *environment;
    dashboard.walletName = text(value, "walletName");
    return dashboard;
}

} // namespace veltrane
