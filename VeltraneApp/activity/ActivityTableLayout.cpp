/*
 * Works out header column widths and answers coin lookups for the tables' names and units. The
 * index is filled once from the catalog, and every lookup falls back to the coin text when no
 * market matches.
 */
#include "VeltraneApp/activity/ActivityTableLayout.h"

namespace veltrane {

std::vector<double> ActivityTableLayout::headerWidths(std::size_t count, bool timeColumn, double marketWidth,
                                                      const std::map<std::size_t, double>& columnWidths,
                                                      double scale) {
    // With count 3, a time table, market width 85, an entry of 120 for column 1 and scale 1.2, the
    // widths come out as 102, 144 and 192.
    std::vector<double> widths;
    widths.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        double width = columnWidth;
        if (const auto given = columnWidths.find(i); given != columnWidths.end()) {
            width = given->second;
        } else if (i == 0) {
            width = marketWidth;
        } else if (timeColumn && i + 1 == count) {
            width = timeWidth;
        }
        widths.push_back(width * scale);
    }
    return widths;
}

MarketNameIndex::MarketNameIndex(std::span<const Market> markets) {
    first_.reserve(markets.size());
    // try_emplace leaves an existing entry alone, so the first market wins. Markets are copied in,
    // so the span may go away afterwards.
    for (const Market& market : markets) first_.try_emplace(market.coin, market);
}

const Market* MarketNameIndex::market(const std::string& coin) const {
    const auto found = first_.find(coin);
    return found == first_.end() ? nullptr : &found->second;
}

std::string MarketNameIndex::name(const std::string& coin) const {
    const Market* found = market(coin);
    return found ? found->symbol : coin;
}

std::string MarketNameIndex::sizeUnit(const std::string& coin) const {
    if (const Market* found = market(coin)) return found->symbol;
    std::size_t end = coin.size();
    // Walks the pieces from the end, skipping empty ones: "a:BC:" first finds nothing after its
    // last colon, then returns "BC". A coin of colons alone leaves the loop and is returned whole.
    while (end > 0) {
        const std::size_t colon = coin.rfind(':', end - 1);
        const std::size_t start = colon == std::string::npos ? 0 : colon + 1;
        if (start < end) return coin.substr(start, end - start);
        if (colon == std::string::npos) break;
        end = colon;
    }
    return coin;
}

} // namespace veltrane
