/*
 * Checks the texts made from sizes, money, fees and large amounts in the number style the user has
 * picked. Each call is given the preferences, here built over an in-memory store, and follows the
 * style selected at that moment. Absent, unreadable and non-finite values come out as an em dash.
 * The closing tests collect the output of every formatter through everyFormat() and compare it
 * with a run made beforehand, once across threads and once under a foreign locale.
 */
#include "VeltraneCore/design/Format.h"

#include "VeltraneCore/orders/OrderFeeEstimate.h"
#include "tests/support/DecimalText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <limits>
#include <locale>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace veltrane {
namespace {

using Style = NumberFormattingStyle;

const std::string dash = "\u2014";
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

using test::dec;

// Preferences holding one style, as a user who picked it would have them.
struct StyledPreferences {
    // The body runs after both members are initialised, wherever it is written. Among the members,
    // store must come before preferences, which is built from it.
    explicit StyledPreferences(Style style = Style::commaDot) { preferences.select(style); }
    InMemorySettingsStore store;
    NumberFormattingPreferences preferences{store};
};

// The braces value-initialise the estimate, so whatever it holds besides the two bounds does not
// start out indeterminate.
OrderFeeEstimate estimate(std::string_view lower, std::string_view upper) {
    OrderFeeEstimate fees{};
    fees.lower = dec(lower);
    fees.upper = dec(upper);
    return fees;
}

// The same values in every style: the separators move, the digits and marks do not.
TEST(FormatTests, EveryStyleSwapsOnlyTheSeparators) {
    struct Case {
        Style style;
        std::string quantity, money, compactMillions, compactBillions;
    };
    // The quantity is formatted with 2 decimals and still shows four, as the count is a minimum.
    // Billions are the largest unit: 12,345,678,901,234 becomes 12,345.68B, so even a compact text
    // can need grouping.
    const Case cases[] = {
        {Style::commaDot, "1,234.5678", "+$1,234.50", "1.23M", "12,345.68B"},
        {Style::dotComma, "1.234,5678", "+$1.234,50", "1,23M", "12.345,68B"},
        {Style::ungroupedComma, "1234,5678", "+$1234,50", "1,23M", "12345,68B"},
        {Style::spaceComma, "1 234,5678", "+$1 234,50", "1,23M", "12 345,68B"},
    };
    for (const auto& c : cases) {
        StyledPreferences styled(c.style);
        const auto& p = styled.preferences;
        EXPECT_EQ(Format::bookQuantity(p, dec("1234.5678"), 2), c.quantity) << rawValue(c.style);
        EXPECT_EQ(Format::signedMoney(p, dec("1234.5")), c.money) << rawValue(c.style);
        EXPECT_EQ(Format::compact(p, 1'234'567), c.compactMillions) << rawValue(c.style);
        EXPECT_EQ(Format::compact(p, 12'345'678'901'234), c.compactBillions) << rawValue(c.style);
    }
}

TEST(FormatTests, TheStyleIsReadAtEachCall) {
    StyledPreferences styled;
    EXPECT_EQ(Format::bookQuantity(styled.preferences, dec("1234.5"), 1), "1,234.5");
    // Changes the style on the same preferences object, so a formatter remembered for that object
    // from the first call would give the old separators.
    styled.preferences.select(Style::dotComma);
    EXPECT_EQ(Format::bookQuantity(styled.preferences, dec("1234.5"), 1), "1.234,5");
}

TEST(FormatTests, BookQuantityShowsAtLeastTheDecimalsAndEverySignificantDigit) {
    struct Case {
        std::optional<Decimal> value;
        int decimals;
        std::string text;
    };
    // The count of decimals is held between 0 and 38: -3 does not round 1.25, and 40 pads with 38
    // zeros. Digits beyond the minimum are kept, but trailing zeros of the input are not, so
    // "1.50000" with 0 decimals reads 1.5.
    const Case cases[] = {
        {dec("1.5"), 0, "1.5"},
        {dec("1.5"), 3, "1.500"},
        {dec("100"), 2, "100.00"},
        {dec("100"), 0, "100"},
        {dec("1.50000"), 0, "1.5"},
        {dec("1E2"), 0, "100"},
        {dec("0"), 1, "0.0"},
        {dec("-0.000123"), 2, "-0.000123"},
        {dec("1.25"), -3, "1.25"},
        {dec("1"), 40, "1." + std::string(38, '0')},
        {std::nullopt, 2, dash},
        {Decimal::nan(), 2, dash},
    };
    StyledPreferences styled;
    for (const auto& c : cases) {
        EXPECT_EQ(Format::bookQuantity(styled.preferences, c.value, c.decimals), c.text) << c.text;
    }
}

TEST(FormatTests, BookQuantityInAGivenLocaleIgnoresTheStyle) {
    StyledPreferences styled(Style::spaceComma);
    // A locale name given with the call wins over the selected style, which would have put a space
    // between the thousands and kept the comma.
    EXPECT_EQ(Format::bookQuantity(styled.preferences, dec("1234.5678"), 2, "de_DE"), "1.234,5678");
    EXPECT_EQ(Format::bookQuantity(styled.preferences, dec("1.5"), 3, "en_US"), "1.500");
    EXPECT_EQ(Format::bookQuantity(styled.preferences, std::nullopt, 3, "en_US"), dash);
}

TEST(FormatTests, SignedMoneyUsesTheMinusSignAndNoSignForZero) {
    StyledPreferences styled;
    const auto& p = styled.preferences;
    EXPECT_EQ(Format::signedMoney(p, dec("12.5")), "+$12.50");
    // The sign goes before the dollar mark and is U+2212, not the ASCII hyphen that signedNumber
    // writes. The amount is rounded to cents, from 3.456 to 3.46.
    EXPECT_EQ(Format::signedMoney(p, dec("-3.456")), "\u2212$3.46");
    EXPECT_EQ(Format::signedMoney(p, dec("0")), "$0.00");
    EXPECT_EQ(Format::signedMoney(p, std::nullopt), dash);
    EXPECT_EQ(Format::signedMoney(p, Decimal::nan()), dash);
}

TEST(FormatTests, QuantityShowsEverySignificantDigit) {
    StyledPreferences styled;
    const auto& p = styled.preferences;
    EXPECT_EQ(Format::quantity(p, dec("0.000123")), "0.000123");
    EXPECT_EQ(Format::quantity(p, dec("1234567.5")), "1,234,567.5");
    // Unlike bookQuantity there is no minimum of decimals, so the zeros of "2.500" disappear.
    EXPECT_EQ(Format::quantity(p, dec("2.500")), "2.5");
    EXPECT_EQ(Format::quantity(p, std::nullopt), dash);
    EXPECT_EQ(Format::quantity(p, Decimal::nan()), dash);
}

TEST(FormatTests, NumberReadsTheWholeTextAndShowsAPrice) {
    struct Case {
        std::optional<std::string_view> text;
        std::string shown;
    };
    // The text must be a finite number from its first character to its last: a leading space, a
    // trailing letter, a comma or the word "inf" gives the dash. Larger prices show fewer
    // decimals, two for 1234.5678 and three for 12.3456.
    const Case cases[] = {
        {"1234.5678", "1,234.57"}, {"12.3456", "12.346"}, {"0.5", "0.5"}, {"0", "0"},
        {"-2.5", "-2.5"},          {std::nullopt, dash},  {"", dash},     {" 1", dash},
        {"1.5x", dash},            {"1,5", dash},         {"inf", dash},  {"nan", dash},
    };
    StyledPreferences styled;
    for (const auto& c : cases) {
        EXPECT_EQ(Format::number(styled.preferences, c.text), c.shown) << c.text.value_or("(absent)");
    }
}

// Rounding goes down, not toward zero: 1.239 becomes 1.23, but -0.001 becomes -0.01. This overload
// takes text and adds no dollar sign.
TEST(FormatTests, FeeTextRoundsTowardNegativeInfinityToCents) {
    StyledPreferences styled;
    const auto& p = styled.preferences;
    EXPECT_EQ(Format::fee(p, "1.239"), "1.23");
    EXPECT_EQ(Format::fee(p, "0.0049"), "0.00");
    EXPECT_EQ(Format::fee(p, "1234.567"), "1,234.56");
    EXPECT_EQ(Format::fee(p, "-0.001"), "-0.01");
    EXPECT_EQ(Format::fee(p, "fee"), dash);
    EXPECT_EQ(Format::fee(p, ""), dash);
}

// The bounds are compared as numbers, so 0.5 and 0.50 make one amount. Below a dollar an amount
// has two to six decimals, which leaves $0.00 of 0.0000001. Each end of a range follows its own
// size, as the last case shows.
TEST(FormatTests, FeeEstimateShowsOneAmountOrARange) {
    StyledPreferences styled;
    const auto& p = styled.preferences;
    EXPECT_EQ(Format::fee(p, estimate("0.0123", "0.0123")), "$0.0123");
    EXPECT_EQ(Format::fee(p, estimate("0.5", "0.50")), "$0.50");
    EXPECT_EQ(Format::fee(p, estimate("0.01", "0.05")), "$0.01 to $0.05");
    EXPECT_EQ(Format::fee(p, estimate("0.0000001", "0.0000001")), "$0.00");
    // From a dollar on, cents: a large order's fee is not read to the millionth.
    EXPECT_EQ(Format::fee(p, estimate("41946.336432", "41946.336432")), "$41,946.34");
    EXPECT_EQ(Format::fee(p, estimate("1", "1")), "$1.00");
    EXPECT_EQ(Format::fee(p, estimate("0.999999", "1.234567")), "$0.999999 to $1.23");
}

// The sign has to come from the sign bit, because -0.0 < 0 is false and a comparison would print a
// plus. For infinity and NaN the dash stands alone, without the "%" suffix.
TEST(FormatTests, SignedNumberUsesTheASCIISignAndKeepsNegativeZero) {
    struct Case {
        double value;
        std::string text;
    };
    const Case cases[] = {
        {2.3456, "+2.35%"}, {-0.5, "-0.50%"}, {0.0, "+0.00%"}, {-0.0, "-0.00%"},
        {inf, dash},        {-inf, dash},     {nan, dash},
    };
    StyledPreferences styled;
    for (const auto& c : cases) {
        EXPECT_EQ(Format::signedNumber(styled.preferences, c.value, "%"), c.text) << c.value;
    }
    EXPECT_EQ(Format::signedNumber(styled.preferences, 1, ""), "+1.00");
}

// The unit is picked from the unrounded magnitude. 999,999 is below a million, so it is divided by
// a thousand and rounds to 1,000.0K, not 1.00M. Thousands have one decimal, millions and billions
// two.
TEST(FormatTests, CompactChoosesTheBucketBeforeRounding) {
    struct Case {
        double value;
        std::string text;
    };
    const Case cases[] = {
        {3'000'000'000, "3.00B"}, {1'234'567, "1.23M"}, {-1'500'000, "-1.50M"}, {2'500, "2.5K"},
        {999'999, "1,000.0K"},    {999, "999"},         {0.5, "0.5"},           {12'345'678'901'234, "12,345.68B"},
        {inf, dash},              {nan, dash},
    };
    StyledPreferences styled;
    for (const auto& c : cases) {
        EXPECT_EQ(Format::compact(styled.preferences, c.value), c.text) << c.value;
    }
}

// Every formatter once, for the thread and locale checks below.
std::vector<std::string> everyFormat(const NumberFormattingPreferences& p) {
    // The order matters to the locale test, which reads entry 3, the result of Format::number.
    return {Format::bookQuantity(p, dec("1234.5678"), 2), Format::signedMoney(p, dec("-3.456")),
            Format::quantity(p, dec("1234567.5")),        Format::number(p, "1234.5678"),
            Format::fee(p, "1234.567"),                   Format::fee(p, estimate("0.01", "0.05")),
            Format::signedNumber(p, -0.0, "%"),           Format::compact(p, 999'999)};
}

TEST(FormatTests, AnyThreadMayFormatAtTheSameTime) {
    std::vector<std::unique_ptr<StyledPreferences>> styles;
    std::vector<std::vector<std::string>> expected;
    // The expected texts are made on this thread before the others start. The preferences are held
    // by pointer, so a growing vector does not move them.
    for (Style style : allNumberFormattingStyles) {
        styles.push_back(std::make_unique<StyledPreferences>(style));
        expected.push_back(everyFormat(styles.back()->preferences));
    }
    // One slot per thread, so no two threads write to the same int and no lock is needed. The
    // slots are read only after every join.
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs; the
        // rest is shared by reference and outlives the threads.
        threads.emplace_back([&, t] {
            // Threads beyond the number of styles wrap around. With four styles, threads 1 and 5
            // format from the same preferences object at once.
            const std::size_t s = static_cast<std::size_t>(t) % styles.size();
            for (int i = 0; i < 200; ++i) {
                if (everyFormat(styles[s]->preferences) != expected[s]) ++mismatches[static_cast<std::size_t>(t)];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

// A grouping and decimal mark the other way round, for the C++ global locale.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // Grouping is a string of byte values: "\3" is the number 3, meaning groups of three digits,
    // whereas the character "3" would mean 51.
    std::string do_grouping() const override { return "\3"; }
};

TEST(FormatTests, TheProcessLocaleDoesNotMatter) {
    StyledPreferences styled;
    const std::vector<std::string> before = everyFormat(styled.preferences);
    EXPECT_EQ(before[3], "1,234.57");

    // A German C locale would read "1234.5678" only up to the point and print "1.234,57".
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // Null if de_DE is not installed. The test goes on, since the C++ global locale set next still
    // swaps the separators.
    const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    // The new locale takes ownership of the facet and deletes it when no locale uses it any more,
    // so there is no delete here.
    const std::locale previousGlobal = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    const std::vector<std::string> after = everyFormat(styled.preferences);
    // Both locales are put back before the comparison. The C++ one goes first, because making a
    // named locale global also calls setlocale and would overwrite the C locale restored on the
    // next line.
    std::locale::global(previousGlobal);
    std::setlocale(LC_ALL, previous.c_str());

    EXPECT_EQ(after, before) << (german ? "with de_DE" : "without de_DE (only the C++ global locale changed)");
}

} // namespace
} // namespace veltrane
