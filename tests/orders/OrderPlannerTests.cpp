/*
 * Feeds typed text, marks and whole order drafts to OrderPlanner and compares the resulting text,
 * or the failure sentence, with an exact expectation. The early tests cover the building blocks:
 * reading a positive decimal, rounding a price or size to the market's increments, turning
 * slippage into a fraction and bounding a market price. The later ones run preview, which joins
 * those steps in a fixed order of checks, and orderSizing, which gives the same numbers without
 * the other checks. Drafts start from one valid limit buy with a few fields changed, so expected
 * results depend on that base as well.
 */
#include "VeltraneCore/orders/OrderPlanner.h"

#include "VeltraneCore/support/OrderValidationError.h"
#include "tests/support/ErrorText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <variant>

namespace veltrane {
namespace {

// The price grid follows from sizeDecimals. The cases below expect a perp price to keep at most
// six places less the size decimals, and at most five significant digits unless it is a whole
// number. With one size decimal, 1.234567 could keep five places but is held to five digits,
// 1.2346. The 20 is the highest leverage the preview tests accept.
Market plannedPerp(std::int64_t sizeDecimals, std::string coin = "BTC", std::int64_t assetID = 0) {
    return Market(std::move(coin), "BTC", assetID, sizeDecimals, 20, Market::Kind::perp, false, std::nullopt,
                  std::nullopt, std::nullopt, false, std::nullopt, std::nullopt);
}

// Spot allows eight places less the size decimals where a perp allows six. With two size decimals,
// 0.000123456 keeps six places and becomes 0.000123; a perp with the same size decimals would stop
// at four places.
Market plannedSpot(std::int64_t sizeDecimals) {
    return Market("@1", "PURR", 10001, sizeDecimals, 20, Market::Kind::spot, false, std::nullopt, 1, 0, false,
                  std::nullopt, std::nullopt);
}

using test::failure;

// These sentences are compared as whole strings, so changing a single word in the planner fails
// the tests that expect them.
constexpr const char* minimumSize = "Size is below this market's minimum increment";
constexpr const char* minimumPrice = "Price is below this market's minimum increment";

TEST(OrderPlannerTests, PositiveDecimalIsStrictAndNamesTheField) {
    struct Case {
        const char* text;
        const char* expected; // canonical value, or nullptr for the failure
    };
    // Padding zeros are accepted and dropped, so 001.2500 reads as 1.25. A sign, a space, an
    // exponent, a comma, a missing digit on either side of the point or a full-width digit is
    // refused rather than repaired, and zero is refused because the value must be positive.
    const Case cases[] = {
        {"1", "1"},     {"0.5", "0.5"}, {"001.2500", "1.25"}, {"0", nullptr},   {"0.000", nullptr},
        {"", nullptr},  {" 1", nullptr}, {"1 ", nullptr},      {"-1", nullptr},  {"+1", nullptr},
        {"1e3", nullptr}, {"1,5", nullptr}, {"1.", nullptr},   {".5", nullptr},  {"1.2.3", nullptr},
        {"１", nullptr},
    };
    for (const Case& c : cases) {
        if (c.expected) {
            EXPECT_EQ(OrderPlanner::positiveDecimal(c.text, "Size").canonicalText(), c.expected) << c.text;
        } else {
            // The label differs from the one in the success branch, so the sentence has to be
            // built from the argument and cannot be a fixed text about sizes.
            EXPECT_EQ(failure([&] { OrderPlanner::positiveDecimal(c.text, "Notional"); }),
                      "Notional must be a positive decimal number")
                << c.text;
        }
    }
}

TEST(OrderPlannerTests, ANumberBeyondThirtyEightSignificantDigitsIsRefusedNotRounded) {
    // 41 nines: rounded to the decimal type's 38 digits this would read as 1, and a size cut down to
    // four places would come out above what was typed.
    const std::string nines = "0." + std::string(41, '9');
    EXPECT_EQ(failure([&] { OrderPlanner::normalizeSize(nines, 4); }), "Size has more than 38 significant digits");
    // This price has 44 significant digits, four before the point and forty after. Rounding to the
    // market's increment would leave five of them, yet the limit applies to the text as typed,
    // before rounding.
    EXPECT_EQ(failure([&] { OrderPlanner::normalizePrice("2990." + std::string(40, '5'), plannedPerp(2),
                                                         OrderPlanner::limitRounding(OrderSide::buy)); }),
              "Price has more than 38 significant digits");
    // Zeros that only pad the number lose nothing and are read.
    EXPECT_EQ(OrderPlanner::normalizeSize("0.5" + std::string(45, '0'), 4), "0.5");
    // Thirty-eight nines sit exactly on the limit and must come back unchanged. There is no
    // fraction, so cutting to four places leaves the size alone.
    EXPECT_EQ(OrderPlanner::normalizeSize(std::string(38, '9'), 4), std::string(38, '9'));
}

TEST(OrderPlannerTests, ReadingIgnoresTheProcessLocale) {
    // Passing nullptr queries the locale without changing it. The returned string may be
    // overwritten by a later setlocale call, so it is copied into saved before the switch below.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    // A comma-decimal locale, when the machine has one; the point must still be the separator.
    const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    // The three calls cover reading text, refusing a comma and turning a double into a decimal,
    // steps where the C library's numeric functions would follow the locale. Without de_DE on the
    // machine they run under the current locale and still have to hold.
    EXPECT_EQ(OrderPlanner::normalizePrice("1.234567", plannedPerp(1)), "1.2346");
    EXPECT_EQ(failure([] { OrderPlanner::positiveDecimal("1,5", "Price"); }), "Price must be a positive decimal number");
    EXPECT_EQ(OrderPlanner::marketPriceBound(1.23456, plannedPerp(1), OrderSide::buy, "5"), "1.2962");
    // The locale belongs to the whole process, so it is put back for the tests that run
    // afterwards. The checks above are EXPECT rather than ASSERT, so a failed comparison does not
    // return before this line.
    if (switched) std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(OrderPlannerTests, PriceNormalisation) {
    using R = Decimal::Rounding;
    struct Case {
        const char* text;
        Market market;
        R rounding;
        const char* expected; // canonical text or the failure sentence
    };
    // The tighter of the two price limits decides, but digits before the point are not cut:
    // 123456.7 becomes 123457 although that has six digits. With six size decimals a perp has no
    // places left, so 0.5 becomes 1 when rounded plainly and nothing when rounded down, which is
    // refused as below the increment. Rounding 99999.95 down gives 99999, where the nearest value
    // would be 100000.
    const Case cases[] = {
        {"1.234567", plannedPerp(1), R::plain, "1.2346"},
        {"0.0123456", plannedPerp(0), R::plain, "0.012346"},
        {"0.000123456", plannedSpot(2), R::plain, "0.000123"},
        {"0.5", plannedPerp(6), R::plain, "1"},
        {"0.5", plannedPerp(6), R::down, minimumPrice},
        {"0.5", plannedPerp(7), R::up, "1"}, // places never go below zero
        {"123456.7", plannedPerp(0), R::plain, "123457"},
        {"99999.95", plannedPerp(0), R::down, "99999"},
        {"12345678901234567890", plannedPerp(0), R::plain, "12345678901234567890"},
        {"100.00", plannedPerp(0), R::plain, "100"},
        {"1.23451", plannedPerp(0), R::plain, "1.2345"},
        {"1.23455", plannedPerp(0), R::plain, "1.2346"},
        {"1.23451", plannedPerp(0), R::up, "1.2346"},
        {"1.23459", plannedPerp(0), R::down, "1.2345"},
        {"0.0000001", plannedPerp(0), R::plain, minimumPrice},
        {"1.", plannedPerp(0), R::plain, "Price must be a positive decimal number"},
        {".5", plannedPerp(0), R::plain, "Price must be a positive decimal number"},
        {"abc", plannedSpot(0), R::plain, "Price must be a positive decimal number"},
    };
    for (const Case& c : cases) {
        std::string result;
        // The assignment to result happens only if normalizePrice returns, so an empty error means
        // result holds the answer. That lets one expected column carry either a price or a failure
        // sentence.
        const std::string error = failure([&] { result = OrderPlanner::normalizePrice(c.text, c.market, c.rounding); });
        EXPECT_EQ(error.empty() ? result : error, c.expected) << c.text;
    }
}

TEST(OrderPlannerTests, SizeNormalisationCutsDown) {
    struct Case {
        const char* text;
        std::int64_t decimals;
        const char* expected;
    };
    // Digits past the size decimals are dropped and not rounded up, so the order cannot exceed
    // what was typed: 0.129 gives 0.12 and 5.9 gives 5. When nothing is left, as with 0.0049 at
    // two decimals, the size is refused instead of becoming 0.
    const Case cases[] = {
        {"1.239", 2, "1.23"},          {"0.0049", 2, minimumSize},
        {"0.129", 2, "0.12"},          {"5", 0, "5"},
        {"5.9", 0, "5"},               {"0.9", 0, minimumSize},
        {"1.5", 4, "1.5"},             {"-1", 2, "Size must be a positive decimal number"},
    };
    for (const Case& c : cases) {
        std::string result;
        const std::string error = failure([&] { result = OrderPlanner::normalizeSize(c.text, c.decimals); });
        EXPECT_EQ(error.empty() ? result : error, c.expected) << c.text;
    }
}

TEST(OrderPlannerTests, SlippageFractionRange) {
    constexpr const char* range = "Enter slippage between 0.01% and 10%";
    constexpr const char* form = "Slippage must be a positive decimal number";
    struct Case {
        const char* text;
        const char* expected;
    };
    // The input is a percentage and the result a fraction, so 10 becomes 0.1. Both ends of the
    // range are accepted, while 0.009 and 10.5 fall outside it. The form is checked before the
    // range: -1 is reported as not being a positive number, not as out of range.
    const Case cases[] = {{"0.01", "0.0001"}, {"10", "0.1"},  {"1", "0.01"},  {"0.009", range},
                          {"10.5", range},    {"-1", form},   {" 1", form},    {"1e0", form}};
    for (const Case& c : cases) {
        std::string result;
        const std::string error =
            failure([&] { result = OrderPlanner::slippageFraction(c.text).canonicalText(); });
        EXPECT_EQ(error.empty() ? result : error, c.expected) << c.text;
    }
}

TEST(OrderPlannerTests, MarketPriceBound) {
    constexpr const char* waiting = "Waiting for a live market price";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double mark;
        OrderSide side;
        const char* slippage;
        const char* expected;
    };
    // The bound is the mark moved by the slippage, then rounded back toward the mark: a buy gives
    // 1.23456 x 1.05 = 1.296288, cut to 1.2962, and a sell gives 1.172832, raised to 1.1729.
    // Rounding the other way would allow a fill beyond the accepted slippage. The mark is checked
    // first, so with a mark of 0 the slippage "nonsense" goes unreported.
    const Case cases[] = {
        {1.23456, OrderSide::buy, "5", "1.2962"},
        {1.23456, OrderSide::sell, "5", "1.1729"},
        {100, OrderSide::buy, "1", "101"},
        {0.1, OrderSide::sell, "10", "0.09"},
        {0, OrderSide::buy, "nonsense", waiting},
        {-5, OrderSide::buy, "nonsense", waiting},
        {nan, OrderSide::sell, "1", waiting},
        {inf, OrderSide::sell, "1", waiting},
        {100, OrderSide::buy, "11", "Enter slippage between 0.01% and 10%"},
    };
    for (const Case& c : cases) {
        std::string result;
        const std::string error =
            failure([&] { result = OrderPlanner::marketPriceBound(c.mark, plannedPerp(1), c.side, c.slippage); });
        EXPECT_EQ(error.empty() ? result : error, c.expected) << c.mark << " " << c.slippage;
    }
    // The double 0.1 is slightly more than a tenth in binary, so its exact expansion would not
    // read 0.1. The short text matters for the sell at 0.1 above: 0.09 plus a tiny excess would
    // round up to 0.09001.
    EXPECT_EQ(OrderPlanner::markDecimal(0.1)->canonicalText(), "0.1");
    EXPECT_FALSE(OrderPlanner::markDecimal(1e-300).has_value()); // underflows to zero
}

// This draft passes preview as it stands: $100 of value, leverage within 20x and a mark equal to
// the price. A new value here shifts the expected numbers in the tests below. With postOnly as the
// base, a market order's change to ioc becomes visible.
OrderDraft limitBuy() {
    OrderDraft d;
    d.market = plannedPerp(2);
    d.side = OrderSide::buy;
    d.kind = OrderKind::limit;
    d.size = "1";
    d.price = "100";
    d.mark = 100;
    d.leverage = 5;
    d.timeInForce = TimeInForce::postOnly;
    d.slippagePercent = "1";
    return d;
}

// The size is signed, so "1" guards a long; a short is written "-1" further down. The purpose is
// what sets this guard apart from the close guards in the same tests.
PositionIntentGuard protectLong() { return PositionIntentGuard("BTC", "1", PositionIntentPurpose::protect); }

// Coin, side, price and size agree with limitBuy, and the order is neither reduce-only nor
// conditional. A modification guard built from it therefore accepts a limitBuy draft with a new
// price but refuses one that has been turned into a sell.
OpenOrder restingLimit() {
    OpenOrder o;
    o.coin = "BTC";
    o.limitPx = "100";
    o.sz = "1";
    o.side = "B";
    o.oid = 7;
    o.timestamp = 1;
    o.orderType = "Limit";
    o.reduceOnly = false;
    o.tif = "Gtc";
    return o;
}

const char* const plannerAddress = "0x00000000000000000000000000000000000000aa";

TEST(OrderPlannerTests, PreviewResults) {
    struct Case {
        const char* name;
        OrderDraft draft;
        OrderSizing expected;
        std::optional<std::string> trigger;
        TimeInForce tif;
        // A market order keeps the draft's slippage. For the other kinds these cases expect "10"
        // although the draft says "1".
        const char* slippage;
    };
    // The edit gets a fresh limitBuy draft by reference, so one case cannot affect another.
    auto with = [](auto edit) {
        OrderDraft d = limitBuy();
        edit(d);
        return d;
    };
    // The market cases move the mark of 100 by 1% to 101 or 99 and keep 100 as the reference
    // price. An order value of exactly $10 passes, so the minimum is inclusive, and a reduce-only
    // order worth $1 is let through below it.
    const Case cases[] = {
        {"market buy", with([](OrderDraft& d) { d.kind = OrderKind::market; }), {"1", "101", "100"}, std::nullopt,
         TimeInForce::ioc, "1"},
        {"market sell", with([](OrderDraft& d) { d.kind = OrderKind::market; d.side = OrderSide::sell; }),
         {"1", "99", "100"}, std::nullopt, TimeInForce::ioc, "1"},
        {"stop sell at market", with([](OrderDraft& d) {
             // A stop that executes at market is bounded from its trigger, not from the mark, and
             // by 10% whatever the draft's slippage says: 95 x 0.9 = 85.5 for this sell and 95 x
             // 1.1 = 104.5 for the buy in the next case.
             d.kind = OrderKind::stop; d.side = OrderSide::sell; d.trigger = "95"; }),
         {"1", "85.5", "95"}, "95", TimeInForce::postOnly, "10"},
        {"take-profit buy at market", with([](OrderDraft& d) {
             d.kind = OrderKind::takeProfit; d.trigger = "95"; }),
         {"1", "104.5", "95"}, "95", TimeInForce::postOnly, "10"},
        {"stop buy at limit", with([](OrderDraft& d) {
             // With limit execution the typed price is used, held to five significant digits,
             // 102.12. It also becomes the reference price, where a stop at market would have its
             // trigger.
             d.kind = OrderKind::stop; d.trigger = "101"; d.triggerExecution = TriggerExecution::limit;
             d.price = "102.123456"; }),
         {"1", "102.12", "102.12"}, "101", TimeInForce::postOnly, "10"},
        {"notional at limit", with([](OrderDraft& d) {
             // A dollar amount is divided by the limit price and then cut to the size decimals:
             // 100 / 3 = 33.33..., which one decimal leaves at 33.3.
             d.market = plannedPerp(1); d.isUSD = true; d.size = "100"; d.price = "3"; }),
         {"33.3", "3", "3"}, std::nullopt, TimeInForce::postOnly, "10"},
        {"notional at market sizes at the mark", with([](OrderDraft& d) {
             // The size is 50 / 100 = 0.5, taken at the mark. Dividing by the bound of 110 would
             // give 0.45, less than $50 buys at the current price.
             d.kind = OrderKind::market; d.isUSD = true; d.size = "50"; d.slippagePercent = "10"; }),
         {"0.5", "110", "100"}, std::nullopt, TimeInForce::ioc, "10"},
        {"value of exactly 10", with([](OrderDraft& d) { d.size = "0.1"; }), {"0.1", "100", "100"}, std::nullopt,
         TimeInForce::postOnly, "10"},
        {"reduce-only below 10", with([](OrderDraft& d) { d.size = "0.01"; d.reduceOnly = true; }),
         {"0.01", "100", "100"}, std::nullopt, TimeInForce::postOnly, "10"},
        {"leverage at the limit", with([](OrderDraft& d) { d.leverage = 20; }), {"1", "100", "100"}, std::nullopt,
         TimeInForce::postOnly, "10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OrderIntent intent = OrderPlanner::preview(c.draft, 1234.5);
        EXPECT_EQ((OrderSizing{intent.size, intent.price, intent.referencePrice}), c.expected);
        EXPECT_EQ(intent.trigger, c.trigger);
        EXPECT_EQ(intent.timeInForce, c.tif);
        EXPECT_EQ(intent.slippagePercent, c.slippage);
        EXPECT_EQ(intent.createdAt, 1234.5);
        EXPECT_EQ(intent.leverage, c.draft.leverage);
        EXPECT_EQ(intent.market, c.draft.market);
        EXPECT_EQ(intent.id.version(), boost::uuids::uuid::version_random_number_based);
        // Called alone, orderSizing has to agree with the size and prices in the intent.
        // Conditional drafts are left out of this comparison; later tests check their sizing.
        if (!isConditional(c.draft.kind)) {
            EXPECT_EQ(OrderPlanner::orderSizing(c.draft), c.expected);
        }
    }
    // Two previews of the same draft with the same timestamp must still get different IDs, so the
    // ID cannot be derived from either.
    EXPECT_NE(OrderPlanner::preview(limitBuy(), 0).id, OrderPlanner::preview(limitBuy(), 0).id);
}

TEST(OrderPlannerTests, LimitPricesRoundDownForABuyAndUpForASellNeverToNearest) {
    struct Case {
        const char* name;
        Market market;
        OrderSide side;
        OrderKind kind;
        const char* typed;
        const char* signedPrice;
    };
    // With two size decimals, five digits leave 2990.55 one place, so a buy goes to 2990.5 and a
    // sell to 2990.6: neither side ends with a worse limit than was typed. With zero size decimals
    // a perp's step is 0.000001 and 0.0000015 falls between two steps, while spot's eight places
    // hold that price exactly.
    const Case cases[] = {
        {"buy keeps below what was typed", plannedPerp(2), OrderSide::buy, OrderKind::limit, "2990.55", "2990.5"},
        {"sell keeps above what was typed", plannedPerp(2), OrderSide::sell, OrderKind::limit, "2990.55", "2990.6"},
        {"buy on a low-priced market", plannedPerp(0), OrderSide::buy, OrderKind::limit, "0.0000015", "0.000001"},
        {"sell on a low-priced market", plannedPerp(0), OrderSide::sell, OrderKind::limit, "0.0000015", "0.000002"},
        {"a buy above the half rounds down", plannedPerp(2), OrderSide::buy, OrderKind::limit, "2990.59", "2990.5"},
        {"a sell below the half rounds up", plannedPerp(2), OrderSide::sell, OrderKind::limit, "2990.51", "2990.6"},
        {"a price on the increment is kept", plannedPerp(2), OrderSide::sell, OrderKind::limit, "2990.5", "2990.5"},
        {"spot keeps eight places less its size decimals", plannedSpot(0), OrderSide::buy, OrderKind::limit, "0.0000015",
         "0.0000015"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OrderDraft d = limitBuy();
        d.market = c.market;
        d.side = c.side;
        d.kind = c.kind;
        d.price = c.typed;
        // The size is this large so that the cheapest case passes the $10 minimum: 100000000 x
        // 0.000001 = $100. With limitBuy's size of 1, preview would refuse the low-priced cases
        // for their value instead of returning a price.
        d.size = "100000000";
        d.timeInForce = TimeInForce::gtc;
        if (isConditional(c.kind)) {
            d.triggerExecution = TriggerExecution::limit;
            d.trigger = "95";
            d.reduceOnly = true;
        }
        EXPECT_EQ(OrderPlanner::orderSizing(d).price, c.signedPrice);
        EXPECT_EQ(OrderPlanner::preview(d, 0).price, c.signedPrice);
    }
    // A buy limit below the market's smallest increment rounds down to nothing and is refused.
    OrderDraft tiny = limitBuy();
    tiny.market = plannedPerp(0);
    tiny.price = "0.0000009";
    EXPECT_EQ(failure([&] { OrderPlanner::orderSizing(tiny); }), minimumPrice);
}

// A stop's or take-profit's limit rounds to the nearest increment as its trigger does, so that a limit
// typed at or beyond its trigger on the side a fired order fills stays there; a stop typed on the other
// side would rest unfilled once fired and is refused, a take-profit there rests as the trader asked.
TEST(OrderPlannerTests, ConditionalLimitsRoundToTheNearestLikeTheirTriggerAndStopsMustFill) {
    struct Case {
        const char* name;
        std::int64_t sizeDecimals;
        OrderSide side;
        OrderKind kind;
        // The mark lies on the side of the trigger that the direction check needs, such as 57
        // under a buy stop at 57.216 or 100 over a sell stop at 95. With limitBuy's mark of 100
        // the buy stops here would be refused for their trigger instead.
        double mark;
        const char* trigger;
        const char* limit;
        const char* signedTrigger;
        const char* signedPrice; // nullptr: refused with `error`
        const char* error;
    };
    constexpr const char* buyStop = "Stop loss limit price must be at or above its trigger price";
    constexpr const char* sellStop = "Stop loss limit price must be at or below its trigger price";
    using enum OrderSide;
    // On the coarse grid one place remains, so 0.2891138 and 0.292702895 both become 0.3 and the
    // stop is kept. On the same grid 0.35 becomes 0.4, above the sell stop's trigger of 0.3, and
    // is refused. The take-profit buy typed at 89.994 becomes 89.99, below its trigger of 90, and
    // is accepted because the rule concerns stops.
    const Case cases[] = {
        // Rounded down by side these became 57.215 and 0.2, under their triggers.
        {"a buy stop a third of an increment above its trigger", 3, buy, OrderKind::stop, 57, "57.215606837",
         "57.215937885", "57.216", "57.216", nullptr},
        {"a buy stop on a coarse grid", 5, buy, OrderKind::stop, 0.248389, "0.2891138", "0.292702895", "0.3", "0.3",
         nullptr},
        {"a sell stop just under its trigger", 2, sell, OrderKind::stop, 100, "95.00049", "94.99951", "95", "95",
         nullptr},
        {"a sell stop's limit rounds to the nearest", 2, sell, OrderKind::stop, 100, "95", "94.123456", "95", "94.123",
         nullptr},
        {"a take-profit buy's limit rounds to the nearest", 2, buy, OrderKind::takeProfit, 100, "95", "95.1289", "95",
         "95.129", nullptr},
        {"a take-profit sell resting above its trigger", 2, sell, OrderKind::takeProfit, 100, "110", "110.0061",
         "110", "110.01", nullptr},
        {"a take-profit buy resting below its trigger", 4, buy, OrderKind::takeProfit, 100, "90.004", "89.996", "90",
         "90", nullptr},
        {"a take-profit buy resting an increment below", 4, buy, OrderKind::takeProfit, 100, "90", "89.994", "90",
         "89.99", nullptr},
        {"a buy stop typed under its trigger", 3, buy, OrderKind::stop, 50, "57.2156", "57.2144", nullptr, nullptr,
         buyStop},
        {"a sell stop typed over its trigger", 2, sell, OrderKind::stop, 100, "95", "95.0051", nullptr, nullptr,
         sellStop},
        {"a sell stop a half increment over", 5, sell, OrderKind::stop, 1, "0.3", "0.35", nullptr, nullptr, sellStop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OrderDraft d = limitBuy();
        d.market = plannedPerp(c.sizeDecimals);
        d.side = c.side;
        d.kind = c.kind;
        // 1000 units keep even the case priced at 0.3 at $300, so the minimum order value cannot
        // hide the price rule under test.
        d.size = "1000";
        d.mark = c.mark;
        d.trigger = c.trigger;
        d.price = c.limit;
        d.triggerExecution = TriggerExecution::limit;
        d.timeInForce = TimeInForce::gtc;
        OrderIntent intent;
        const std::string error = failure([&] { intent = OrderPlanner::preview(d, 0); });
        // A refused preview leaves intent default-constructed, so the comparisons below would mean
        // nothing and the loop moves on. For accepted cases the ASSERT guards the same comparisons
        // by leaving the test on an unexpected error.
        if (!c.signedPrice) {
            EXPECT_EQ(error, c.error);
            continue;
        }
        ASSERT_EQ(error, "");
        EXPECT_EQ(intent.trigger, c.signedTrigger);
        EXPECT_EQ(intent.price, c.signedPrice);
        EXPECT_EQ(intent.referencePrice, c.signedPrice);
        EXPECT_EQ(OrderPlanner::orderSizing(d).price, c.signedPrice);
    }
    // A stop executing at market is bounded beyond its trigger and always fills.
    OrderDraft atMarket = limitBuy();
    atMarket.kind = OrderKind::stop;
    // The trigger is rounded to the nearest first and the bound is taken from the result: 101.005
    // becomes 101.01, times 1.1 is 111.111, cut to 111.11 for a buy. Starting from the typed
    // trigger would give 111.1055 and so 111.1.
    atMarket.trigger = "101.005";
    atMarket.triggerExecution = TriggerExecution::market;
    EXPECT_EQ(OrderPlanner::preview(atMarket, 0).price, "111.11");
}

// Every sentence the preview can raise, in the order it checks; each draft also carries faults that
// only later steps would report, so a step checked out of order shows up as a wrong sentence.
TEST(OrderPlannerTests, PreviewFailuresInOrderOfChecks) {
    auto with = [](auto edit) {
        OrderDraft d = limitBuy();
        edit(d);
        return d;
    };
    // Neither text can be read, and price and size are read after the market, leverage and trigger
    // checks. If one of these reads moved forward, its sentence would replace the expected one.
    auto laterFaults = [](OrderDraft& d) {
        d.size = "x";
        d.price = "y";
    };
    struct Case {
        OrderDraft draft;
        const char* expected;
    };
    // Where a draft breaks two rules, the expected sentence shows which is checked first. The
    // first two drafts also have a leverage of 0, so the market checks must precede the leverage
    // check; the third adds reduce-only on spot, which is reported later still. Trigger
    // comparisons are strict: a buy stop at 100 with the mark at 100 is refused.
    const Case cases[] = {
        {with([&](OrderDraft& d) { d.market = plannedPerp(2, "dex:BTC", 110000); d.leverage = 0; laterFaults(d); }),
         "DXM-3 markets are available for market data only. Trading is not available yet."},
        {with([&](OrderDraft& d) { d.market.marginMode = "crossOnly"; d.leverage = 0; laterFaults(d); }),
         "Market margin rules are unavailable. Refresh the market catalog before trading."},
        {with([&](OrderDraft& d) { d.leverage = 0; d.market = plannedSpot(2); d.reduceOnly = true; laterFaults(d); }),
         "Leverage exceeds the market limit"},
        {with([&](OrderDraft& d) { d.leverage = 21; laterFaults(d); }), "Leverage exceeds the market limit"},
        {with([&](OrderDraft& d) {
             // The four entire-position cases leave the trigger unset, so their sentence has to
             // come before "Enter a trigger price". Here the deviation is the asset ID of 10000;
             // the next three change the purpose, the USD amount and the modification guard
             // instead.
             d.protectionSizing = ProtectionSizing::entirePosition; d.kind = OrderKind::stop; d.reduceOnly = true;
             d.positionGuard = protectLong(); d.market = plannedPerp(2, "BTC", 10000); }),
         "Entire-position protection requires a validator perpetual position TP/SL draft without a fixed USD amount "
         "or fixed-quantity modification"},
        {with([&](OrderDraft& d) {
             d.protectionSizing = ProtectionSizing::entirePosition; d.kind = OrderKind::stop; d.reduceOnly = true;
             d.positionGuard = PositionIntentGuard("BTC", "1", PositionIntentPurpose::close); }),
         "Entire-position protection requires a validator perpetual position TP/SL draft without a fixed USD amount "
         "or fixed-quantity modification"},
        {with([&](OrderDraft& d) {
             d.protectionSizing = ProtectionSizing::entirePosition; d.kind = OrderKind::stop; d.reduceOnly = true;
             d.positionGuard = protectLong(); d.isUSD = true; }),
         "Entire-position protection requires a validator perpetual position TP/SL draft without a fixed USD amount "
         "or fixed-quantity modification"},
        {with([&](OrderDraft& d) {
             d.protectionSizing = ProtectionSizing::entirePosition; d.kind = OrderKind::stop; d.reduceOnly = true;
             d.positionGuard = protectLong();
             d.modificationGuard = OrderModificationGuard(plannerAddress, restingLimit(), plannedPerp(2)); }),
         "Entire-position protection requires a validator perpetual position TP/SL draft without a fixed USD amount "
         "or fixed-quantity modification"},
        {with([&](OrderDraft& d) { d.market = plannedSpot(2); d.kind = OrderKind::stop; laterFaults(d); }),
         "Spot supports market and limit orders without reduce-only"},
        {with([&](OrderDraft& d) { d.market = plannedSpot(2); d.reduceOnly = true; laterFaults(d); }),
         "Spot supports market and limit orders without reduce-only"},
        {with([&](OrderDraft& d) { d.kind = OrderKind::stop; d.mark = 0; laterFaults(d); }), "Enter a trigger price"},
        {with([&](OrderDraft& d) { d.kind = OrderKind::stop; d.trigger = ""; d.mark = 0; }), "Enter a trigger price"},
        {with([&](OrderDraft& d) { d.kind = OrderKind::stop; d.trigger = "9x"; d.mark = 0; laterFaults(d); }),
         "Price must be a positive decimal number"},
        {with([&](OrderDraft& d) { d.kind = OrderKind::stop; d.trigger = "0.0000001"; d.mark = 0; }),
         "Price is below this market's minimum increment"},
        {with([&](OrderDraft& d) { d.kind = OrderKind::stop; d.trigger = "101"; d.mark = 0; laterFaults(d); }),
         "Waiting for a live mark price"},
        {with([&](OrderDraft& d) { d.kind = OrderKind::stop; d.trigger = "100"; laterFaults(d); }),
         "Trigger must be above the current mark price"},
        {with([&](OrderDraft& d) { d.kind = OrderKind::takeProfit; d.side = OrderSide::sell; d.trigger = "99"; }),
         "Trigger must be above the current mark price"},
        {with([&](OrderDraft& d) { d.kind = OrderKind::takeProfit; d.trigger = "100"; laterFaults(d); }),
         "Trigger must be below the current mark price"},
        {with([&](OrderDraft& d) { d.kind = OrderKind::stop; d.side = OrderSide::sell; d.trigger = "101"; }),
         "Trigger must be below the current mark price"},
        {with([&](OrderDraft& d) { d.kind = OrderKind::market; d.mark = 0; d.slippagePercent = "x"; laterFaults(d); }),
         "Waiting for a live market price"},
        {with([&](OrderDraft& d) { d.kind = OrderKind::market; d.slippagePercent = "x"; laterFaults(d); }),
         "Slippage must be a positive decimal number"},
        {with([&](OrderDraft& d) { d.kind = OrderKind::market; d.slippagePercent = "20"; laterFaults(d); }),
         "Enter slippage between 0.01% and 10%"},
        {with([&](OrderDraft& d) { laterFaults(d); }), "Price must be a positive decimal number"},
        {with([&](OrderDraft& d) { d.price = "0.00000001"; d.size = "x"; }),
         "Price is below this market's minimum increment"},
        {with([&](OrderDraft& d) { d.size = "x"; }), "Size must be a positive decimal number"},
        {with([&](OrderDraft& d) { d.size = "x"; d.isUSD = true; }), "Notional must be a positive decimal number"},
        {with([&](OrderDraft& d) { d.size = "0.001"; d.market = plannedPerp(2); }), minimumSize},
        {with([&](OrderDraft& d) { d.size = "0.01"; d.isUSD = true; d.reduceOnly = true; }), minimumSize},
        {with([&](OrderDraft& d) { d.size = "0.1"; d.price = "99"; }),
         "Order value at the price limit is $9.9 after size rounding; it must be at least $10"},
        {with([&](OrderDraft& d) { d.isUSD = true; d.size = "10"; d.price = "3"; }),
         "Order value at the price limit is $9.99 after size rounding; it must be at least $10"},
        {with([&](OrderDraft& d) {
             // The position is a short of 1 and the draft sells, which would enlarge the short
             // that the guard means to close. Size, price and value are in order, so the refusal
             // comes from the guard.
             d.kind = OrderKind::market; d.side = OrderSide::sell; d.reduceOnly = false;
             d.positionGuard = PositionIntentGuard("BTC", "-1", PositionIntentPurpose::close); }),
         "Position action must trade the opposite side of the current position"},
        {with([&](OrderDraft& d) {
             // The resting order is a buy and this draft sells, so it no longer describes a change
             // to that order.
             d.side = OrderSide::sell; d.size = "1";
             d.modificationGuard = OrderModificationGuard(plannerAddress, restingLimit(), plannedPerp(2)); }),
         "A modification must preserve the original market, side, order kind, reduce-only and quantity mode. Choose "
         "New order for a different trade."},
    };
    // The value sentences quote the amount after the size is cut: $10 at a price of 3 buys 3.33
    // units, worth $9.99. Reduce-only does not lift the size increment: $0.01 / 100 = 0.0001 is
    // nothing at two size decimals and is refused.
    for (const Case& c : cases) {
        EXPECT_EQ(failure([&] { OrderPlanner::preview(c.draft, 0); }), c.expected);
    }
}

TEST(OrderPlannerTests, GuardsRunAfterThePreviewRules) {
    OrderDraft close = limitBuy();
    close.kind = OrderKind::market;
    close.side = OrderSide::sell;
    close.reduceOnly = true;
    close.size = "0.5";
    // Selling 0.5 of a long of 1.0 with reduce-only satisfies a close guard, which must then reach
    // the intent unchanged.
    close.positionGuard = PositionIntentGuard("BTC", "1.0", PositionIntentPurpose::close);
    EXPECT_EQ(OrderPlanner::preview(close, 0).positionGuard, close.positionGuard);

    OrderDraft modify = limitBuy();
    // A new price is allowed in a modification as long as market, side, kind, reduce-only and
    // quantity mode still match the resting order.
    modify.price = "99";
    modify.modificationGuard = OrderModificationGuard(plannerAddress, restingLimit(), plannedPerp(2));
    const OrderIntent intent = OrderPlanner::preview(modify, 0);
    // ASSERT leaves the test when the guard is missing, since reading through an empty optional on
    // the next line would be undefined.
    ASSERT_TRUE(intent.modificationGuard.has_value());
    EXPECT_EQ(intent.modificationGuard->oid(), 7u);
}

TEST(OrderPlannerTests, OrderSizingSkipsTheOtherChecks) {
    OrderDraft d = limitBuy();
    // Preview would refuse this draft for its leverage and for reduce-only on spot. orderSizing
    // reports neither, so a caller must not take its result as proof that the order can be placed.
    d.leverage = 0;
    d.market = plannedSpot(2);
    d.reduceOnly = true;
    d.size = "0.01";
    EXPECT_EQ(OrderPlanner::orderSizing(d), (OrderSizing{"0.01", "100", "100"}));
    d.market = plannedPerp(2);
    d.kind = OrderKind::stop;
    // The price is 120 x 1.1 = 132 with the trigger as reference, as preview computes it for a
    // stop at market.
    d.trigger = "120";
    EXPECT_EQ(OrderPlanner::orderSizing(d), (OrderSizing{"0.01", "132", "120"}));
    // Without a trigger there is no price to start from, and orderSizing answers with the general
    // price sentence; preview has a check of its own and says "Enter a trigger price".
    d.trigger.reset();
    EXPECT_EQ(failure([&] { OrderPlanner::orderSizing(d); }), "Price must be a positive decimal number");
}

} // namespace
} // namespace veltrane
