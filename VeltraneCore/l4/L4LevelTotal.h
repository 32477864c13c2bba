#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "VeltraneCore/l4/L4BookModel.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/PowersOfTen.h"

namespace veltrane {

// Exact sum or difference of two decimals; anything rounded, overflowing or (for the difference)
// below zero throws L4BookError arithmeticOverflow.
Decimal l4exactSum(const Decimal& a, const Decimal& b);
Decimal l4exactNonnegativeDifference(const Decimal& a, const Decimal& b);

// The total size of a price level, exactly what adding and subtracting its members' sizes with
// `l4exactSum` and `l4exactNonnegativeDifference` from zero gives: the same value and the same stored
// form (coefficient and exponent), and a failure where those fail.
//
// While the coefficient fits 64 bits, which is every level of ordinary sizes, the total is held as
// that integer and its exponent, and a change costs one or two integer operations. An exact decimal
// sum of two operands is their coefficients aligned at the smaller exponent and added, at that
// exponent, as long as the result stays below 10^38; every integer result here is below 2^64, so the
// integer way never meets that limit and agrees with the decimal one. What the integers cannot do
// exactly (a coefficient beyond 64 bits, aligning by more than 10^19) takes the decimal way, and its
// result is held as integers again as soon as it fits.
class L4LevelTotal {
public:
    bool isZero() const noexcept { return wide_ ? wideValue_.isZero() : units_ == 0; }

    // The total as a decimal.
    Decimal value() const noexcept { return wide_ ? wideValue_ : decimalOf(units_, exponent_); }

    // Adds a size (not below zero).
    void add(const Decimal& size) {
        std::uint64_t total = units_;
        std::uint64_t other = 0;
        int exponent = 0;
        if (!aligned(size, total, other, exponent) || __builtin_add_overflow(total, other, &total)) {
            assign(l4exactSum(value(), size));
            return;
        }
        units_ = total;
        exponent_ = static_cast<std::int16_t>(exponent);
    }

    // Subtracts a size (not below zero); a total below zero throws.
    void subtract(const Decimal& size) {
        std::uint64_t total = units_;
        std::uint64_t other = 0;
        int exponent = 0;
        if (!aligned(size, total, other, exponent)) {
            assign(l4exactNonnegativeDifference(value(), size));
            return;
        }
        if (total < other) {
            throw L4BookError::arithmeticOverflow();
        }
        units_ = total - other;
        exponent_ = static_cast<std::int16_t>(exponent);
    }

    // A member's new size in place of its old one: exactly subtract(old) then add(size). Where both
    // sizes sit at or above the total's exponent, as a level's sizes nearly always do, that is one
    // alignment and two integer steps at the total's own exponent; anything else takes the two steps.
    void replace(const Decimal& old, const Decimal& size) {
        std::uint64_t before = 0;
        std::uint64_t after = 0;
        std::uint64_t total = 0;
        if (atExponent(old, before) && atExponent(size, after) && units_ >= before &&
            !__builtin_add_overflow(units_ - before, after, &total)) {
            units_ = total;
            return;
        }
        subtract(old);
        add(size);
    }

    // replace(old, size) for an old size held in its stored form, `oldUnits` x 10^`oldExponent` (a
    // record's): nothing to unpack from a decimal first on the common way.
    void replaceStored(std::uint64_t oldUnits, int oldExponent, const Decimal& size) {
        std::uint64_t before = oldUnits;
        std::uint64_t after = 0;
        std::uint64_t total = 0;
        if (!wide_ && oldExponent >= exponent_ && scale(before, oldExponent - exponent_) && atExponent(size, after) &&
            units_ >= before && !__builtin_add_overflow(units_ - before, after, &total)) {
            units_ = total;
            return;
        }
        replace(decimalOf(oldUnits, oldExponent), size);
    }

    // subtract(size) for a size held in its stored form, `units` x 10^`exponent` (a record's): where it
    // sits at or above the total's exponent, one integer step at the total's own exponent.
    void subtractStored(std::uint64_t units, int exponent) {
        std::uint64_t before = units;
        if (!wide_ && exponent >= exponent_ && scale(before, exponent - exponent_) && units_ >= before) [[likely]] {
            units_ -= before;
            return;
        }
        subtract(decimalOf(units, exponent));
    }

    void reset() noexcept { *this = L4LevelTotal(); }

    // Whether the total is held as integers (for tests of the boundary between the two ways).
    bool heldAsIntegers() const noexcept { return !wide_; }

    // The decimal of units x 10^exponent (exponent within the decimal's range) with exactly that
    // stored form.
    static Decimal decimalOf(std::uint64_t units, int exponent) noexcept {
        return Decimal::ofStoredForm(false, units, exponent);
    }

private:
    static constexpr int kMaxShift = 19;
    static_assert(kMaxShift <= static_cast<int>(kLargestPowerOfTen64));
    static constexpr const auto& kPow10 = kPowersOfTen64;

    // `total` (this total's units on entry) and the size's coefficient at their common exponent, the
    // smaller of the two; false where the integers cannot hold them there.
    bool aligned(const Decimal& size, std::uint64_t& total, std::uint64_t& other, int& exponent) const noexcept {
        const unsigned __int128 coefficient = size.coefficient();
        if (wide_ || size.isNaN() || size.sign() < 0 || (coefficient >> 64) != 0) {
            return false;
        }
        other = static_cast<std::uint64_t>(coefficient);
        const int sizeExponent = size.exponent();
        exponent = std::min<int>(exponent_, sizeExponent);
        return scale(total, exponent_ - exponent) && scale(other, sizeExponent - exponent);
    }

    // The size's coefficient at this total's exponent, when the integers hold it there without moving
    // the total's exponent.
    bool atExponent(const Decimal& size, std::uint64_t& units) const noexcept {
        const unsigned __int128 coefficient = size.coefficient();
        if (wide_ || size.isNaN() || size.sign() < 0 || (coefficient >> 64) != 0 || size.exponent() < exponent_) {
            return false;
        }
        units = static_cast<std::uint64_t>(coefficient);
        return scale(units, size.exponent() - exponent_);
    }

    static bool scale(std::uint64_t& units, int shift) noexcept {
        return shift == 0 ||
               (shift <= kMaxShift && !__builtin_mul_overflow(units, kPow10[static_cast<std::size_t>(shift)], &units));
    }

    void assign(const Decimal& total) noexcept {
        const unsigned __int128 coefficient = total.coefficient();
        wide_ = (coefficient >> 64) != 0;
        if (wide_) {
            wideValue_ = total;
            units_ = 0;
            exponent_ = 0;
        } else {
            wideValue_ = Decimal();
            units_ = static_cast<std::uint64_t>(coefficient);
            exponent_ = static_cast<std::int16_t>(total.exponent());
        }
    }

    std::uint64_t units_ = 0;
    std::int16_t exponent_ = 0;
    bool wide_ = false;
    Decimal wideValue_; // while `wide_`
};

} // namespace veltrane
