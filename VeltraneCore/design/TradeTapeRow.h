#pragma once

// What one row of the trade tape shows, worked out without a view: the side, its arrow and word, the
// price in the column's decimals, the quantity, the time of day, the weight and highlight the trade's
// notional earns, and the row's tooltip and spoken label. Prices and sizes are repeated as received in
// the tooltip and the label. A side other than exactly "B" is a sell; a price or size that does not
// read as a number counts as 0 in the notional.

#include <cstdint>
#include <span>
#include <string>

#include "VeltraneCore/venue/Trade.h"

namespace veltrane {

class ChartDateFormat;
class NumberFormattingPreferences;

enum class TapeWeight { regular, medium, semibold, bold };

struct TradeTapeRow {
    bool buy = false;
    std::string arrow;
    std::string sideWord;
    std::string price;
    std::string quantity;
    std::string time;
    double notional = 0;
    TapeWeight weight = TapeWeight::regular;
    // Opacity of the text colour behind the row (0 for none).
    double highlight = 0;
    std::string toolTip;
    std::string accessibilityLabel;

    // At most this many rows are shown; the price decimals still count every trade.
    static constexpr std::size_t kMaximumRows = 80;

    static TradeTapeRow make(const Trade& trade, std::int64_t priceDecimals, std::int64_t sizeDecimals,
                             const NumberFormattingPreferences& numbers, const ChartDateFormat& dates);

    // The column's decimals over the prices of all `trades`.
    static std::int64_t priceDecimals(std::span<const Trade> trades);
    // Bold above 100,000, semibold above 50,000, medium above 10,000; each bound exclusive.
    static TapeWeight weightFor(double notional) noexcept;
    // 0.06 above 100,000, 0.025 above 50,000, else 0.
    static double highlightFor(double notional) noexcept;
    // The time of day of `milliseconds` since 1970 on a 24-hour clock in `dates`' zone: "09:05:03".
    // `dates` is the formatter set of "en_GB" and the user's zone.
    static std::string tapeTime(std::int64_t milliseconds, const ChartDateFormat& dates);

    bool operator==(const TradeTapeRow&) const = default;
};

} // namespace veltrane
