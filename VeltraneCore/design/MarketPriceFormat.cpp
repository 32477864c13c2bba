/*
 * Scans a column's price texts for the largest count of fraction digits, then writes each price
 * with the count the caller passes back in. Both steps read text through one helper, so a text
 * that is skipped in the count is also the one returned as it came.
 */
#include "VeltraneCore/design/MarketPriceFormat.h"

#include <algorithm>

#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/support/Decimal.h"

namespace veltrane {

namespace {

std::optional<Decimal> readable(std::string_view text) {
    auto value = Decimal::parse(text);
    if (!value || value->isNaN()) return std::nullopt;
    return value;
}

} // namespace

std::int64_t MarketPriceFormat::decimals(std::span<const std::string> prices) {
    std::int64_t most = 0;
    for (const std::string& text : prices) {
        // An exponent of -2 counts as two fraction digits; a positive exponent gives a negative
        // count, which loses to the starting 0.
        if (const auto value = readable(text)) most = std::max<std::int64_t>(most, -value->exponent());
    }
    return most;
}

std::string MarketPriceFormat::price(std::string_view text, std::int64_t decimals,
                                     std::optional<NumberFormattingStyle> style,
                                     const NumberFormattingPreferences& preferences) {
    const auto value = readable(text);
    if (!value) return std::string(text);
    // Clamped while still 64 bits wide, so a huge count cannot wrap when narrowed to int.
    const int digits = static_cast<int>(std::clamp<std::int64_t>(decimals, 0, 38));
    return NumberDisplay{style.value_or(preferences.selection())}.decimal(*value, {digits, digits});
}

} // namespace veltrane
