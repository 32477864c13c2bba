/*
 * Turns one trade into the finished texts and emphasis of a tape row. The notional is computed
 * once and drives the font weight, the highlight and the money text, while the side word and time
 * are filled in early because the tooltip and accessibility label reuse them. The caller supplies
 * the decimals, and priceDecimals() derives one price precision from a whole list of trades.
 */
#include "VeltraneCore/design/TradeTapeRow.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "VeltraneCore/design/ChartDateFormat.h"
#include "VeltraneCore/design/Format.h"
#include "VeltraneCore/design/MarketPriceFormat.h"
#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/text/L10nLookup.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/TextCatalog.h"

namespace veltrane {

namespace {

// Texts the catalog holds under a key of their own words, without an accessor.
std::string keyed(std::string_view key, std::span<const TextArgument> arguments = {}) {
    const TextEntry* entry = L10n::findEntry(key);
    // An unknown key is shown as itself, so the arrows still appear without a catalog entry.
    if (entry == nullptr) return std::string(key);
    if (arguments.empty()) return TextCatalog::shared().staticText(*entry);
    return TextCatalog::shared().formatted(*entry, arguments);
}

} // namespace

TradeTapeRow TradeTapeRow::make(const Trade& trade, std::int64_t priceDecimals, std::int64_t sizeDecimals,
                                const NumberFormattingPreferences& numbers, const ChartDateFormat& dates) {
    TradeTapeRow row;
    // Only "B" is a buy; every other side text is shown as a sell.
    row.buy = trade.side == "B";
    row.arrow = keyed(row.buy ? "↑" : "↓");
    row.sideWord = row.buy ? L10n::Common::buy() : L10n::Common::sell();
    row.price = MarketPriceFormat::price(trade.px, priceDecimals, std::nullopt, numbers);
    // The decimals are clamped while still 64 bits wide, so the narrowing to int cannot change the
    // value: -1 becomes 0 and 50 becomes 38.
    row.quantity = Format::bookQuantity(numbers, ReviewDecimal::parseIfValid(trade.sz),
                                        static_cast<int>(std::clamp<std::int64_t>(sizeDecimals, 0, 38)));
    row.time = tapeTime(trade.time, dates);
    const double notional = trade.notional();
    // An infinite or NaN notional becomes 0 before anything uses it, so such a trade gets regular
    // weight and no highlight.
    row.notional = std::isfinite(notional) ? notional : 0;
    row.weight = weightFor(row.notional);
    row.highlight = highlightFor(row.notional);
    const std::string money = NumberDisplay{numbers.selection()}.money(row.notional);
    // Argument order is part of each text's contract: the tooltip takes size before price, the
    // accessibility label below takes price before size. Both use the trade's own texts, not the
    // rounded row values.
    const std::array<TextArgument, 4> tip = {row.sideWord, trade.sz, trade.px, money};
    row.toolTip = keyed("marketViews.at", tip);
    const std::array<TextArgument, 4> label = {row.sideWord, trade.px, trade.sz, row.time};
    row.accessibilityLabel = keyed("marketViews.tradePriceQuantityAt", label);
    return row;
}

std::int64_t TradeTapeRow::priceDecimals(std::span<const Trade> trades) {
    std::vector<std::string> prices;
    prices.reserve(trades.size());
    for (const Trade& trade : trades) prices.push_back(trade.px);
    return MarketPriceFormat::decimals(prices);
}

TapeWeight TradeTapeRow::weightFor(double notional) noexcept {
    // Tested from the largest bound down, each one strict: exactly 100'000 is semibold and exactly
    // 10'000 is regular.
    if (notional > 100'000) return TapeWeight::bold;
    if (notional > 50'000) return TapeWeight::semibold;
    if (notional > 10'000) return TapeWeight::medium;
    return TapeWeight::regular;
}

double TradeTapeRow::highlightFor(double notional) noexcept {
    // These bounds match the bold and semibold ones above, so a medium-weight row has no
    // highlight; change them together to keep that pairing.
    if (notional > 100'000) return 0.06;
    if (notional > 50'000) return 0.025;
    return 0;
}

std::string TradeTapeRow::tapeTime(std::int64_t milliseconds, const ChartDateFormat& dates) {
    // The date is whole seconds of the trade: a fraction of a second is dropped, never rounded up.
    const double seconds = std::floor(static_cast<double>(milliseconds) / 1000.0);
    return dates.format(static_cast<std::int64_t>(seconds) * 1000, ChartDateFormat::kClockTime);
}

} // namespace veltrane
