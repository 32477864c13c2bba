/*
 * Checks the arithmetic that links a trigger price to the gain or loss it brings on an entry, and
 * the fixed texts for order kinds and timeframes. formattedGain goes from price to gain and
 * priceText goes back, both working from the same entry, quantity, leverage and side. Either one
 * answers with an empty string when it has no result, and acceptsGain tells beforehand whether the
 * inputs suffice for a unit. The locale test changes a setting of the whole process and has to put
 * it back.
 */
#include <clocale>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "VeltraneCore/design/EntryProtection.h"
#include "VeltraneCore/design/OrderLabels.h"
#include "VeltraneCore/design/TimeframeTitles.h"
#include "VeltraneCore/venue/Market.h"

namespace veltrane {
namespace {

// Returned by value, so a test keeps it in a local variable while it passes the address to
// priceText.
Market btc() {
    Market market;
    market.coin = "BTC";
    market.symbol = "BTC";
    market.sizeDecimals = 2;
    market.maxLeverage = 50;
    market.kind = Market::Kind::perp;
    return market;
}

// The numbers are easy to mix up: calculation(100, 2, 5, true) is an entry of 100, a quantity of
// 2, leverage 5 and a buy.
EntryProtectionCalculation calculation(std::optional<double> entry, std::optional<double> quantity, double leverage,
                                       bool isBuy) {
    return EntryProtectionCalculation{entry, quantity, leverage, isBuy};
}

TEST(EntryProtectionUnit, RawValuesAndParsing) {
    EXPECT_EQ(rawValue(EntryProtectionUnit::percent), "%");
    EXPECT_EQ(rawValue(EntryProtectionUnit::dollars), "$");
    EXPECT_EQ(parseEntryProtectionUnit("%"), EntryProtectionUnit::percent);
    EXPECT_EQ(parseEntryProtectionUnit("$"), EntryProtectionUnit::dollars);
    // An unknown text gives no unit at all; it does not fall back to percent or dollars.
    EXPECT_EQ(parseEntryProtectionUnit("USD"), std::nullopt);
    EXPECT_EQ(kEntryProtectionUnits[0], EntryProtectionUnit::percent);
}

TEST(EntryProtectionCalculation, GainsOfTriggerPrices) {
    struct Case {
        EntryProtectionCalculation calculation;
        std::string price;
        bool takeProfit;
        EntryProtectionUnit unit;
        std::string gain;
    };
    // The percentage is the price move over the entry, times leverage: 10 / 100 * 5 is 50 %.
    // Dollars are the move times the quantity, without leverage. A sell flips the sign. Leverage 0
    // has no percentage, so the text is empty and not "0".
    const Case cases[] = {
        // Entry 100, leverage 5, buy: a take-profit at 110 gains 50 %, or $20 on a quantity of 2.
        {calculation(100, 2, 5, true), "110", true, EntryProtectionUnit::percent, "50"},
        {calculation(100, 2, 5, true), "110", true, EntryProtectionUnit::dollars, "20"},
        // A sell at leverage 1: 90 gains 10 %, 110 loses (-10).
        {calculation(100, 1, 1, false), "90", true, EntryProtectionUnit::percent, "10"},
        {calculation(100, 1, 1, false), "110", true, EntryProtectionUnit::percent, "-10"},
        // Two places at most, ties to even, no grouping.
        {calculation(3, 1, 1, true), "4", true, EntryProtectionUnit::percent, "33.33"},
        {calculation(100, 1000, 1, true), "101.125", true, EntryProtectionUnit::dollars, "1125"},
        {calculation(100, 1, 1, true), "100.125", true, EntryProtectionUnit::dollars, "0.12"},
        // No price, no entry, no quantity for dollars: no gain.
        {calculation(100, 1, 1, true), "abc", true, EntryProtectionUnit::percent, ""},
        {calculation(std::nullopt, 1, 1, true), "110", true, EntryProtectionUnit::percent, ""},
        {calculation(100, std::nullopt, 1, true), "110", true, EntryProtectionUnit::dollars, ""},
        {calculation(100, 1, 0, true), "110", true, EntryProtectionUnit::percent, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.calculation.formattedGain(c.price, c.takeProfit, c.unit), c.gain) << c.price;
    }
}

// Undoes the gain formula and then normalises the price. In the last case 33.3333 % of 3 is
// 0.999999, which makes 3.999999; five significant figures turn that into 4.
TEST(EntryProtectionCalculation, TriggerPricesOfTypedGains) {
    const Market market = btc();
    // Entry 100, leverage 5, buy: a 10 % loss puts the stop at 98.
    EXPECT_EQ(calculation(100, 2, 5, true).priceText("10", false, EntryProtectionUnit::percent, &market), "98");
    // 50 % at leverage 5 is a price move of 10 %, and 20 dollars on a quantity of 2 is a move of
    // 10, so both this and the next case reach 110.
    EXPECT_EQ(calculation(100, 2, 5, true).priceText("50", true, EntryProtectionUnit::percent, &market), "110");
    EXPECT_EQ(calculation(100, 2, 5, true).priceText("20", true, EntryProtectionUnit::dollars, &market), "110");
    // A 100 % loss at leverage 1 would be a price of 0: cleared, as are "-", "", "-5" and no market.
    const EntryProtectionCalculation flat = calculation(100, 1, 1, true);
    // Gains are typed without a sign, because the takeProfit flag already says which way the price
    // moves. That is why "-5" is cleared and not read as a move the other way.
    for (const char* typed : {"100", "-", "", "-5", "abc"}) {
        EXPECT_EQ(flat.priceText(typed, false, EntryProtectionUnit::percent, &market), "") << typed;
    }
    EXPECT_EQ(flat.priceText("10", true, EntryProtectionUnit::percent, nullptr), "");
    // Zero is a gain like any other: the trigger is the entry.
    EXPECT_EQ(flat.priceText("0", true, EntryProtectionUnit::percent, &market), "100");
    // The price is normalised for the market (five significant figures).
    EXPECT_EQ(calculation(3, 1, 1, true).priceText("33.3333", true, EntryProtectionUnit::percent, &market), "4");
}

TEST(EntryProtectionCalculation, AGainCanBeEnteredOnlyWithTheUnitsInputs) {
    // Only dollars need a quantity, so percent works without one. Both cases with a missing or
    // negative entry are refused, as is leverage 0 for percent.
    EXPECT_TRUE(calculation(100, std::nullopt, 5, true).acceptsGain(true, EntryProtectionUnit::percent));
    EXPECT_FALSE(calculation(100, std::nullopt, 5, true).acceptsGain(true, EntryProtectionUnit::dollars));
    EXPECT_FALSE(calculation(std::nullopt, 1, 5, true).acceptsGain(false, EntryProtectionUnit::percent));
    EXPECT_FALSE(calculation(-1, 1, 5, true).acceptsGain(false, EntryProtectionUnit::percent));
    EXPECT_FALSE(calculation(100, 1, 0, true).acceptsGain(true, EntryProtectionUnit::percent));
}

// The current locale's name is copied into a string before the change, because a later setlocale
// call may overwrite the text it returned.
TEST(EntryProtectionCalculation, NumbersIgnoreTheProcessLocale) {
    // A locale with a decimal comma must not change what a price text means or how a gain is written.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // setlocale returns null and changes nothing when the locale is not installed. The test then
    // runs under "C", where the decimal comma is not put to the test.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) std::setlocale(LC_NUMERIC, "C");
    const Market market = btc();
    EXPECT_EQ(readLocaleFreeDouble("1.5"), 1.5);
    // The whole text must be a number. Reading "1,5" up to the comma would give 1, a wrong price
    // with no sign of trouble.
    EXPECT_EQ(readLocaleFreeDouble("1,5"), std::nullopt);
    EXPECT_EQ(calculation(100, 1, 1, true).formattedGain("100.5", true, EntryProtectionUnit::percent), "0.5");
    EXPECT_EQ(calculation(100, 1, 1, true).priceText("0.5", true, EntryProtectionUnit::percent, &market), "100.5");
    // The locale belongs to the process, so later tests would inherit it. The checks above use
    // EXPECT, as a failed ASSERT would return before this line.
    std::setlocale(LC_NUMERIC, previous.c_str());
}

TEST(OrderLabels, ExecutionTitles) {
    // Market and limit orders have no trigger, so the execution passed along must not show in the
    // title. Stop and take-profit titles do add it.
    EXPECT_EQ(localizedExecutionTitle(OrderKind::market, TriggerExecution::limit), "Market");
    EXPECT_EQ(localizedExecutionTitle(OrderKind::limit, TriggerExecution::market), "Limit");
    EXPECT_EQ(localizedExecutionTitle(OrderKind::stop, TriggerExecution::market), "Stop Market");
    EXPECT_EQ(localizedExecutionTitle(OrderKind::takeProfit, TriggerExecution::market), "TP Market");
    EXPECT_EQ(localizedExecutionTitle(OrderKind::takeProfit, TriggerExecution::limit), "TP Limit");
    EXPECT_EQ(localizedTitle(TimeInForce::postOnly), "Post only");
    EXPECT_EQ(localizedTitle(PositionIntentPurpose::reverse), "Reverse position");
    EXPECT_EQ(localizedTitle(ProtectionSizing::entirePosition), "Entire position");
}

TEST(TimeframeTitles, EveryTimeframeHasItsOwnTexts) {
    const struct {
        Timeframe timeframe;
        const char* title;
        const char* spoken;
    } cases[] = {{Timeframe::m1, "1m", "1 minute"},   {Timeframe::m3, "3m", "3 minutes"},
                 {Timeframe::m5, "5m", "5 minutes"},  {Timeframe::m15, "15m", "15 minutes"},
                 {Timeframe::m30, "30m", "30 minutes"}, {Timeframe::h1, "1h", "1 hour"},
                 {Timeframe::h4, "4h", "4 hours"},    {Timeframe::d1, "1d", "1 day"}};
    // Compares the counts at compile time, so a timeframe added to kAllTimeframes stops the build
    // until it has a row here.
    static_assert(std::size(cases) == kAllTimeframes.size());
    for (const auto& c : cases) {
        EXPECT_EQ(localizedTitle(c.timeframe), c.title);
        EXPECT_EQ(accessibilityTitle(c.timeframe), c.spoken);
    }
}

} // namespace
} // namespace veltrane
