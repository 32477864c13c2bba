#pragma once

#include "VeltraneCore/design/NumberFormattingStyle.h"
#include "VeltraneCore/support/Decimal.h"

#include <string>

namespace veltrane {

// A closed range of digits: at least `lower`, at most `upper`. With a lower bound of 0 trailing zeros
// are dropped; {2, 2} shows exactly two.
struct DigitRange {
    int lower = 0;
    int upper = 0;
    bool operator==(const DigitRange&) const = default;
};

// The one number formatter of the application. Every operation formats in the fixed locale en_US
// (CLDR data through ICU, never the process locale), rounds to nearest with ties to even, and then
// rewrites the separators with `render(style, ...)`. A figure that cannot be shown (a non-finite
// double, a NaN decimal) is "—". No operation throws. Safe to call from any thread: plain numbers are
// written from their digits with the locale's marks, read from ICU once; the ICU formatters behind
// money and scientific notation are immutable and shared, built once per operation and precision.
struct NumberDisplay {
    NumberFormattingStyle style = NumberFormattingStyle::commaDot;

    // A price with 0 to N fraction digits, N by the magnitude: 2 from 1000 up, 3 from 1 up, 6 for 0,
    // else ceil(-log10|value|) + 4 within 6...324. 1234.5 -> "1,234.5", 0.00012345 -> "0.00012345".
    std::string price(double value) const;
    // US dollars with exactly two fraction digits: -0.5 -> "-$0.50".
    std::string money(double value) const;
    // US dollars with fraction digits within the range.
    std::string money(const Decimal& value, DigitRange fractionLength) const;
    // A plain number with fraction digits within the range.
    std::string number(double value, DigitRange fractionLength) const;
    // An exact decimal with fraction digits within the range, written digit for digit.
    std::string decimal(const Decimal& value, DigitRange fractionLength) const;
    // An exact decimal with significant digits within the range.
    std::string significant(const Decimal& value, DigitRange digits) const;
    // A value already in percent units with exactly `digits` fraction digits (clamped to 0...324) and
    // "%" appended: 12.5 with 1 -> "12.5%". Non-finite gives "—" without "%".
    std::string percent(double value, int digits) const;
    // Scientific notation with 1 to 5 significant digits: 1234.5 -> "1.2345E3", 0.000012 -> "1.2E-5".
    std::string scientific(double value) const;

    // The N of `price`: the most fraction digits a price of this value shows.
    static int priceFractionDigits(double value) noexcept;

    bool operator==(const NumberDisplay&) const = default;
};

// The text of a figure that cannot be shown (U+2014).
inline constexpr std::string_view kUnavailableFigure = "\u2014";

} // namespace veltrane
