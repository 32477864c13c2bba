#pragma once

// The price column's formatter that book ladders and the tape share: one number of decimals for a
// whole column (the most fraction digits among its prices), and every price of the column written
// with exactly that many, so that the decimal marks line up.

#include "VeltraneCore/design/NumberFormattingStyle.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace veltrane {

class NumberFormattingPreferences;

struct MarketPriceFormat {
    MarketPriceFormat() = delete;

    // The largest count of fraction digits among the texts that read as numbers (anything the decimal
    // reader refuses is left out); 0 for none.
    static std::int64_t decimals(std::span<const std::string> prices);

    // The price with exactly `decimals` fraction digits in `style`, or in the user's current style when
    // none is given; a text that does not read as a number comes back unchanged.
    static std::string price(std::string_view text, std::int64_t decimals, std::optional<NumberFormattingStyle> style,
                             const NumberFormattingPreferences& preferences);
};

} // namespace veltrane
