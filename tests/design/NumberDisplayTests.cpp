/*
 * Checks NumberDisplay and the number styles against texts written out by hand. The first tests
 * cover the style names and the separator exchange in render; the later ones cover plain numbers,
 * prices, money, significant digits, scientific notation and percent, through the double and the
 * Decimal calls. The last tests cover input that has no figure, malformed ranges, a foreign
 * process locale and use from several threads at once.
 */
#include "VeltraneCore/design/NumberDisplay.h"
#include "tests/support/DecimalText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace veltrane {
namespace {

using Style = NumberFormattingStyle;

// The em dash is the whole text of a figure that cannot be shown, without sign, currency or
// percent mark.
const std::string kDash = "\u2014";
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

using test::dec;

// The names are what the settings store keeps, so a changed spelling would make a saved choice
// unreadable. The order matters too, because the names are compared with allNumberFormattingStyles
// by index.
TEST(NumberFormattingStyleTests, RawValuesParseExactlyAndKeepTheirOrder) {
    const std::vector<std::string> raws = {"commaDot", "dotComma", "ungroupedComma", "spaceComma"};
    for (std::size_t i = 0; i < raws.size(); ++i) {
        EXPECT_EQ(rawValue(allNumberFormattingStyles[i]), raws[i]);
        EXPECT_EQ(parseNumberFormattingStyle(raws[i]), allNumberFormattingStyles[i]);
    }
    // Parsing accepts no near match: other capitals, a leading space, a shortened name and empty
    // text all give no style.
    for (const char* other : {"CommaDot", "commadot", "", " commaDot", "comma"}) {
        EXPECT_EQ(parseNumberFormattingStyle(other), std::nullopt) << other;
    }
}

// The exchange has to happen in one pass. For dotComma, turning commas into dots and then dots
// into commas would make 1,234.5 into 1,234,5 instead of 1.234,5.
TEST(NumberFormattingStyleTests, RenderMapsEachCharacterOnce) {
    struct Case {
        Style style;
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {Style::commaDot, "-$1,234,567.50", "-$1,234,567.50"},
        {Style::dotComma, "-$1,234,567.50", "-$1.234.567,50"},
        {Style::ungroupedComma, "1,234,567.5", "1234567,5"},
        {Style::spaceComma, "1,234.5%", "1 234,5%"},
        {Style::dotComma, "1.2345E-3", "1,2345E-3"},
        {Style::spaceComma, "\u2014", "\u2014"},
    };
    for (const auto& c : cases) EXPECT_EQ(render(c.style, c.input), c.expected) << c.input;
}

// The double and the Decimal call must agree on the same figure in each style.
TEST(NumberDisplayTests, OneThousandTwoHundredInEveryStyle) {
    const std::pair<Style, const char*> cases[] = {
        {Style::commaDot, "1,234.56"},
        {Style::dotComma, "1.234,56"},
        {Style::ungroupedComma, "1234,56"},
        {Style::spaceComma, "1 234,56"},
    };
    for (const auto& [style, expected] : cases) {
        EXPECT_EQ(NumberDisplay{style}.number(1234.56, {0, 2}), expected) << rawValue(style);
        EXPECT_EQ(NumberDisplay{style}.decimal(dec("1234.56"), {0, 2}), expected) << rawValue(style);
    }
}

TEST(NumberDisplayTests, PricesShowDigitsByMagnitude) {
    struct Case {
        double value;
        Style style;
        std::string expected;
    };
    // The number of places is picked before rounding: 999.9996 is below 1000 and gets three
    // places, then rounds up to 1,000, with its trailing zeros dropped. 1000.004 gets two places
    // and reads the same.
    const Case cases[] = {
        {1234.5, Style::commaDot, "1,234.5"},
        {12.3456, Style::commaDot, "12.346"},
        {0.5, Style::commaDot, "0.5"},
        {0.00012345, Style::commaDot, "0.00012345"},
        {0, Style::commaDot, "0"},
        {-2500, Style::commaDot, "-2,500"},
        {999.9996, Style::commaDot, "1,000"},
        {1000.004, Style::commaDot, "1,000"},
        {1.0004, Style::commaDot, "1"},
        {0.1234567, Style::commaDot, "0.123457"},
        {1234567.5, Style::spaceComma, "1 234 567,5"},
        {1234567.5, Style::ungroupedComma, "1234567,5"},
        {1234567.5, Style::dotComma, "1.234.567,5"},
    };
    for (const auto& c : cases) EXPECT_EQ(NumberDisplay{c.style}.price(c.value), c.expected) << c.value;
}

TEST(NumberDisplayTests, PriceDigitRule) {
    struct Case {
        double value;
        int digits;
    };
    const Case cases[] = {
        {1000, 2}, {-1000, 2}, {999.9996, 3}, {1, 3}, {0, 6}, {0.5, 6}, {0.00012345, 8},
        {0.001, 7}, {1e-10, 14}, {std::numeric_limits<double>::denorm_min(), 324},
        {std::numeric_limits<double>::min(), 312},
    };
    for (const auto& c : cases) EXPECT_EQ(NumberDisplay::priceFractionDigits(c.value), c.digits) << c.value;
    // The smallest double still shows its one significant digit at the 324th place.
    const std::string tiny = NumberDisplay{}.price(std::numeric_limits<double>::denorm_min());
    // Two characters for "0." and then 324 fraction digits. The last is 5 because the shortest
    // decimal that reads back as this double is 5e-324.
    EXPECT_EQ(tiny.size(), 2u + 324u);
    EXPECT_EQ(tiny.substr(0, 2), "0.");
    EXPECT_EQ(tiny.back(), '5');
}

// The sign stands before the dollar. A double gets two places, while a Decimal takes its range
// from the caller: 12 is $12 with {0, 2} and $12.00 with {2, 4}.
TEST(NumberDisplayTests, MoneyKeepsTheDollarAndTheSign) {
    EXPECT_EQ(NumberDisplay{}.money(-0.5), "-$0.50");
    EXPECT_EQ(NumberDisplay{}.money(1234.5), "$1,234.50");
    EXPECT_EQ(NumberDisplay{Style::dotComma}.money(1234.5), "$1.234,50");
    EXPECT_EQ(NumberDisplay{Style::spaceComma}.money(dec("-1234567.125"), {0, 2}), "-$1 234 567,12");
    EXPECT_EQ(NumberDisplay{}.money(dec("12"), {0, 2}), "$12");
    EXPECT_EQ(NumberDisplay{}.money(dec("12"), {2, 4}), "$12.00");
}

TEST(NumberDisplayTests, DecimalsAreFormattedExactlyWithTiesToEven) {
    struct Case {
        std::string value;
        DigitRange range;
        std::string expected;
    };
    const Case cases[] = {
        {"2.5", {0, 0}, "2"},
        {"3.5", {0, 0}, "4"},
        {"-2.5", {0, 0}, "-2"},
        {"1.50", {0, 4}, "1.5"},
        {"1.5", {3, 3}, "1.500"},
        // 38 significant digits survive the trip into the formatter: a double could not carry them.
        {"12345678901234567890.123456789012345678", {0, 18}, "12,345,678,901,234,567,890.123456789012345678"},
        {"0.000000000000000000000000000001", {0, 40}, "0.000000000000000000000000000001"},
        {"1E+30", {0, 0}, "1,000,000,000,000,000,000,000,000,000,000"},
    };
    for (const auto& c : cases) EXPECT_EQ(NumberDisplay{}.decimal(dec(c.value), c.range), c.expected) << c.value;
    // Rounding to three digits replaces the 4 of 1234.5678 with a zero that keeps the size of the
    // number. The zeros after the mark in 0.00012345 are not counted, and 2 is padded to three
    // digits.
    EXPECT_EQ(NumberDisplay{}.significant(dec("1234.5678"), {1, 3}), "1,230");
    EXPECT_EQ(NumberDisplay{}.significant(dec("0.00012345"), {1, 2}), "0.00012");
    EXPECT_EQ(NumberDisplay{}.significant(dec("2"), {3, 3}), "2.00");
}

// Scientific text keeps at most four fraction digits, so 1.23456789 becomes 1.2346. Percent takes
// a figure that is already in percent and does not multiply by 100. Its digit count is exact and
// held within 0 to 324: -3 acts as 0, where 12.5 is a tie and goes to 12.
TEST(NumberDisplayTests, ScientificAndPercent) {
    EXPECT_EQ(NumberDisplay{}.scientific(1234.5), "1.2345E3");
    EXPECT_EQ(NumberDisplay{}.scientific(0.000012), "1.2E-5");
    EXPECT_EQ(NumberDisplay{}.scientific(123456789), "1.2346E8");
    EXPECT_EQ(NumberDisplay{Style::dotComma}.scientific(1234.5), "1,2345E3");
    EXPECT_EQ(NumberDisplay{}.percent(12.5, 1), "12.5%");
    EXPECT_EQ(NumberDisplay{}.percent(12.5, -3), "12%");
    EXPECT_EQ(NumberDisplay{Style::dotComma}.percent(1234.5, 2), "1.234,50%");
    const std::string wide = NumberDisplay{}.percent(1, 400);
    EXPECT_EQ(wide, "1." + std::string(324, '0') + "%");
}

TEST(NumberDisplayTests, FiguresThatCannotBeShownAreADash) {
    const NumberDisplay display{Style::spaceComma};
    for (double value : {kNaN, kInfinity, -kInfinity}) {
        EXPECT_EQ(display.price(value), kDash);
        EXPECT_EQ(display.money(value), kDash);
        EXPECT_EQ(display.number(value, {0, 2}), kDash);
        EXPECT_EQ(display.percent(value, 2), kDash);
        EXPECT_EQ(display.scientific(value), kDash);
    }
    EXPECT_EQ(display.money(Decimal::nan(), {0, 2}), kDash);
    EXPECT_EQ(display.decimal(Decimal::nan(), {0, 2}), kDash);
    EXPECT_EQ(display.significant(Decimal::nan(), {1, 2}), kDash);
}

// An upper bound below the lower one is raised to it, so {3, 1} gives three places. Negative
// bounds count as 0, and significant digits start at 1.
TEST(NumberDisplayTests, MalformedRangesStillGiveAFigure) {
    EXPECT_EQ(NumberDisplay{}.number(1.25, {3, 1}), "1.250");
    EXPECT_EQ(NumberDisplay{}.number(1.25, {-4, -1}), "1");
    EXPECT_EQ(NumberDisplay{}.significant(dec("1.25"), {0, 0}), "1");
}

TEST(NumberDisplayTests, TheProcessLocaleDoesNotMatter) {
    // A German numeric locale would print "1.234,5" through any locale-following formatter.
    const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    // setlocale returns null and changes nothing when the locale is not installed. The checks then
    // still run, but under the locale already in force.
    EXPECT_EQ(NumberDisplay{}.price(1234.5), "1,234.5");
    EXPECT_EQ(NumberDisplay{}.money(dec("0.5"), {2, 2}), "$0.50");
    // The locale belongs to the whole process, so leaving it set would carry over into later
    // tests.
    if (german) std::setlocale(LC_ALL, "C");
}

TEST(NumberDisplayTests, FormattersAreSharedSafelyBetweenThreads) {
    std::vector<std::thread> threads;
    // Each thread adds only to its own element, so the counts need no lock, and they are checked
    // after the join.
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &failures] {
            const NumberDisplay display{t % 2 ? Style::dotComma : Style::commaDot};
            const std::string price = t % 2 ? "1.234,5" : "1,234.5";
            for (int i = 0; i < 500; ++i) {
                if (display.price(1234.5) != price) ++failures[t];
                // The upper bound cycles through 0 to 19, so threads ask for many different ranges
                // at the same time. With 0 places, 0.5 is a tie and gives 0; with any other count
                // it shows in full.
                if (display.number(0.5, {0, i % 20}) != (i % 20 ? (t % 2 ? "0,5" : "0.5") : "0")) ++failures[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[t], 0) << t;
}

} // namespace
} // namespace veltrane
