#pragma once

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "VeltraneCore/support/PowersOfTen.h"

namespace veltrane {

// What an arithmetic operation had to give up to produce its result. An exact result sets nothing.
// Every NaN result comes with at least one flag set, so `failed()` also catches NaN operands.
struct DecimalStatus {
    bool inexact = false;          // non-zero digits were rounded away
    bool underflow = false;        // the result is below 10^-91 and had to be rounded (also set: inexact)
    bool overflow = false;         // the result is too large to represent: NaN (also set: inexact)
    bool divisionByZero = false;   // a non-zero number divided by zero: NaN
    bool invalidOperation = false; // zero divided by zero, a NaN operand, or a non-finite double

    // Any of the flags: the result is not the exact value of the operation.
    bool failed() const noexcept {
        return inexact || underflow || overflow || divisionByZero || invalidOperation;
    }
    bool operator==(const DecimalStatus&) const = default;
};

// Exact base-10 number for prices, sizes, balances, rates and amounts: sign, an unsigned coefficient of
// at most 38 decimal digits and a power-of-ten exponent from -128 to 127, or NaN. No heap, no locale.
//
// Arithmetic follows the General Decimal Arithmetic model with precision 38, rounding half away from
// zero, Emax = 164, Emin = -91 and clamping on, so that every result is exactly c x 10^e with
// c < 10^38 and -128 <= e <= 127:
// - each operation computes the exact result and rounds it ONCE to 38 significant digits;
// - an exact result keeps its exponent where it can (1.50 + 1 = 2.50, 1.00 / 2 = 0.50); equality,
//   ordering and hashing go by value, so 1.50 == 1.5;
// - a result that, rounded to 38 digits, reaches 10^165 (beyond 38 nines x 10^127) overflows and
//   becomes NaN: this type has no infinity and never turns an unrepresentable value into a finite one;
// - below 10^-91 fewer digits fit, as the exponent cannot go below -128: a result there that needs
//   digits beyond 10^-128 is rounded at 10^-128 (below 0.5 x 10^-128 it becomes zero) and reports
//   `underflow` and `inexact`;
// - division by zero gives NaN; any operation on NaN gives NaN. NaN is unordered and unequal to
//   everything, itself included;
// - zero carries no sign: -0 reads as zero and prints as "0".
// Pass a `DecimalStatus` to learn whether the result is exact; the operators discard it.
class Decimal {
public:
    // How `rounded` settles digits beyond the requested place.
    enum class Rounding {
        plain,    // to the nearest; a half goes away from zero
        down,     // toward zero (truncate)
        up,       // away from zero
        halfEven, // to the nearest; a half goes to the even neighbour
        floor,    // toward negative infinity
        ceiling,  // toward positive infinity
    };

    static constexpr int precision = 38;
    static constexpr int minExponent = -128;
    static constexpr int maxExponent = 127;

    // Zero.
    constexpr Decimal() noexcept = default;

    // Any integer is held exactly (exponent 0).
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    constexpr Decimal(T value) noexcept {
        if constexpr (std::is_signed_v<T>) {
            negative_ = value < 0;
            low_ = negative_ ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
        } else {
            low_ = static_cast<std::uint64_t>(value);
        }
    }
    // A double is never converted implicitly: use `fromDouble`.
    template <std::floating_point T>
    Decimal(T) = delete;

    static Decimal nan() noexcept;

    // The type's own reader: an optional sign, digits with at most one point (at least one digit on
    // either side of it) and an optional exponent (e or E, optional sign, digits), covering the whole
    // text; "1.50", "-0.5", ".5", "5.", "+2E-3". Anything else gives no value. More than 38 significant
    // digits are rounded once, half away from zero; a value beyond the range gives NaN (overflow).
    static std::optional<Decimal> parse(std::string_view text, DecimalStatus* status = nullptr) noexcept;

    // The decimal of a double's shortest round-trip text (0.1 gives exactly 0.1, not the binary value).
    // NaN for a non-finite double or one beyond the range; tiny doubles underflow to zero.
    static Decimal fromDouble(double value, DecimalStatus* status = nullptr) noexcept;

    // The value whose stored form is `coefficient` x 10^`exponent` with the sign (see coefficient()), as
    // the reader or an operation would hold it; NaN for a coefficient of 10^38 or more or an exponent out
    // of the range. For code that works on the stored form of small values and hands out decimals.
    static constexpr Decimal ofStoredForm(bool negative, unsigned __int128 coefficient, int exponent) noexcept {
        if (coefficient >= kCoefficientLimit || exponent < minExponent || exponent > maxExponent) {
            Decimal result;
            result.nan_ = true;
            return result;
        }
        return Decimal(negative, coefficient, exponent);
    }

    // The general ways of the operations and comparisons, which take every operand; the operations
    // above give their results, and the inline shortcuts are checked against them.
    static Decimal addGeneral(const Decimal& a, const Decimal& b, DecimalStatus* status = nullptr) noexcept;
    static Decimal subtractGeneral(const Decimal& a, const Decimal& b, DecimalStatus* status = nullptr) noexcept;
    static Decimal multiplyGeneral(const Decimal& a, const Decimal& b, DecimalStatus* status = nullptr) noexcept;
    static bool equalGeneral(const Decimal& a, const Decimal& b) noexcept;
    static std::partial_ordering compareGeneral(const Decimal& a, const Decimal& b) noexcept;

    // Operands whose coefficients fit in 64 bits and whose exponents lie close take an inline way that
    // gives the same result (digits, exponent, sign) as the general one and never fails.
    static Decimal add(const Decimal& a, const Decimal& b, DecimalStatus* status = nullptr) noexcept {
        Decimal result;
        return addSmall(a, b, false, result) ? result : addGeneral(a, b, status);
    }
    static Decimal subtract(const Decimal& a, const Decimal& b, DecimalStatus* status = nullptr) noexcept {
        Decimal result;
        return addSmall(a, b, true, result) ? result : subtractGeneral(a, b, status);
    }
    static Decimal multiply(const Decimal& a, const Decimal& b, DecimalStatus* status = nullptr) noexcept {
        if (!(a.nan_ || b.nan_) && (a.high_ | b.high_) == 0) {
            const unsigned __int128 product = static_cast<unsigned __int128>(a.low_) * b.low_;
            const int exponent = a.exponent_ + b.exponent_;
            if (product < kCoefficientLimit && exponent >= minExponent && exponent <= maxExponent) {
                return Decimal(a.negative_ != b.negative_, product, exponent);
            }
        }
        return multiplyGeneral(a, b, status);
    }
    static Decimal divide(const Decimal& a, const Decimal& b, DecimalStatus* status = nullptr) noexcept;

    // The value rounded to `places` digits after the point (negative: to tens, hundreds, ...). A value
    // that has no more places is returned unchanged, so 1.5 rounded to 2 places stays 1.5.
    Decimal rounded(int places, Rounding mode = Rounding::plain, DecimalStatus* status = nullptr) const noexcept;

    Decimal operator-() const noexcept;
    Decimal abs() const noexcept;

    bool isNaN() const noexcept { return nan_; }
    bool isZero() const noexcept { return !nan_ && low_ == 0 && high_ == 0; }
    // -1, 0 or 1; 0 for zero and for NaN.
    int sign() const noexcept { return (nan_ || isZero()) ? 0 : (negative_ ? -1 : 1); }

    // The stored form: |value| = coefficient x 10^exponent. "1.50" is 150 x 10^-2; NaN has 0 and 0.
    unsigned __int128 coefficient() const noexcept {
        return (static_cast<unsigned __int128>(high_) << 64) | low_;
    }
    int exponent() const noexcept { return exponent_; }

    // The nearest double (correctly rounded); NaN for NaN. Always finite otherwise.
    double toDouble() const noexcept;

    // Shortest plain notation: "0.00012", "1.5", "-50000", "0"; never an exponent; "NaN" for NaN.
    std::string canonicalText() const;

    // Equal values hash alike (1.50 and 1.5, 0 and 0.000).
    std::size_t hashValue() const noexcept;

    friend Decimal operator+(const Decimal& a, const Decimal& b) noexcept { return add(a, b); }
    friend Decimal operator-(const Decimal& a, const Decimal& b) noexcept { return subtract(a, b); }
    friend Decimal operator*(const Decimal& a, const Decimal& b) noexcept { return multiply(a, b); }
    friend Decimal operator/(const Decimal& a, const Decimal& b) noexcept { return divide(a, b); }
    Decimal& operator+=(const Decimal& other) noexcept { return *this = add(*this, other); }
    Decimal& operator-=(const Decimal& other) noexcept { return *this = subtract(*this, other); }
    Decimal& operator*=(const Decimal& other) noexcept { return *this = multiply(*this, other); }
    Decimal& operator/=(const Decimal& other) noexcept { return *this = divide(*this, other); }

    friend bool operator==(const Decimal& a, const Decimal& b) noexcept {
        if (a.nan_ || b.nan_) {
            return false;
        }
        if (a.exponent_ == b.exponent_) {
            return a.low_ == b.low_ && a.high_ == b.high_ && a.negative_ == b.negative_;
        }
        unsigned __int128 ca = 0;
        unsigned __int128 cb = 0;
        if (alignedSmall(a, b, ca, cb)) {
            // Zero is never negative, so equal magnitudes of one sign flag are equal values.
            return ca == cb && a.negative_ == b.negative_;
        }
        return equalGeneral(a, b);
    }
    friend std::partial_ordering operator<=>(const Decimal& a, const Decimal& b) noexcept {
        unsigned __int128 ca = 0;
        unsigned __int128 cb = 0;
        if (!(a.nan_ || b.nan_) && a.negative_ == b.negative_ && alignedSmall(a, b, ca, cb)) {
            return a.negative_ ? cb <=> ca : ca <=> cb;
        }
        return compareGeneral(a, b);
    }

private:
    friend struct DecimalAccess;

    static constexpr unsigned __int128 kCoefficientLimit =
        static_cast<unsigned __int128>(10'000'000'000'000'000'000ULL) * 10'000'000'000'000'000'000ULL;
    constexpr Decimal(bool negative, unsigned __int128 coefficient, int exponent) noexcept
        : low_(static_cast<std::uint64_t>(coefficient)), high_(static_cast<std::uint64_t>(coefficient >> 64)),
          exponent_(static_cast<std::int16_t>(exponent)), negative_(negative && coefficient != 0) {}

    // Both coefficients at the smaller exponent, when both fit in 64 bits and the exponents are at most 19
    // apart (then each scaled coefficient fits in 128 bits and the two compare as the values' magnitudes).
    static bool alignedSmall(const Decimal& a, const Decimal& b, unsigned __int128& ca, unsigned __int128& cb) noexcept {
        if ((a.high_ | b.high_) != 0) {
            return false;
        }
        const int d = a.exponent_ - b.exponent_;
        if (d > 19 || d < -19) {
            return false;
        }
        ca = d > 0 ? static_cast<unsigned __int128>(a.low_) * kPowersOfTen64[static_cast<std::size_t>(d)] : a.low_;
        cb = d < 0 ? static_cast<unsigned __int128>(b.low_) * kPowersOfTen64[static_cast<std::size_t>(-d)] : b.low_;
        return true;
    }

    // The sum (or difference) of two operands with 64-bit coefficients that align exactly below 10^38,
    // as the general addition gives it: at the smaller exponent. False where the general way must decide.
    static bool addSmall(const Decimal& a, const Decimal& b, bool negateB, Decimal& result) noexcept {
        if (a.nan_ || b.nan_) {
            return false;
        }
        unsigned __int128 ca = 0;
        unsigned __int128 cb = 0;
        if (!alignedSmall(a, b, ca, cb) || ca >= kCoefficientLimit || cb >= kCoefficientLimit) {
            return false;
        }
        const int exponent = a.exponent_ < b.exponent_ ? a.exponent_ : b.exponent_;
        const bool negativeA = a.negative_;
        const bool negativeB = b.negative_ != negateB;
        if (negativeA == negativeB) {
            const unsigned __int128 sum = ca + cb;
            if (sum >= kCoefficientLimit) {
                return false;
            }
            result = Decimal(negativeA, sum, exponent);
        } else {
            result = ca >= cb ? Decimal(negativeA, ca - cb, exponent) : Decimal(negativeB, cb - ca, exponent);
        }
        return true;
    }


    std::uint64_t low_ = 0;
    std::uint64_t high_ = 0;
    std::int16_t exponent_ = 0;
    bool negative_ = false; // never set for zero or NaN
    bool nan_ = false;
};

} // namespace veltrane

template <>
struct std::hash<veltrane::Decimal> {
    std::size_t operator()(const veltrane::Decimal& value) const noexcept { return value.hashValue(); }
};
