#pragma once

// The pure rules that keep the user's favourite coins in order.

#include <set>
#include <span>
#include <string>
#include <vector>

#include "venue/Market.h"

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
};

} // namespace veltrane
