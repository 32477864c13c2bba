/*
 * Maps source networks and burn finality classes to and from their stored or numeric values. The
 * switch in rawValue is the one table of names; parsing and both JSON functions go through it, so
 * they agree by construction.
 */
#include "VeltraneCore/funding/USDCSourceNetwork.h"

namespace veltrane {

// There is no default case, so a compiler that checks enum switches can point out an enumerator
// without a name.
std::string_view rawValue(USDCSourceNetwork network) noexcept {
    switch (network) {
    case USDCSourceNetwork::arbitrum: return "Arbitrum";
    case USDCSourceNetwork::ethereum: return "Ethereum";
    case USDCSourceNetwork::avalanche: return "Avalanche";
    case USDCSourceNetwork::optimism: return "OP Mainnet";
    case USDCSourceNetwork::base: return "Base";
    case USDCSourceNetwork::polygon: return "Polygon PoS";
    case USDCSourceNetwork::unichain: return "Unichain";
    case USDCSourceNetwork::linea: return "Linea";
    case USDCSourceNetwork::codex: return "Codex";
    case USDCSourceNetwork::sonic: return "Sonic";
    case USDCSourceNetwork::worldChain: return "World Chain";
    case USDCSourceNetwork::monad: return "Monad";
    case USDCSourceNetwork::sei: return "Sei";
    case USDCSourceNetwork::xdc: return "XDC";
    case USDCSourceNetwork::ink: return "Ink";
    case USDCSourceNetwork::plume: return "Plume";
    case USDCSourceNetwork::arc: return "Arc";
    case USDCSourceNetwork::injective: return "Injective";
    case USDCSourceNetwork::cronos: return "Cronos";
    case USDCSourceNetwork::plasma: return "Plasma";
    case USDCSourceNetwork::xLayer: return "X Layer";
    case USDCSourceNetwork::morph: return "Morph";
    case USDCSourceNetwork::pharos: return "Pharos";
    }
    // Reached only by a value that is none of the enumerators, for instance one made by a cast.
    return "";
}

std::optional<USDCSourceNetwork> parseUSDCSourceNetwork(std::string_view text) noexcept {
    // Scans the array of all networks, so a network left out of that array could be written but
    // not read back.
    for (const auto network : kAllUSDCSourceNetworks) {
        if (rawValue(network) == text) return network;
    }
    return std::nullopt;
}

JSONValue toJSON(USDCSourceNetwork network) { return JSONValue(rawValue(network)); }

// The unnamed tag argument selects this overload, since C++ cannot overload on the return type.
USDCSourceNetwork fromJSON(const JSONValue& value, std::type_identity<USDCSourceNetwork>) {
    const auto text = value.string();
    if (!text) throw JSONError::typeMismatch("a string", value);
    const auto network = parseUSDCSourceNetwork(*text);
    if (!network) throw JSONError::dataCorrupted("Unknown USDC source network");
    return *network;
}

// Matches exactly and never rounds: 1500 gives none. A bare cast would yield a value without an
// enumerator.
std::optional<CCTPFinality> parseCCTPFinality(std::uint64_t value) noexcept {
    if (value == rawValue(CCTPFinality::fast)) return CCTPFinality::fast;
    if (value == rawValue(CCTPFinality::standard)) return CCTPFinality::standard;
    return std::nullopt;
}

} // namespace veltrane
