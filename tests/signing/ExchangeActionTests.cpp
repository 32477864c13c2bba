/*
 * Checks the JSON of the exchange actions character by character, so the order of the keys is
 * tested along with their values. Most cases start from one limit order, changed as needed, and
 * pass it through ExchangeAction; the order type table calls orderWire directly to vary kind,
 * trigger, execution and time in force.
 */
#include "VeltraneCore/signing/ExchangeAction.h"

#include "VeltraneCore/orders/OrderIntent.h"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

// The common starting point, returned by value so that a test can change its copy.
OrderIntent limitBuy() {
    OrderIntent intent;
    intent.market.coin = "BTC";
    intent.market.assetID = 0;
    intent.side = OrderSide::buy;
    intent.kind = OrderKind::limit;
    intent.size = "0.01";
    intent.price = "50000";
    intent.timeInForce = TimeInForce::gtc;
    intent.referencePrice = "50000";
    return intent;
}

std::string placeJSON(const OrderIntent& intent, std::optional<std::string> cloid = std::nullopt) {
    return ExchangeAction::place(intent, cloid).jsonData();
}

TEST(ExchangeActionTests, LimitOrderHasSixKeysAndGainsTheClientID) {
    EXPECT_EQ(placeJSON(limitBuy()),
              R"({"type":"order","orders":[{"a":0,"b":true,"p":"50000","s":"0.01","r":false,"t":{"limit":{"tif":"Gtc"}}}],"grouping":"na"})");
    EXPECT_EQ(placeJSON(limitBuy(), "0x1234"),
              R"({"type":"order","orders":[{"a":0,"b":true,"p":"50000","s":"0.01","r":false,"t":{"limit":{"tif":"Gtc"}},"c":"0x1234"}],"grouping":"na"})");
}

TEST(ExchangeActionTests, OrderTypeTable) {
    struct Case {
        const char* name;
        OrderKind kind;
        TimeInForce tif;
        std::optional<std::string> trigger;
        TriggerExecution execution;
        const char* type;
    };
    // The market rows give Ioc whatever their time in force. A trigger price decides the form
    // ahead of the kind, so even a limit order with one becomes a trigger, marked "sl" as the kind
    // is not takeProfit. Execution matters only with a trigger: "market alo" asks for limit and
    // shows no trace of it.
    const Case cases[] = {
        {"market gtc", OrderKind::market, TimeInForce::gtc, std::nullopt, TriggerExecution::market, R"({"limit":{"tif":"Ioc"}})"},
        {"market alo", OrderKind::market, TimeInForce::postOnly, std::nullopt, TriggerExecution::limit, R"({"limit":{"tif":"Ioc"}})"},
        {"limit alo", OrderKind::limit, TimeInForce::postOnly, std::nullopt, TriggerExecution::market, R"({"limit":{"tif":"Alo"}})"},
        {"limit ioc", OrderKind::limit, TimeInForce::ioc, std::nullopt, TriggerExecution::market, R"({"limit":{"tif":"Ioc"}})"},
        {"stop market", OrderKind::stop, TimeInForce::gtc, "41000.5", TriggerExecution::market,
         R"({"trigger":{"isMarket":true,"triggerPx":"41000.5","tpsl":"sl"}})"},
        {"take-profit limit", OrderKind::takeProfit, TimeInForce::gtc, "60000", TriggerExecution::limit,
         R"({"trigger":{"isMarket":false,"triggerPx":"60000","tpsl":"tp"}})"},
        {"limit with trigger", OrderKind::limit, TimeInForce::gtc, "1", TriggerExecution::market,
         R"({"trigger":{"isMarket":true,"triggerPx":"1","tpsl":"sl"}})"},
    };
    for (const Case& c : cases) {
        // The sell side gives "b" false and reduce-only gives "r" true, so swapping the two flags
        // would show.
        const WireValue wire = ExchangeAction::orderWire(7, false, "1.5", "2", true, c.kind, c.trigger, std::nullopt,
                                                         c.execution, c.tif);
        EXPECT_EQ(wire.jsonData(), std::string(R"({"a":7,"b":false,"p":"1.5","s":"2","r":true,"t":)") + c.type + "}")
            << c.name;
    }
}

TEST(ExchangeActionTests, EntirePositionProtectionSendsSizeZeroWithPositionGrouping) {
    OrderIntent tp = limitBuy();
    tp.market.assetID = 3;
    tp.side = OrderSide::sell;
    tp.kind = OrderKind::takeProfit;
    tp.trigger = "70000";
    tp.price = "63000";
    tp.reduceOnly = true;
    tp.protectionSizing = ProtectionSizing::entirePosition;
    // The intent still has the size "0.01" from limitBuy(), but protection of the entire position
    // replaces it with "0" and changes the grouping from "na".
    EXPECT_EQ(placeJSON(tp),
              R"({"type":"order","orders":[{"a":3,"b":false,"p":"63000","s":"0","r":true,"t":{"trigger":{"isMarket":true,"triggerPx":"70000","tpsl":"tp"}}}],"grouping":"positionTpsl"})");
}

TEST(ExchangeActionTests, CancelModifyLeverageAndOrderAction) {
    EXPECT_EQ(ExchangeAction::cancel(3, 12345).jsonData(), R"({"type":"cancel","cancels":[{"a":3,"o":12345}]})");
    // The order is nested whole, client id included, next to the id of the order it replaces.
    EXPECT_EQ(ExchangeAction::modify(987654321, limitBuy(), "0xab").jsonData(),
              R"({"type":"batchModify","modifies":[{"oid":987654321,"order":{"a":0,"b":true,"p":"50000","s":"0.01","r":false,"t":{"limit":{"tif":"Gtc"}},"c":"0xab"}}],"a":true})");
    // The keys do not follow the argument order: the leverage, second argument, comes last.
    EXPECT_EQ(ExchangeAction::leverage(110000, 20, false).jsonData(),
              R"({"type":"updateLeverage","asset":110000,"isCross":false,"leverage":20})");
    // An empty list still gives a complete action.
    EXPECT_EQ(ExchangeAction::orderAction({}).jsonData(), R"({"type":"order","orders":[],"grouping":"na"})");
}

} // namespace
} // namespace veltrane
