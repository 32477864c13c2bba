/*
 * Builds the sidebar's market lists by selecting pointers into the catalog, ordering them, and
 * copying the chosen markets last. Coins that occur more than once in the catalog are dropped
 * first, so every lookup by coin has one answer. Each scope then gathers its own candidates, and
 * most of them pass through the market search for ranking. Favourites and a blank recent list
 * leave early because their order comes from the user. Nothing is kept between calls.
 */
#include "VeltraneCore/marketdata/MarketCollection.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "VeltraneCore/support/Unicode.h"
#include "VeltraneCore/venue/MarketSearch.h"

namespace veltrane {

// Works in one pass: insert reports whether the coin is new, so a repeat is skipped at its second
// sight and the first position wins.
std::vector<std::string> MarketCollection::normalized(std::span<const std::string> coins) {
    std::vector<std::string> result;
    // The views point at the caller's strings, not at those in result, whose short strings would
    // move when the vector grows.
    std::unordered_set<std::string_view> seen;
    for (const std::string& coin : coins) {
        if (coin.empty() || !seen.insert(coin).second) continue;
        result.push_back(coin);
    }
    return result;
}

// Gathers candidates in three ranks, repeats included, and lets the last normalized call keep the
// best rank of each. Example: favourites A, B, C, D, order D, X, D, and a catalog with C titled
// Alpha and B titled Zeta give D, then C, B, then A.
std::vector<std::string> MarketCollection::orderedFavoriteCoins(const std::set<std::string>& favorites,
                                                                std::span<const std::string> order,
                                                                std::span<const Market> catalog) {
    std::vector<std::string> coins;
    for (std::string& coin : normalized(order)) {
        if (favorites.contains(coin)) coins.push_back(std::move(coin));
    }
    std::vector<Market> listed;
    for (const Market& market : catalog) {
        if (favorites.contains(market.coin)) listed.push_back(market);
    }
    // An empty query keeps every market, ordered by title and then coin.
    for (const Market& market : MarketSearch::results("", listed)) coins.push_back(market.coin);
    coins.insert(coins.end(), favorites.begin(), favorites.end());  // a std::set is in text order
    return normalized(coins);
}

namespace {

// The catalog entries whose coin occurs exactly once, in catalog order, keyed by coin.
std::unordered_map<std::string_view, const Market*> uniqueMarkets(std::span<const Market> catalog) {
    // Keys view the coin strings inside the catalog, so the map is valid only while the catalog
    // stays in place.
    std::unordered_map<std::string_view, const Market*> byCoin;
    byCoin.reserve(catalog.size());
    for (const Market& market : catalog) {
        auto [entry, inserted] = byCoin.try_emplace(market.coin, &market);
        // A repeat is marked, not erased: with A, A, A, erasing at the second would let the third
        // enter as if it were unique.
        if (!inserted) entry->second = nullptr;
    }
    std::erase_if(byCoin, [](const auto& entry) { return entry.second == nullptr; });
    return byCoin;
}

// Empty once trimmed of white space and line breaks (any of Unicode's).
bool isBlank(std::string_view text) { return removingWhitespace(text).empty(); }

} // namespace

std::vector<Market> MarketCollection::markets(SidebarScope scope, std::span<const Market> catalog,
                                              const std::set<std::string>& favorites,
                                              std::span<const std::string> recent, std::span<const Position> positions,
                                              std::span<const OpenOrder> orders, std::string_view query,
                                              std::span<const std::string> favoriteOrder) {
    if (catalog.empty()) return {};
    const auto unique = uniqueMarkets(catalog);
    // The lists are made of pointers into the catalog and copied once, at the end: a market is a large
    // value and the whole catalog is listed on every change of the sidebar's inputs.
    const auto listedInCatalogOrder = [&](const auto& keep) {
        // Walking the catalog gives a stable order; the hash map's own iteration order is
        // unspecified.
        std::vector<const Market*> base;
        base.reserve(unique.size());
        for (const Market& market : catalog) {
            const auto found = unique.find(market.coin);
            if (found != unique.end() && found->second == &market && keep(market)) base.push_back(&market);
        }
        return base;
    };
    const auto copied = [](std::span<const Market* const> listed) {
        std::vector<Market> out;
        out.reserve(listed.size());
        for (const Market* market : listed) out.push_back(*market);
        return out;
    };

    std::vector<const Market*> base;
    switch (scope) {
    case SidebarScope::favorites: {
        const auto isFavorite = [&](const Market& market) { return favorites.contains(market.coin); };
        // The favourites are narrowed to unique markets before ordering, so an ambiguous coin gets
        // no place by title.
        const std::vector<Market> listed = copied(listedInCatalogOrder(isFavorite));
        for (const std::string& coin : orderedFavoriteCoins(favorites, favoriteOrder, listed)) {
            const auto found = unique.find(coin);
            // Ordered favourites may include coins that are absent or repeated in the catalog; the
            // lookup drops them here.
            if (found != unique.end()) base.push_back(found->second);
        }
        if (isBlank(query)) return copied(base);
        // The search only decides which favourites stay; it never reorders them.
        std::unordered_set<const Market*> matching;
        for (const Market* market : MarketSearch::ranked(query, base)) matching.insert(market);
        std::erase_if(base, [&](const Market* market) { return !matching.contains(market); });
        return copied(base);
    }
    case SidebarScope::markets:
        base = listedInCatalogOrder([](const Market&) { return true; });
        break;
    case SidebarScope::positions: {
        std::unordered_set<std::string_view> coins;
        for (const Position& position : positions) {
            if (position.hasExposure()) coins.insert(position.coin);
        }
        // Coin equality alone is not enough here: a market of another kind with the same coin
        // stays out.
        base = listedInCatalogOrder(
            [&](const Market& market) { return market.kind == Market::Kind::perp && coins.contains(market.coin); });
        break;
    }
    case SidebarScope::orders: {
        std::unordered_set<std::string_view> coins;
        // Several orders on one coin collapse into one entry, so the market is listed once.
        for (const OpenOrder& order : orders) coins.insert(order.coin);
        base = listedInCatalogOrder([&](const Market& market) { return coins.contains(market.coin); });
        break;
    }
    case SidebarScope::recent:
        for (const std::string& coin : normalized(recent)) {
            const auto found = unique.find(coin);
            if (found != unique.end()) base.push_back(found->second);
        }
        // Returning here skips the ranking, which would replace the recent order; a query with
        // text goes on to it.
        if (isBlank(query)) return copied(base);
        break;
    }
    return copied(MarketSearch::ranked(query, base));
}

} // namespace veltrane
