/*
 * Writes, reads and checks references to markets, and turns a list of them back into markets from
 * a catalog. Reading tests only the form, so a reference with another version or an unlisted coin
 * still reads. Whether it fits a real market is settled later by matches(), which resolve() calls
 * once it has found a market by coin.
 */
#include "VeltraneCore/marketdata/MarketReference.h"

#include <string_view>

#include "VeltraneCore/support/JSONFields.h"
#include <unordered_map>
#include <unordered_set>

namespace veltrane {

MarketReference MarketReference::of(const Market& market, NetworkEnvironment environment) {
    return MarketReference{currentVersion,   environment,           market.coin,           market.assetID,
                           market.kind,      market.baseTokenIndex, market.quoteTokenIndex};
}

std::string MarketReference::toJSONText() const {
    std::string out = "{\"version\":" + std::to_string(version) + ",\"environment\":";
    appendJSONString(out, rawValue(environment));
    out += ",\"coin\":";
    if (!appendJSONString(out, coin)) throw JSONError::unwritable("the coin is not valid UTF-8");
    out += ",\"assetID\":" + std::to_string(assetID) + ",\"kind\":";
    appendJSONString(out, rawValue(kind));
    // An absent index is left out and not written as null.
    if (baseTokenIndex) out += ",\"baseTokenIndex\":" + std::to_string(*baseTokenIndex);
    if (quoteTokenIndex) out += ",\"quoteTokenIndex\":" + std::to_string(*quoteTokenIndex);
    out += '}';
    return out;
}

MarketReference MarketReference::fromJSON(const JSONValue& value) {
    json::requireObject(value, "a market reference");
    MarketReference reference;
    // The version is not compared here; matches() refuses any but currentVersion.
    reference.version = json::requireInt64(value, "version");
    const std::string environment = json::requireString(value, "environment");
    const auto network = parseNetworkEnvironment(environment);
    if (!network) throw JSONError::dataCorrupted("unknown environment");
    reference.environment = *network;
    reference.coin = json::requireString(value, "coin");
    reference.assetID = json::requireInt64(value, "assetID");
    const auto kind = parseMarketKind(json::requireString(value, "kind"));
    if (!kind) throw JSONError::dataCorrupted("unknown market kind");
    reference.kind = *kind;
    reference.baseTokenIndex = json::optionalInt64(value, "baseTokenIndex");
    reference.quoteTokenIndex = json::optionalInt64(value, "quoteTokenIndex");
    return reference;
}

// An absent index equals only an absent one, so a market that has since gained, lost or changed a
// token index no longer matches.
bool MarketReference::matches(const Market& market, NetworkEnvironment network) const {
    return version == currentVersion && environment == network && coin == market.coin &&
           assetID == market.assetID && kind == market.kind && baseTokenIndex == market.baseTokenIndex &&
           quoteTokenIndex == market.quoteTokenIndex;
}

std::optional<std::vector<Market>> MarketReference::resolve(std::span<const MarketReference> references,
                                                            std::span<const Market> catalog,
                                                            NetworkEnvironment environment) {
    if (references.empty()) return std::nullopt;
    // Each coin's market, or none where two or more markets share the coin.
    std::unordered_map<std::string_view, const Market*> byCoin;
    for (const Market& market : catalog) {
        auto [entry, inserted] = byCoin.try_emplace(market.coin, &market);
        // The entry is set to null and not erased, so a third market with the same coin cannot
        // claim it again.
        if (!inserted) entry->second = nullptr;
    }
    std::vector<Market> markets;
    std::unordered_set<std::string_view> taken;
    for (const MarketReference& reference : references) {
        const auto found = byCoin.find(reference.coin);
        // An unknown coin and an ambiguous one end the same way: the whole list is refused.
        if (found == byCoin.end() || found->second == nullptr) return std::nullopt;
        const Market& market = *found->second;
        if (!reference.matches(market, environment)) return std::nullopt;
        // A repeat is skipped, not refused: valid references to A, B, A give the markets A, B.
        if (taken.insert(market.coin).second) markets.push_back(market);
    }
    return markets;
}

} // namespace veltrane
