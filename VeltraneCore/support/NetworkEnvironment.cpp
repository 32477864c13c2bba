/*
 * Converts a network environment to and from its text and JSON forms and builds its endpoint URLs,
 * with rawValue as the single spelling that writing, parsing and JSON share.
 */
#include "VeltraneCore/support/NetworkEnvironment.h"

namespace veltrane {

namespace {

std::string_view apiHost(NetworkEnvironment environment) noexcept {
    // Anything but mainnet takes the testnet branch, here and in rawValue, so a further enumerator
    // needs its own case in both.
    return environment == NetworkEnvironment::mainnet ? kMainnetAPIHost : kTestnetAPIHost;
}

} // namespace

std::string_view rawValue(NetworkEnvironment environment) noexcept {
    return environment == NetworkEnvironment::mainnet ? "mainnet" : "testnet";
}

std::optional<NetworkEnvironment> parseNetworkEnvironment(std::string_view text) noexcept {
    for (NetworkEnvironment environment : kAllNetworkEnvironments) {
        // Matching against rawValue keeps parsing its exact inverse: "testnet" fails the first
        // pass and matches the second, while "Mainnet" matches neither.
        if (rawValue(environment) == text) return environment;
    }
    return std::nullopt;
}

std::string apiURL(NetworkEnvironment environment) {
    std::string url = "https://";
    url += apiHost(environment);
    return url;
}

std::string socketURL(NetworkEnvironment environment) {
    std::string url = "wss://";
    url += apiHost(environment);
    url += "/ws";
    return url;
}

JSONValue toJSON(NetworkEnvironment environment) { return JSONValue(rawValue(environment)); }

NetworkEnvironment fromJSON(const JSONValue& value, std::type_identity<NetworkEnvironment>) {
    const std::optional<std::string_view> text = value.string();
    if (!text) throw JSONError::typeMismatch("a string for the network environment", value);
    const std::optional<NetworkEnvironment> environment = parseNetworkEnvironment(*text);
    if (!environment) {
        // Names the accepted texts without quoting the one received, since JSONError descriptions
        // never repeat input.
        throw JSONError::dataCorrupted("The network environment must be \"mainnet\" or \"testnet\"");
    }
    return *environment;
}

} // namespace veltrane
