/*
 * Checks L4LevelTotal in layers, each resting on the one before. Its add and subtract run beside
 * l4exactSum and l4exactNonnegativeDifference; then the forms that take units and an exponent,
 * replaceStored and subtractStored, run beside replace and subtract given the Decimal that
 * decimalOf makes of the same pair. The last test pins decimalOf itself, on which those
 * comparisons depend. No total is shared between cases: each builds its own from text, and a
 * refusal is kept as an error case so that both sides can be compared.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "VeltraneCore/l4/L4LevelTotal.h"

// The level total's integer way against the exact decimal way it stands for: after every step the
// same value in the same stored form, or the same failure.

using namespace veltrane;

namespace {

// The result of parse is dereferenced unchecked, so the text must be a number that Decimal::parse
// accepts.
Decimal totalNumber(const std::string& text) {
    return *Decimal::parse(text);
}

// Equality goes by value and would let 15E-1 pass for 150E-2, so the coefficient and the exponent
// are compared as well.
void expectSameForm(const Decimal& actual, const Decimal& expected, const std::string& where) {
    EXPECT_TRUE(actual == expected) << where << ": " << actual.canonicalText() << " vs " << expected.canonicalText();
    EXPECT_EQ(actual.coefficient(), expected.coefficient()) << where;
    EXPECT_EQ(actual.exponent(), expected.exponent()) << where;
}

struct Step {
    Step(char operation, std::string size, std::optional<bool> heldAsIntegers = std::nullopt)
        : operation(operation), size(std::move(size)), heldAsIntegers(heldAsIntegers) {}

    // The runner takes anything other than '+' as a subtraction.
    char operation; // '+' or '-'
    std::string size;
    std::optional<bool> heldAsIntegers; // after the step, where the case is about the boundary
};

struct TotalCase {
    std::string name;
    std::vector<Step> steps;
};

const std::string kMaxUnits = "18446744073709551615"; // 2^64 - 1
// The same number as kMaxUnits, for the tables that give units as an integer; the two must stay
// equal.
constexpr std::uint64_t kMaxUnitsValue() { return 18'446'744'073'709'551'615ULL; }

TEST(L4LevelTotalTests, AgreesWithExactDecimalArithmeticAcrossTheIntegerBoundary) {
    // The flags follow 2^64 - 1, the largest count of units held as integers. Adding 1E-19 to 1
    // needs 10^19 + 1 units, which fit; adding it to 2 needs 2 * 10^19 + 1, which do not, and
    // taking the 2 away leaves a single unit, so the total is held as integers again. Likewise
    // 2^64 - 1 plus 1 plus 5 is beyond the limit, and subtracting 6 lands exactly on it.
    const std::vector<TotalCase> cases = {
        {"mixed places take the smaller exponent",
         {{'+', "1", true}, {'+', "1.5", true}, {'+', "2.000", true}, {'-', "1.5", true}, {'-', "1", true}}},
        {"zero keeps its places", {{'+', "0.50"}, {'-', "0.5", true}, {'+', "0"}, {'+', "0.000"}, {'+', "3"}}},
        {"units just fitting 64 bits", {{'+', "18446744073709551614", true}, {'+', "1", true}}},
        {"units just beyond 64 bits and back",
         {{'+', kMaxUnits, true}, {'+', "1", false}, {'+', "5", false}, {'-', "6", true}, {'-', "1", true}}},
        {"aligning by 10^19 just fits", {{'+', "1", true}, {'+', "0.0000000000000000001", true}}},
        {"aligning by 10^19 overflows", {{'+', "2", true}, {'+', "0.0000000000000000001", false}, {'-', "2", true}}},
        {"aligning by 10^20", {{'+', "1", true}, {'+', "0.00000000000000000001", false}}},
        {"many places", {{'+', "0.12345678901234567890123456789012345678", false}, {'+', "1", false},
                         {'-', "0.12345678901234567890123456789012345678", true}}},
        {"tiny beside huge", {{'+', "1" + std::string(30, '0'), false},
                              {'+', "0." + std::string(38, '0') + "1"}}},
        {"sum reaching 10^38", {{'+', std::string(38, '9'), false}, {'+', "1", false}, {'+', "0.5"}}},
        {"sum beyond the coefficient's digits", {{'+', std::string(38, '9'), false}, {'+', "0.5"}}},
        {"below zero", {{'+', "1", true}, {'-', "1.0001"}}},
        {"below zero from beyond 64 bits", {{'+', kMaxUnits + "0"}, {'-', kMaxUnits + "1"}}},
        {"whole numbers with trailing zeros", {{'+', "100", true}, {'+', "2500", true}, {'-', "2600", true}}},
    };
    for (const TotalCase& c : cases) {
        L4LevelTotal total;
        Decimal reference;
        bool referenceFailed = false;
        // A case ends at the reference's first failure: the throw skips the assignment to
        // reference, so there is no new value to compare later steps with. What the total holds
        // after a refusal is not checked here.
        for (std::size_t i = 0; i < c.steps.size() && !referenceFailed; ++i) {
            const Step& step = c.steps[i];
            const std::string where = c.name + ", step " + std::to_string(i + 1);
            const Decimal size = totalNumber(step.size);
            std::optional<L4BookError::Case> referenceError;
            try {
                reference = step.operation == '+' ? l4exactSum(reference, size)
                                                  : l4exactNonnegativeDifference(reference, size);
            } catch (const L4BookError& error) {
                referenceError = error.errorCase();
            }
            // Each side has its own try, so a throw from the reference cannot keep the total from
            // taking the same step.
            std::optional<L4BookError::Case> totalError;
            try {
                if (step.operation == '+') {
                    total.add(size);
                } else {
                    total.subtract(size);
                }
            } catch (const L4BookError& error) {
                totalError = error.errorCase();
            }
            EXPECT_EQ(totalError, referenceError) << where;
            if (referenceError) {
                referenceFailed = true;
                continue;
            }
            expectSameForm(total.value(), reference, where);
            EXPECT_EQ(total.isZero(), reference.isZero()) << where;
            // This asks whether the row gives an expectation, not whether it is true; a row that
            // says false is checked too.
            if (step.heldAsIntegers) {
                EXPECT_EQ(total.heldAsIntegers(), *step.heldAsIntegers) << where;
            }
        }
    }
}

// A member's size replaced from its stored form (as a record holds it) against the same replacement
// from the decimal of that form: the same total in the same stored form, or the same failure.
TEST(L4LevelTotalTests, ReplacingFromAStoredFormAgreesWithReplacingFromItsDecimal) {
    struct ReplaceCase {
        std::string name;
        std::vector<std::string> members;  // added first
        // The old size is oldUnits * 10^oldExponent: 15 and -1 stand for 1.5.
        std::uint64_t oldUnits;
        int oldExponent;
        std::string size;
    };
    // In the first row 3.5 - 1.5 + 2.5 gives 4.5. An old size need not be written as its member
    // was: 20 and -1 take off the member added as "2". For the 64-bit sum, the members make 2^64,
    // taking 1 brings the total down to 2^64 - 1, and adding 2 carries it over the limit again.
    const std::vector<ReplaceCase> cases = {
        {"same places", {"2", "1.5"}, 15, -1, "2.5"},
        {"the old size at a larger exponent", {"1.25", "3"}, 3, 0, "0.75"},
        {"the old size at a smaller exponent than the total", {"1", "2"}, 20, -1, "1"},
        {"the new size at a smaller exponent than the total", {"1", "2"}, 2, 0, "0.001"},
        {"to zero", {"1", "2"}, 2, 0, "0"},
        {"the old size above the total", {"1"}, 5, 0, "1"},
        {"scaling the old size beyond 64 bits", {"0.1"}, kMaxUnitsValue(), 1, "1"},
        {"aligning by 10^20", {"0.00000000000000000001"}, 1, 0, "1"},
        {"the sum beyond 64 bits", {kMaxUnits, "1"}, 1, 0, "2"},
        {"a total beyond 64 bits", {kMaxUnits, "5"}, 5, 0, "7"},
        {"many places", {"0.12345678901234567890123456789012345678", "0.5"}, 5, -1, "2"},
    };
    for (const ReplaceCase& c : cases) {
        L4LevelTotal stored;
        for (const std::string& member : c.members) stored.add(totalNumber(member));
        // Copied once the members are in, so both sides start from the same value held the same
        // way.
        L4LevelTotal reference = stored;
        const Decimal size = totalNumber(c.size);
        std::optional<L4BookError::Case> storedError;
        try {
            stored.replaceStored(c.oldUnits, c.oldExponent, size);
        } catch (const L4BookError& error) {
            storedError = error.errorCase();
        }
        std::optional<L4BookError::Case> referenceError;
        try {
            reference.replace(L4LevelTotal::decimalOf(c.oldUnits, c.oldExponent), size);
        } catch (const L4BookError& error) {
            referenceError = error.errorCase();
        }
        EXPECT_EQ(storedError, referenceError) << c.name;
        // After a refusal there is no result to compare, only the error cases above.
        if (!referenceError) {
            expectSameForm(stored.value(), reference.value(), c.name);
            // Equal values could still be held differently, one as integers and one not, so this
            // is compared separately.
            EXPECT_EQ(stored.heldAsIntegers(), reference.heldAsIntegers()) << c.name;
        }
    }
}

// A member's size taken off from its stored form (a record's) against taking off the decimal of that
// form: the same total in the same stored form, or the same failure.
TEST(L4LevelTotalTests, SubtractingAStoredFormAgreesWithSubtractingItsDecimal) {
    struct SubtractCase {
        std::string name;
        std::vector<std::string> members; // added first
        std::uint64_t units;
        int exponent;
    };
    // With members 2^64 - 1 and 5, taking off 5 leaves exactly the largest 64-bit count and taking
    // off 6 leaves one less, so both cross back under the limit. Taking 3 from 1 and 2 reaches
    // zero, which the isZero check below is for. Scaling 2^64 - 1 at exponent 1 to the total's
    // exponent of -1 would multiply it by 100, far beyond 64 bits.
    const std::vector<SubtractCase> cases = {
        {"same places", {"2", "1.5"}, 15, -1},
        {"the size at a larger exponent", {"1.25", "3"}, 3, 0},
        {"the size at a smaller exponent than the total", {"1", "2"}, 20, -1},
        {"the whole total", {"1", "2"}, 3, 0},
        {"the size above the total", {"1"}, 5, 0},
        {"scaling the size beyond 64 bits", {"0.1"}, kMaxUnitsValue(), 1},
        {"aligning by 10^20", {"0.00000000000000000001"}, 1, 0},
        {"a total beyond 64 bits", {kMaxUnits, "5"}, 5, 0},
        {"a total beyond 64 bits left in 64 bits", {kMaxUnits, "5"}, 6, 0},
        {"many places", {"0.12345678901234567890123456789012345678", "0.5"}, 5, -1},
    };
    for (const SubtractCase& c : cases) {
        L4LevelTotal stored;
        for (const std::string& member : c.members) stored.add(totalNumber(member));
        L4LevelTotal reference = stored;
        std::optional<L4BookError::Case> storedError;
        try {
            stored.subtractStored(c.units, c.exponent);
        } catch (const L4BookError& error) {
            storedError = error.errorCase();
        }
        std::optional<L4BookError::Case> referenceError;
        try {
            reference.subtract(L4LevelTotal::decimalOf(c.units, c.exponent));
        } catch (const L4BookError& error) {
            referenceError = error.errorCase();
        }
        EXPECT_EQ(storedError, referenceError) << c.name;
        if (!referenceError) {
            expectSameForm(stored.value(), reference.value(), c.name);
            EXPECT_EQ(stored.heldAsIntegers(), reference.heldAsIntegers()) << c.name;
            EXPECT_EQ(stored.isZero(), reference.isZero()) << c.name;
        }
    }
}

TEST(L4LevelTotalTests, DecimalOfKeepsTheCoefficientAndTheExponent) {
    // 150 shows that trailing zeros stay: with exponent -2 it must remain 150E-2 and not become
    // 15E-1. The last value, all bits set, is 2^64 - 1.
    for (const std::uint64_t units : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{150}, ~std::uint64_t{0}}) {
        for (const int exponent : {Decimal::minExponent, -38, -2, -1, 0, 1, 19, Decimal::maxExponent}) {
            const Decimal value = L4LevelTotal::decimalOf(units, exponent);
            EXPECT_EQ(value.coefficient(), units) << units << "E" << exponent;
            EXPECT_EQ(value.exponent(), exponent) << units << "E" << exponent;
            // Zero units have sign 0 whatever the exponent; units are unsigned, so the sign is
            // otherwise 1.
            EXPECT_EQ(value.sign(), units == 0 ? 0 : 1) << units << "E" << exponent;
        }
    }
}

} // namespace
