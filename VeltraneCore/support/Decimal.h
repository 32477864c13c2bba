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

    static Decimal add(const Decimal& a, const Decimal& b, DecimalStatus* status = nullptr) noexcept;
    static Decimal subtract(const Decimal& a, const Decimal& b, DecimalStatus* status = nullptr) noexcept;
    static Decimal multiply(const Decimal& a, const Decimal& b, DecimalStatus* status = nullptr) noexcept;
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

    friend bool operator==(const Decimal& a, const Decimal& b) noexcept;
    friend std::partial_ordering operator<=>(const Decimal& a, const Decimal& b) noexcept;

private:
    friend struct DecimalAccess;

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
