/*
 * Does decimal arithmetic on a sign, a coefficient below 10^38 and a power-of-ten exponent, and
 * also parses, prints, compares and hashes such values. The operations sit in DecimalAccess, where
 * add, multiply and parse return early when the result already fits. Otherwise a 256-bit working
 * value goes to finish, along with a Tail that describes what was cut off below it, and finish
 * rounds once and brings the exponent into range. Numeric failures come back as NaN, malformed
 * text as no value, and an optional status object collects flags on the way.
 */
#include "VeltraneCore/support/Decimal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace veltrane {

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;
using s128 = __int128;

constexpr int kPrecision = Decimal::precision;
constexpr int kMinExponent = Decimal::minExponent;
constexpr int kMaxExponent = Decimal::maxExponent;

constexpr const auto& kPow10x64 = kPowersOfTen64;

// Entries 10^0 to 10^38. The last multiplication passes 2^128 and wraps, which unsigned arithmetic
// allows; its result is not stored.
constexpr std::array<u128, 39> kPow10 = [] {
    std::array<u128, 39> table{};
    u128 value = 1;
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = value;
        value *= 10;
    }
    return table;
}();

// 10^38: the first coefficient that no longer fits the precision.
constexpr u128 kCoefficientLimit = kPow10[38];

// The largest coefficient that can be scaled by 10^d and stay below the limit.
constexpr std::array<u128, 39> kMaxBeforeScale = [] {
    // Testing a coefficient against this table before multiplying avoids a product that could
    // wrap. For d = 36 the entry is 99, since 99 * 10^36 still has 38 digits; for d = 38 it is 0,
    // so only a zero passes.
    std::array<u128, 39> table{};
    for (std::size_t d = 0; d < table.size(); ++d) {
        table[d] = (kPow10[38] - 1) / kPow10[d];
    }
    return table;
}();

int bitLength(u128 value) {
    const u64 high = static_cast<u64>(value >> 64);
    if (high != 0) {
        return 128 - __builtin_clzll(high);
    }
    const u64 low = static_cast<u64>(value);
    return low == 0 ? 0 : 64 - __builtin_clzll(low);
}

// Number of decimal digits; 1 for zero.
int digitCount(u128 value) {
    // 1233 / 4096 approximates log10(2), so the bit length gives an estimate that the table
    // comparison then settles. 999 and 1000 both have 10 bits, which | 1 makes 11: the estimate is
    // 3 for both, and only 1000 reaches 10^3 and gets 4.
    const int estimate = ((bitLength(value) | 1) * 1233) >> 12;
    return estimate + (value >= kPow10[estimate] ? 1 : 0);
}

// A 256-bit unsigned working value: wide enough for an exact product of two coefficients, for a
// dividend scaled by 10^39 and more, and for every aligned sum the addition needs.
struct Wide {
    // Limbs run from least to most significant: w[0] holds the lowest 64 bits.
    u64 w[4] = {0, 0, 0, 0};

    constexpr Wide() = default;
    constexpr explicit Wide(u128 value) : w{static_cast<u64>(value), static_cast<u64>(value >> 64), 0, 0} {}

    constexpr bool isZero() const { return (w[0] | w[1] | w[2] | w[3]) == 0; }
    // Ignores the upper two limbs, so it equals the value only when they are zero.
    constexpr u128 low128() const { return (static_cast<u128>(w[1]) << 64) | w[0]; }
    constexpr bool operator==(const Wide&) const = default;

    int limbCount() const {
        int count = 4;
        while (count > 0 && w[count - 1] == 0) {
            --count;
        }
        return count;
    }

    // Multiplies in place; the caller guarantees that the product fits.
    constexpr void multiplySmall(u64 factor) {
        // A limb times a 64-bit factor plus a carry below 2^64 stays under 2^128, so each step is
        // exact. A carry out of the top limb is dropped, hence the caller's guarantee.
        u128 carry = 0;
        for (u64& limb : w) {
            const u128 product = static_cast<u128>(limb) * factor + carry;
            limb = static_cast<u64>(product);
            carry = product >> 64;
        }
    }

    // Scales in chunks of 10^19, the largest power of ten that fits 64 bits: 10^40 is applied as
    // 10^19, 10^19 and 10^2. The product must stay below 2^256; a power of zero or less changes
    // nothing.
    void multiplyPow10(std::int64_t power) {
        while (power >= 19) {
            multiplySmall(kPow10x64[19]);
            power -= 19;
        }
        if (power > 0) {
            multiplySmall(kPow10x64[static_cast<std::size_t>(power)]);
        }
    }

    // Divides in place and returns the remainder.
    u64 divideSmall(u64 divisor) {
        // Works from the top limb down. The remainder stays below the divisor, so the quotient of
        // each two-limb step fits one limb. The divisor must not be zero.
        u128 remainder = 0;
        for (int i = limbCount() - 1; i >= 0; --i) {
            const u128 current = (remainder << 64) | w[i];
            w[i] = static_cast<u64>(current / divisor);
            remainder = current % divisor;
        }
        return static_cast<u64>(remainder);
    }

    // A limb that ends up smaller than what was added has wrapped, so 1 moves on to the next limb;
    // the first limb that does not wrap ends the loop.
    void addSmall(u64 value) {
        for (u64& limb : w) {
            limb += value;
            if (limb >= value) {
                return;
            }
            value = 1;
        }
    }

    void add(const Wide& other) {
        u128 carry = 0;
        for (int i = 0; i < 4; ++i) {
            const u128 sum = static_cast<u128>(w[i]) + other.w[i] + carry;
            w[i] = static_cast<u64>(sum);
            carry = sum >> 64;
        }
    }

    // Requires *this >= other.
    void subtract(const Wide& other) {
        u64 borrow = 0;
        for (int i = 0; i < 4; ++i) {
            const u64 a = w[i];
            const u64 b = other.w[i];
            const u64 difference = a - b - borrow;
            // With equal limbs a pending borrow causes another one: 5 - 5 - 1 wraps to 2^64 - 1
            // and must take from the next limb.
            borrow = (a < b || (a == b && borrow != 0)) ? 1 : 0;
            w[i] = difference;
        }
    }

    int compare(const Wide& other) const {
        for (int i = 3; i >= 0; --i) {
            if (w[i] != other.w[i]) {
                return w[i] < other.w[i] ? -1 : 1;
            }
        }
        return 0;
    }

    int bitLength() const {
        for (int i = 3; i >= 0; --i) {
            if (w[i] != 0) {
                return 64 * i + 64 - __builtin_clzll(w[i]);
            }
        }
        return 0;
    }
};

// Holds 10^0 to 10^77, the largest power of ten below 2^256. The guard in the loop skips the
// multiplication that would form 10^78, which does not fit.
constexpr std::array<Wide, 78> kWidePow10 = [] {
    std::array<Wide, 78> table{};
    Wide value(1);
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = value;
        if (i + 1 < table.size()) {
            value.multiplySmall(10);
        }
    }
    return table;
}();

int digitCount(const Wide& value) {
    // Values within 128 bits go to the narrow overload. Above that the same estimate applies:
    // 2^128 has 129 bits, giving 38, and since it is at least 10^38 the answer is 39 digits.
    if ((value.w[2] | value.w[3]) == 0) {
        return digitCount(value.low128());
    }
    const int estimate = (value.bitLength() * 1233) >> 12; // at most 77
    return estimate + (value.compare(kWidePow10[static_cast<std::size_t>(estimate)]) >= 0 ? 1 : 0);
}

Wide multiplyFull(u128 a, u128 b) {
    const u64 a0 = static_cast<u64>(a);
    const u64 a1 = static_cast<u64>(a >> 64);
    const u64 b0 = static_cast<u64>(b);
    const u64 b1 = static_cast<u64>(b >> 64);
    const u128 p00 = static_cast<u128>(a0) * b0;
    const u128 p01 = static_cast<u128>(a0) * b1;
    const u128 p10 = static_cast<u128>(a1) * b0;
    const u128 p11 = static_cast<u128>(a1) * b1;
    // Sums the three parts of weight 2^64. Each is below 2^64, so the 128-bit sum cannot overflow,
    // and its upper half carries into `high`.
    const u128 middle = (p00 >> 64) + static_cast<u64>(p01) + static_cast<u64>(p10);
    const u128 high = (p01 >> 64) + (p10 >> 64) + p11 + (middle >> 64);
    Wide result;
    result.w[0] = static_cast<u64>(p00);
    result.w[1] = static_cast<u64>(middle);
    result.w[2] = static_cast<u64>(high);
    result.w[3] = static_cast<u64>(high >> 64);
    return result;
}

// Long division of a 256-bit value by a non-zero divisor of at most 128 bits (Knuth's algorithm D
// with 64-bit digits).
Wide divideFull(const Wide& dividend, u128 divisor, u128& remainder) {
    // One-limb divisors take the simple path, because the long division below needs a non-zero
    // upper half in the divisor to compute its shift.
    if ((divisor >> 64) == 0) {
        Wide quotient = dividend;
        remainder = quotient.divideSmall(static_cast<u64>(divisor));
        return quotient;
    }
    const int m = dividend.limbCount();
    // The dividend is below 2^64 and the divisor is not, so the quotient is 0 and the dividend is
    // itself the remainder.
    if (m < 2) {
        remainder = dividend.low128();
        return Wide();
    }
    const u64 divisorHigh = static_cast<u64>(divisor >> 64);
    const u64 divisorLow = static_cast<u64>(divisor);
    // Both operands are shifted left until the divisor's top bit is set, which keeps each
    // estimated quotient digit close to the true one and leaves the quotient unchanged. A shift of
    // 0 is handled apart, because shifting a 64-bit value by 64 is undefined.
    const int shift = __builtin_clzll(divisorHigh);
    const u64 vn1 = shift == 0 ? divisorHigh : (divisorHigh << shift) | (divisorLow >> (64 - shift));
    const u64 vn0 = divisorLow << shift;
    const u64 vn[2] = {vn0, vn1};

    u64 un[5] = {0, 0, 0, 0, 0};
    un[m] = shift == 0 ? 0 : dividend.w[m - 1] >> (64 - shift);
    for (int i = m - 1; i > 0; --i) {
        un[i] = shift == 0 ? dividend.w[i] : (dividend.w[i] << shift) | (dividend.w[i - 1] >> (64 - shift));
    }
    un[0] = dividend.w[0] << shift;

    constexpr u128 base = static_cast<u128>(1) << 64;
    Wide quotient;
    for (int j = m - 2; j >= 0; --j) {
        // Estimates one 64-bit quotient digit from the top two limbs and the divisor's upper half.
        // When the top limb is not below vn1 that quotient would not fit a limb, so the largest
        // digit is taken instead.
        const u128 numerator = (static_cast<u128>(un[j + 2]) << 64) | un[j + 1];
        u128 qhat;
        u128 rhat;
        if (un[j + 2] >= vn1) {
            qhat = base - 1;
            rhat = numerator - qhat * vn1;
        } else {
            qhat = numerator / vn1;
            rhat = numerator % vn1;
        }
        // Brings in the lower half of the divisor to reduce an estimate that is too high. Once
        // rhat reaches 2^64 the comparison can no longer succeed, and shifting rhat would lose
        // bits, so the loop ends.
        while (rhat < base && qhat * vn0 > ((rhat << 64) | un[j])) {
            --qhat;
            rhat += vn1;
        }
        // Subtracts digit times divisor from the current limbs. The signed t goes negative when a
        // limb needs a borrow, and its right shift then gives a negative number, which raises the
        // borrow for the next limb.
        s128 borrow = 0;
        s128 t = 0;
        for (int i = 0; i < 2; ++i) {
            const u128 product = qhat * vn[i];
            t = static_cast<s128>(un[i + j]) - borrow - static_cast<s128>(static_cast<u64>(product));
            un[i + j] = static_cast<u64>(t);
            borrow = static_cast<s128>(product >> 64) - (t >> 64);
        }
        t = static_cast<s128>(un[j + 2]) - borrow;
        un[j + 2] = static_cast<u64>(t);
        u64 digit = static_cast<u64>(qhat);
        // A negative result means the estimate was still one too high: the digit drops by 1 and
        // the divisor is added back once. The carry of that addition cancels the borrow left in
        // the top limb.
        if (t < 0) {
            --digit;
            u128 carry = 0;
            for (int i = 0; i < 2; ++i) {
                const u128 sum = static_cast<u128>(un[i + j]) + vn[i] + carry;
                un[i + j] = static_cast<u64>(sum);
                carry = sum >> 64;
            }
            un[j + 2] += static_cast<u64>(carry);
        }
        quotient.w[j] = digit;
    }
    // The low limbs now hold the remainder of the shifted operands, so it has to be shifted back.
    const u128 low = (static_cast<u128>(un[1]) << 64) | un[0];
    remainder = shift == 0 ? low : (low >> shift) | (static_cast<u128>(un[2]) << (128 - shift));
    return quotient;
}

// What the digits below the kept ones amount to, in units of the last kept digit.
enum class Tail : std::uint8_t { exact, belowHalf, half, aboveHalf };

// `digit` is the first dropped decimal digit, and `sticky` says whether anything non-zero lies
// below it. A lone 5 is exactly half, a 5 with something below it is more, and a 0 with something
// below it is under half but not exact.
Tail tailFromDigit(u64 digit, bool sticky) {
    if (digit > 5) {
        return Tail::aboveHalf;
    }
    if (digit == 5) {
        return sticky ? Tail::aboveHalf : Tail::half;
    }
    return (digit == 0 && !sticky) ? Tail::exact : Tail::belowHalf;
}

// Removes `count` low digits from `value`, folding them (and the tail below them) into the tail.
void dropDigits(Wide& value, std::int64_t count, Tail& tail) {
    if (count <= 0) {
        return;
    }
    // A tail from an earlier cut lies below the digits removed now, so all that matters of it is
    // whether it was non-zero.
    bool sticky = tail != Tail::exact;
    if (count > 79) { // more digits than a Wide can hold: everything is below half a unit
        sticky = sticky || !value.isZero();
        value = Wide();
        tail = sticky ? Tail::belowHalf : Tail::exact;
        return;
    }
    // All dropped digits but the highest only feed the sticky flag. Dropping three digits from
    // 12501 divides by 100, giving 125 with remainder 1, then by 10, giving 12 with digit 5: above
    // half. 12500 would give exactly half.
    std::int64_t rest = count - 1;
    while (rest > 0) {
        const std::int64_t step = std::min<std::int64_t>(rest, 19);
        // The division stands left of || because it must run even when sticky is already set.
        sticky = (value.divideSmall(kPow10x64[static_cast<std::size_t>(step)]) != 0) || sticky;
        rest -= step;
    }
    tail = tailFromDigit(value.divideSmall(10), sticky);
}

bool roundsAway(Decimal::Rounding mode, bool negative, bool odd, Tail tail) {
    if (tail == Tail::exact) {
        return false;
    }
    switch (mode) {
    case Decimal::Rounding::plain:
        return tail != Tail::belowHalf;
    case Decimal::Rounding::down:
        return false;
    case Decimal::Rounding::up:
        return true;
    case Decimal::Rounding::halfEven:
        return tail == Tail::aboveHalf || (tail == Tail::half && odd);
    case Decimal::Rounding::floor:
        return negative;
    case Decimal::Rounding::ceiling:
        return !negative;
    }
    return false;
}

// The status pointer may be null. Flags are set here and not cleared, so one status object can
// gather the flags of a whole calculation.
void setFlag(DecimalStatus* status, bool DecimalStatus::*flag) {
    if (status != nullptr) {
        status->*flag = true;
    }
}

// Spreads the input over all 64 bits for hashing. Each shift-xor and each multiplication by an odd
// constant can be undone, so different inputs give different outputs; 0 stays 0.
u64 mix(u64 value) {
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdULL;
    value ^= value >> 33;
    value *= 0xc4ceb9fe1a85ec53ULL;
    value ^= value >> 33;
    return value;
}

// Writes the digits of a coefficient below 10^38; returns the end.
char* writeCoefficient(char* out, u128 value) {
    if ((value >> 64) == 0) {
        return std::to_chars(out, out + 20, static_cast<u64>(value)).ptr;
    }
    // Splits at 10^19, so that both parts of a coefficient below 10^38 fit 64 bits. The lower part
    // is written with its leading zeros, 19 digits in all: 2 * 10^19 + 7 becomes 2, eighteen zeros
    // and 7. No terminating zero is added.
    const u64 high = static_cast<u64>(value / kPow10x64[19]);
    u64 low = static_cast<u64>(value % kPow10x64[19]);
    out = std::to_chars(out, out + 20, high).ptr;
    for (int i = 18; i >= 0; --i) {
        out[i] = static_cast<char>('0' + low % 10);
        low /= 10;
    }
    return out + 19;
}

} // namespace

// The operations live here so they can build values directly.
struct DecimalAccess {
    // Stores the parts unchecked: the coefficient must be below 10^38 and the exponent within
    // range. Zero never gets a negative sign, which equal relies on when it compares signs.
    static Decimal make(bool negative, u128 coefficient, int exponent) noexcept {
        Decimal result;
        result.low_ = static_cast<u64>(coefficient);
        result.high_ = static_cast<u64>(coefficient >> 64);
        result.exponent_ = static_cast<std::int16_t>(exponent);
        result.negative_ = negative && coefficient != 0;
        return result;
    }

    static Decimal nanValue() noexcept {
        Decimal result;
        result.nan_ = true;
        return result;
    }

    static Decimal invalid(DecimalStatus* status) noexcept {
        setFlag(status, &DecimalStatus::invalidOperation);
        return nanValue();
    }

    // A result that is too large becomes NaN rather than an infinity; the flags tell it apart from
    // an invalid operation.
    static Decimal overflow(DecimalStatus* status) noexcept {
        setFlag(status, &DecimalStatus::overflow);
        setFlag(status, &DecimalStatus::inexact);
        return nanValue();
    }

    // Rounds an exact working value (plus what lies below it) once to the precision and the
    // exponent range. A non-exact tail requires at least `precision` digits in `coefficient`.
    static Decimal finish(bool negative, Wide coefficient, std::int64_t exponent, Tail tail,
                          DecimalStatus* status) noexcept {
        // An exact zero has no digits to round, so its exponent is clamped into the range and no
        // flag is set.
        if (coefficient.isZero() && tail == Tail::exact) {
            return make(false, 0, static_cast<int>(std::clamp<std::int64_t>(exponent, kMinExponent, kMaxExponent)));
        }
        // The exponent of the last digit when 38 digits are kept. A 40-digit coefficient at
        // exponent -5 gives -3, so two digits go.
        std::int64_t lowest = exponent + digitCount(coefficient) - kPrecision;
        if (lowest > kMaxExponent) {
            return overflow(status);
        }
        // Keeping 38 digits would need an exponent below the minimum, so fewer are kept, and the
        // result may round down to zero.
        const bool subnormal = lowest < kMinExponent;
        if (subnormal) {
            lowest = kMinExponent;
        }
        // The tail condition covers an inexact value of exactly 38 digits: nothing is dropped, but
        // its tail still has to be rounded.
        if (exponent < lowest || tail != Tail::exact) {
            dropDigits(coefficient, lowest - exponent, tail);
            exponent = lowest;
            if (tail != Tail::exact) {
                setFlag(status, &DecimalStatus::inexact);
                // Underflow is reported only when digits were lost; a tiny value that fits exactly
                // sets no flag.
                if (subnormal) {
                    setFlag(status, &DecimalStatus::underflow);
                }
                if (roundsAway(Decimal::Rounding::plain, negative, (coefficient.w[0] & 1) != 0, tail)) {
                    coefficient.addSmall(1);
                    // A carry through 38 nines gives 10^38, one digit too many. 10^37 with the
                    // exponent raised by one is the same value, but that raise can itself leave
                    // the range.
                    if (coefficient == kWidePow10[kPrecision]) {
                        coefficient = kWidePow10[kPrecision - 1];
                        ++exponent;
                        if (exponent > kMaxExponent) {
                            return overflow(status);
                        }
                    }
                }
            }
        }
        // The overflow check above guarantees that the zeros fit: 5 at two above the maximum
        // exponent becomes 500 at the maximum.
        if (exponent > kMaxExponent) {
            // Representable, but only with trailing zeros moved into the coefficient.
            coefficient.multiplyPow10(exponent - kMaxExponent);
            exponent = kMaxExponent;
        }
        return make(negative, coefficient.low128(), static_cast<int>(exponent));
    }

    // Adds a and b, or subtracts b when negateB is set, by scaling the operand with the larger
    // exponent down to the smaller one. For 1.5 + 0.25, 15 at exponent -1 becomes 150 at -2, and
    // 150 + 25 = 175 is 1.75. If scaling would need more than 38 digits, the exponents stay
    // different and the 256-bit route takes over.
    static Decimal addSigned(const Decimal& a, const Decimal& b, bool negateB, DecimalStatus* status) noexcept {
        if (a.nan_ || b.nan_) {
            return invalid(status);
        }
        const bool negativeA = a.negative_;
        const bool negativeB = b.negative_ != negateB;
        u128 ca = a.coefficient();
        u128 cb = b.coefficient();
        int ea = a.exponent_;
        int eb = b.exponent_;

        // Common case: both operands align within 128 bits.
        if (ea > eb) {
            const int d = ea - eb;
            if (d <= kPrecision && ca <= kMaxBeforeScale[static_cast<std::size_t>(d)]) {
                ca *= kPow10[static_cast<std::size_t>(d)];
                ea = eb;
            }
        } else if (eb > ea) {
            const int d = eb - ea;
            if (d <= kPrecision && cb <= kMaxBeforeScale[static_cast<std::size_t>(d)]) {
                cb *= kPow10[static_cast<std::size_t>(d)];
                eb = ea;
            }
        }
        if (ea == eb) {
            if (negativeA == negativeB) {
                // Both terms are below 10^38, so the sum stays below 2^128; if it reaches 39
                // digits, finish rounds it.
                const u128 sum = ca + cb;
                if (sum < kCoefficientLimit) {
                    return make(negativeA, sum, ea);
                }
                return finish(negativeA, Wide(sum), ea, Tail::exact, status);
            }
            return ca >= cb ? make(negativeA, ca - cb, ea) : make(negativeB, cb - ca, ea);
        }

        ca = a.coefficient();
        cb = b.coefficient();
        ea = a.exponent_;
        eb = b.exponent_;
        // Two zeros get here when their exponents lie more than 38 apart. The smaller exponent is
        // kept, as in the aligned case.
        if (ca == 0 && cb == 0) {
            return make(false, 0, std::min(ea, eb));
        }
        if (ca == 0 || cb == 0) {
            // Zero plus a number: the number at the smaller exponent, but never more than 39 digits
            // below its own, which already decides the rounding.
            const bool zeroIsA = ca == 0;
            const u128 c = zeroIsA ? cb : ca;
            const std::int64_t ec = zeroIsA ? eb : ea;
            const std::int64_t ez = zeroIsA ? ea : eb;
            // For 7 at exponent 0 and a zero 50 exponents lower, e is -39: the value becomes 7 *
            // 10^39, and finish cuts it to 38 digits by dropping zeros, so the result stays exact.
            const std::int64_t e = std::max<std::int64_t>(std::min(ez, ec), ec - kPrecision - 1);
            Wide value(c);
            value.multiplyPow10(ec - e);
            return finish(zeroIsA ? negativeB : negativeA, value, e, Tail::exact, status);
        }

        // `top` has the larger exponent. An operand far below the rounding position of the result
        // acts exactly like any smaller positive amount there, so it is replaced by one unit just
        // below that position; this keeps the aligned values within 77 digits.
        const bool aIsTop = ea >= eb;
        const u128 topCoefficient = aIsTop ? ca : cb;
        const std::int64_t topExponent = aIsTop ? ea : eb;
        const bool topNegative = aIsTop ? negativeA : negativeB;
        u128 otherCoefficient = aIsTop ? cb : ca;
        std::int64_t otherExponent = aIsTop ? eb : ea;
        const bool otherNegative = aIsTop ? negativeB : negativeA;

        const int topDigits = digitCount(topCoefficient);
        // A one-digit top at exponent 0 puts the floor at -39. Taking 10^-39 from 1 leaves 39
        // nines, which round back up to 1, just as they do for any smaller amount; the result is
        // still marked inexact.
        const std::int64_t floorExponent = topExponent + std::min(-1, topDigits - kPrecision - 2);
        if (digitCount(otherCoefficient) + otherExponent - 1 < floorExponent) {
            otherCoefficient = 1;
            otherExponent = floorExponent;
        }
        Wide top(topCoefficient);
        // An operand that was not replaced has its leading digit at or above the floor and at most
        // 38 digits, so it ends at most 37 places below the floor. The floor is 40 - topDigits
        // below topExponent, which gives the limit of 77 digits.
        top.multiplyPow10(topExponent - otherExponent);
        Wide other(otherCoefficient);
        if (topNegative == otherNegative) {
            top.add(other);
            return finish(topNegative, top, otherExponent, Tail::exact, status);
        }
        // Wide subtraction is unsigned and needs the larger value on the left, so this comparison
        // picks the order and with it the sign.
        const int order = top.compare(other);
        if (order == 0) {
            return finish(false, Wide(), otherExponent, Tail::exact, status);
        }
        if (order > 0) {
            top.subtract(other);
            return finish(topNegative, top, otherExponent, Tail::exact, status);
        }
        other.subtract(top);
        return finish(otherNegative, other, otherExponent, Tail::exact, status);
    }

    // Multiplies the coefficients and adds the exponents: 1.5 * 0.25 is 15 * 25 = 375 at exponent
    // -3. Two coefficients below 2^64 have an exact 128-bit product; larger ones take the 256-bit
    // one. The exponents are added in 64 bits, since their sum may lie outside the stored range
    // until finish deals with it.
    static Decimal multiply(const Decimal& a, const Decimal& b, DecimalStatus* status) noexcept {
        if (a.nan_ || b.nan_) {
            return invalid(status);
        }
        const bool negative = a.negative_ != b.negative_;
        const std::int64_t exponent = static_cast<std::int64_t>(a.exponent_) + b.exponent_;
        if (a.high_ == 0 && b.high_ == 0) {
            const u128 product = static_cast<u128>(a.low_) * b.low_;
            if (product < kCoefficientLimit && exponent >= kMinExponent && exponent <= kMaxExponent) {
                return make(negative, product, static_cast<int>(exponent));
            }
            return finish(negative, Wide(product), exponent, Tail::exact, status);
        }
        return finish(negative, multiplyFull(a.coefficient(), b.coefficient()), exponent, Tail::exact, status);
    }

    static Decimal divide(const Decimal& a, const Decimal& b, DecimalStatus* status) noexcept {
        if (a.nan_ || b.nan_) {
            return invalid(status);
        }
        const u128 ca = a.coefficient();
        const u128 cb = b.coefficient();
        // Zero divided by zero is an invalid operation, any other number divided by zero sets
        // divisionByZero, and both return NaN.
        if (cb == 0) {
            if (ca == 0) {
                return invalid(status);
            }
            setFlag(status, &DecimalStatus::divisionByZero);
            return nanValue();
        }
        const bool negative = a.negative_ != b.negative_;
        const std::int64_t ideal = static_cast<std::int64_t>(a.exponent_) - b.exponent_;
        if (ca == 0) {
            return finish(false, Wide(), ideal, Tail::exact, status);
        }
        // Scale the dividend so that the quotient has 39 or 40 digits: one more than the precision
        // at least, so the remainder only has to tell below, at or above half a unit.
        const int shift = digitCount(cb) - digitCount(ca) + kPrecision + 1;
        // 1 / 3 is scaled by 10^39: the quotient is 39 threes at exponent -39 with remainder 1,
        // and finish drops one 3. The scaled dividend has 39 digits more than the divisor, at most
        // 77, so it fits a Wide.
        std::int64_t exponent = ideal - shift;
        Wide dividend(ca);
        dividend.multiplyPow10(shift);
        u128 remainder = 0;
        Wide quotient = divideFull(dividend, cb, remainder);
        Tail tail = Tail::exact;
        if (remainder == 0) {
            // An exact quotient keeps the exponent closest to the dividend's minus the divisor's.
            for (int step : {19, 19, 16, 8, 4, 2, 1}) {
                // Removes trailing zeros in shrinking steps without passing the ideal exponent. 1
                // / 8 starts as 125 * 10^36 at exponent -39; the steps 19, 16 and 1 succeed and
                // leave 125 at -3.
                if (exponent + step > ideal) {
                    continue;
                }
                // Tried on a copy, because divideSmall changes the value even when a remainder
                // shows that the step does not apply.
                Wide reduced = quotient;
                if (reduced.divideSmall(kPow10x64[static_cast<std::size_t>(step)]) == 0) {
                    quotient = reduced;
                    exponent += step;
                }
            }
        } else {
            const u128 twice = remainder << 1; // remainder < divisor < 2^127
            tail = twice < cb ? Tail::belowHalf : (twice == cb ? Tail::half : Tail::aboveHalf);
        }
        return finish(negative, quotient, exponent, tail, status);
    }

    // Negative places round to tens, hundreds and so on. A value with no digits beyond the target
    // comes back as it is, without added zeros. 2.345 to two places leaves 234 and a tail of
    // exactly half: plain gives 2.35, halfEven stays at 2.34.
    static Decimal rounded(const Decimal& value, int places, Decimal::Rounding mode, DecimalStatus* status) noexcept {
        if (value.nan_) {
            return invalid(status);
        }
        const std::int64_t target = -static_cast<std::int64_t>(places);
        if (value.exponent_ >= target) {
            return value;
        }
        Wide coefficient(value.coefficient());
        Tail tail = Tail::exact;
        dropDigits(coefficient, target - value.exponent_, tail);
        if (tail != Tail::exact) {
            setFlag(status, &DecimalStatus::inexact);
        }
        if (roundsAway(mode, value.negative_, (coefficient.w[0] & 1) != 0, tail)) {
            coefficient.addSmall(1);
        }
        // The rounding is done, so finish gets an exact tail and only fits the exponent into
        // range; passing the old tail on would round twice.
        return finish(value.negative_, coefficient, target, Tail::exact, status);
    }

    // Reads an optional sign, digits with an optional point, and an optional exponent. The whole
    // text has to match: spaces, empty text or a lone point give no value, while .5 and 5. are
    // accepted. A well-formed number that is too large gives NaN with the overflow flag, not an
    // empty result.
    static std::optional<Decimal> parse(std::string_view text, DecimalStatus* status) noexcept {
        const char* p = text.data();
        const char* const end = p + text.size();
        bool negative = false;
        if (p != end && (*p == '+' || *p == '-')) {
            negative = *p == '-';
            ++p;
        }
        // The first 19 significant digits go to `head`, the next 19 to `rest`; beyond 38 only the
        // first dropped digit and whether any later one is non-zero matter.
        u64 head = 0;
        u64 rest = 0;
        int significant = 0;
        std::int64_t exponent = 0;
        int roundDigit = -1;
        bool sticky = false;

        const char* const integerStart = p;
        for (; p != end; ++p) {
            // Unsigned subtraction turns characters below '0' into huge values, so the one test
            // against 9 rejects everything that is not a digit.
            const unsigned digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
            if (digit > 9) {
                break;
            }
            if (significant < 19) {
                // Leading zeros are not significant and use up none of the 38 kept digits.
                if (significant != 0 || digit != 0) {
                    head = head * 10 + digit;
                    ++significant;
                }
            } else if (significant < kPrecision) {
                rest = rest * 10 + digit;
                ++significant;
            } else {
                // A dropped integer digit still counts for the size of the number, so each one
                // raises the exponent.
                ++exponent;
                if (roundDigit < 0) {
                    roundDigit = static_cast<int>(digit);
                } else {
                    sticky = sticky || digit != 0;
                }
            }
        }
        const bool integerDigits = p != integerStart;
        bool fractionDigits = false;
        if (p != end && *p == '.') {
            ++p;
            const char* const fractionStart = p;
            for (; p != end; ++p) {
                const unsigned digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
                if (digit > 9) {
                    break;
                }
                if (significant < 19) {
                    if (significant != 0 || digit != 0) {
                        head = head * 10 + digit;
                        ++significant;
                    }
                    // Lowered for leading zeros too, since they set the scale: 0.0012 ends as 12
                    // at exponent -4.
                    --exponent;
                } else if (significant < kPrecision) {
                    rest = rest * 10 + digit;
                    ++significant;
                    --exponent;
                } else if (roundDigit < 0) {
                    // Dropped fraction digits lie below the last kept one and leave the exponent
                    // alone.
                    roundDigit = static_cast<int>(digit);
                } else {
                    sticky = sticky || digit != 0;
                }
            }
            fractionDigits = p != fractionStart;
        }
        if (!integerDigits && !fractionDigits) {
            return std::nullopt;
        }
        if (p != end && (*p == 'e' || *p == 'E')) {
            ++p;
            bool exponentNegative = false;
            if (p != end && (*p == '+' || *p == '-')) {
                exponentNegative = *p == '-';
                ++p;
            }
            const char* const exponentStart = p;
            std::int64_t written = 0;
            for (; p != end; ++p) {
                const unsigned digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
                if (digit > 9) {
                    break;
                }
                // Far beyond any range already; stop growing so nothing overflows.
                if (written < 1'000'000'000'000'000LL) {
                    written = written * 10 + digit;
                }
            }
            if (p == exponentStart) {
                return std::nullopt;
            }
            // Adds to the exponent gathered from the point: 1.5e3 has -1 + 3 = 2, so it is 15 at
            // exponent 2.
            exponent += exponentNegative ? -written : written;
        }
        if (p != end) {
            return std::nullopt;
        }
        // Joins the two halves: with 21 significant digits `rest` holds two of them, so `head` is
        // first multiplied by 10^2.
        const u128 coefficient = significant > 19
            ? static_cast<u128>(head) * kPow10x64[static_cast<std::size_t>(significant - 19)] + rest
            : head;
        // A digit is dropped only after 38 were kept, which meets finish's condition for an
        // inexact tail.
        const Tail tail = roundDigit < 0 ? Tail::exact : tailFromDigit(static_cast<u64>(roundDigit), sticky);
        if (tail == Tail::exact && exponent >= kMinExponent && exponent <= kMaxExponent) {
            return make(negative, coefficient, static_cast<int>(exponent));
        }
        return finish(negative, Wide(coefficient), exponent, tail, status);
    }

    // Orders two non-zero values by size, ignoring their signs. If the leading digits stand at
    // different positions, that decides. 1.5 and 1.25 both start at the units, so 15 is scaled to
    // 150 and compared with 125.
    static int compareMagnitude(const Decimal& a, const Decimal& b) noexcept {
        u128 ca = a.coefficient();
        u128 cb = b.coefficient();
        if (a.exponent_ != b.exponent_) {
            const int topA = a.exponent_ + digitCount(ca);
            const int topB = b.exponent_ + digitCount(cb);
            if (topA != topB) {
                return topA < topB ? -1 : 1;
            }
            // Same leading position, so the scaled coefficient has as many digits as the other one.
            if (a.exponent_ > b.exponent_) {
                ca *= kPow10[static_cast<std::size_t>(a.exponent_ - b.exponent_)];
            } else {
                cb *= kPow10[static_cast<std::size_t>(b.exponent_ - a.exponent_)];
            }
        }
        return ca < cb ? -1 : (ca > cb ? 1 : 0);
    }

    // Compares values, not their stored form: 1.0 equals 1.00, and zeros of different exponents
    // are equal. NaN equals nothing, itself included.
    static bool equal(const Decimal& a, const Decimal& b) noexcept {
        if (a.nan_ || b.nan_) {
            return false;
        }
        if (a.exponent_ == b.exponent_) {
            return a.low_ == b.low_ && a.high_ == b.high_ && a.negative_ == b.negative_;
        }
        if (a.isZero() || b.isZero()) {
            return a.isZero() && b.isZero();
        }
        return a.negative_ == b.negative_ && compareMagnitude(a, b) == 0;
    }

    // Equal values must hash alike, so trailing zeros are removed first: 100 at exponent -2 and 1
    // at exponent 0 both hash as 1 at 0. Zero has one hash whatever its exponent; returning early
    // for it also keeps the 64-bit loop from running forever.
    static std::size_t hash(const Decimal& value) noexcept {
        if (value.nan_) {
            return static_cast<std::size_t>(mix(0x6e616eULL));
        }
        u128 coefficient = value.coefficient();
        if (coefficient == 0) {
            return static_cast<std::size_t>(mix(0));
        }
        int exponent = value.exponent_;
        while ((coefficient >> 64) != 0 && coefficient % 10 == 0) {
            coefficient /= 10;
            ++exponent;
        }
        if ((coefficient >> 64) == 0) {
            u64 small = static_cast<u64>(coefficient);
            while (small % 10 == 0) {
                small /= 10;
                ++exponent;
            }
            coefficient = small;
        }
        u64 h = mix(static_cast<u64>(coefficient) ^ mix(static_cast<u64>(coefficient >> 64) + 0x9e3779b97f4a7c15ULL));
        // The exponent goes through 32 bits so that a negative one does not fill the upper half,
        // and the shift frees the lowest bit for the sign.
        h ^= mix((static_cast<u64>(static_cast<std::uint32_t>(exponent)) << 1) | (value.negative_ ? 1 : 0));
        return static_cast<std::size_t>(h);
    }
};

Decimal Decimal::nan() noexcept {
    return DecimalAccess::nanValue();
}

std::optional<Decimal> Decimal::parse(std::string_view text, DecimalStatus* status) noexcept {
    return DecimalAccess::parse(text, status);
}

// Goes through the shortest text that reads back as the same double, so 0.1 becomes 1 at exponent
// -1 and not its long binary expansion. Infinities and NaN count as invalid operations.
Decimal Decimal::fromDouble(double value, DecimalStatus* status) noexcept {
    if (!std::isfinite(value)) {
        return DecimalAccess::invalid(status);
    }
    char buffer[32];
    // Scientific form: the plain form writes every digit of a large whole double (2^70 as all its
    // 22 digits), not the shortest digits that read back as the same double.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::optional<Decimal> result = parse(std::string_view(buffer, static_cast<std::size_t>(written.ptr - buffer)), status);
    return result ? *result : DecimalAccess::invalid(status);
}

Decimal Decimal::addGeneral(const Decimal& a, const Decimal& b, DecimalStatus* status) noexcept {
    return DecimalAccess::addSigned(a, b, false, status);
}

// Subtracts by having addSigned flip b's sign, so both operations share the same alignment and
// rounding.
Decimal Decimal::subtractGeneral(const Decimal& a, const Decimal& b, DecimalStatus* status) noexcept {
    return DecimalAccess::addSigned(a, b, true, status);
}

Decimal Decimal::multiplyGeneral(const Decimal& a, const Decimal& b, DecimalStatus* status) noexcept {
    return DecimalAccess::multiply(a, b, status);
}

Decimal Decimal::divide(const Decimal& a, const Decimal& b, DecimalStatus* status) noexcept {
    return DecimalAccess::divide(a, b, status);
}

Decimal Decimal::rounded(int places, Rounding mode, DecimalStatus* status) const noexcept {
    return DecimalAccess::rounded(*this, places, mode, status);
}

// Zero stays without a sign, which equal depends on, and NaN comes back unchanged.
Decimal Decimal::operator-() const noexcept {
    Decimal result = *this;
    if (!result.nan_ && !result.isZero()) {
        result.negative_ = !result.negative_;
    }
    return result;
}

Decimal Decimal::abs() const noexcept {
    Decimal result = *this;
    result.negative_ = false;
    return result;
}

double Decimal::toDouble() const noexcept {
    if (nan_) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // A coefficient of at most 53 bits and a power of ten up to 10^22 are both doubles exactly, so one
    // multiplication or division rounds once, correctly: the prices and sizes of books and trades
    // take this way, without text.
    static constexpr std::array<double, 23> kExactPowers = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const u128 magnitude = coefficient();
    // 12345 at exponent -2 becomes 12345 / 100. Negative exponents divide by an exact power
    // because 0.01 has no exact double.
    if (magnitude <= (u128(1) << 53) && exponent_ >= -22 && exponent_ <= 22) {
        const double digits = static_cast<double>(static_cast<std::uint64_t>(magnitude));
        const double value = exponent_ >= 0 ? digits * kExactPowers[static_cast<std::size_t>(exponent_)]
                                            : digits / kExactPowers[static_cast<std::size_t>(-exponent_)];
        return negative_ ? -value : value;
    }
    // Digits and exponent in scientific form, read back by the correctly rounding reader.
    char buffer[64];
    char* out = buffer;
    if (negative_) {
        *out++ = '-';
    }
    // A sign, 38 digits, the e and a 16-bit exponent take at most 46 characters, so the buffer has
    // room.
    out = writeCoefficient(out, coefficient());
    *out++ = 'e';
    out = std::to_chars(out, buffer + sizeof buffer, static_cast<int>(exponent_)).ptr;
    double result = 0;
    std::from_chars(buffer, out, result);
    return result;
}

// Writes plain notation without an exponent, and the same text for equal values. 1500 at exponent
// -3 sheds two zeros and gives 1.5, 5 at -3 gives 0.005, and 12 at 3 gives 12000.
std::string Decimal::canonicalText() const {
    if (nan_) {
        return "NaN";
    }
    if (isZero()) {
        return "0";
    }
    char digits[40];
    char* digitsEnd = writeCoefficient(digits, coefficient());
    int count = static_cast<int>(digitsEnd - digits);
    int exponent = exponent_;
    // Trailing zeros after the point carry no value.
    while (exponent < 0 && digits[count - 1] == '0') {
        // Cannot run out of digits: zero has returned already, so the first digit is non-zero.
        --count;
        ++exponent;
    }
    std::string text;
    if (exponent >= 0) {
        text.reserve(static_cast<std::size_t>(count + exponent + 1));
        if (negative_) {
            text.push_back('-');
        }
        text.append(digits, static_cast<std::size_t>(count));
        text.append(static_cast<std::size_t>(exponent), '0');
        return text;
    }
    const int whole = count + exponent; // digits before the point; zero or less means "0." and zeros
    // Covers the sign, the point and any zeros in front: -0.005 has count 1 and whole -2, so 1 + 3
    // + 2 = 6 characters.
    text.reserve(static_cast<std::size_t>(count + (whole > 0 ? 2 : 3 - whole)));
    if (negative_) {
        text.push_back('-');
    }
    if (whole > 0) {
        text.append(digits, static_cast<std::size_t>(whole));
        text.push_back('.');
        text.append(digits + whole, static_cast<std::size_t>(count - whole));
    } else {
        text.append("0.");
        text.append(static_cast<std::size_t>(-whole), '0');
        text.append(digits, static_cast<std::size_t>(count));
    }
    return text;
}

std::size_t Decimal::hashValue() const noexcept {
    return DecimalAccess::hash(*this);
}

bool Decimal::equalGeneral(const Decimal& a, const Decimal& b) noexcept {
    return DecimalAccess::equal(a, b);
}

// NaN is unordered against everything. The signs are compared first, which settles every case with
// a zero before compareMagnitude, which expects non-zero values.
std::partial_ordering Decimal::compareGeneral(const Decimal& a, const Decimal& b) noexcept {
    if (a.isNaN() || b.isNaN()) {
        return std::partial_ordering::unordered;
    }
    const int signA = a.sign();
    const int signB = b.sign();
    if (signA != signB) {
        return signA <=> signB;
    }
    if (signA == 0) {
        return std::partial_ordering::equivalent;
    }
    const int magnitude = DecimalAccess::compareMagnitude(a, b);
    // Of two negative values the one with the larger magnitude is smaller: for -2 against -1 the
    // magnitude result 1 turns into -1, which means less.
    return (signA > 0 ? magnitude : -magnitude) <=> 0;
}

} // namespace veltrane
