/*
 * Holds the table of depositable assets and answers questions about them by indexing it with the
 * enumerator. Lookups by ticker and the lists of assets walk the same table, so their order is the
 * table's order. missingConfiguration() names the first entry a deposit lacks, with USDC checked
 * against the CCTP contracts and the rest against the unit entries. DepositEVMNetwork combines the
 * table, a fixed chain id and the configured endpoint, and throws if one of them does not fit.
 */
#include "VeltraneCore/funding/DepositAsset.h"

#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/text/l10n/FundingCore.h"

#include <algorithm>

namespace veltrane {

namespace {

struct Row {
    DepositAsset asset;
    std::string_view ticker;
    std::string_view chain;
    std::string_view symbol;
    std::string_view network;
    std::string_view testNetwork;  // empty: the mainnet name and " Testnet"
    std::string_view minimum;
    bool evm;
    bool testnet;
    int splDecimals;  // 0: no SPL token
};

// Rows have to stand in enumerator order, because row() indexes by the enumerator's value and does
// not look at the asset field. A row inserted at the wrong place would give several assets their
// neighbour's data.
constexpr std::array<Row, 15> kRows{{
    {DepositAsset::usdc, "USDC", "arbitrum", "usdc", "Arbitrum One", "Arbitrum Sepolia", "5", true, true, 0},
    {DepositAsset::btc, "BTC", "bitcoin", "btc", "Bitcoin", "Bitcoin Signet", "0.0003", false, true, 0},
    {DepositAsset::eth, "ETH", "ethereum", "eth", "Ethereum", "Ethereum Sepolia", "0.007", true, true, 0},
    {DepositAsset::sol, "SOL", "solana", "sol", "Solana", "Solana Devnet", "0.12", false, true, 0},
    {DepositAsset::doubleZero, "2Z", "solana", "2z", "Solana", "", "150", false, false, 8},
    {DepositAsset::ansem, "ANSEM", "solana", "ansem", "Solana", "", "60", false, false, 6},
    {DepositAsset::avax, "AVAX", "avalanche", "avax", "Avalanche C-Chain", "", "1.5", true, false, 0},
    {DepositAsset::bonk, "BONK", "solana", "bonk", "Solana", "", "1800000", false, false, 5},
    {DepositAsset::fart, "FARTCOIN", "solana", "fart", "Solana", "", "55", false, false, 6},
    {DepositAsset::mon, "MON", "monad", "mon", "Monad", "", "450", true, false, 0},
    {DepositAsset::pump, "PUMP", "solana", "pump", "Solana", "", "5500", false, false, 6},
    {DepositAsset::spx, "SPX", "solana", "spxs", "Solana", "", "32", false, false, 8},
    {DepositAsset::virtual_, "VIRTUAL", "base", "virtual", "Base", "", "25", true, false, 0},
    {DepositAsset::xpl, "XPL", "plasma", "xpl", "Plasma", "", "60", true, false, 0},
    {DepositAsset::zec, "ZEC", "zcash", "zec", "Zcash", "", "0.07", false, false, 0},
}};

// No bounds check: the value has to be one of the fifteen enumerators.
const Row& row(DepositAsset asset) noexcept { return kRows[static_cast<std::size_t>(asset)]; }

// The fixed chain id of each EVM network; the endpoints are configuration.
std::optional<std::uint64_t> evmChainID(DepositAsset asset, NetworkEnvironment environment) {
    // Only ETH has a testnet id. The others return their mainnet id in either environment, which
    // works because DepositEVMNetwork first rejects assets that are not available on testnet.
    const bool mainnet = environment == NetworkEnvironment::mainnet;
    switch (asset) {
    case DepositAsset::eth: return mainnet ? 1 : 11155111;
    case DepositAsset::avax: return 43114;
    case DepositAsset::mon: return 143;
    case DepositAsset::virtual_: return 8453;
    case DepositAsset::xpl: return 9745;
    default: return std::nullopt;
    }
}

} // namespace

std::string_view rawValue(DepositAsset asset) noexcept { return row(asset).ticker; }

// An exact, case-sensitive match on the ticker, not on the unit symbol: "2Z" is found and "2z" is
// not.
std::optional<DepositAsset> parseDepositAsset(std::string_view text) noexcept {
    for (const auto& r : kRows) {
        if (r.ticker == text) return r.asset;
    }
    return std::nullopt;
}

// The argument only selects this overload by type. The list is built at compile time from the
// table, so the two cannot drift apart, and the returned reference stays valid for the whole
// program.
const std::array<DepositAsset, 15>& allCases(std::type_identity<DepositAsset>) noexcept {
    static constexpr std::array<DepositAsset, 15> cases = [] {
        std::array<DepositAsset, 15> list{};
        for (std::size_t i = 0; i < kRows.size(); ++i) list[i] = kRows[i].asset;
        return list;
    }();
    return cases;
}

namespace DepositAssets {

std::string_view chain(DepositAsset asset) noexcept { return row(asset).chain; }
std::string_view unitSymbol(DepositAsset asset) noexcept { return row(asset).symbol; }

// On testnet USDC gives "Arbitrum Sepolia" from its own field, while AVAX, which has none, gives
// "Avalanche C-Chain Testnet". The fallback does not mean that the asset is available there.
std::string networkName(DepositAsset asset, NetworkEnvironment environment) {
    const Row& r = row(asset);
    if (environment == NetworkEnvironment::mainnet) return std::string(r.network);
    if (!r.testNetwork.empty()) return std::string(r.testNetwork);
    return std::string(r.network) + " Testnet";
}

std::string_view minimum(DepositAsset asset) noexcept { return row(asset).minimum; }
bool usesEVMWallet(DepositAsset asset) noexcept { return row(asset).evm; }
bool canReadSourceBalance(DepositAsset asset) noexcept { return asset != DepositAsset::zec; }

// Turns the table's 0 into an empty result: BONK gives 5, and SOL gives nothing because it is the
// native coin, not an SPL token.
std::optional<int> solanaDecimals(DepositAsset asset) noexcept {
    const int decimals = row(asset).splDecimals;
    return decimals == 0 ? std::nullopt : std::optional<int>(decimals);
}

// Mainnet lists the whole table; testnet lists USDC, BTC, ETH and SOL.
std::vector<DepositAsset> available(NetworkEnvironment environment) {
    std::vector<DepositAsset> list;
    for (const auto& r : kRows) {
        if (environment == NetworkEnvironment::mainnet || r.testnet) list.push_back(r.asset);
    }
    return list;
}

bool isAvailable(DepositAsset asset, NetworkEnvironment environment) {
    return environment == NetworkEnvironment::mainnet || row(asset).testnet;
}

// Returns the dotted key of the first absent entry, for example "testnet.cctp.forwarder", or
// nothing when the deposit is fully configured. Later gaps show up only after the first is filled.
std::optional<std::string> missingConfiguration(DepositAsset asset, NetworkEnvironment environment,
                                                const FundingConfiguration& configuration) {
    const std::string prefix = environment == NetworkEnvironment::mainnet ? "mainnet." : "testnet.";
    const FundingConfiguration::Environment& entries = configuration.environment(environment);
    if (asset == DepositAsset::usdc) {
        const FundingConfiguration::CCTPContracts& cctp = entries.cctp;
        if (!cctp.tokenMessenger) return prefix + "cctp.tokenMessenger";
        if (!cctp.forwarder) return prefix + "cctp.forwarder";
        if (!cctp.depositContract) return prefix + "cctp.depositContract";
        if (!cctp.circleAPI) return prefix + "cctp.circleAPI";
        return std::nullopt;
    }
    if (!entries.unitAPI) return prefix + "unitAPI";
    std::vector<std::string_view> keys;
    for (const auto& guardian : entries.unitGuardians) {
        // Counts distinct public keys, so repeating a guardian does not help: keys A, A give one
        // and fail, while A, A, B give two and pass. The views point into the configuration, which
        // outlives this loop.
        if (std::find(keys.begin(), keys.end(), guardian.publicKey) == keys.end()) keys.push_back(guardian.publicKey);
    }
    if (keys.size() < 2) return prefix + "unitGuardians";
    return std::nullopt;
}

} // namespace DepositAssets

DepositEVMNetwork::DepositEVMNetwork(DepositAsset asset, NetworkEnvironment environment,
                                     const FundingConfiguration& configuration) {
    // USDC is marked as an EVM asset in the table but is refused here, since its deposits go
    // through the CCTP route.
    if (asset == DepositAsset::usdc || !DepositAssets::usesEVMWallet(asset) ||
        !DepositAssets::isAvailable(asset, environment)) {
        throw WalletError::invalid("This asset needs its native source wallet.");
    }
    const auto chain = evmChainID(asset, environment);
    if (!chain) throw WalletError::invalid("Unsupported EVM deposit network.");
    const auto& endpoints = configuration.environment(environment).depositRPC;
    // Endpoints are keyed by ticker, such as "ETH", within the chosen environment.
    const auto endpoint = endpoints.find(std::string(rawValue(asset)));
    const bool token = asset == DepositAsset::virtual_;
    // VIRTUAL is a token, so it needs a contract address besides the endpoint; without either one
    // the same error is raised.
    if (endpoint == endpoints.end() || (token && !configuration.virtualToken)) {
        throw WalletError::invalid(L10n::FundingCore::sourceBalancesForAreUnavailableInThisBuild(
            DepositAssets::networkName(asset, environment)));
    }
    chainID = *chain;
    rpcURL = endpoint->second;
    // Set only for the token; for the native coins the member keeps its initial value.
    if (token) contract = configuration.virtualToken;
}

} // namespace veltrane
