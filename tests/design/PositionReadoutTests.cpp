// The position readouts: display values and liquidation risk of one position, funding since open per
// coin, and the take-profit / stop-loss prices that protect a position or an entry order.

#include "VeltraneCore/design/PositionFunding.h"
#include "VeltraneCore/design/PositionProtectionReadout.h"
#include "VeltraneCore/design/PositionReadout.h"
#include "tests/support/DecimalText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using Risk = PositionReadout::Risk;
using Side = PositionReadout::Side;

// NaN compares false with everything, itself included, so range checks can let it slip through
// unless they are written with it in mind.
constexpr double readoutNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

using test::dec;

// The parameters are the two texts that decide side and risk; the rest is fixed at readable
// values. Cases can then spoil one field and know that the others still read.
Position readoutPosition(std::string szi, std::optional<std::string> liquidationPx) {
    Position p;
    p.coin = "BTC";
    p.szi = std::move(szi);
    p.entryPx = "95";
    p.liquidationPx = std::move(liquidationPx);
    p.positionValue = "100";
    p.unrealizedPnl = "-2.5";
    p.returnOnEquity = "0.0125";
    p.marginUsed = "10";
    p.leverage = Leverage("cross", 10, std::nullopt);
    return p;
}

TEST(PositionReadout, ReadsEveryFieldOfAWellFormedPosition) {
    // A short of 0.25 with the mark at 100 and liquidation at 110 has (110 − 100) / 100 = 10
    // percent to go. The sign of the size moves into the side, and the return 0.0125 becomes 1.25
    // percent.
    PositionReadout readout(readoutPosition("-0.25", "110"), 100.0, true);
    // The whole readout is compared at once, so a field filled in by mistake also fails the test.
    PositionReadout expected;
    expected.coin = "BTC";
    expected.side = Side::short_;
    expected.size = dec("0.25");
    expected.pnl = dec("-2.5");
    expected.returnPercent = dec("1.25");
    expected.entry = dec("95");
    expected.mark = 100.0;
    expected.liquidation = dec("110");
    expected.notional = dec("100");
    expected.leverage = 10;
    expected.margin = dec("10");
    expected.marginMode = PositionReadout::MarginMode::cross;
    expected.accountFresh = true;
    expected.risk = PositionReadout::Distance{10.0};
    EXPECT_EQ(readout, expected);
}

// Each unreadable or out-of-range field is left empty on its own. Zero is judged by meaning: a
// notional or margin of 0 is a real amount and stays, while a size, price or leverage of 0 says
// nothing and goes.
TEST(PositionReadout, FieldsKeepOnlyReadableValuesInRange) {
    struct Case {
        const char* name;
        // Plain function pointers are enough because the lambdas in the table capture nothing; one
        // that captured a local would not convert.
        void (*edit)(Position&);
        bool (*check)(const PositionReadout&);
    };
    // The overflowing return is a 1 with 164 zeros, which yields no percentage instead of a wrong
    // one. The margin type ignores case but has to be the whole word, so "CROSS" is accepted and
    // "cross margin" is not.
    const Case cases[] = {
        {"long size", [](Position& p) { p.szi = "1.5"; },
         [](const PositionReadout& r) { return r.side == Side::long_ && r.size == dec("1.5"); }},
        {"zero size", [](Position& p) { p.szi = "0"; },
         [](const PositionReadout& r) { return r.side == Side::unavailable && !r.size; }},
        {"exponent size", [](Position& p) { p.szi = "1e3"; },
         [](const PositionReadout& r) { return r.side == Side::unavailable && !r.size; }},
        {"blank before size", [](Position& p) { p.szi = " 1"; },
         [](const PositionReadout& r) { return r.side == Side::unavailable && !r.size; }},
        {"return overflowing the decimal range",
         [](Position& p) { p.returnOnEquity = "1" + std::string(164, '0'); },
         [](const PositionReadout& r) { return !r.returnPercent; }},
        {"unreadable pnl", [](Position& p) { p.unrealizedPnl = "+1"; },
         [](const PositionReadout& r) { return !r.pnl; }},
        {"zero entry and liquidation", [](Position& p) { p.entryPx = "0"; p.liquidationPx = "0"; },
         [](const PositionReadout& r) { return !r.entry && !r.liquidation; }},
        {"zero notional stays", [](Position& p) { p.positionValue = "0"; },
         [](const PositionReadout& r) { return r.notional == Decimal(0); }},
        {"negative notional", [](Position& p) { p.positionValue = "-1"; },
         [](const PositionReadout& r) { return !r.notional; }},
        {"zero margin stays, negative goes", [](Position& p) { p.marginUsed = "0"; },
         [](const PositionReadout& r) { return r.margin == Decimal(0); }},
        {"negative margin", [](Position& p) { p.marginUsed = "-0.01"; },
         [](const PositionReadout& r) { return !r.margin; }},
        {"leverage 0", [](Position& p) { p.leverage.value = 0; },
         [](const PositionReadout& r) { return !r.leverage; }},
        {"leverage 1", [](Position& p) { p.leverage.value = 1; },
         [](const PositionReadout& r) { return r.leverage == 1; }},
        {"upper-case cross", [](Position& p) { p.leverage.type = "CROSS"; },
         [](const PositionReadout& r) { return r.marginMode == PositionReadout::MarginMode::cross; }},
        {"isolated", [](Position& p) { p.leverage.type = "isolated"; },
         [](const PositionReadout& r) { return r.marginMode == PositionReadout::MarginMode::isolated; }},
        {"another margin type", [](Position& p) { p.leverage.type = "portfolio"; },
         [](const PositionReadout& r) { return !r.marginMode; }},
        {"two words", [](Position& p) { p.leverage.type = "cross margin"; },
         [](const PositionReadout& r) { return !r.marginMode; }},
    };
    for (const Case& c : cases) {
        // A fresh position for each case, so that no edit carries over into the next one.
        Position p = readoutPosition("1", "90");
        c.edit(p);
        EXPECT_TRUE(c.check(PositionReadout(p, 100.0, true))) << c.name;
    }
}

// Three outcomes are kept apart: a distance, a liquidation price that was not reported, and no
// statement at all. A stale account takes precedence, so a missing price on stale data is
// unavailable and not "not reported".
TEST(PositionReadout, RiskFollowsFreshnessMarkSizeAndLiquidationPrice) {
    struct Case {
        const char* name;
        std::string szi;
        std::optional<std::string> liquidationPx;
        std::optional<double> mark;
        bool fresh;
        Risk risk;
        bool highRisk;
        std::optional<double> fraction;
    };
    // The distance is counted from the mark towards liquidation, in percent of the mark. The long
    // gives (100 − 96) / 100 = 4; the short gives (1900 − 2000) / 2000 = −5, already past its
    // price. The fraction is 1 − distance / 30, held between 0 and 1: 15 percent gives 0.5, 50
    // gives 0 and −5 gives 1.
    const Case cases[] = {
        {"long near liquidation", "1", "96", 100.0, true, PositionReadout::Distance{4.0}, true, 1 - 4.0 / 30},
        {"short past liquidation", "-2", "1900", 2000.0, true, PositionReadout::Distance{-5.0}, true, 1.0},
        {"exactly five percent", "1", "95", 100.0, true, PositionReadout::Distance{5.0}, false, 1 - 5.0 / 30},
        {"fifteen percent", "1", "85", 100.0, true, PositionReadout::Distance{15.0}, false, 0.5},
        {"far away", "1", "50", 100.0, true, PositionReadout::Distance{50.0}, false, 0.0},
        {"stale account", "1", "96", 100.0, false, PositionReadout::Unavailable{}, false, std::nullopt},
        {"no mark", "1", "96", std::nullopt, true, PositionReadout::Unavailable{}, false, std::nullopt},
        {"zero mark", "1", "96", 0.0, true, PositionReadout::Unavailable{}, false, std::nullopt},
        {"negative mark", "1", "96", -100.0, true, PositionReadout::Unavailable{}, false, std::nullopt},
        {"NaN mark", "1", "96", readoutNaN, true, PositionReadout::Unavailable{}, false, std::nullopt},
        {"infinite mark", "1", "96", infinity, true, PositionReadout::Unavailable{}, false, std::nullopt},
        {"zero size", "0", "96", 100.0, true, PositionReadout::Unavailable{}, false, std::nullopt},
        {"unreadable size", "1e3", "96", 100.0, true, PositionReadout::Unavailable{}, false, std::nullopt},
        {"no liquidation price", "1", std::nullopt, 100.0, true, PositionReadout::NotReported{}, false, std::nullopt},
        {"no liquidation price, stale", "1", std::nullopt, 100.0, false, PositionReadout::Unavailable{}, false,
         std::nullopt},
        {"zero liquidation price", "1", "0", 100.0, true, PositionReadout::Unavailable{}, false, std::nullopt},
        {"unreadable liquidation price", "1", "abc", 100.0, true, PositionReadout::Unavailable{}, false,
         std::nullopt},
    };
    for (const Case& c : cases) {
        const PositionReadout readout(readoutPosition(c.szi, c.liquidationPx), c.mark, c.fresh);
        EXPECT_EQ(readout.risk, c.risk) << c.name;
        EXPECT_EQ(readout.highRisk(), c.highRisk) << c.name;
        // Must end the test on a mismatch, because the optional is dereferenced below. Presence is
        // compared first, so that a missing fraction is not mistaken for 0.
        ASSERT_EQ(readout.riskFraction().has_value(), c.fraction.has_value()) << c.name;
        if (c.fraction) {
            EXPECT_NEAR(*readout.riskFraction(), *c.fraction, 1e-12) << c.name;
        }
        // The mark has its own rule, independent of the risk: it stays when finite and positive,
        // even if the account is stale or the size unreadable.
        EXPECT_EQ(readout.mark.has_value(), c.mark && std::isfinite(*c.mark) && *c.mark > 0) << c.name;
    }
    // The same long position as a plain number: 1 − 4 / 30 is about 0.8667, which guards against
    // an error shared by the formula in the table and the one under test.
    EXPECT_NEAR(*PositionReadout(readoutPosition("1", "96"), 100.0, true).riskFraction(), 0.8667, 0.00005);
}

TEST(PositionReadout, HighRiskIsStrictlyBelowFivePercentAndNaNIsNeither) {
    struct Case {
        double distance;
        bool highRisk;
        double fraction;
    };
    // Exactly 5 is not high risk and 4.999 is. NaN must give neither a warning nor a full bar: it
    // is not high risk and its fraction is 0.
    const Case cases[] = {{5.0, false, 1 - 5.0 / 30}, {4.999, true, 1 - 4.999 / 30}, {0.0, true, 1.0},
                          {-0.1, true, 1.0},          {30.0, false, 0.0},            {readoutNaN, false, 0.0}};
    for (const Case& c : cases) {
        PositionReadout readout;
        // The distance is set directly instead of being derived from prices, so the limit is
        // tested without rounding from a division.
        readout.risk = PositionReadout::Distance{c.distance};
        EXPECT_EQ(readout.highRisk(), c.highRisk) << c.distance;
        EXPECT_NEAR(*readout.riskFraction(), c.fraction, 1e-12) << c.distance;
    }
}

// These names are matched letter for letter, unlike the venue's leverage type, where case is
// ignored. Reading back what rawValue wrote works, while "cross" does not.
TEST(PositionReadout, MarginModeRawValuesMatchExactly) {
    EXPECT_EQ(rawValue(PositionReadout::MarginMode::cross), "Cross");
    EXPECT_EQ(rawValue(PositionReadout::MarginMode::isolated), "Isolated");
    EXPECT_EQ(parseMarginMode("Cross"), PositionReadout::MarginMode::cross);
    EXPECT_EQ(parseMarginMode("Isolated"), PositionReadout::MarginMode::isolated);
    EXPECT_EQ(parseMarginMode("cross"), std::nullopt);
    EXPECT_EQ(parseMarginMode("ISOLATED"), std::nullopt);
}

TEST(PositionFunding, SinceOpenCountsReceivedFundingAsPositive) {
    // The reply counts paid funding as positive, so the sign is turned: 12.5 becomes −12.5 and
    // −3.25 becomes 3.25. Entries are skipped one by one when the coin is no text, the size is
    // zero or a number, or the amount is missing, a number or written with an exponent. ARB occurs
    // twice and the later entry wins, giving 2; the two are not added up.
    const JSONValue reply = JSONValue::parse(R"({"assetPositions": [
        {"position": {"coin": "BTC", "szi": "0.5", "cumFunding": {"sinceOpen": "12.5"}}},
        {"position": {"coin": "ETH", "szi": "-3", "cumFunding": {"sinceOpen": "-3.25"}}},
        {"position": {"coin": 7, "szi": "1", "cumFunding": {"sinceOpen": "1"}}},
        {"position": {"coin": "SOL", "szi": "0", "cumFunding": {"sinceOpen": "1"}}},
        {"position": {"coin": "AVAX", "szi": 1, "cumFunding": {"sinceOpen": "1"}}},
        {"position": {"coin": "DOGE", "szi": "1", "cumFunding": {"sinceOpen": 3.5}}},
        {"position": {"coin": "LINK", "szi": "1", "cumFunding": {"sinceOpen": "1e2"}}},
        {"position": {"coin": "XRP", "szi": "1"}},
        {"notAPosition": true},
        "not an object",
        {"position": {"coin": "ARB", "szi": "1", "cumFunding": {"sinceOpen": "1"}}},
        {"position": {"coin": "ARB", "szi": "2", "cumFunding": {"sinceOpen": "-2"}}}
    ]})");
    const auto funding = PositionFunding::sinceOpen(reply);
    const std::unordered_map<std::string, Decimal> expected = {
        {"BTC", dec("-12.5")}, {"ETH", dec("3.25")}, {"ARB", dec("2")}};
    EXPECT_EQ(funding, expected);

    // A reply of the wrong shape gives an empty map and no error. The second text has the right
    // key, but an object where the list should be.
    for (const char* text : {R"({})", R"({"assetPositions": {"position": {}}})", R"([])", R"("x")"}) {
        EXPECT_TRUE(PositionFunding::sinceOpen(JSONValue::parse(text)).empty()) << text;
    }
}

OpenOrder readoutOrder(std::string_view json) { return OpenOrder::fromJSON(JSONValue::parse(json)); }

// A reduce-only trigger order: the shape every counted protection order has.
std::string protection(std::int64_t oid, const char* side, const char* type, const char* trigger,
                       const char* size = "1", const std::string& extra = "") {
    // The text is joined without escaping, so the arguments must not contain quotes. Anything in
    // `extra` has to begin with a comma, because it follows the last member directly. The defaults
    // give size 1 and no further members, and the limit price is 0 since it plays no part in the
    // selection.
    return std::string(R"({"coin":"BTC","limitPx":"0","sz":")") + size + R"(","side":")" + side +
           R"(","oid":)" + std::to_string(oid) + R"(,"timestamp":1,"orderType":")" + type +
           R"(","reduceOnly":true,"isTrigger":true,"triggerPx":")" + trigger + "\"" + extra + "}";
}

// The position is a long, so the orders that close it are on side A. An order counts when coin,
// side, id, flags, type, size and trigger are all in order, it has no children of its own and no
// entry order lists it as a child.
TEST(PositionProtectionReadout, CountsReduceOnlyTriggerOrdersOfTheClosingSide) {
    // Children of an entry order protect a position that this entry would still open. Orders 51
    // and 52 therefore must not count for the present position, even where 51 also appears in the
    // list by itself.
    const std::string entryWithChildren =
        R"({"coin":"BTC","limitPx":"30000","sz":"1","side":"B","oid":50,"timestamp":1,"orderType":"Limit",)"
        R"("children":[)" + protection(51, "A", "Take Profit Market", "40000") + "," +
        protection(52, "A", "Stop Market", "20000") + "]}";
    // A reduce-only order is no entry order: its children stay the position's own protection.
    const std::string reduceOnlyWithChildren =
        protection(18, "B", "Stop Market", "9", "1", R"(,"children":[)" +
                                                  protection(60, "A", "Stop Market", "18") + "]");
    struct Case {
        const char* name;
        std::string json;
        bool counts;
        // Needed because a child does not say whose child it is. Order 51 alone looks like
        // ordinary protection; just the presence of its parent rules it out.
        std::string listedWith = ""; // the order that lists this one as its child
    };
    // Most of the rejected rows have a trigger price of their own, so an order counted by mistake
    // adds a price that can be traced to its row. A size of 0 is refused unless the order is
    // position-wide, and a negative size is refused.
    const std::vector<Case> cases = {
        {"take profit", protection(1, "A", "Take Profit Market", "35"), true},
        {"take profit limit", protection(2, "A", "Take Profit Limit", "36.5"), true},
        {"stop", protection(3, "A", "Stop Market", "28"), true},
        {"stop at the same price", protection(4, "A", "Stop Limit", "28.0"), true},
        {"stop below", protection(5, "A", "Stop Market", "27"), true},
        {"opening side", protection(6, "B", "Stop Market", "26"), false},
        {"other coin",
         R"({"coin":"ETH","limitPx":"0","sz":"1","side":"A","oid":7,"timestamp":1,"orderType":"Stop Market",)"
         R"("reduceOnly":true,"isTrigger":true,"triggerPx":"25"})",
         false},
        {"negative id", protection(-8, "A", "Stop Market", "24"), false},
        {"reduce-only absent",
         R"({"coin":"BTC","limitPx":"0","sz":"1","side":"A","oid":9,"timestamp":1,"orderType":"Stop Market",)"
         R"("isTrigger":true,"triggerPx":"23"})",
         false},
        {"not a trigger",
         R"({"coin":"BTC","limitPx":"0","sz":"1","side":"A","oid":10,"timestamp":1,"orderType":"Stop Market",)"
         R"("reduceOnly":true,"isTrigger":false,"triggerPx":"22"})",
         false},
        {"zero size, not position-wide", protection(11, "A", "Take Profit Market", "41", "0"), false},
        {"zero size, position-wide",
         protection(12, "A", "Take Profit Market", "42", "0", R"(,"isPositionTpsl":true)"), true},
        {"negative size", protection(13, "A", "Take Profit Market", "43", "-1"), false},
        {"zero trigger", protection(14, "A", "Stop Market", "0"), false},
        {"unreadable trigger", protection(15, "A", "Stop Market", "1e1"), false},
        {"other type", protection(16, "A", "Trailing Stop", "21"), false},
        {"with its own children",
         protection(17, "A", "Stop Market", "19", "1", R"(,"children":[)" +
                                                          protection(170, "B", "Stop Market", "1") + "]"),
         false},
        {"entry with children", entryWithChildren, false},
        {"child of the entry, also listed", protection(51, "A", "Take Profit Market", "40000"), false,
         entryWithChildren},
        {"reduce-only order with children", reduceOnlyWithChildren, false},
        {"child of a reduce-only order, also listed", protection(60, "A", "Stop Market", "18"), true,
         reduceOnlyWithChildren},
    };
    std::vector<OpenOrder> orders;
    // All rows go into one list, so the first comparison also shows that rejected orders do not
    // disturb the others. Order 51 meets its parent here without help from `listedWith`.
    for (const Case& c : cases) orders.push_back(readoutOrder(c.json));

    // The prices come out in ascending order and without duplicates. The stops at "28", "28.0" and
    // 27, together with order 60 at 18, give 18, 27, 28. For the short further down the closing
    // side is B, which leaves the stop at 26; the other reduce-only order on side B has children
    // and does not count.
    const PositionProtectionReadout readout(readoutPosition("2", "10"), orders);
    EXPECT_EQ(readout.takeProfitPrices, (std::vector<Decimal>{dec("35"), dec("36.5"), dec("42")}));
    EXPECT_EQ(readout.stopLossPrices, (std::vector<Decimal>{dec("18"), dec("27"), dec("28")}));

    // Each case alone, so that a wrongly counted order shows by name.
    for (const Case& c : cases) {
        std::vector<OpenOrder> alone = {readoutOrder(c.json)};
        if (!c.listedWith.empty()) alone.push_back(readoutOrder(c.listedWith));
        const PositionProtectionReadout single(readoutPosition("2", "10"), alone);
        // Either list will do, since the expected kind of price was already settled by the
        // comparison of the full lists.
        const bool counted = !single.takeProfitPrices.empty() || !single.stopLossPrices.empty();
        EXPECT_EQ(counted, c.counts) << c.name;
    }

    // A short closes on the bid side; a position without size has no protection.
    EXPECT_EQ(PositionProtectionReadout(readoutPosition("-2", "10"), orders).stopLossPrices,
              (std::vector<Decimal>{dec("26")}));
    // With size 0 or an unreadable size there is no side, and so no closing side to look for. Both
    // results equal an empty readout, although the list holds orders that would count for a long
    // or a short.
    EXPECT_EQ(PositionProtectionReadout(readoutPosition("0", "10"), orders), PositionProtectionReadout());
    EXPECT_EQ(PositionProtectionReadout(readoutPosition("x", "10"), orders), PositionProtectionReadout());
}

// Here the prices come from the children listed inside an order, before there is a position. The
// set is taken whole or not at all: one unusable child empties both lists, so a user does not see
// half of the protection as if it were complete.
TEST(PositionProtectionReadout, ReadsTheChildrenOfAParentOrder) {
    // Size, id and limit price are fixed, and side and children vary. The children are passed as
    // JSON objects joined by commas, without the brackets.
    const auto parent = [](const char* side, const std::string& children) {
        return readoutOrder(std::string(R"({"coin":"BTC","limitPx":"30000","sz":"1","side":")") + side +
                     R"(","oid":50,"timestamp":1,"orderType":"Limit","children":[)" + children + "]}");
    };
    const std::string tp = protection(51, "A", "Take Profit Market", "40000");
    const std::string sl = protection(52, "A", "Stop Market", "20000");

    // The parent buys, so its children have to sell. Take-profit and stop are told apart by their
    // type and not by their price against the limit of 30000.
    const PositionProtectionReadout readout(parent("B", tp + "," + sl));
    EXPECT_EQ(readout.takeProfitPrices, (std::vector<Decimal>{dec("40000")}));
    EXPECT_EQ(readout.stopLossPrices, (std::vector<Decimal>{dec("20000")}));

    // A valid stop in its own right, so the refusal of three children comes from their number and
    // not from this order.
    const std::string third = protection(53, "A", "Stop Market", "19000");
    const PositionProtectionReadout empty;
    EXPECT_EQ(PositionProtectionReadout(parent("B", tp + "," + sl + "," + third)), empty) << "three children";
    EXPECT_EQ(PositionProtectionReadout(parent("X", tp + "," + sl)), empty) << "unknown side";
    EXPECT_EQ(PositionProtectionReadout(parent("A", tp + "," + sl)), empty) << "children on the parent's side";
    EXPECT_EQ(PositionProtectionReadout(parent("B", tp + "," + protection(51, "A", "Stop Market", "1"))), empty)
        << "repeated child id";
    // A child with nothing but a coin lacks what an order needs. It empties the result and is not
    // passed over in silence.
    EXPECT_EQ(PositionProtectionReadout(parent("B", R"({"coin":"BTC"})")), empty) << "child does not decode";
}

// Two placeholders are in use: "--" says that there are no prices, and the long dash stands for a
// price that cannot be shown.
TEST(PositionProtectionReadout, PriceListText) {
    struct Case {
        std::vector<Decimal> prices;
        NumberFormattingStyle style;
        const char* text;
    };
    // Grouping and decimal signs follow the style, so 29500.5 reads 29.500,5 with dot and comma
    // exchanged. The separator between prices is a comma and a blank, which keeps "29,500,
    // 0.000012345" readable as two numbers. Small prices keep all their decimals and take no
    // exponent.
    const Case cases[] = {
        {{}, NumberFormattingStyle::commaDot, "--"},
        {{dec("12.5")}, NumberFormattingStyle::commaDot, "12.5"},
        {{dec("12.5"), dec("14")}, NumberFormattingStyle::commaDot, "12.5, 14"},
        {{dec("29500"), dec("0.000012345")}, NumberFormattingStyle::commaDot, "29,500, 0.000012345"},
        {{dec("29500.5")}, NumberFormattingStyle::dotComma, "29.500,5"},
        {{Decimal::nan()}, NumberFormattingStyle::commaDot, "\u2014"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PositionProtectionReadout::prices(c.prices, c.style), c.text) << c.text;
    }
}

} // namespace
} // namespace veltrane
