#pragma once

// The shared look of the activity tables as plain values: the widths of a header's columns and the coin
// index behind the market names (their time texts are design/ActivityTime.h). Main thread only (the
// index is rebuilt when the catalog changes).

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "VeltraneApp/design/ActivityTime.h"
#include "VeltraneCore/venue/Market.h"

namespace veltrane {

struct ActivityTableLayout {
    static constexpr double marketWidth = 85;
    static constexpr double timeWidth = 160;
    static constexpr double columnWidth = 94;
    static constexpr double headerHeight = 32;
    static constexpr double rowHeight = 35;
    static constexpr double emptyHeight = 95;

    // The width of each of `count` header columns, in points at `scale`: the map's entry first, then
    // the market width for the first column, then the time width for the last one of a time table,
    // else the common width.
    static std::vector<double> headerWidths(std::size_t count, bool timeColumn, double marketWidth,
                                            const std::map<std::size_t, double>& columnWidths, double scale);
};

// Coin to catalog market, the first market of a coin winning, so that a table of thousands of rows
// never walks the catalog per cell.
class MarketNameIndex {
public:
    MarketNameIndex() = default;
    explicit MarketNameIndex(std::span<const Market> markets);

    // The first catalog market of `coin`, or null.
    const Market* market(const std::string& coin) const;
    // Its symbol, else the coin itself ("—" stays "—").
    std::string name(const std::string& coin) const;
    // The unit after a position's size: the market's symbol, else the last non-empty ":" piece of the
    // coin, else the coin.
    std::string sizeUnit(const std::string& coin) const;

private:
    std::unordered_map<std::string, Market> first_;
};

} // namespace veltrane
