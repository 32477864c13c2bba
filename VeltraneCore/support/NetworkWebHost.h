#pragma once

// The hosts of the venue's web application (its block explorer among its pages), one per network.
// Configuration values, kept with the API hosts of NetworkEnvironment.h.

#include <string_view>

#include "VeltraneCore/support/NetworkEnvironment.h"

namespace veltrane {

inline constexpr std::string_view kMainnetWebHost = "app.veltrane.xyz";
inline constexpr std::string_view kTestnetWebHost = "app.veltrane-testnet.xyz";

constexpr std::string_view webHost(NetworkEnvironment environment) noexcept {
    return environment == NetworkEnvironment::mainnet ? kMainnetWebHost : kTestnetWebHost;
}

} // namespace veltrane
