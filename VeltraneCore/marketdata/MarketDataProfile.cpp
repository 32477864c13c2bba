/*
 * Provider profiles are written to JSON and read back here, and each profile error gets its fixed
 * message. Reading passes the stored network and endpoint through the configuration's constructor,
 * so the same record may be accepted with one set of domains and refused with another.
 */
#include "VeltraneCore/marketdata/MarketDataProfile.h"

#include "VeltraneCore/marketdata/MarketDataSource.h"
#include "VeltraneCore/support/JSONFields.h"
#include "VeltraneCore/support/NetworkEnvironment.h"

namespace veltrane {

namespace {

const char* describe(MarketDataProfileError::Case c) {
    // There is no default branch, so a compiler can warn when a new case lacks a message; the
    // return after the switch covers values outside the enumerators.
    switch (c) {
    case MarketDataProfileError::Case::unsupportedVersion: return "Provider profiles: unsupported version";
    case MarketDataProfileError::Case::invalidStore: return "Provider profiles: inconsistent profiles or selection";
    case MarketDataProfileError::Case::capacityExceeded: return "Provider profiles: too many profiles";
    case MarketDataProfileError::Case::notSaved: return "Provider profiles: could not be saved";
    }
    return "Provider profiles: error";
}

} // namespace

MarketDataProfileError::MarketDataProfileError(Case c) : Error(describe(c)), case_(c) {}

JSONValue MarketDataProfile::toJSON() const {
    // The qualified veltrane::toJSON is needed because the member function of the same name hides
    // the free one here. The authority written as "endpoint" is the text fromJSON gives back to
    // the configuration.
    return JSONValue(JSONValue::Object{{"version", JSONValue(kVersion)},
                                       {"id", uuidJSON(id)},
                                       {"environment", veltrane::toJSON(configuration.environment())},
                                       {"endpoint", JSONValue(configuration.authority())}});
}

MarketDataProfile MarketDataProfile::fromJSON(const JSONValue& value, const ProviderL4Domains& domains) {
    json::requireObject(value, "a provider profile");
    if (json::requireInt64(value, "version") != kVersion) {
        throw MarketDataProfileError(MarketDataProfileError::Case::unsupportedVersion);
    }
    const boost::uuids::uuid id = uuidFromJSON(json::requireMember(value, "id"), "profile identifier");
    const NetworkEnvironment environment = json::requireMember(value, "environment").decode<NetworkEnvironment>();
    const std::string endpoint = json::requireString(value, "endpoint");
    return MarketDataProfile{id, ProviderL4Configuration(environment, endpoint, domains)};
}

} // namespace veltrane
