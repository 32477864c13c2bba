#pragma once

// The pure rules behind the sidebar's lists: which markets a scope lists, in which order, and the
// order of the user's favourite coins. Only markets whose coin occurs once in the catalog are listed.

#include <set>
#include <span>
#include <string>
#include <vector>

#include "VeltraneCore/marketdata/SidebarScope.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/OpenOrder.h"
#include "VeltraneCore/venue/Position.h"

namespace veltrane {

struct MarketCollection {
    MarketCollection() = delete;

    // The coins without empty texts and without repeats of an earlier coin (exact, case-sensitive
    // comparison); first occurrences keep their order.
    static std::vector<std::string> normalized(std::span<const std::string> coins);

    // Every favourite once: first those the user placed (`order`, cleaned, favourites only), then the
    // other favourites that the catalog holds, by market title and then coin, then the rest in text
    // order. Favourites missing from the catalog are kept.
    static std::vector<std::string> orderedFavoriteCoins(const std::set<std::string>& favorites,
                                                         std::span<const std::string> order,
                                                         std::span<const Market> catalog);

    // The markets `scope` lists for `query`, in display order. Favourites keep the favourite order
    // under a query; recent markets keep the recent order while the query is blank; every other list
    // is ranked by the market search (by title, then coin, for a blank query).
    static std::vector<Market> markets(SidebarScope scope, std::span<const Market> catalog,
                                       const std::set<std::string>& favorites, std::span<const std::string> recent,
                                       std::span<const Position> positions, std::span<const OpenOrder> orders,
                                       std::string_view query, std::span<const std::string> favoriteOrder);
};

} // namespace veltrane
