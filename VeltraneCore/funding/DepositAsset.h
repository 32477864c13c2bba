#pragma once

// The assets a user can deposit into the venue account: USDC over CCTP, and fourteen others sent on
// their own chain to an address the Unit bridge issues. For each: its ticker, the chain and symbol the
// bridge uses, its source network's display name, the minimum deposit, which wallet holds it, whether
// its source balance can be read, the environments that offer it and, for SPL tokens, the decimals.
// Mints, contracts and endpoints come from the funding configuration.

#include "VeltraneCore/funding/FundingConfiguration.h"
#include "VeltraneCore/support/NetworkEnvironment.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace veltrane {

enum class DepositAsset { usdc, btc, eth, sol, doubleZero, ansem, avax, bonk, fart, mon, pump, spx, virtual_, xpl, zec };

// The ticker: "USDC", "BTC", ..., "2Z" for doubleZero, "FARTCOIN" for fart. Case-sensitive both ways.
std::string_view rawValue(DepositAsset asset) noexcept;
std::optional<DepositAsset> parseDepositAsset(std::string_view text) noexcept;
const std::array<DepositAsset, 15>& allCases(std::type_identity<DepositAsset>) noexcept;

namespace DepositAssets {

// The chain as the Unit bridge spells it ("bitcoin", "solana", "base", ...).
std::string_view chain(DepositAsset asset) noexcept;
// The bridge's symbol: the ticker in lower case, but "fart" and "spxs".
std::string_view unitSymbol(DepositAsset asset) noexcept;
// The source network's display name; on testnet the four offered assets name their test networks,
// every other asset its mainnet name followed by " Testnet".
std::string networkName(DepositAsset asset, NetworkEnvironment environment);
// The minimum deposit as exact decimal text in whole units.
std::string_view minimum(DepositAsset asset) noexcept;
// Held by an EVM wallet (usdc, eth, xpl, mon, avax, virtual).
bool usesEVMWallet(DepositAsset asset) noexcept;
// Every asset but ZEC.
bool canReadSourceBalance(DepositAsset asset) noexcept;
// The decimals of an SPL token; nothing for every other asset, SOL included.
std::optional<int> solanaDecimals(DepositAsset asset) noexcept;
// All fifteen on mainnet; usdc, btc, eth and sol on testnet.
std::vector<DepositAsset> available(NetworkEnvironment environment);
bool isAvailable(DepositAsset asset, NetworkEnvironment environment);
// The first entry of the funding configuration a deposit of `asset` needs and `configuration` lacks,
// as its key in the configuration file ("mainnet.cctp.forwarder", "testnet.unitGuardians"); nothing
// when the deposit route is configured. USDC needs the environment's four CCTP entries; every other
// asset the Unit API and at least two distinct guardian keys.
std::optional<std::string> missingConfiguration(DepositAsset asset, NetworkEnvironment environment,
                                                const FundingConfiguration& configuration);

} // namespace DepositAssets

// Where the balance of an EVM-held deposit asset is read.
struct DepositEVMNetwork {
    std::uint64_t chainID = 0;
    std::string rpcURL;
    std::optional<std::string> contract;  // the ERC-20 token; none for the network's native coin

    // Throws WalletError::invalid: "This asset needs its native source wallet." for USDC, an asset not
    // held by an EVM wallet or not offered in the environment; "Unsupported EVM deposit network." for
    // an EVM asset without a network; the source-balance "unavailable in this build" text naming the
    // network when its endpoint (or the VIRTUAL contract) is not configured.
    DepositEVMNetwork(DepositAsset asset, NetworkEnvironment environment, const FundingConfiguration& configuration);

    bool operator==(const DepositEVMNetwork&) const = default;
};

} // namespace veltrane
