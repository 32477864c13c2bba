#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "VeltraneCore/venue/AccountState.h"
#include "VeltraneCore/venue/Fill.h"
#include "VeltraneCore/venue/OpenOrder.h"
#include "VeltraneCore/venue/Position.h"

namespace veltrane {
namespace {

const char* kPosition =
    R"({"coin":"BTC","szi":"1.5","entryPx":null,"positionValue":"150","unrealizedPnl":"-2.5e1",)"
    R"("returnOnEquity":"0.1","marginUsed":"15","leverage":{"type":"cross","value":10},"cumFunding":{"allTime":"1"}})";

Position position(std::string szi, std::optional<std::string> liquidation) {
    Position p = Position::fromJSON(JSONValue::parse(kPosition));
    p.szi = std::move(szi);
    p.liquidationPx = std::move(liquidation);
    return p;
}

TEST(Position, ReadingRules) {
    Position p = Position::fromJSON(JSONValue::parse(kPosition));
    EXPECT_EQ(p.entryPx, std::nullopt);
    EXPECT_EQ(p.liquidationPx, std::nullopt);
    EXPECT_EQ(p.leverage, Leverage("cross", 10, std::nullopt));
    EXPECT_EQ(p.pnl(), -25.0);
    EXPECT_EQ(Position::fromJSON(p.toJSON()), p);

    auto without = [](std::string text, std::string_view needle, std::string replacement) {
        text.replace(text.find(needle), needle.size(), replacement);
        return JSONValue::parse(text);
    };
    EXPECT_THROW(Position::fromJSON(without(kPosition, R"("marginUsed":"15",)", "")), JSONError);
    EXPECT_THROW(Position::fromJSON(without(kPosition, R"("szi":"1.5")", R"("szi":1.5)")), JSONError);
    EXPECT_THROW(Position::fromJSON(without(kPosition, R"("value":10)", R"("value":"10")")), JSONError);
    EXPECT_THROW(Position::fromJSON(without(kPosition, R"("coin":"BTC")", R"("coin":null)")), JSONError);
}

TEST(Position, ExposureAndLiquidationDistance) {
    for (const char* zero : {"0", "0.0", "-0.0"}) {
        EXPECT_FALSE(position(zero, std::nullopt).hasExposure()) << zero;
    }
    for (const char* some : {"0.001", "-2", "abc", "1e3"}) {
        EXPECT_TRUE(position(some, std::nullopt).hasExposure()) << some;
    }
    EXPECT_EQ(position("1", "90").liquidationDistance(100), 10.0);
    EXPECT_EQ(position("-1", "110").liquidationDistance(100), 10.0);
    EXPECT_EQ(position("-1", "95").liquidationDistance(100), -5.0);
    EXPECT_EQ(position("2", "90").liquidationDistance(80), -12.5);
    const double inf = std::numeric_limits<double>::infinity();
    for (double mark : {0.0, -1.0, inf, std::nan("")}) {
        EXPECT_EQ(position("1", "90").liquidationDistance(mark), std::nullopt) << mark;
    }
    EXPECT_EQ(position("0", "90").liquidationDistance(100), std::nullopt);
    EXPECT_EQ(position("1", std::nullopt).liquidationDistance(100), std::nullopt);
    EXPECT_EQ(position("1", "0").liquidationDistance(100), std::nullopt);
    EXPECT_EQ(position("1", "-5").liquidationDistance(100), std::nullopt);
    EXPECT_EQ(position("1e3", "90").liquidationDistance(100), std::nullopt);
    EXPECT_EQ(position("+1", "90").liquidationDistance(100), std::nullopt);
}

TEST(AccountState, ReadingAndFinancialSameness) {
    const std::string text = std::string(R"({"assetPositions":[{"type":"oneWay","position":)") + kPosition +
                             R"(}],"marginSummary":{"accountValue":"1.0","totalMarginUsed":"0","totalNtlPos":"0"},)"
                             R"("withdrawable":"1","time":100})";
    AccountState a = AccountState::fromJSON(JSONValue::parse(text));
    EXPECT_EQ(a.crossMarginSummary, std::nullopt);
    EXPECT_EQ(a.crossMaintenanceMarginUsed, std::nullopt);
    EXPECT_EQ(a.assetPositions.size(), 1u);
    EXPECT_EQ(AccountState::fromJSON(a.toJSON()), a);

    AccountState later = a;
    later.time = 200;
    EXPECT_TRUE(a.hasSameFinancialState(later));
    EXPECT_FALSE(a == later);
    AccountState richer = a;
    richer.marginSummary.accountValue = "1.00";
    EXPECT_FALSE(a.hasSameFinancialState(richer));
    AccountState cross = a;
    cross.crossMarginSummary = a.marginSummary;
    EXPECT_FALSE(a.hasSameFinancialState(cross));

    std::string noTime = text;
    noTime.replace(noTime.find(R"(,"time":100)"), 11, "");
    EXPECT_THROW(AccountState::fromJSON(JSONValue::parse(noTime)), JSONError);
}

OpenOrder protection(std::optional<std::string> type, std::string sz) {
    OpenOrder o;
    o.coin = "BTC";
    o.limitPx = "1";
    o.sz = std::move(sz);
    o.side = "A";
    o.oid = 1;
    o.orderType = std::move(type);
    o.reduceOnly = true;
    o.isTrigger = true;
    o.isPositionTpsl = true;
    return o;
}

TEST(OpenOrder, EntirePositionProtection) {
    EXPECT_TRUE(protection("Take Profit Market", "0.0").isEntirePositionProtection());
    EXPECT_TRUE(protection("Stop Limit", "1.5").isEntirePositionProtection());
    EXPECT_FALSE(protection(std::nullopt, "0").isEntirePositionProtection());
    EXPECT_FALSE(protection("Limit", "0").isEntirePositionProtection());
    EXPECT_FALSE(protection("stop market", "0").isEntirePositionProtection());
    EXPECT_FALSE(protection("Stop Market", "x").isEntirePositionProtection());
    EXPECT_FALSE(protection("Stop Market", "-1").isEntirePositionProtection());
    OpenOrder o = protection("Stop Market", "0");
    o.isPositionTpsl.reset();
    EXPECT_FALSE(o.isEntirePositionProtection());

    auto read = OpenOrder::fromJSON(JSONValue::parse(
        R"({"coin":"BTC","limitPx":"1","sz":"2","side":"B","oid":9,"timestamp":3,"children":[{"oid":10}],"tif":null})"));
    ASSERT_TRUE(read.children);
    EXPECT_EQ(read.children->size(), 1u);
    EXPECT_EQ(read.tif, std::nullopt);
    EXPECT_EQ(OpenOrder::fromJSON(read.toJSON()), read);
    EXPECT_THROW(OpenOrder::fromJSON(JSONValue::parse(R"({"coin":"BTC","limitPx":"1","sz":"2","side":"B","oid":"9","timestamp":3})")),
                 JSONError);
}

TEST(Fill, IdentityAndDirection) {
    auto fill = Fill::fromJSON(JSONValue::parse(
        R"({"coin":"ETH","px":"1","sz":"2","side":"A","time":5,"tid":-1,"fee":"0.1","closedPnl":"0","dir":"  Open Long\n"})"));
    EXPECT_EQ(fill.id(), "5:ETH:-1");
    EXPECT_EQ(fill.directionLabel(), "Open Long");
    fill.dir = " \n\t";
    EXPECT_EQ(fill.directionLabel(), "Sell");
    fill.dir.reset();
    fill.side = "B";
    EXPECT_EQ(fill.directionLabel(), "Buy");
    EXPECT_EQ(Fill::fromJSON(fill.toJSON()), fill);
}

} // namespace
} // namespace veltrane
