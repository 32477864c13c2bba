#pragma once

#include "VeltraneCore/support/Decimal.h"

#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

// The one strict reader of decimal text from venue data and typed amounts.
struct ReviewDecimal {
    ReviewDecimal() = delete;

    // The whole text must be an optional "-", one or more ASCII digits, and optionally "." followed by
    // one or more ASCII digits; nothing else (no "+", exponent, blank, separator or line break). The
    // value is returned exactly as written (1.50 keeps its two places and equals 1.5). An absent text,
    // any other text, a value beyond the decimal range and one the decimal type cannot hold exactly
    // (more than 38 significant digits; zeros that only pad it are dropped) throw OrderValidationError
    // "Account data contains an invalid decimal value".
    static Decimal parse(std::optional<std::string_view> text);

    // The same reading for a field that may be absent or malformed: the value, or nothing.
    static std::optional<Decimal> parseIfValid(const std::optional<std::string>& text);

    // Whether a typed amount is plain: one or more ASCII digits, optionally a point and 1 to
    // `maximumFraction` digits; no sign, blank, separator or exponent.
    static bool isPlainAmount(std::string_view text, std::size_t maximumFraction) noexcept;
};

} // namespace veltrane
