#pragma once

#include "VeltraneCore/support/JSONValue.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace veltrane {

// The venue's main network or its test network.
enum class NetworkEnvironment { mainnet, testnet };

// The venue's API hosts. Configuration values: every endpoint of an environment derives from these.
inline constexpr std::string_view kMainnetAPIHost = "api.veltrane.xyz";
inline constexpr std::string_view kTestnetAPIHost = "api.veltrane-testnet.xyz";
// The venue's UI WebSocket endpoints, which carry the incremental book. Configuration values too.
inline constexpr std::string_view kMainnetUISocketURL = "wss://app.veltrane.xyz/ws";
inline constexpr std::string_view kTestnetUISocketURL = "wss://app.veltrane-testnet.xyz/ws";

inline constexpr std::array<NetworkEnvironment, 2> kAllNetworkEnvironments = {
    NetworkEnvironment::mainnet, NetworkEnvironment::testnet};

// Both environments, mainnet first.
constexpr const std::array<NetworkEnvironment, 2>& allCases(std::type_identity<NetworkEnvironment>) {
    return kAllNetworkEnvironments;
}

// "mainnet" or "testnet".
std::string_view rawValue(NetworkEnvironment environment) noexcept;

// The environment whose raw text is exactly `text` (case-sensitive); no value otherwise.
std::optional<NetworkEnvironment> parseNetworkEnvironment(std::string_view text) noexcept;

// "https://" and the environment's API host; no path, no trailing slash.
std::string apiURL(NetworkEnvironment environment);

// "wss://", the same host as apiURL, then "/ws".
std::string socketURL(NetworkEnvironment environment);

// In JSON the environment is its raw text. Reading fails with JSONError typeMismatch for a value
// that is not a string and dataCorrupted for any other text.
JSONValue toJSON(NetworkEnvironment environment);
NetworkEnvironment fromJSON(const JSONValue& value, std::type_identity<NetworkEnvironment>);

} // namespace veltrane
