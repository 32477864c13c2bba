/*
 * Checks decimal arithmetic against a table of reference results, then against hand-picked edges,
 * and finally holds the inline shortcuts to the answers of the general routines. Operands mostly
 * enter as text through exact(), which fails the test on a bad reading. Where stored form and
 * status matter, results leave as text through the two describe() helpers, so one string
 * comparison covers coefficient, exponent and flags. The pseudo-random operands grow from fixed
 * seeds, so a failing case comes up again on the next run. The tests share no state and can run in
 * any order.
 */
#include "VeltraneCore/support/Decimal.h"

#include "tests/support/DecimalText.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

namespace veltrane {
namespace {

using Rounding = Decimal::Rounding;

// Needed because == goes by value: it holds for 1.50 and 1.5, while this text tells them apart as
// 150E-2 and 15E-1.
std::string describe(const Decimal& value) { return test::storedDecimalText(value); }

// The letters come in this fixed order, so a table row must spell its status the same way: inexact
// with underflow is "iu", never "ui". No flag gives "-" rather than nothing, because rows are
// split on blanks and an empty field would vanish.
std::string describe(const DecimalStatus& status) {
    std::string text;
    if (status.inexact) text += 'i';
    if (status.underflow) text += 'u';
    if (status.overflow) text += 'o';
    if (status.divisionByZero) text += 'z';
    if (status.invalidOperation) text += 'v';
    return text.empty() ? "-" : text;
}

// The failure is recorded without stopping the test, and NaN is returned so that the caller can go
// on. Text that is meant to be refused or to lose digits therefore goes to Decimal::parse
// directly.
Decimal exact(std::string_view text) {
    DecimalStatus status;
    const std::optional<Decimal> value = Decimal::parse(text, &status);
    if (!value || value->isNaN() || status.failed()) {
        ADD_FAILURE() << "not an exact decimal: " << text;
        return Decimal::nan();
    }
    return *value;
}

// The oracle writes NaN or [-]coefficientEexponent; the stored form must match exactly, not only
// the value, so exponent handling (1.50 vs 1.5) is checked as well.
std::string expectedForm(std::string_view text) {
    // "NaN" is taken out first because the reader refuses that word, and exact() would report a
    // failure for a perfectly good row.
    return text == "NaN" ? std::string("NaN") : describe(exact(text));
}

// An unknown name fails the test but still yields a mode, so the rest of the row is compared and
// the loop continues.
Rounding roundingNamed(std::string_view name) {
    if (name == "plain") return Rounding::plain;
    if (name == "down") return Rounding::down;
    if (name == "up") return Rounding::up;
    if (name == "halfEven") return Rounding::halfEven;
    if (name == "floor") return Rounding::floor;
    if (name == "ceiling") return Rounding::ceiling;
    ADD_FAILURE() << "unknown rounding " << name;
    return Rounding::plain;
}

// The end pointer is checked along with the error code, since from_chars stops without an error at
// the first character it cannot use: "1.5x" would read as 1.5. On a failed reading the result
// stays 0.
double readDouble(std::string_view text) {
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_TRUE(result.ec == std::errc() && result.ptr == text.data() + text.size()) << text;
    return value;
}

// Runs each table row by its first field, the kind of operation; operands follow, then the
// expected result and, for most kinds, the status letters. "cmp 1.50 1.5 eq" compares two values,
// and "text 1.500 1.5" expects the canonical text 1.5. Each branch fills `got` and `want`, which
// are compared once at the end.
TEST(Decimal, MatchesTheReferenceArithmetic) {
    std::istringstream lines(test::readFixture("decimal_oracle.txt"));
    std::string line;
    int lineNumber = 0;
    int checked = 0;
    int failures = 0;
    // Stops after 25 mismatches, so one broken operation does not bury the log under thousands of
    // rows.
    while (std::getline(lines, line) && failures < 25) {
        // Counted before blank and comment lines are skipped, so that the number reported is the
        // line's place in the table file.
        ++lineNumber;
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string field; fields >> field;) {
            f.push_back(field);
        }
        // at() rather than []: a row with too few fields throws std::out_of_range and fails the
        // test instead of reading past the vector.
        const std::string& op = f.at(0);
        std::string got;
        std::string want;
        if (op == "parse") {
            DecimalStatus status;
            const std::optional<Decimal> value = Decimal::parse(f.at(1), &status);
            // "no value" can match no row, since `want` is built from a stored form and a status.
            // Refused text has its own test, ReaderRefusesWhatIsNotANumber.
            got = value ? describe(*value) + " " + describe(status) : "no value";
            want = expectedForm(f.at(2)) + " " + f.at(3);
        } else if (op == "add" || op == "sub" || op == "mul" || op == "div") {
            const Decimal a = exact(f.at(1));
            const Decimal b = exact(f.at(2));
            DecimalStatus status;
            const Decimal result = op == "add" ? Decimal::add(a, b, &status)
                : op == "sub"                  ? Decimal::subtract(a, b, &status)
                : op == "mul"                  ? Decimal::multiply(a, b, &status)
                                               : Decimal::divide(a, b, &status);
            got = describe(result) + " " + describe(status);
            want = expectedForm(f.at(3)) + " " + f.at(4);
        } else if (op == "round") {
            DecimalStatus status;
            // The number of places may be negative, which rounds to tens, hundreds and so on: 1250
            // to -2 places is 1300 under plain.
            const Decimal result = exact(f.at(1)).rounded(std::stoi(f.at(2)), roundingNamed(f.at(3)), &status);
            got = describe(result) + " " + describe(status);
            want = expectedForm(f.at(4)) + " " + f.at(5);
        } else if (op == "text") {
            got = exact(f.at(1)).canonicalText();
            want = f.at(2);
        } else if (op == "cmp") {
            const Decimal a = exact(f.at(1));
            const Decimal b = exact(f.at(2));
            const std::partial_ordering order = a <=> b;
            // "unordered" is what remains when none of the three comparisons with 0 holds, as for
            // a NaN operand.
            got = order < 0 ? "lt" : (order > 0 ? "gt" : (order == 0 ? "eq" : "unordered"));
            // Equality and ordering must agree, in both directions.
            if ((a == b) != (got == "eq") || (b == a) != (got == "eq") || ((b <=> a) < 0) != (got == "gt")) {
                // Fields hold no blanks, so the added words make the row fail whatever it
                // expected, and the message shows why.
                got += " (inconsistent)";
            }
            // Equal values with different exponents, such as 1.50 and 1.5, must hash alike, or an
            // unordered container would keep both.
            if (a == b && a.hashValue() != b.hashValue()) {
                got += " (hash differs)";
            }
            want = f.at(3);
        } else if (op == "double") {
            const double value = exact(f.at(1)).toDouble();
            const double expected = readDouble(f.at(2));
            // Comparing the bits separates 0.0 from -0.0 and one double from its nearest
            // neighbour; std::to_string of the doubles themselves would show just six decimals.
            got = std::to_string(std::bit_cast<std::uint64_t>(value));
            want = std::to_string(std::bit_cast<std::uint64_t>(expected));
        } else if (op == "fromdouble") {
            DecimalStatus status;
            const Decimal result = Decimal::fromDouble(readDouble(f.at(1)), &status);
            // By value: Python writes 50000.0 where C++ writes 50000 for the same double.
            const std::string expected = f.at(2);
            const bool same = expected == "NaN" ? result.isNaN() : result == exact(expected);
            // When the values agree, the row's own spelling is repeated, so "50000.0" against
            // 50000 leaves the status as the one thing that can still differ.
            got = (same ? expected : describe(result)) + " " + describe(status);
            want = expected + " " + f.at(3);
        } else {
            ADD_FAILURE() << "unknown row kind at line " << lineNumber;
            continue;
        }
        ++checked;
        if (got != want) {
            ++failures;
            ADD_FAILURE() << "line " << lineNumber << ": " << line << "\n  got  " << got << "\n  want " << want;
        }
    }
    // Keeps an empty or cut-off table from passing with nothing compared.
    EXPECT_GT(checked, 5000);
}

TEST(Decimal, EqualityAndHashGoByValue) {
    const Decimal a = exact("1.50");
    const Decimal b = exact("1.5");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hashValue(), b.hashValue());
    // The two equal values above still keep their own exponents: neither parsing nor comparing
    // strips the zero.
    EXPECT_EQ(a.exponent(), -2);
    EXPECT_EQ(b.exponent(), -1);
    EXPECT_EQ(exact("-0.000"), Decimal(0));
    EXPECT_EQ(exact("-0.000").hashValue(), Decimal(0).hashValue());
    // The text on the right has 39 digits, one more than a coefficient holds, so its reading must
    // move a trailing zero into the exponent without loss.
    EXPECT_EQ(exact("1E+38"), exact("100000000000000000000000000000000000000"));
    // A full 38-digit coefficient ending in zero against the same value in 37 digits: comparing
    // and hashing must see past that zero.
    EXPECT_EQ(exact("12345678901234567890123456789012345670E-1"),
              exact("1234567890123456789012345678901234567"));
    EXPECT_EQ(exact("12345678901234567890123456789012345670E-1").hashValue(),
              exact("1234567890123456789012345678901234567").hashValue());
    EXPECT_NE(exact("1.5"), exact("-1.5"));
    EXPECT_NE(exact("1.5"), exact("1.51"));

    std::unordered_set<Decimal> set{exact("2"), exact("2.0"), exact("2.000"), exact("20E-1"), exact("0"), exact("0.0"),
                                    exact("-0")};
    // Seven spellings of two values: four of 2 and three of 0, with the sign of "-0" making no
    // difference.
    EXPECT_EQ(set.size(), 2U);
    EXPECT_TRUE(set.contains(Decimal(2)));
}

TEST(Decimal, NaNIsUnorderedUnequalAndSticky) {
    const Decimal nan = Decimal::nan();
    const Decimal one = 1;
    EXPECT_TRUE(nan.isNaN());
    EXPECT_FALSE(nan == nan);
    EXPECT_TRUE(nan != nan);
    EXPECT_FALSE(nan < one);
    EXPECT_FALSE(nan > one);
    EXPECT_FALSE(nan <= nan);
    EXPECT_FALSE(one >= nan);
    EXPECT_EQ(nan <=> one, std::partial_ordering::unordered);
    EXPECT_FALSE(nan.isZero());
    // A NaN has sign 0 yet is not zero, so sign() == 0 alone does not prove a value is zero.
    EXPECT_EQ(nan.sign(), 0);
    EXPECT_EQ(nan.canonicalText(), "NaN");
    EXPECT_TRUE(std::isnan(nan.toDouble()));
    EXPECT_TRUE((-nan).isNaN());
    EXPECT_TRUE(nan.abs().isNaN());

    // Every operation on NaN gives NaN and reports it, so a status check alone catches it.
    DecimalStatus status;
    EXPECT_TRUE(Decimal::add(one, nan, &status).isNaN());
    EXPECT_TRUE(status.invalidOperation);
    // Cleared before the next call, so that a flag seen afterwards can come from that call alone.
    status = {};
    EXPECT_TRUE(Decimal::multiply(nan, one, &status).isNaN());
    EXPECT_TRUE(status.failed());
    status = {};
    EXPECT_TRUE(nan.rounded(2, Rounding::plain, &status).isNaN());
    EXPECT_TRUE(status.failed());
    EXPECT_TRUE((one / nan).isNaN());
    EXPECT_TRUE((nan - nan).isNaN());
    // Hashes of NaN agree although NaN never equals itself; a hash has to be repeatable, not to
    // mirror ==.
    EXPECT_EQ(nan.hashValue(), Decimal::nan().hashValue());
}

TEST(Decimal, UnrepresentableResultsBecomeNaNWithAReason) {
    // The largest coefficient with the largest exponent. Doubling it needs a 39th digit, and
    // shortening that back to 38 would need exponent 128, so the sum overflows. As a double it is
    // just under 1e165, well within range.
    const Decimal largest = exact("99999999999999999999999999999999999999E127");
    DecimalStatus status;
    EXPECT_TRUE(Decimal::add(largest, largest, &status).isNaN());
    EXPECT_TRUE(status.overflow);
    EXPECT_TRUE(std::isfinite(largest.toDouble()));
    EXPECT_TRUE((-largest).toDouble() < -9.9e164);

    status = {};
    EXPECT_TRUE(Decimal::divide(1, 0, &status).isNaN());
    EXPECT_TRUE(status.divisionByZero);
    status = {};
    // Zero over zero is reported as an invalid operation, apart from the division by zero that 1/0
    // reports.
    EXPECT_TRUE(Decimal::divide(0, 0, &status).isNaN());
    EXPECT_TRUE(status.invalidOperation);

    // Past the range in text: NaN, never a clipped finite value.
    EXPECT_TRUE(Decimal::parse("1e165")->isNaN());
    EXPECT_TRUE(Decimal::parse(std::string(200, '9'))->isNaN());
    // The exponent here is too long for any built-in integer, so reading it must not wrap round to
    // a small, plausible one.
    EXPECT_TRUE(Decimal::parse("-1e999999999999999999999999")->isNaN());

    // Below the range: the nearest representable value, reported.
    status = {};
    // The text is well formed, so the optional holds a value and may be dereferenced. 4e-129 is
    // 0.4 of the smallest step, 1E-128, and so rounds to zero.
    const Decimal tiny = *Decimal::parse("4e-129", &status);
    EXPECT_TRUE(tiny.isZero());
    EXPECT_TRUE(status.underflow && status.inexact);

    // Rounding to a place beyond the exponent range.
    status = {};
    EXPECT_TRUE(exact("6E126").rounded(-200, Rounding::up, &status).isNaN());
    EXPECT_TRUE(status.overflow);
    // Rounded up, the same value would have to become 1E200, which has no representation; rounded
    // down it is plain zero. In the next check 5E126 is exactly half of 1E127, and plain takes it
    // up.
    EXPECT_EQ(exact("6E126").rounded(-200, Rounding::down), Decimal(0));
    EXPECT_EQ(exact("5E126").rounded(-127, Rounding::plain), exact("1E127"));
}

// The reader takes the whole text or nothing: blanks at either end, digit separators, a decimal
// comma, a second sign and the names of special values all give no value.
TEST(Decimal, ReaderRefusesWhatIsNotANumber) {
    for (const std::string_view text :
         {"", "+", "-", ".", "-.", "e5", "1e", "1e+", "1.2.3", " 1", "1 ", "1\n", "NaN", "nan", "inf", "Infinity", "1,5",
          "0x10", "1_000", "--1", "+-1", "1e5.5", "1..2", "\xd9\xa1"}) {
        EXPECT_FALSE(Decimal::parse(text).has_value()) << '"' << text << '"';
    }
    // The explicit length keeps the zero byte in the view; built from the bare literal, it would
    // end before that byte and read as a valid "1".
    EXPECT_FALSE(Decimal::parse(std::string_view("1\0", 2)).has_value());
    // Digits on one side of the point are enough, and an exponent may carry either sign or none.
    for (const std::string_view text : {"0", ".5", "5.", "+5", "-5", "5e0", "5E+0", "5e-0", "0.0e0"}) {
        EXPECT_TRUE(Decimal::parse(text).has_value()) << text;
    }
}

TEST(Decimal, IntegersAndSigns) {
    // The magnitude of this number does not fit in int64_t, so a conversion that negated it as a
    // signed value would overflow.
    EXPECT_EQ(Decimal(std::numeric_limits<std::int64_t>::min()).canonicalText(), "-9223372036854775808");
    EXPECT_EQ(Decimal(std::numeric_limits<std::uint64_t>::max()).canonicalText(), "18446744073709551615");
    EXPECT_EQ(Decimal(-7).sign(), -1);
    EXPECT_EQ(Decimal(0).sign(), 0);
    EXPECT_EQ((-Decimal(0)).canonicalText(), "0");
    EXPECT_EQ((-Decimal(0)).sign(), 0);
    EXPECT_EQ(exact("-0").sign(), 0);
    EXPECT_EQ(Decimal(-7).abs(), Decimal(7));
    EXPECT_EQ(-exact("2.5"), exact("-2.5"));
    EXPECT_TRUE(exact("-0.0001") < 0);
    EXPECT_TRUE(exact("0.0001") > 0);
    EXPECT_TRUE(Decimal(3) == 3);

    // Runs through 10.5, 9.5 and 19 to 4.75.
    Decimal total = 10;
    total += exact("0.5");
    total -= 1;
    total *= 2;
    total /= 4;
    EXPECT_EQ(total.canonicalText(), "4.75");
    // Quotients carry 38 significant digits; the last one is rounded, which is why two thirds ends
    // in 7.
    EXPECT_EQ((Decimal(1) / 3).canonicalText(), "0.33333333333333333333333333333333333333");
    EXPECT_EQ((Decimal(2) / 3).canonicalText(), "0.66666666666666666666666666666666666667");
    // The quotient is stored as 0.50: an exact division does not reduce the exponent to that of
    // 0.5.
    EXPECT_EQ((exact("1.00") / 2).exponent(), -2);
}

TEST(Decimal, RoundingModesOnBothSigns) {
    struct Case {
        std::string_view value;
        int places;
        Rounding mode;
        std::string_view expected;
    };
    const Case cases[] = {
        {"1.25", 1, Rounding::plain, "1.3"},      {"-1.25", 1, Rounding::plain, "-1.3"},
        {"1.25", 1, Rounding::halfEven, "1.2"},   {"1.35", 1, Rounding::halfEven, "1.4"},
        {"1.29", 1, Rounding::down, "1.2"},       {"-1.29", 1, Rounding::down, "-1.2"},
        {"1.21", 1, Rounding::up, "1.3"},         {"-1.21", 1, Rounding::up, "-1.3"},
        {"-1.21", 1, Rounding::floor, "-1.3"},    {"1.29", 1, Rounding::floor, "1.2"},
        {"-1.29", 1, Rounding::ceiling, "-1.2"},  {"1.21", 1, Rounding::ceiling, "1.3"},
        {"1.234567", 4, Rounding::plain, "1.2346"}, {"0.5", 0, Rounding::plain, "1"},
        {"0.5", 0, Rounding::down, "0"},          {"1.5", 2, Rounding::up, "1.5"},
        {"9.995", 2, Rounding::plain, "10"},      {"1250", -2, Rounding::plain, "1300"},
        {"0.0049", 2, Rounding::down, "0"},       {"1.239", 2, Rounding::down, "1.23"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exact(c.value).rounded(c.places, c.mode).canonicalText(), c.expected)
            << c.value << " to " << c.places << " places";
    }
    // A value with fewer places keeps its exponent; rounding reports whether digits were lost.
    EXPECT_EQ(exact("1.5").rounded(4).exponent(), -1);
    DecimalStatus status;
    // The digit dropped is a zero, so the exponent moves from -2 to -1 and no failure is reported.
    EXPECT_EQ(exact("1.50").rounded(1, Rounding::plain, &status).exponent(), -1);
    EXPECT_FALSE(status.failed());
    EXPECT_EQ(exact("-0.4").rounded(0).canonicalText(), "0");
    // A negative value rounded to zero loses its sign as well.
    EXPECT_EQ(exact("-0.4").rounded(0).sign(), 0);
}

TEST(Decimal, CanonicalTextHasNoExponentAndNoTrailingZeros) {
    EXPECT_EQ(exact("0.00012").canonicalText(), "0.00012");
    EXPECT_EQ(exact("1.500").canonicalText(), "1.5");
    EXPECT_EQ(exact("5E4").canonicalText(), "50000");
    EXPECT_EQ(exact("-5.0").canonicalText(), "-5");
    EXPECT_EQ(exact("0.000").canonicalText(), "0");
    EXPECT_EQ(exact("1E127").canonicalText(), "1" + std::string(127, '0'));
    // The 1 stands at the 128th decimal place, behind 127 zeros.
    EXPECT_EQ(exact("-1E-128").canonicalText(), "-0." + std::string(127, '0') + "1");
    // The text reads back as the same value.
    for (const std::string_view text : {"123.456", "-0.0000001", "99999999999999999999999999999999999999E-20", "7E100"}) {
        // For 7E100 the text has 101 digits, far more than a coefficient holds; it reads back
        // because the digits beyond are zeros.
        EXPECT_EQ(exact(exact(text).canonicalText()), exact(text)) << text;
    }
}

// The stored form the oracle tables are written in keeps the coefficient's every digit and the
// exponent as read, on both sides of nineteen digits (where the writer changes how it divides).
TEST(Decimal, StoredFormKeepsCoefficientAndExponent) {
    // Nineteen nines and the number after them lie on either side of the change. The entries with
    // long runs of inner zeros would show a lower part written without its leading zeros.
    const struct {
        const char* text;
        const char* stored;
    } cases[] = {
        {"0", "0E0"},
        {"0.000", "0E-3"},
        {"-1.50", "-150E-2"},
        {"5E4", "5E4"},
        {"9999999999999999999", "9999999999999999999E0"},
        {"10000000000000000000", "10000000000000000000E0"},
        {"-1000000000000000000.1", "-10000000000000000001E-1"},
        {"99999999999999999999999999999999999999E-20", "99999999999999999999999999999999999999E-20"},
        {"-12345678900000000000000000000000000078E-7", "-12345678900000000000000000000000000078E-7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(exact(c.text)), c.stored) << c.text;
    }
    EXPECT_EQ(describe(Decimal::nan()), "NaN");
}

TEST(Decimal, DecimalOfADoubleUsesItsShortestText) {
    // The double nearest to 0.1 is not exactly 0.1; its full binary value would bring a long tail
    // of further digits.
    EXPECT_EQ(Decimal::fromDouble(0.1).canonicalText(), "0.1");
    EXPECT_EQ(Decimal::fromDouble(1.23456).canonicalText(), "1.23456");
    EXPECT_EQ(Decimal::fromDouble(1e-7).canonicalText(), "0.0000001");
    EXPECT_EQ(Decimal::fromDouble(-2.5e10).canonicalText(), "-25000000000");
    // Shortest digits, not the exact binary value of a large whole double.
    EXPECT_EQ(Decimal::fromDouble(0x1p70).canonicalText(), "1180591620717411300000");
    DecimalStatus status;
    EXPECT_TRUE(Decimal::fromDouble(std::numeric_limits<double>::infinity(), &status).isNaN());
    EXPECT_TRUE(status.invalidOperation);
    EXPECT_TRUE(Decimal::fromDouble(std::numeric_limits<double>::quiet_NaN()).isNaN());
    // Finite as a double but past the decimal range, so it becomes NaN, while the smallest
    // positive double just below falls to zero.
    EXPECT_TRUE(Decimal::fromDouble(1e200).isNaN());
    EXPECT_TRUE(Decimal::fromDouble(5e-324).isZero());
}

TEST(Decimal, AdditionKeepsOneRoundingAcrossWideExponentGaps) {
    // The far smaller operand must still decide the rounding of a result that sits on a half.
    const Decimal half = *Decimal::parse("10000000000000000000000000000000000000.5");
    EXPECT_EQ(half.canonicalText(), "10000000000000000000000000000000000001");
    const Decimal base = exact("1E37");
    // 1E37 already fills 38 digits, so 0.5 is exactly half a unit in the last place and goes up;
    // the slightly smaller operand in the next check must not.
    EXPECT_EQ((base + exact("0.5")).canonicalText(), "10000000000000000000000000000000000001");
    EXPECT_EQ((base + exact("0.4999999999999999999999999999999999999")).canonicalText(),
              "10000000000000000000000000000000000000");
    // The difference has 37 digits before the point and so room for one after it: .5 fits exactly,
    // while subtracting 0.06 gives .94, which is rounded to .9.
    EXPECT_EQ((base - exact("0.5")).canonicalText(), "9999999999999999999999999999999999999.5");
    EXPECT_EQ((base - exact("1E-100")).canonicalText(), "10000000000000000000000000000000000000");
    EXPECT_EQ((base - exact("6E-2")).canonicalText(), "9999999999999999999999999999999999999.9");
    DecimalStatus status;
    EXPECT_EQ(Decimal::add(base, exact("1E-100"), &status), base);
    // The sum equals `base`, so the flag is the one sign that something was dropped.
    EXPECT_TRUE(status.inexact);
}

// Values of at most 53 bits with exponents within ±22 are converted without text: each must still be
// the correctly rounded double of its digits, on both sides of those bounds and of every power.
TEST(Decimal, DoubleOfSmallCoefficientsIsTheCorrectlyRoundedReading) {
    const std::uint64_t limit = std::uint64_t(1) << 53;
    // Includes both neighbours of 2^53: 2^53 + 1 is the first whole number a double cannot hold,
    // so it has to be rounded. The last entry is the largest 64-bit value.
    std::vector<std::uint64_t> coefficients = {0, 1, 3, 7, 10, 125, 175, 999'999, 6'412'350, limit - 1, limit,
                                               limit + 1, limit * 10 - 3, 18'446'744'073'709'551'615ULL};
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    for (int i = 0; i < 200; ++i) {
        // Unsigned arithmetic wraps modulo 2^64, so the sequence is well defined and the same on
        // every platform.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The first shift leaves at most 53 bits and the second removes up to 39 more, so
        // coefficients range from 53-bit limits down to 14-bit ones.
        coefficients.push_back((state >> 11) >> (i % 40));
    }
    for (const std::uint64_t coefficient : coefficients) {
        // Goes three past the bound of 22 on either side, so both ways of converting are
        // exercised.
        for (int exponent = -25; exponent <= 25; ++exponent) {
            for (const bool negative : {false, true}) {
                if (negative && coefficient == 0) continue;  // zero has no sign: never -0.0
                const std::string text =
                    (negative ? "-" : "") + std::to_string(coefficient) + "e" + std::to_string(exponent);
                double expected = 0;
                std::from_chars(text.data(), text.data() + text.size(), expected);
                const double value = exact(text).toDouble();
                EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(expected)) << text;
            }
        }
    }
}

// The inline ways of adding, subtracting, multiplying and comparing small operands give what the general
// ways give, digit for digit and with the same status: on the edges of each shortcut (64-bit coefficients,
// exponents 19 apart, sums and products at 10^38, the exponent range, zeros, signs, NaN) and on random
// operands around them.
TEST(Decimal, ShortcutsGiveTheResultsOfTheGeneralWays) {
    // Runs one pair through every shortcut and its general counterpart. Results are compared as
    // stored text because NaN never equals NaN and == would hide a different exponent.
    const auto same = [](const Decimal& a, const Decimal& b, const std::string& what) {
        DecimalStatus fast;
        DecimalStatus general;
        EXPECT_EQ(describe(Decimal::add(a, b, &fast)), describe(Decimal::addGeneral(a, b, &general))) << what << " +";
        EXPECT_EQ(describe(fast), describe(general)) << what << " +";
        // Both are cleared, or a flag left by the addition could hide a difference in the
        // subtraction.
        fast = general = DecimalStatus{};
        EXPECT_EQ(describe(Decimal::subtract(a, b, &fast)), describe(Decimal::subtractGeneral(a, b, &general)))
            << what << " -";
        EXPECT_EQ(describe(fast), describe(general)) << what << " -";
        fast = general = DecimalStatus{};
        EXPECT_EQ(describe(Decimal::multiply(a, b, &fast)), describe(Decimal::multiplyGeneral(a, b, &general)))
            << what << " *";
        EXPECT_EQ(describe(fast), describe(general)) << what << " *";
        EXPECT_EQ(a == b, Decimal::equalGeneral(a, b)) << what << " ==";
        EXPECT_EQ(a <=> b, Decimal::compareGeneral(a, b)) << what << " <=>";
    };
    // Chosen so that pairs land on the edges: 1E19 times itself is 10^38, 5E63 times 5E64 is
    // 25E127 at the top exponent, 2E-64 squared is 4E-128 at the bottom one, and 2E-64 times 2E-65
    // falls below it.
    const std::vector<std::string> table = {
        "0", "0E-5", "0E7", "0E-128", "0E127", "1", "-1", "1.50", "-2.25", "99.000", "0.0120",
        "18446744073709551615", "-18446744073709551615", "18446744073709551616", "18446744073709551615E-19",
        "18446744073709551615E19", "1E-19", "1E19", "1E-20", "1E20", "9999999999999999999", "9999999999999999999E19",
        "99999999999999999999999999999999999999", "1E127", "1E-128", "5E63", "5E64", "2E-64", "2E-65",
        "12345678901234567890123456789012345678", "-3.1E-100", "7E100", "1234567890.123456789",
        "12345678901.123456789", "4294967296", "4294967295", "10000000000000000000", "-10000000000000000000E-1"};
    std::vector<Decimal> values;
    for (const std::string& text : table) values.push_back(exact(text));
    // Added apart from the table, since exact() would fail on the text "NaN".
    values.push_back(Decimal::nan());
    // Takes every pair in both orders and each value with itself, as subtraction and ordering
    // depend on which operand comes first.
    for (const Decimal& a : values) {
        for (const Decimal& b : values) {
            same(a, b, describe(a) + " " + describe(b));
        }
    }
    // Random coefficients of 1 to 64 bits with exponents within a few of one another (where the
    // shortcuts apply) and anywhere in the range (where they must step aside).
    std::uint64_t state = 0x243f6a8885a308d3ULL;
    const auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state;
    };
    const auto random = [&](int exponentBase, int exponentSpread) {
        // The left operand of >> is evaluated first, so the two draws come in a fixed order.
        // Shifting by 0 to 63 spreads the coefficients over all widths, where unshifted draws
        // would nearly all be close to 64 bits.
        const std::uint64_t coefficient = next() >> (next() % 64);
        // Clamped to the exponent range: a base of 120 with a spread of 21 draws from 99 to 141,
        // and everything above 127 becomes 127.
        const int exponent =
            std::clamp(exponentBase + static_cast<int>(next() % (2 * exponentSpread + 1)) - exponentSpread, -128, 127);
        const bool negative = next() % 2 == 0;
        return exact((negative ? "-" : "") + std::to_string(coefficient) + "E" + std::to_string(exponent));
    };
    for (int i = 0; i < 20'000; ++i) {
        const int base = static_cast<int>(next() % 256) - 128;
        // With a spread of 21 the two exponents differ by at most 42, falling on both sides of the
        // gap of 19. Every fourth pair uses 128 to reach across the range.
        const int spread = i % 4 == 0 ? 128 : 21;
        const Decimal a = random(base, spread);
        const Decimal b = random(base, spread);
        same(a, b, describe(a) + " " + describe(b));
    }
}

} // namespace
} // namespace veltrane
