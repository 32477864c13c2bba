#include "marketdata/MarketCollection.h"

#include <algorithm>
#include <unordered_set>

#include "venue/MarketSearch.h"

namespace veltrane {

std::vector<std::string> MarketCollection::normalized(std::span<const std::string> coins) {
    std::vector<std::string> result;
    std::unordered_set<std::string_view> seen;
    for (const std::string& coin : coins) {
        if (coin.empty() || !seen.insert(coin).second) continue;
        result.push_back(coin);
    }
    return result;
}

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

} // namespace veltrane
