/*
 * Checks TextFormat in two stages: parse() turns a text with placeholders into a format or refuses
 * it, and the parsed format then fills in arguments or answers questions about its shape.
 * matches() compares the placeholders with a list of argument kinds, and isPluralFormat() tells
 * whether the text is built around one plural variable. Each test walks a table of texts and
 * prints the failing text.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "VeltraneCore/text/TextFormat.h"

namespace veltrane {
namespace {

// A text that does not parse records a failure and yields an empty string, so the remaining rows
// still run. The plural argument is the finished text that replaces a "%#@name@" variable.
std::string formatted(std::string_view text, std::vector<TextArgument> arguments, std::string_view plural = {}) {
    const auto format = TextFormat::parse(text);
    EXPECT_TRUE(format.has_value()) << text;
    return format ? format->format(arguments, plural) : std::string();
}

TEST(TextFormatTests, FillsPlaceholders) {
    struct Case {
        std::string_view text;
        std::vector<TextArgument> arguments;
        std::string_view expected;
    };
    // Unnumbered placeholders take the arguments from left to right, numbered ones by position
    // counted from 1. Inserted text is not scanned again, so an argument containing "%d" comes out
    // unchanged. format() also prints integers for "%@", over the full signed and unsigned 64-bit
    // range; checking kinds is left to matches().
    const std::vector<Case> cases{
        {"", {}, ""},
        {"plain · text…\n", {}, "plain · text…\n"},
        {"100%% sure, %%%%", {}, "100% sure, %%"},
        {"%@ and %@", {"a", "b"}, "a and b"},
        {"%d orders · %@ %@", {3, "A", "B"}, "3 orders · A B"},
        {"%lld", {-42}, "-42"},
        {"%3$@ for %2$@ at %1$@", {"x", "y", "z"}, "z for y at x"},
        {"%1$@%% from liquidation", {"4.2"}, "4.2% from liquidation"},
        {"Page %1$d · %2$d", {-1, 0}, "Page -1 · 0"},
        {"%@", {INT64_MIN}, "-9223372036854775808"},
        {"%@", {UINT64_MAX}, "18446744073709551615"},
        {"%@", {"%@ %d %% %1$@"}, "%@ %d %% %1$@"},
        {"%@%@", {"", ""}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatted(c.text, c.arguments), c.expected) << c.text;
    }
    // The whole variable, name included, gives way to the supplied text; the count 4 is not
    // printed separately.
    EXPECT_EQ(formatted(" · %#@count@", {4}, "4 trades"), " · 4 trades");
}

TEST(TextFormatTests, RefusesMalformedTexts) {
    // Besides cut-off and unknown placeholders, this covers position 0, position 100, variable
    // names that are empty or start with a digit, and texts mixing numbered with unnumbered
    // placeholders.
    for (std::string_view text : {"%", "ends with %", "%s", "%x", "%0$@", "%1$", "%1$s", "%1@", "%#", "%#@", "%#@count",
                                  "%#@@", "%#@1a@", "%l", "%ll", "%lls", "%100$@", "%@ and %1$@", "%1$@ and %d"}) {
        EXPECT_FALSE(TextFormat::parse(text).has_value()) << text;
    }
}

TEST(TextFormatTests, MatchesArgumentsByNumberOrderAndKind) {
    using K = ArgumentKind;
    struct Case {
        std::string_view text;
        std::vector<ArgumentKind> kinds;
        bool matches;
    };
    // A match needs each argument used exactly once by a placeholder of its kind: "%@" for a
    // value, "%d" for a count. "%2$@ %1$d" fits a count followed by a value because the position
    // decides, whereas "%1$@ %1$@" fails with two values since the second is never shown.
    const std::vector<Case> cases{
        {"no placeholder 5%%", {}, true},
        {"%@", {}, false},
        {"%@", {K::value}, true},
        {"%d", {K::value}, false},
        {"%@", {K::count}, false},
        {"%d", {K::count}, true},
        // The plural variable belongs to plural formats only; a formatted text's count is "%d".
        {"%#@count@", {K::count}, false},
        {"%#@count@", {K::value}, false},
        {"all %#@n@ orders", {K::count}, false},
        {"%2$@ %1$@", {K::value, K::value}, true},
        {"%1$@ %1$@", {K::value, K::value}, false},
        {"%1$@", {K::value, K::value}, false},
        {"%1$@ %2$@ %3$@", {K::value, K::value}, false},
        {"%2$@ %1$d", {K::count, K::value}, true},
        {"%@ %d", {K::count, K::value}, false},
        {"text", {K::value}, false},
    };
    for (const Case& c : cases) {
        const auto format = TextFormat::parse(c.text);
        // Stops the test before the dereference below; every text in the table must parse,
        // including those that do not match.
        ASSERT_TRUE(format.has_value()) << c.text;
        EXPECT_EQ(format->matches(c.kinds), c.matches) << c.text;
    }
}

TEST(TextFormatTests, PluralFormatHoldsOnlyThePluralVariable) {
    // Exactly one variable is required, under any valid name. Literal text and "%%" may surround
    // it, but another placeholder or a second variable rules the text out.
    const std::vector<std::pair<std::string_view, bool>> cases{
        {"%#@count@", true},
        {" · %#@records@ shown 5%%", true},
        {"", false},
        {"%d", false},
        {"%@", false},
        {"%1$d", false},
        {"%#@a@ %#@b@", false},
        {"%#@count@ %d", false},
        {"%@ %#@count@", false},
    };
    for (const auto& [text, expected] : cases) {
        const auto format = TextFormat::parse(text);
        ASSERT_TRUE(format.has_value()) << text;
        EXPECT_EQ(format->isPluralFormat(), expected) << text;
    }
}

} // namespace
} // namespace veltrane
