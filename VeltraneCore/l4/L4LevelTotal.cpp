#include "l4/L4LevelTotal.h"

#include <string>

namespace veltrane {

Decimal l4exactSum(const Decimal& a, const Decimal& b) {
    DecimalStatus status;
    const Decimal sum = Decimal::add(a, b, &status);
    if (status.failed()) {
        throw L4BookError::arithmeticOverflow();
    }
    return sum;
}

Decimal l4exactNonnegativeDifference(const Decimal& a, const Decimal& b) {
    DecimalStatus status;
    const Decimal difference = Decimal::subtract(a, b, &status);
    if (status.failed() || difference.sign() < 0) {
        throw L4BookError::arithmeticOverflow();
    }
    return difference;
}

Decimal L4LevelTotal::decimalOf(std::uint64_t units, int exponent) noexcept {
    // The exact product of two decimals has the sum of their exponents, so the units times one at the
    // wanted exponent keep both the coefficient and the exponent.
    static constexpr std::size_t kExponents = Decimal::maxExponent - Decimal::minExponent + 1;
    static const std::array<Decimal, kExponents> kOnes = [] {
        std::array<Decimal, kExponents> ones{};
        for (int e = Decimal::minExponent; e <= Decimal::maxExponent; ++e) {
            ones[static_cast<std::size_t>(e - Decimal::minExponent)] = *Decimal::parse("1E" + std::to_string(e));
        }
        return ones;
    }();
    if (exponent == 0) {
        return Decimal(units);
    }
    return Decimal::multiply(Decimal(units), kOnes[static_cast<std::size_t>(exponent - Decimal::minExponent)]);
}

} // namespace veltrane
