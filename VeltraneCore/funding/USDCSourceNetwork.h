#pragma once

// The 23 EVM networks USDC is deposited from over CCTP, and the finality class of their burns.

#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/JSONValue.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

namespace veltrane {

// In declaration order, which is the order pickers show (not the order of CCTP domains). The raw
// value is the network's display name; it is what a stored choice holds.
enum class USDCSourceNetwork {
    arbitrum,
    ethereum,
    avalanche,
    optimism,
    base,
    polygon,
    unichain,
    linea,
    codex,
    sonic,
    worldChain,
    monad,
    sei,
    xdc,
    ink,
    plume,
    arc,
    injective,
    cronos,
    plasma,
    xLayer,
    morph,
    pharos,
};

inline constexpr std::array<USDCSourceNetwork, 23> kAllUSDCSourceNetworks = {
    USDCSourceNetwork::arbitrum,  USDCSourceNetwork::ethereum, USDCSourceNetwork::avalanche,
    USDCSourceNetwork::optimism,  USDCSourceNetwork::base,     USDCSourceNetwork::polygon,
    USDCSourceNetwork::unichain,  USDCSourceNetwork::linea,    USDCSourceNetwork::codex,
    USDCSourceNetwork::sonic,     USDCSourceNetwork::worldChain, USDCSourceNetwork::monad,
    USDCSourceNetwork::sei,       USDCSourceNetwork::xdc,      USDCSourceNetwork::ink,
    USDCSourceNetwork::plume,     USDCSourceNetwork::arc,      USDCSourceNetwork::injective,
    USDCSourceNetwork::cronos,    USDCSourceNetwork::plasma,   USDCSourceNetwork::xLayer,
    USDCSourceNetwork::morph,     USDCSourceNetwork::pharos,
};

constexpr const std::array<USDCSourceNetwork, 23>& allCases(std::type_identity<USDCSourceNetwork>) {
    return kAllUSDCSourceNetworks;
}

// USDC has six decimals on every source chain and on the venue: units per USDC.
inline const Decimal kUnitsPerUSDC(1'000'000);

// The display name: "Arbitrum", "OP Mainnet", "Polygon PoS", "X Layer", ...
std::string_view rawValue(USDCSourceNetwork network) noexcept;
// The network whose display name is exactly `text` (case-sensitive); none otherwise.
std::optional<USDCSourceNetwork> parseUSDCSourceNetwork(std::string_view text) noexcept;

// In JSON a network is its display name; any other text fails with JSONError dataCorrupted, a value
// that is not a string with typeMismatch.
JSONValue toJSON(USDCSourceNetwork network);
USDCSourceNetwork fromJSON(const JSONValue& value, std::type_identity<USDCSourceNetwork>);

// The minimum finality threshold of a network's CCTP burns.
enum class CCTPFinality : std::uint64_t { fast = 1000, standard = 2000 };

constexpr std::uint64_t rawValue(CCTPFinality finality) noexcept { return static_cast<std::uint64_t>(finality); }
// 1000 and 2000 only.
std::optional<CCTPFinality> parseCCTPFinality(std::uint64_t value) noexcept;

} // namespace veltrane
