#pragma once

// The exact stored form of a decimal, [-]coefficientEexponent (or "NaN"), as the oracle tables write it:
// unlike the canonical text it keeps the exponent, so 1.0 and 1.00 read differently.

#include <cstdint>
#include <iterator>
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
    // Written backwards into a buffer, nineteen digits per 128-bit division: the differential tests
    // write every row's totals this way, and a digit at a time into the front of a string was most
    // of their run under the sanitizers.
    unsigned __int128 c = value.coefficient();
    char digits[48];
    char* first = std::end(digits);
    constexpr std::uint64_t kChunk = 10'000'000'000'000'000'000ULL;
    while (c >= kChunk) {
        std::uint64_t part = static_cast<std::uint64_t>(c % kChunk);
        c /= kChunk;
        for (int i = 0; i < 19; ++i, part /= 10) *--first = static_cast<char>('0' + part % 10);
    }
    std::uint64_t rest = static_cast<std::uint64_t>(c);
    do {
        *--first = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    std::string text;
    text.reserve(static_cast<std::size_t>(std::end(digits) - first) + 8);
    if (value.sign() < 0) text += '-';
    text.append(first, std::end(digits));
    text += 'E';
    text += std::to_string(value.exponent());
    return text;
}

} // namespace veltrane::test
