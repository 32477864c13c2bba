#include "marketdata/MarketReference.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace veltrane {

MarketReference MarketReference::of(const Market& market, NetworkEnvironment environment) {
    return MarketReference{currentVersion,   environment,           market.coin,           market.assetID,
                           market.kind,      market.baseTokenIndex, market.quoteTokenIndex};
}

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
        if (!inserted) entry->second = nullptr;
    }
    std::vector<Market> markets;
    std::unordered_set<std::string_view> taken;
    for (const MarketReference& reference : references) {
        const auto found = byCoin.find(reference.coin);
        if (found == byCoin.end() || found->second == nullptr) return std::nullopt;
        const Market& market = *found->second;
        if (!reference.matches(market, environment)) return std::nullopt;
        if (taken.insert(market.coin).second) markets.push_back(market);
    }
    return markets;
}

} // namespace veltrane
