#pragma once

// The exact stored form of a decimal, [-]coefficientEexponent (or "NaN"), as the oracle tables write it:
// unlike the canonical text it keeps the exponent, so 1.0 and 1.00 read differently.

#include <string>
#include <string_view>

#include "VeltraneCore/support/Decimal.h"

namespace veltrane::test {

// A decimal written as text, for tests that state their amounts that way.
inline Decimal dec(std::string_view text) { return Decimal::parse(text).value(); }

inline std::string storedDecimalText(const Decimal& value) {
    if (value.isNaN()) {
        return "NaN";
    }
    unsigned __int128 c = value.coefficient();
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(c % 10)));
        c /= 10;
    } while (c != 0);
    return (value.sign() < 0 ? "-" : "") + digits + "E" + std::to_string(value.exponent());
}

} // namespace veltrane::test
