#pragma once

// Ranks catalog markets against what the user types. Every call scores every market, and results
// depend on the arguments alone; a per-thread cache of the prepared forms of non-ASCII market names
// only spares preparing them again on the next keystroke.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "VeltraneCore/venue/Market.h"

namespace veltrane {

class MarketSearch {
public:
    MarketSearch() = delete;

    // The market's score for the query (higher is better); absent when it does not match.
    static std::optional<std::int64_t> score(std::string_view query, const Market& market);

    // The matching markets, best first; ties by title, then coin, then input order.
    static std::vector<Market> results(std::string_view query, std::span<const Market> markets);
    // The same over markets held elsewhere, without copying them.
    static std::vector<const Market*> ranked(std::string_view query, std::span<const Market* const> markets);
};

} // namespace veltrane
