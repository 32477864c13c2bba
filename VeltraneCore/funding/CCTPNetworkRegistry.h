#pragma once

// The one table of the CCTP source networks: per network its CCTP domain and finality, and per
// environment its chain id, names, native currency, public JSON-RPC endpoint, block explorer and USDC
// contract. Pure data: every call builds the row afresh and nothing can fail.

#include "VeltraneCore/funding/USDCSourceNetwork.h"

#include <cstdint>
#include <string>

namespace veltrane {

// One network in one environment.
struct CCTPNetworkDeployment {
    std::uint64_t chainID = 0;
    std::string name;  // as wallets show it ("Arbitrum One", "Polygon Amoy")
    std::string nativeCurrencyName;
    std::string nativeCurrencySymbol;
    std::string rpc;       // https; used as written, a trailing "/" included
    std::string explorer;  // likewise
    std::string usdc;      // "0x" and 40 lower-case hex digits

    bool operator==(const CCTPNetworkDeployment&) const = default;
};

struct CCTPNetworkDefinition {
    std::int64_t domain = 0;
    CCTPFinality finality = CCTPFinality::fast;
    CCTPNetworkDeployment mainnet;
    CCTPNetworkDeployment testnet;

    bool operator==(const CCTPNetworkDefinition&) const = default;
};

namespace CCTPNetworkRegistry {
CCTPNetworkDefinition definition(USDCSourceNetwork network);
} // namespace CCTPNetworkRegistry

} // namespace veltrane
