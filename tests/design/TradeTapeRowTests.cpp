// One row of the trade tape without a view: side, prices in the column's decimals, quantities, time of
// day, the weight and highlight of large trades, and the tooltip and spoken label.

#include "VeltraneCore/design/TradeTapeRow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VeltraneCore/design/ChartDateFormat.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/support/SettingsStore.h"

namespace veltrane {
namespace {

// The preferences are built from the store, and members are initialised in declaration order, so
// the store has to stay first.
struct Numbers {
    InMemorySettingsStore store;
    NumberFormattingPreferences preferences{store};
};

// Price and size are text, as the venue sends them, and time is in milliseconds since 1970, so
// 1'000 reads 00:00:01 in UTC.
Trade trade(std::string side, std::string px, std::string sz, std::int64_t time = 0, std::int64_t tid = 1) {
    return Trade{"BTC", std::move(side), std::move(px), std::move(sz), time, tid};
}

TEST(TradeTapeRow, NotionalBoundsAreExclusiveForWeightAndHighlight) {
    struct Case {
        double notional;
        TapeWeight weight;
        double highlight;
    };
    // Each bound is tried at its exact value and one cent above it. Exactly 100'000 still gets the
    // semibold weight and 0.025; 100'000.01 moves up to bold and 0.06.
    const std::vector<Case> cases = {
        {100'000.01, TapeWeight::bold, 0.06},
        {100'000, TapeWeight::semibold, 0.025},
        {50'000.01, TapeWeight::semibold, 0.025},
        {50'000, TapeWeight::medium, 0},
        {10'000.01, TapeWeight::medium, 0},
        {10'000, TapeWeight::regular, 0},
        {0, TapeWeight::regular, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TradeTapeRow::weightFor(c.notional), c.weight) << c.notional;
        EXPECT_DOUBLE_EQ(TradeTapeRow::highlightFor(c.notional), c.highlight) << c.notional;
    }
}

TEST(TradeTapeRow, TimesAreTheSecondOfTheDayInTheZoneWithTheFractionDropped) {
    // Paris was one hour ahead of UTC at the start of 1970, so time 0 shows as 01:00:00. A
    // conversion that ignored the zone would give 00:00:00.
    const ChartDateFormat paris("en_GB", "Europe/Paris");
    EXPECT_EQ(TradeTapeRow::tapeTime(0, paris), "01:00:00");
    EXPECT_EQ(TradeTapeRow::tapeTime(999, paris), "01:00:00");
    EXPECT_EQ(TradeTapeRow::tapeTime(1'000, paris), "01:00:01");
    const ChartDateFormat utc("en_GB", "UTC");
    // 2023-11-14 21:40:17.500 UTC: a 24-hour clock with two-digit fields.
    EXPECT_EQ(TradeTapeRow::tapeTime(1'699'998'017'500, utc), "21:40:17");
    EXPECT_EQ(TradeTapeRow::tapeTime(1'699'952'703'000, utc), "09:05:03");
}

TEST(TradeTapeRow, ASellShowsTheDownArrowAndTheTextsRepeatTheVenueStrings) {
    Numbers numbers;
    const ChartDateFormat utc("en_GB", "UTC");
    // The 2 and 3 are the decimals of the price and quantity columns, which pad 100.5 to 100.50
    // and 1.5 to 1.500.
    const TradeTapeRow sell = TradeTapeRow::make(trade("A", "100.5", "1.5", 1'000), 2, 3, numbers.preferences, utc);
    EXPECT_FALSE(sell.buy);
    EXPECT_EQ(sell.arrow, "↓");
    EXPECT_EQ(sell.price, "100.50");
    EXPECT_EQ(sell.quantity, "1.500");
    EXPECT_EQ(sell.time, "00:00:01");
    // Tooltip and label keep the unpadded input text, while the amount is computed: 1.5 x 100.5 =
    // 150.75.
    EXPECT_EQ(sell.toolTip, "Sell · 1.5 at 100.5 · $150.75");
    EXPECT_EQ(sell.accessibilityLabel, "Sell trade, price 100.5, quantity 1.5, at 00:00:01");

    // 60 x 2000 is 120'000, above the highest bound, so this row also proves that make passes the
    // notional on to weight and highlight.
    const TradeTapeRow buy = TradeTapeRow::make(trade("B", "2000", "60", 0), 1, 0, numbers.preferences, utc);
    EXPECT_TRUE(buy.buy);
    EXPECT_EQ(buy.arrow, "↑");
    EXPECT_EQ(buy.sideWord, "Buy");
    EXPECT_EQ(buy.weight, TapeWeight::bold);
    EXPECT_DOUBLE_EQ(buy.highlight, 0.06);

    // Only exactly "B" buys; unreadable numbers show as received or as a dash and count as 0.
    for (const std::string side : {"b", "", "X"}) {
        EXPECT_FALSE(TradeTapeRow::make(trade(side, "1", "1"), 0, 0, numbers.preferences, utc).buy) << side;
    }
    // The unreadable price and quantity make the notional 0, which leads to the regular weight and
    // $0.00, yet the tooltip still repeats both texts.
    const TradeTapeRow odd = TradeTapeRow::make(trade("B", "abc", "xyz"), 2, 2, numbers.preferences, utc);
    EXPECT_EQ(odd.price, "abc");
    EXPECT_EQ(odd.quantity, "\u2014");
    EXPECT_EQ(odd.weight, TapeWeight::regular);
    EXPECT_EQ(odd.toolTip, "Buy · xyz at abc · $0.00");
}

TEST(TradeTapeRow, PriceDecimalsCountEveryTradeAndSkipUnreadablePrices) {
    std::vector<Trade> trades;
    // Eighty trades with one decimal come first, so the 100.125 behind them can be told apart: the
    // whole list needs 3 decimals, its first 80 trades need 1.
    for (int i = 0; i < 80; ++i) trades.push_back(trade("B", "100.5", "1", 0, i));
    trades.push_back(trade("B", "100.125", "1", 0, 80));  // the 81st, which gets no row
    trades.push_back(trade("B", "NaN", "1", 0, 81));
    trades.push_back(trade("B", "abc", "1", 0, 82));
    EXPECT_EQ(TradeTapeRow::priceDecimals(trades), 3);
    EXPECT_EQ(TradeTapeRow::priceDecimals(std::span<const Trade>(trades).first(80)), 1);
    // An empty tape yields 0 decimals, so callers need no check before asking.
    EXPECT_EQ(TradeTapeRow::priceDecimals({}), 0);
}

} // namespace
} // namespace veltrane
