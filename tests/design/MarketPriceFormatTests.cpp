// The price column's formatter: one number of decimals for a column, every price written with it, in
// the user's number style or a given one, never the process locale.

#include "VeltraneCore/design/MarketPriceFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/support/SettingsStore.h"

namespace veltrane {
namespace {

using Style = NumberFormattingStyle;

TEST(MarketPriceFormat, DecimalsAreTheMostFractionDigitsOfTheReadablePrices) {
    struct Case {
        std::vector<std::string> prices;
        std::int64_t expected;
    };
    const std::vector<Case> cases = {
        {{"0.1", "1.25", "7"}, 2},
        {{}, 0},
        {{"abc"}, 0},
        {{"abc", "3.125", "NaN"}, 3},
        {{"100"}, 0},
        {{"1.50"}, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MarketPriceFormat::decimals(c.prices), c.expected) << testing::PrintToString(c.prices);
    }
}

TEST(MarketPriceFormat, PricesTakeExactlyTheDecimalsInTheStyleAndUnreadableTextStays) {
    InMemorySettingsStore store;
    NumberFormattingPreferences numbers(store);
    EXPECT_EQ(MarketPriceFormat::price("abc", 2, std::nullopt, numbers), "abc");
    EXPECT_EQ(MarketPriceFormat::price("1.5", 3, Style::commaDot, numbers), "1.500");
    EXPECT_EQ(MarketPriceFormat::price("1.5", 3, Style::dotComma, numbers), "1,500");
    EXPECT_EQ(MarketPriceFormat::price("1234.5", 2, std::nullopt, numbers), "1,234.50");
    // Without a style the user's current one applies.
    numbers.select(Style::dotComma);
    EXPECT_EQ(MarketPriceFormat::price("1234.5", 2, std::nullopt, numbers), "1.234,50");
    // A process locale with another decimal mark changes nothing.
    const char* before = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = before != nullptr ? before : "C";
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) {
        EXPECT_EQ(MarketPriceFormat::price("1.5", 3, Style::commaDot, numbers), "1.500");
        EXPECT_EQ(MarketPriceFormat::decimals(std::vector<std::string>{"1.25"}), 2);
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
}

} // namespace
} // namespace veltrane
