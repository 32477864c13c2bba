#pragma once

// The texts of one level row of a book ladder, worked out without a view: the price, size and total
// as shown, the row's tooltip and the spoken labels of its three cells. Prices and sizes from the
// venue are used as received where a text repeats them; everything shown goes through the user's
// number style.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "VeltraneCore/support/Decimal.h"

namespace veltrane {

class NumberFormattingPreferences;

struct DepthRowText {
    DepthRowText() = delete;

    // `px` with exactly `priceDecimals` fraction digits; a text that does not read as a number as it is.
    static std::string price(std::string_view px, std::int64_t priceDecimals,
                             const NumberFormattingPreferences& numbers);
    // In quote units the quote amount with two decimals ("—" without one); otherwise `sz` with at least
    // `sizeDecimals` fraction digits ("—" when it does not read as a decimal).
    static std::string size(const std::string& sz, const std::optional<Decimal>& quoteSize, bool quoteUnits,
                            std::int64_t sizeDecimals, const NumberFormattingPreferences& numbers);
    static std::string total(const Decimal& total, const std::optional<Decimal>& quoteTotal, bool quoteUnits,
                             std::int64_t sizeDecimals, const NumberFormattingPreferences& numbers);

    // "Price … · Size … · Click a value to prepare an order" while the row may be used, else the
    // waiting text.
    static std::string toolTip(bool enabled, std::string_view px, std::string_view sz);
    // "Use ask limit price …" / "Use bid limit price …".
    static std::string priceLabel(bool ask, std::string_view px);
    // "Use quantity …", always with the size as received.
    static std::string sizeLabel(std::string_view sz);
    // "Cumulative <total> <unit>".
    static std::string totalLabel(std::string_view totalText, std::string_view unitLabel);
};

} // namespace veltrane
