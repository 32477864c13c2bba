// Plain numbers (prices, sizes, every book, tape and order row's cell) are written from the value's own
// digits rather than through the ICU formatter. These tests hold that text to what the formatter itself
// gives (en_US, a range of fraction or significant digits, ties to even, then the style's separators),
// value for value and style for style, over the edges that matter and over many generated values.

#include "VeltraneCore/design/NumberDisplay.h"
#include "tests/support/DecimalText.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace veltrane {
namespace {

using Style = NumberFormattingStyle;
using test::dec;

// The formatter's own text for a fraction range, in the style: what every plain number showed when it
// went through ICU.
class DigitsReferenceFormatter {
public:
    // The bounds count digits after the decimal mark here, while significant() counts them from
    // the first non-zero digit.
    std::string decimal(const Decimal& value, DigitRange range, Style style) {
        return format(formatter(range), value, style);
    }

    // At least one significant digit is needed, so the bounds are kept within 1 to 999 and the
    // upper one is never below the lower: {0, 0} becomes {1, 1}, {3, 1} becomes {3, 3} and {1,
    // 2000} becomes {1, 999}.
    std::string significant(const Decimal& value, DigitRange range, Style style) {
        const int lower = std::clamp(range.lower, 1, 999);
        const int upper = std::clamp(range.upper, lower, 999);
        // The key holds the bounds after clamping, so {0, 0} and {1, 1} share one formatter.
        const auto key = std::make_pair(lower, upper);
        auto found = significantFormatters_.find(key);
        if (found == significantFormatters_.end()) {
            found = significantFormatters_
                        .emplace(key, icu::number::NumberFormatter::withLocale(icu::Locale("en_US"))
                                          .precision(icu::number::Precision::minMaxSignificantDigits(lower, upper)))
                        .first;
        }
        return format(found->second, value, style);
    }

    // Doubles go to ICU as doubles, not through Decimal, so the reference rounds the same input
    // that NumberDisplay::number gets. NaN and the infinities are answered before the call,
    // because ICU would write its own text for them instead of the unavailable figure.
    std::string number(double value, DigitRange range, Style style) {
        if (!std::isfinite(value)) return std::string(kUnavailableFigure);
        UErrorCode status = U_ZERO_ERROR;
        auto formatted = formatter(range).formatDouble(value, status);
        return finish(formatted, status, style);
    }

private:
    // Finds or builds the formatter for a fraction range. Zero fraction digits are allowed, so the
    // lower limit is 0 here: {-4, -1} becomes {0, 0} and {3, 1} becomes {3, 3}.
    const icu::number::LocalizedNumberFormatter& formatter(DigitRange range) {
        const int lower = std::clamp(range.lower, 0, 999);
        const int upper = std::clamp(range.upper, lower, 999);
        const auto key = std::make_pair(lower, upper);
        auto found = formatters_.find(key);
        if (found == formatters_.end()) {
            found = formatters_
                        .emplace(key, icu::number::NumberFormatter::withLocale(icu::Locale("en_US"))
                                          .precision(icu::number::Precision::minMaxFraction(lower, upper)))
                        .first;
        }
        // The reference stays valid when later ranges are added, since inserting into a std::map
        // does not move its elements.
        return found->second;
    }

    // Hands the value to ICU as decimal text. A double holds about 17 significant digits, so going
    // through one would spoil the 38-digit cases before any rounding took place.
    static std::string format(const icu::number::LocalizedNumberFormatter& formatter, const Decimal& value,
                              Style style) {
        if (value.isNaN()) return std::string(kUnavailableFigure);
        const std::string text = value.canonicalText();
        UErrorCode status = U_ZERO_ERROR;
        // The StringPiece only points into text, so text has to live until formatDecimal returns.
        auto formatted =
            formatter.formatDecimal(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status);
        return finish(formatted, status, style);
    }

    // The status is tested twice because both the formatting call before this and toString can
    // fail, and either failure gives the unavailable figure. ICU has written en_US separators up
    // to this point; render then exchanges them for the style's, so one formatter serves every
    // style.
    static std::string finish(const icu::number::FormattedNumber& formatted, UErrorCode& status, Style style) {
        if (U_FAILURE(status)) return std::string(kUnavailableFigure);
        const icu::UnicodeString text = formatted.toString(status);
        if (U_FAILURE(status)) return std::string(kUnavailableFigure);
        std::string utf8;
        text.toUTF8String(utf8);
        return render(style, utf8);
    }

    // The two maps are separate because the same pair means different things: 1.25 with {1, 1} is
    // 1.2 by fraction digits but 1 by significant digits. Nothing locks them, so a reference
    // formatter belongs to one thread.
    std::map<std::pair<int, int>, icu::number::LocalizedNumberFormatter> formatters_;
    std::map<std::pair<int, int>, icu::number::LocalizedNumberFormatter> significantFormatters_;
};

// The expected texts are written out here instead of being taken from ICU, so this table still
// holds if the reference and the display were to change together.
TEST(NumberDisplayDigits, BookPricesInEveryStyle) {
    struct Case {
        std::string value;
        DigitRange range;
        std::string commaDot;
        std::string spaceComma;
        std::string dotComma;
        std::string ungroupedComma;
    };
    // Rounding takes a tie to the even digit: -42.125 keeps the 2 and gives -42.12, while -42.135
    // moves from 3 to 4 and gives -42.14. In 999999.995 the last kept digit is an odd 9, so the
    // carry runs through every nine and opens a new group.
    const std::vector<Case> cases = {
        {"97001.5", {0, 2}, "97,001.5", "97 001,5", "97.001,5", "97001,5"},
        {"97001.5", {2, 2}, "97,001.50", "97 001,50", "97.001,50", "97001,50"},
        {"0", {0, 0}, "0", "0", "0", "0"},
        {"0", {3, 3}, "0.000", "0,000", "0,000", "0,000"},
        {"-42.125", {0, 2}, "-42.12", "-42,12", "-42,12", "-42,12"},
        {"-42.135", {2, 2}, "-42.14", "-42,14", "-42,14", "-42,14"},
        // Grouping starts at four whole digits and repeats every three.
        {"999", {0, 0}, "999", "999", "999", "999"},
        {"1000", {0, 0}, "1,000", "1 000", "1.000", "1000"},
        {"1234567", {1, 1}, "1,234,567.0", "1 234 567,0", "1.234.567,0", "1234567,0"},
        {"999999.995", {2, 2}, "1,000,000.00", "1 000 000,00", "1.000.000,00", "1000000,00"},
        {"0.00012345", {0, 8}, "0.00012345", "0,00012345", "0,00012345", "0,00012345"},
    };
    for (const Case& c : cases) {
        const Decimal value = dec(c.value);
        EXPECT_EQ(NumberDisplay{Style::commaDot}.decimal(value, c.range), c.commaDot) << c.value;
        EXPECT_EQ(NumberDisplay{Style::spaceComma}.decimal(value, c.range), c.spaceComma) << c.value;
        EXPECT_EQ(NumberDisplay{Style::dotComma}.decimal(value, c.range), c.dotComma) << c.value;
        EXPECT_EQ(NumberDisplay{Style::ungroupedComma}.decimal(value, c.range), c.ungroupedComma) << c.value;
    }
}

// No expected text is listed, since the reference supplies it. A new edge needs only a value and a
// range.
TEST(NumberDisplayDigits, DecimalEdgesMatchTheFormatter) {
    struct Case {
        std::string value;
        DigitRange range;
    };
    // Thirty-eight nines are the widest coefficient these tests use, and rounding one up carries
    // through all of its digits.
    const std::string nines38(38, '9');
    // Several values sit on either side of a limit. 18446744073709551615 is the largest unsigned
    // 64-bit integer and the next value no longer fits in 64 bits. 1E-128 needs 128 places, so
    // with 127 it rounds to zero; 5E-128 with 127 places is an exact tie and goes to the even
    // neighbour, zero.
    const std::vector<Case> cases = {
        // Zero and values that round to zero, with and without a sign.
        {"0", {0, 2}}, {"0.000", {0, 2}}, {"-0", {2, 2}}, {"-0.001", {0, 2}}, {"-0.001", {2, 2}},
        {"-0.005", {2, 2}}, {"0.005", {0, 2}}, {"0.0051", {0, 2}}, {"-0.4", {0, 0}}, {"-0.5", {0, 0}},
        {"-0.6", {0, 0}},
        // Ties go to the even neighbour, anything past a half goes up.
        {"2.5", {0, 0}}, {"3.5", {0, 0}}, {"0.125", {0, 2}}, {"0.135", {0, 2}}, {"0.1250000001", {0, 2}},
        {"-1.5", {0, 0}}, {"-2.5", {0, 0}},
        // Carries through nines, into a new group.
        {"9.9995", {0, 3}}, {"999.9995", {0, 3}}, {"-999999.995", {2, 2}}, {"0.999", {0, 2}}, {"99.5", {0, 0}},
        // Trailing zeros: dropped down to the lower bound, padded up to it.
        {"1.50000", {0, 4}}, {"1.50000", {3, 5}}, {"1.5", {6, 8}}, {"100", {0, 2}}, {"100.00", {0, 2}},
        {"1E+3", {0, 2}}, {"1E+3", {2, 2}},
        // Many fraction digits and the widest coefficients.
        {"0.12345678901234567890123456789012345678", {0, 38}},
        {"0.12345678901234567890123456789012345678", {0, 10}},
        {"12345678901234567890.123456789012345678", {0, 18}},
        {"18446744073709551615", {0, 0}}, {"18446744073709551616", {0, 0}}, {"18446744073709551616.5", {0, 0}},
        {nines38, {0, 0}}, {nines38 + "E+127", {0, 0}}, {"-" + nines38 + "E+127", {2, 2}},
        {"0." + nines38, {0, 37}}, {"0." + nines38, {0, 38}}, {"1E-128", {0, 200}}, {"1E-128", {0, 127}},
        {"5E-128", {0, 127}}, {"-5E-128", {0, 127}}, {"1E-128", {0, 999}}, {"1E+30", {0, 0}},
        // Grouping at three, four, seven and more whole digits.
        {"123", {0, 0}}, {"1234", {0, 0}}, {"12345", {0, 0}}, {"123456", {0, 0}}, {"1234567", {0, 0}},
        {"12345678", {0, 0}}, {"-1234567.891", {0, 2}},
    };
    DigitsReferenceFormatter reference;
    for (const Case& c : cases) {
        const Decimal value = dec(c.value);
        // Every value runs in each style, because grouping and the decimal mark depend on the
        // style while the digits do not.
        for (const Style style : allNumberFormattingStyles) {
            EXPECT_EQ(NumberDisplay{style}.decimal(value, c.range), reference.decimal(value, c.range, style))
                << c.value << " {" << c.range.lower << ", " << c.range.upper << "} " << rawValue(style);
        }
    }
}

// Significant digits are counted from the first non-zero digit, so rounding can also reach whole
// digits, which a fraction range cannot do.
TEST(NumberDisplayDigits, SignificantDigitsMatchTheFormatter) {
    struct Case {
        std::string value;
        DigitRange range;
    };
    const std::string nines38(38, '9');
    // Worked ties: 125 to two digits is 120 because 2 is even, and 135 is 140 because 3 is odd.
    // With {3, 3}, 9.995 carries to 10.0: the new digit in front uses up one of the three, so one
    // fraction digit remains instead of two.
    const std::vector<Case> cases = {
        // An order row's price: every digit the value has, none added.
        {"97001.5", {1, 38}}, {"0.00012345", {1, 38}}, {"-35.5", {1, 38}}, {"1.50", {1, 38}}, {"1E+3", {1, 38}},
        {"0", {1, 38}}, {nines38, {1, 38}}, {"0." + nines38, {1, 38}}, {nines38 + "E+127", {1, 38}},
        {"1E-128", {1, 38}},
        // Rounding to fewer digits, ties to even, carries that add a digit in front.
        {"1234.5678", {1, 3}}, {"0.00012345", {1, 2}}, {"125", {1, 2}}, {"135", {1, 2}}, {"-125", {1, 2}},
        {"999", {1, 2}}, {"9.995", {3, 3}}, {"0.0999", {2, 2}}, {nines38 + "E+127", {1, 3}},
        {"18446744073709551616", {1, 5}},
        // Padding up to the fewest digits, zero included.
        {"2", {3, 3}}, {"0", {3, 3}}, {"0", {1, 1}}, {"1234", {6, 8}}, {"0.5", {4, 4}}, {"100", {2, 2}},
        // Ranges the display keeps within what the formatter accepts.
        {"1.25", {0, 0}}, {"1.25", {3, 1}}, {"1.25", {1, 2000}},
    };
    DigitsReferenceFormatter reference;
    for (const Case& c : cases) {
        const Decimal value = dec(c.value);
        for (const Style style : allNumberFormattingStyles) {
            EXPECT_EQ(NumberDisplay{style}.significant(value, c.range), reference.significant(value, c.range, style))
                << c.value << " {" << c.range.lower << ", " << c.range.upper << "} " << rawValue(style);
        }
    }
}

// Doubles have their own table because most of them are not exactly the decimal they are written
// as, so where a tie lies depends on which digits are taken for the value.
TEST(NumberDisplayDigits, DoubleEdgesMatchTheFormatter) {
    // 0.1 + 0.2 is not the double 0.3, and with 20 places the two must read differently.
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the value under test is
    // 9007199254740992. The limits of the type bring the longest whole parts and the longest runs
    // of zeros after the mark.
    const double cases[] = {
        97001.5, 1234.5, 0.1, 0.3, 0.1 + 0.2, 2.675, 1.005, 0.125, 1.0004, 999.9996, 1000.004, 12.3456, 0.5,
        0.00012345, 0.1234567, -2500, -0.0, 0.0, -0.000001, 1e22, 1e23, 1e300, 123456789012345678.0,
        4503599627370497.0, 9007199254740993.0, std::numeric_limits<double>::max(),
        std::numeric_limits<double>::lowest(), std::numeric_limits<double>::min(),
        std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::epsilon(), 5e-324 * 3, 64123.5, 98.765, 1.2345, 0.0123456,
    };
    // The smallest double has its first digit at the 324th place, so {0, 340} shows it, while {0,
    // 20} must round it to zero.
    const DigitRange ranges[] = {{0, 0}, {0, 2}, {2, 2}, {0, 6}, {3, 8}, {0, 20}, {0, 340}};
    DigitsReferenceFormatter reference;
    for (const double value : cases) {
        for (const Style style : allNumberFormattingStyles) {
            const NumberDisplay display{style};
            // The digit count comes from NumberDisplay itself, so this compares how a price is
            // written and not how many digits the rule picks.
            const DigitRange price{0, NumberDisplay::priceFractionDigits(value)};
            EXPECT_EQ(display.price(value), reference.number(value, price, style)) << value << " " << rawValue(style);
            for (const DigitRange range : ranges) {
                EXPECT_EQ(display.number(value, range), reference.number(value, range, style))
                    << value << " {" << range.lower << ", " << range.upper << "} " << rawValue(style);
            }
        }
    }
}

// Values and ranges drawn at random (a fixed seed): decimals of every width and exponent, doubles of
// every magnitude, and doubles close to a rounding boundary.
TEST(NumberDisplayDigits, GeneratedValuesMatchTheFormatter) {
    // The fixed seed gives the same sequence from the engine on each run, so a mismatch can be
    // reproduced.
    std::mt19937_64 random(20261229);
    DigitsReferenceFormatter reference;
    // The lower bound is 0 to 8 and the upper one up to 8 more, so these ranges are always in
    // order and end at 16 places at most.
    const auto randomRange = [&] {
        const int lower = static_cast<int>(random() % 9);
        return DigitRange{lower, lower + static_cast<int>(random() % 9)};
    };
    // Both loops share this count and stop at 20 mismatching rounds. An EXPECT does not end the
    // test, so a broken formatter would otherwise report thousands of failures. If the first loop
    // reaches 20, the second does not run.
    int mismatches = 0;
    for (int i = 0; i < 4000 && mismatches < 20; ++i) {
        const int width = 1 + static_cast<int>(random() % 38);
        // A coefficient of 38 digits is below 10^38 and fits in 128 bits, which reach about 3.4 *
        // 10^38. Leading digits may be drawn as 0, so the real width can be smaller than the one
        // drawn.
        unsigned __int128 coefficient = 0;
        for (int d = 0; d < width; ++d) coefficient = coefficient * 10 + random() % 10;
        // The exponent runs from -45 to 14, giving mostly fractions and some whole numbers with
        // trailing zeros.
        const int exponent = static_cast<int>(random() % 60) - 45;
        const Decimal value = Decimal::ofStoredForm(random() % 2 == 0, coefficient, exponent);
        const DigitRange range = randomRange();
        const Style style = allNumberFormattingStyles[random() % 4];
        const std::string ours = NumberDisplay{style}.decimal(value, range);
        const std::string theirs = reference.decimal(value, range, style);
        // The bounds are drawn separately, so the upper one can be below the lower: {6, 2} has to
        // act as {6, 6} on both sides.
        const DigitRange digits{1 + static_cast<int>(random() % 6), 1 + static_cast<int>(random() % 40)};
        const std::string ourDigits = NumberDisplay{style}.significant(value, digits);
        const std::string theirDigits = reference.significant(value, digits, style);
        // A round counts once even when both texts differ.
        if (ours != theirs || ourDigits != theirDigits) ++mismatches;
        EXPECT_EQ(ours, theirs) << test::storedDecimalText(value) << " {" << range.lower << ", " << range.upper
                                << "} " << rawValue(style);
        EXPECT_EQ(ourDigits, theirDigits) << test::storedDecimalText(value) << " significant {" << digits.lower
                                          << ", " << digits.upper << "} " << rawValue(style);
    }
    for (int i = 0; i < 4000 && mismatches < 20; ++i) {
        double value = 0;
        // Even rounds read 64 random bits as a double, which spreads the values over all
        // exponents. Odd rounds stay in the range of ordinary prices, where a rounding boundary is
        // close by.
        if (i % 2 == 0) {
            const std::uint64_t bits = random();
            std::memcpy(&value, &bits, sizeof value);
            // A pattern that is NaN or an infinity uses up its round, so slightly fewer than 2000
            // of these values are compared.
            if (!std::isfinite(value)) continue;
        } else {
            // A price on a tick of a few decimals, nudged by a few units in the last place.
            const double ticks = static_cast<double>(random() % 100000000);
            // For example, ticks of 12345678 divided by 10^3 give 12345.678, with a random sign.
            value = ticks / std::pow(10.0, static_cast<double>(random() % 7)) * (random() % 2 ? 1 : -1);
            // Zero, one or two steps, each to the next larger double. A value that sat on a tie is
            // then just past it and has to round by its new digits.
            for (int n = static_cast<int>(random() % 3); n > 0; --n) value = std::nextafter(value, 1e300);
        }
        const Style style = allNumberFormattingStyles[random() % 4];
        const DigitRange range = randomRange();
        const NumberDisplay display{style};
        const std::string ours = display.number(value, range);
        const std::string theirs = reference.number(value, range, style);
        // The same value is also written as a price, whose range follows from its magnitude and
        // not from the drawn one.
        const std::string ourPrice = display.price(value);
        const std::string theirPrice =
            reference.number(value, {0, NumberDisplay::priceFractionDigits(value)}, style);
        if (ours != theirs || ourPrice != theirPrice) ++mismatches;
        EXPECT_EQ(ours, theirs) << value << " {" << range.lower << ", " << range.upper << "} " << rawValue(style);
        EXPECT_EQ(ourPrice, theirPrice) << value << " " << rawValue(style);
    }
}

} // namespace
} // namespace veltrane
