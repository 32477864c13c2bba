/*
 * Picks the wording and the digits of a ladder row and leaves the number style to the shared
 * formatters. Size and total follow the same switch: quote units show a ready-made quote amount,
 * base units show a quantity with the market's size digits. The tooltip and spoken labels take
 * their texts as given and do no number formatting here.
 */
#include "VeltraneCore/design/DepthRowText.h"

#include <algorithm>

#include "VeltraneCore/design/Format.h"
#include "VeltraneCore/design/MarketPriceFormat.h"
#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/MarketViews.h"

namespace veltrane {

namespace {

// Clamped while still 64 bits wide, so a huge or negative count cannot change its meaning in the
// narrowing cast.
int sizeDigits(std::int64_t sizeDecimals) { return static_cast<int>(std::clamp<std::int64_t>(sizeDecimals, 0, 38)); }

std::string quoteAmount(const std::optional<Decimal>& value, const NumberFormattingPreferences& numbers) {
    if (!value) return std::string(kUnavailableFigure);
    return NumberDisplay{numbers.selection()}.decimal(*value, {2, 2});
}

} // namespace

std::string DepthRowText::price(std::string_view px, std::int64_t priceDecimals,
                                const NumberFormattingPreferences& numbers) {
    return MarketPriceFormat::price(px, priceDecimals, std::nullopt, numbers);
}

std::string DepthRowText::size(const std::string& sz, const std::optional<Decimal>& quoteSize, bool quoteUnits,
                               std::int64_t sizeDecimals, const NumberFormattingPreferences& numbers) {
    if (quoteUnits) return quoteAmount(quoteSize, numbers);
    // A text that does not parse reaches the formatter as an empty optional, which becomes the
    // unavailable figure. The digit count is a minimum: with 2 size decimals, "1.5" keeps two
    // fraction digits and "0.12345" keeps all five.
    return Format::bookQuantity(numbers, ReviewDecimal::parseIfValid(sz), sizeDigits(sizeDecimals));
}

std::string DepthRowText::total(const Decimal& total, const std::optional<Decimal>& quoteTotal, bool quoteUnits,
                                std::int64_t sizeDecimals, const NumberFormattingPreferences& numbers) {
    if (quoteUnits) return quoteAmount(quoteTotal, numbers);
    // The total arrives as a decimal already, so unlike `size` there is no parsing that could
    // fail.
    return Format::bookQuantity(numbers, total, sizeDigits(sizeDecimals));
}

std::string DepthRowText::toolTip(bool enabled, std::string_view px, std::string_view sz) {
    if (!enabled) return L10n::MarketViews::waitingForFreshDepthCachedQuotesCannotFillAnOrder();
    return L10n::MarketViews::priceSizeClickAValueToPrepareAnOrder(px, sz);
}

std::string DepthRowText::priceLabel(bool ask, std::string_view px) {
    return L10n::MarketViews::useLimitPrice(ask ? L10n::Common::ask() : L10n::Common::bid(), px);
}

std::string DepthRowText::sizeLabel(std::string_view sz) { return L10n::MarketViews::useQuantity(sz); }

std::string DepthRowText::totalLabel(std::string_view totalText, std::string_view unitLabel) {
    return L10n::MarketViews::cumulative(totalText, unitLabel);
}

} // namespace veltrane
