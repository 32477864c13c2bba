/*
 * Exercises the three ways to build a take-profit and stop-loss batch: from a live position,
 * around a new entry order, and by replacing two existing orders. Small helpers make valid
 * triggers, positions, entries and open orders. One or two tests per builder check the legs that
 * result, and a table of refusals then spoils such inputs and compares the error text. Rows with
 * more than one fault fix the order of the checks, so moving a check inside a builder can change
 * which message a row gets.
 */
#include "VeltraneCore/orders/OrderPlanner.h"
#include "VeltraneCore/orders/ProtectionBatch.h"

#include "VeltraneCore/support/APIError.h"
#include "tests/orders/ProtectionFixtures.h"
#include "tests/support/ErrorText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>

namespace veltrane {
namespace {

using test::protectionMarket;

// Ends in upper-case digits on purpose: expectCommonShape expects the batch to hold the same
// address in lower case.
constexpr const char* kProtectionOwner = "0x00000000000000000000000000000000000000AB";
constexpr const char* kPairedMarketText = "Paired protection supports a connected validator perpetual account.";
constexpr const char* kAbove = "Trigger must be above the current mark price";
constexpr const char* kBelow = "Trigger must be below the current mark price";

using test::failure;

// The third value, the limit price, stays empty because market execution derives its price from
// the trigger.
ProtectionTrigger marketTrigger(std::string trigger) { return {std::move(trigger), TriggerExecution::market, ""}; }
ProtectionTrigger atLimit(std::string trigger, std::string limit) {
    return {std::move(trigger), TriggerExecution::limit, std::move(limit)};
}

// The sign of szi gives the direction: "0.5" is a long, "-1.25" a short. The remaining amounts are
// filler that stays the same for every test.
Position protectedPosition(std::string szi, std::string coin = "BTC", std::int64_t leverage = 10) {
    Position p;
    p.coin = std::move(coin);
    p.szi = std::move(szi);
    p.positionValue = "50";
    p.marginUsed = "5";
    p.leverage = Leverage("cross", leverage, std::nullopt);
    return p;
}

// Holds what the three builders have in common, so that each test only checks what differs. It
// expects batches built for testnet with kProtectionOwner.
void expectCommonShape(const ProtectionBatch& batch, ProtectionBatch::Mode mode, std::size_t legs) {
    EXPECT_EQ(batch.mode, mode);
    EXPECT_EQ(batch.owner, "0x00000000000000000000000000000000000000ab");
    EXPECT_EQ(batch.environment, NetworkEnvironment::testnet);
    ASSERT_EQ(batch.legs.size(), legs);
    std::set<std::string> ids;
    for (const ProtectionLeg& leg : batch.legs) {
        EXPECT_EQ(leg.clientID.size(), 34u);
        // Client IDs must differ within a batch; insert returns false on a repeat.
        EXPECT_TRUE(ids.insert(leg.clientID).second);
        // The entry leg is left out because it keeps the terms of its own preview, such as the 1%
        // slippage set in entry(). Protection legs must be reduce-only, so that they can shrink a
        // position but not open or grow one.
        if (leg.role != ProtectionRole::entry) {
            EXPECT_TRUE(leg.intent.reduceOnly);
            EXPECT_TRUE(isConditional(leg.intent.kind));
            EXPECT_EQ(leg.intent.timeInForce, TimeInForce::gtc);
            EXPECT_EQ(leg.intent.slippagePercent, "10");
        }
    }
}

// ---------------------------------------------------------------------------------------- position

TEST(ProtectionBuilderTests, PositionProtectsALongWithSellsOfTheWholePosition) {
    // For a long with the mark at 100, the take-profit must lie above the mark and the stop-loss
    // below it; 110 and 95 satisfy both.
    const ProtectionBatch batch = ProtectionBatch::position(kProtectionOwner, NetworkEnvironment::testnet, protectedPosition("0.5"),
                                                            protectionMarket(), 100, marketTrigger("110"),
                                                            atLimit("95", "94.5"), 1000);
    expectCommonShape(batch, ProtectionBatch::Mode::position, 2);
    EXPECT_EQ(batch.createdAt, 1000);
    EXPECT_FALSE(batch.linkedParent);
    const OrderIntent& tp = batch.legs[0].intent;
    const OrderIntent& sl = batch.legs[1].intent;
    EXPECT_EQ(batch.legs[0].role, ProtectionRole::takeProfit);
    EXPECT_EQ(batch.legs[1].role, ProtectionRole::stopLoss);
    EXPECT_EQ(tp.side, OrderSide::sell);
    EXPECT_EQ(tp.kind, OrderKind::takeProfit);
    // A leg that executes at market still carries a price: the trigger moved by the 10% slippage
    // against the trader, which is downwards for a sell.
    EXPECT_EQ(tp.trigger, "110");
    EXPECT_EQ(tp.price, "99"); // 110 x 0.9
    EXPECT_EQ(tp.size, "0.5");
    EXPECT_EQ(tp.leverage, 10);
    EXPECT_EQ(tp.protectionSizing, ProtectionSizing::entirePosition);
    // The guard records the coin, signed size and purpose the leg was built for, which ties it to
    // this position and not just to a quantity.
    EXPECT_EQ(tp.positionGuard, PositionIntentGuard("BTC", "0.5", PositionIntentPurpose::protect));
    EXPECT_EQ(sl.kind, OrderKind::stop);
    EXPECT_EQ(sl.triggerExecution, TriggerExecution::limit);
    // With limit execution the typed price is used as it stands. Slippage would have given 85.5
    // from the trigger of 95.
    EXPECT_EQ(sl.price, "94.5");
    EXPECT_EQ(sl.createdAt, 1000);
    EXPECT_EQ(failure([&] { batch.validateFreshness(1029.5); }), "");
    EXPECT_EQ(failure([&] { batch.validateFreshness(1030); }), "TP/SL preview expired. Prepare a fresh review.");
}

TEST(ProtectionBuilderTests, PositionProtectsAShortWithBuys) {
    // Everything is mirrored for a short: the take-profit lies below the mark, the stop-loss above
    // it, and slippage raises the price of a buy.
    const ProtectionBatch batch = ProtectionBatch::position(kProtectionOwner, NetworkEnvironment::testnet, protectedPosition("-1.25"),
                                                            protectionMarket(), 100, marketTrigger("90"), marketTrigger("105"), 7);
    expectCommonShape(batch, ProtectionBatch::Mode::position, 2);
    EXPECT_EQ(batch.legs[0].intent.side, OrderSide::buy);
    EXPECT_EQ(batch.legs[0].intent.price, "99");    // 90 x 1.1
    EXPECT_EQ(batch.legs[1].intent.price, "115.5"); // 105 x 1.1
    // The order size is the position size without its sign.
    EXPECT_EQ(batch.legs[1].intent.size, "1.25");
}

TEST(ProtectionBuilderTests, PositionRefusals) {
    const Market spot("@1", "PURR", 10001, 2, 1, Market::Kind::spot, false, std::nullopt, 1, 0, false, std::nullopt,
                      std::nullopt);
    // Both the name prefix and the asset ID mark this as a market that the builders refuse.
    const Market builderPerp = protectionMarket("dex:BTC", 110000);
    struct Case {
        const char* name;
        std::string owner;
        Market market;
        Position position;
        double mark;
        ProtectionTrigger tp;
        ProtectionTrigger sl;
        std::string error;
    };
    // Wrong coin, zero size and unreadable size all end in this one message, so the text alone
    // does not tell them apart.
    const std::string select = "Select a live position and a closing fraction between 0 and 100%";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Most rows break a single input of a valid call. The builder-market row also has a zero
    // position in another coin, which shows that the market is checked before the position. In
    // "take-profit checked first" both triggers are on the wrong side, 90 and 120 around a mark of
    // 100, and the take-profit's message wins. A trigger equal to the mark is refused on either
    // side. NaN stands for a mark that has not arrived. "1e3" is refused because sizes must be
    // plain decimals.
    const Case cases[] = {
        {"spot market", kProtectionOwner, spot, protectedPosition("0.5", "@1"), 100, marketTrigger("110"), marketTrigger("95"), kPairedMarketText},
        {"builder market before any position check", kProtectionOwner, builderPerp, protectedPosition("0", "ETH"), 100, marketTrigger("110"), marketTrigger("95"), kPairedMarketText},
        {"bad owner", "0xAB", protectionMarket(), protectedPosition("0.5"), 100, marketTrigger("110"), marketTrigger("95"), kPairedMarketText},
        {"other coin", kProtectionOwner, protectionMarket(), protectedPosition("0.5", "ETH"), 100, marketTrigger("110"), marketTrigger("95"), select},
        {"zero size", kProtectionOwner, protectionMarket(), protectedPosition("0"), 100, marketTrigger("110"), marketTrigger("95"), select},
        {"unreadable size", kProtectionOwner, protectionMarket(), protectedPosition("1e3"), 100, marketTrigger("110"), marketTrigger("95"), select},
        {"below the size step", kProtectionOwner, protectionMarket(), protectedPosition("0.000001"), 100, marketTrigger("110"), marketTrigger("95"),
         "Size is below this market's minimum increment"},
        {"leverage above the market", kProtectionOwner, protectionMarket(), protectedPosition("0.5", "BTC", 41), 100, marketTrigger("110"), marketTrigger("95"),
         "Leverage exceeds the market limit"},
        {"take-profit at the mark", kProtectionOwner, protectionMarket(), protectedPosition("0.5"), 100, marketTrigger("100"), marketTrigger("95"), kAbove},
        {"stop-loss at the mark", kProtectionOwner, protectionMarket(), protectedPosition("0.5"), 100, marketTrigger("110"), marketTrigger("100"), kBelow},
        {"take-profit checked first", kProtectionOwner, protectionMarket(), protectedPosition("0.5"), 100, marketTrigger("90"), marketTrigger("120"), kAbove},
        {"short take-profit above", kProtectionOwner, protectionMarket(), protectedPosition("-0.5"), 100, marketTrigger("101"), marketTrigger("105"), kBelow},
        {"empty trigger", kProtectionOwner, protectionMarket(), protectedPosition("0.5"), 100, marketTrigger(""), marketTrigger("95"), "Enter a trigger price"},
        {"no mark", kProtectionOwner, protectionMarket(), protectedPosition("0.5"), nan, marketTrigger("110"), marketTrigger("95"), "Waiting for a live mark price"},
        {"limit without a price", kProtectionOwner, protectionMarket(), protectedPosition("0.5"), 100, atLimit("110", ""), marketTrigger("95"),
         "Price must be a positive decimal number"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure([&] {
                      ProtectionBatch::position(c.owner, NetworkEnvironment::mainnet, c.position, c.market, c.mark, c.tp,
                                                c.sl, 1000);
                  }),
                  c.error)
            << c.name;
    }
}

// ----------------------------------------------------------------------------------------- bracket

OrderIntent entry(OrderSide side, OrderKind kind, std::string price, double mark, double now = 1000) {
    OrderDraft draft;
    draft.market = protectionMarket();
    draft.side = side;
    draft.kind = kind;
    draft.size = "0.2";
    draft.price = std::move(price);
    draft.mark = mark;
    draft.leverage = 5;
    draft.slippagePercent = "1";
    return OrderPlanner::preview(draft, now);
}

TEST(ProtectionBuilderTests, BracketOfALimitBuy) {
    // The limit of 100 lies below the mark of 101, so entry and mark differ and the triggers have
    // to clear both: 110 is above the two, 95 below them.
    const OrderIntent parent = entry(OrderSide::buy, OrderKind::limit, "100", 101);
    const ProtectionBatch batch = ProtectionBatch::bracket(kProtectionOwner, NetworkEnvironment::testnet, parent, 101,
                                                           marketTrigger("110"), marketTrigger("95"), 1010);
    expectCommonShape(batch, ProtectionBatch::Mode::bracket, 3);
    EXPECT_EQ(batch.legs[0].role, ProtectionRole::entry);
    // The entry goes in first and unchanged, and parent() returns the same intent.
    EXPECT_EQ(batch.legs[0].intent, parent);
    EXPECT_EQ(batch.parent(), parent);
    // The protection legs take size and leverage from the entry and trade on the opposite side.
    // Their size is fixed at the entry's 0.2, and they carry no guard because they are not built
    // from an existing position.
    for (const int i : {1, 2}) {
        const OrderIntent& leg = batch.legs[i].intent;
        EXPECT_EQ(leg.side, OrderSide::sell);
        EXPECT_EQ(leg.size, "0.2");
        EXPECT_EQ(leg.leverage, 5);
        EXPECT_EQ(leg.protectionSizing, ProtectionSizing::fixed);
        EXPECT_FALSE(leg.positionGuard);
        EXPECT_FALSE(leg.modificationGuard);
        // The legs carry the time of the bracket call, 1010, while the batch as a whole keeps the
        // entry's time.
        EXPECT_EQ(leg.createdAt, 1010);
    }
    EXPECT_EQ(batch.legs[1].intent.kind, OrderKind::takeProfit);
    EXPECT_EQ(batch.legs[2].intent.kind, OrderKind::stop);
    EXPECT_EQ(batch.legs[2].intent.price, "85.5"); // 95 x 0.9
    // The batch lives as long as its entry's preview, however late it was built.
    EXPECT_EQ(batch.createdAt, 1000);
    // At 1030 the legs are only 20 seconds old, but the entry is 30, and that ends the batch.
    EXPECT_EQ(failure([&] { batch.validateFreshness(1029); }), "");
    EXPECT_EQ(failure([&] { batch.validateFreshness(1030); }), "TP/SL preview expired. Prepare a fresh review.");
}

TEST(ProtectionBuilderTests, BracketOfAMarketSellBracketsTheMarkAtPreview) {
    const OrderIntent parent = entry(OrderSide::sell, OrderKind::market, "", 100);
    // A market order has no price of its own, so the planner's reference price, here the mark of
    // 100, serves as the entry price that the triggers must enclose.
    ASSERT_EQ(parent.referencePrice, "100");
    const ProtectionBatch batch = ProtectionBatch::bracket(kProtectionOwner, NetworkEnvironment::testnet, parent, 100,
                                                           marketTrigger("90"), atLimit("105", "106"), 1000);
    expectCommonShape(batch, ProtectionBatch::Mode::bracket, 3);
    // Protection of a sell buys back. The take-profit price is 90 x 1.1 = 99, and the stop-loss
    // keeps its typed limit of 106.
    EXPECT_EQ(batch.legs[1].intent.side, OrderSide::buy);
    EXPECT_EQ(batch.legs[1].intent.price, "99");
    EXPECT_EQ(batch.legs[2].intent.price, "106");
}

TEST(ProtectionBuilderTests, BracketRefusals) {
    const std::string opening = "Attach TP/SL to a new opening market or limit order.";
    const std::string bracketText = "TP and SL must also bracket the reviewed entry price.";
    const std::string expired = "Preview expired. Create a fresh preview using current market data.";
    // The buy sits below its mark (100 against 101) and the sell below its own (100 against 102).
    // The gap leaves room for triggers that satisfy one of the two prices but not the other.
    const OrderIntent buy = entry(OrderSide::buy, OrderKind::limit, "100", 101);
    const OrderIntent sell = entry(OrderSide::sell, OrderKind::limit, "100", 102);
    // Copies the valid buy before changing it, so one row cannot affect the next.
    const auto with = [&](std::function<void(OrderIntent&)> change) {
        OrderIntent parent = buy;
        change(parent);
        return parent;
    };
    struct Case {
        const char* name;
        OrderIntent parent;
        double mark;
        ProtectionTrigger tp;
        ProtectionTrigger sl;
        double now;
        std::string error;
    };
    // Each trigger is compared with the mark and with the entry. For the buy, a take-profit of
    // 100.5 clears the entry but not the mark of 101, so the mark's message appears. A stop-loss
    // of 100.5 is below the mark but not below the entry, so the bracket message appears. For the
    // sell, a take-profit of 101 is below the mark of 102 but above the entry. With both triggers
    // at 100, the take-profit's failure against the mark is reported before the stop-loss's
    // failure against the entry.
    const Case cases[] = {
        {"spot entry", with([](OrderIntent& p) { p.market.kind = Market::Kind::spot; }), 101, marketTrigger("110"), marketTrigger("95"), 1010, kPairedMarketText},
        {"entry 30 s old", buy, 101, marketTrigger("110"), marketTrigger("95"), 1030, expired},
        {"entry dated later", buy, 101, marketTrigger("110"), marketTrigger("95"), 999, expired},
        {"stop entry", with([](OrderIntent& p) { p.kind = OrderKind::stop; }), 101, marketTrigger("110"), marketTrigger("95"), 1010, opening},
        {"take-profit entry", with([](OrderIntent& p) { p.kind = OrderKind::takeProfit; }), 101, marketTrigger("110"), marketTrigger("95"), 1010, opening},
        {"reduce-only entry", with([](OrderIntent& p) { p.reduceOnly = true; }), 101, marketTrigger("110"), marketTrigger("95"), 1010, opening},
        {"entry from a position",
         with([](OrderIntent& p) { p.positionGuard = PositionIntentGuard("BTC", "-0.2", PositionIntentPurpose::close); }),
         101, marketTrigger("110"), marketTrigger("95"), 1010, opening},
        {"entry from a modification",
         with([](OrderIntent& p) { p.modificationGuard = test::fixedModify().legs[0].intent.modificationGuard; }), 101,
         marketTrigger("110"), marketTrigger("95"), 1010, opening},
        {"take-profit between entry and mark", buy, 101, marketTrigger("100.5"), marketTrigger("95"), 1010, kAbove},
        {"stop-loss at the entry", buy, 101, marketTrigger("110"), marketTrigger("100"), 1010, bracketText},
        {"stop-loss above the entry but below the mark", buy, 101, marketTrigger("110"), marketTrigger("100.5"), 1010, bracketText},
        {"sell take-profit above the entry", sell, 102, marketTrigger("101"), marketTrigger("105"), 1010, bracketText},
        {"sell stop-loss below the mark", sell, 102, marketTrigger("90"), marketTrigger("101"), 1010, kAbove},
        {"take-profit checked first", buy, 101, marketTrigger("100"), marketTrigger("100"), 1010, kAbove},
        {"unreadable reference price", with([](OrderIntent& p) { p.referencePrice = "n/a"; }), 101, marketTrigger("110"),
         marketTrigger("95"), 1010, "Account data contains an invalid decimal value"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure([&] {
                      ProtectionBatch::bracket(kProtectionOwner, NetworkEnvironment::mainnet, c.parent, c.mark, c.tp, c.sl, c.now);
                  }),
                  c.error)
            << c.name;
    }
}

// ------------------------------------------------------------------------------------ modification

// Explicit protection of the whole position: reduce-only triggers with size 0 and an empty child list.
OpenOrder positionProtection(std::int64_t oid, bool takeProfit, std::string side = "A") {
    // The orders sit at 120 and 80, on either side of the mark of 100 used below. Side "A" sells,
    // so by default the pair protects a long.
    OpenOrder order = test::childOrder(oid, takeProfit, takeProfit ? "120" : "80", "0.0", std::move(side));
    order.isPositionTpsl = true;
    // An empty list means that the order is known to have no children, which is not the same as a
    // list that is absent.
    order.children = std::vector<JSONValue>{};
    return order;
}

// A resting buy on side "B", opposite to its children. The children are embedded as JSON, so the
// parent holds its own picture of them, and a test can make that picture disagree with the orders
// passed beside it.
OpenOrder parentOf(std::vector<OpenOrder> children, std::string side = "B") {
    OpenOrder parent;
    parent.coin = "BTC";
    parent.limitPx = "100";
    parent.sz = "0.2";
    parent.side = std::move(side);
    parent.oid = 20;
    parent.timestamp = 1700000000000;
    parent.orderType = "Limit";
    parent.reduceOnly = false;
    std::vector<JSONValue> json;
    for (const OpenOrder& child : children) json.push_back(child.toJSON());
    parent.children = std::move(json);
    return parent;
}

TEST(ProtectionBuilderTests, ModificationOfPositionProtection) {
    const std::vector<OpenOrder> originals{positionProtection(11, true), positionProtection(12, false)};
    // The new take-profit asks for limit execution; the original executes at market, and so does its
    // replacement.
    const ProtectionBatch batch =
        ProtectionBatch::modification(kProtectionOwner, NetworkEnvironment::testnet, protectionMarket(), protectedPosition("0.5"),
                                      originals, std::nullopt, 100, atLimit("130", "129"), marketTrigger("90"), 1000);
    expectCommonShape(batch, ProtectionBatch::Mode::modify, 2);
    EXPECT_EQ(batch.createdAt, 1000);
    EXPECT_FALSE(batch.linkedParent);
    // Each leg remembers the order it replaces, in the order the originals were given: take-profit
    // 11, then stop-loss 12.
    EXPECT_EQ(batch.legs[0].originalOID(), 11u);
    EXPECT_EQ(batch.legs[1].originalOID(), 12u);
    const OrderIntent& tp = batch.legs[0].intent;
    EXPECT_EQ(tp.kind, OrderKind::takeProfit);
    EXPECT_EQ(tp.triggerExecution, TriggerExecution::market);
    EXPECT_EQ(tp.price, "117"); // 130 x 0.9, not the typed limit
    // The originals themselves carry size "0.0"; the 0.5 comes from the position.
    EXPECT_EQ(tp.size, "0.5");
    EXPECT_EQ(tp.leverage, 10);
    EXPECT_EQ(tp.protectionSizing, ProtectionSizing::entirePosition);
    EXPECT_EQ(tp.positionGuard, PositionIntentGuard("BTC", "0.5", PositionIntentPurpose::protect));
    EXPECT_EQ(batch.legs[1].intent.kind, OrderKind::stop);
    EXPECT_EQ(batch.legs[1].intent.trigger, "90");
}

TEST(ProtectionBuilderTests, ModificationOfAParentsChildren) {
    const std::vector<OpenOrder> children{test::childOrder(21, true, "120"), test::childOrder(22, false, "80")};
    const OpenOrder parent = parentOf(children);
    const ProtectionBatch batch =
        ProtectionBatch::modification(kProtectionOwner, NetworkEnvironment::testnet, protectionMarket(), std::nullopt, children,
                                      parent, 100, marketTrigger("110"), marketTrigger("95"), 1000);
    expectCommonShape(batch, ProtectionBatch::Mode::modify, 2);
    // The parent is kept with the batch, which sets this case apart from position protection,
    // where linkedParent stays empty.
    EXPECT_EQ(batch.linkedParent, parent);
    for (const ProtectionLeg& leg : batch.legs) {
        // The size is that of the linked orders and is fixed. Without a position there is no
        // guard, and leverage falls back to 1.
        EXPECT_EQ(leg.intent.size, "0.2");
        EXPECT_EQ(leg.intent.leverage, 1); // no current position
        EXPECT_EQ(leg.intent.protectionSizing, ProtectionSizing::fixed);
        EXPECT_FALSE(leg.intent.positionGuard);
        EXPECT_EQ(leg.intent.side, OrderSide::sell);
    }
    EXPECT_EQ(batch.legs[0].originalOID(), 21u);
    EXPECT_EQ(batch.legs[1].intent.price, "85.5");
}

TEST(ProtectionBuilderTests, ModificationRefusals) {
    const std::string selection = "Select one original TP and one original SL.";
    const std::string pair = "The selected orders must be a matching reduce-only TP/SL pair.";
    const std::string positionOwnership = "Select explicit position protection, or manage children from their parent.";
    const std::string parentOwnership = "The parent no longer owns the selected TP/SL children.";
    const OpenOrder tpChild = test::childOrder(21, true, "120");
    const OpenOrder slChild = test::childOrder(22, false, "80");
    const OpenOrder tpPosition = positionProtection(11, true);
    const OpenOrder slPosition = positionProtection(12, false);
    // Takes the order by value, so the shared originals stay as they were for the other rows.
    const auto changed = [](OpenOrder order, std::function<void(OpenOrder&)> change) {
        change(order);
        return order;
    };
    // The table has no stop-loss or mark, because the loop passes 90 and 100 to every row.
    struct Case {
        const char* name;
        Market market;
        std::optional<Position> position;
        std::vector<OpenOrder> originals;
        std::optional<OpenOrder> parent;
        ProtectionTrigger tp;
        std::string error;
    };
    const std::optional<Position> longHalf = protectedPosition("0.5");
    // The originals must be two different orders, take-profit first, that agree in side, in being
    // reduce-only and in sizing. That pair check comes before ownership: "sides differ" passes a
    // parent whose copy no longer matches the stop-loss, yet gets the pair message. In the row
    // that offers position protection with a parent, the IDs are set to 21 and 22 to match the
    // children, so equal IDs alone do not prove ownership. For "linked sizes differ" the 0.3 is
    // also put into the parent's copy; otherwise ownership would fail first.
    const Case cases[] = {
        {"spot market", Market("@1", "PURR", 10001, 2, 1, Market::Kind::spot, false, std::nullopt, 1, 0, false, std::nullopt, std::nullopt),
         longHalf, {tpPosition, slPosition}, std::nullopt, marketTrigger("130"), kPairedMarketText},
        {"one original", protectionMarket(), longHalf, {tpPosition}, std::nullopt, marketTrigger("130"), selection},
        {"three originals", protectionMarket(), longHalf, {tpPosition, slPosition, tpChild}, std::nullopt, marketTrigger("130"), selection},
        {"one order twice", protectionMarket(), longHalf, {tpPosition, tpPosition}, std::nullopt, marketTrigger("130"), selection},
        {"stop-loss first", protectionMarket(), longHalf, {slPosition, tpPosition}, std::nullopt, marketTrigger("130"), pair},
        {"entire and fixed", protectionMarket(), longHalf, {tpPosition, slChild}, std::nullopt, marketTrigger("130"), pair},
        {"sides differ", protectionMarket(), std::nullopt, {tpChild, changed(slChild, [](OpenOrder& o) { o.side = "B"; })},
         parentOf({tpChild, slChild}), marketTrigger("110"), pair},
        {"not reduce-only", protectionMarket(), std::nullopt, {tpChild, changed(slChild, [](OpenOrder& o) { o.reduceOnly = false; })},
         parentOf({tpChild, slChild}), marketTrigger("110"), pair},
        {"children without their parent", protectionMarket(), std::nullopt, {tpChild, slChild}, std::nullopt, marketTrigger("110"),
         positionOwnership},
        {"position protection offered with a parent", protectionMarket(), longHalf,
         {changed(tpPosition, [](OpenOrder& o) { o.oid = 21; }), changed(slPosition, [](OpenOrder& o) { o.oid = 22; })},
         parentOf({tpChild, slChild}), marketTrigger("130"), parentOwnership},
        {"a child changed its trigger", protectionMarket(), std::nullopt, {tpChild, slChild},
         parentOf({changed(tpChild, [](OpenOrder& o) { o.triggerPx = "125"; }), slChild}), marketTrigger("110"), parentOwnership},
        {"parent lost a child", protectionMarket(), std::nullopt, {tpChild, slChild}, parentOf({tpChild}), marketTrigger("110"),
         parentOwnership},
        {"parent on the children's side", protectionMarket(), std::nullopt, {tpChild, slChild}, parentOf({tpChild, slChild}, "A"),
         marketTrigger("110"), parentOwnership},
        {"linked sizes differ", protectionMarket(), std::nullopt,
         {tpChild, changed(slChild, [](OpenOrder& o) { o.sz = "0.3"; })},
         parentOf({tpChild, changed(slChild, [](OpenOrder& o) { o.sz = "0.3"; })}), marketTrigger("110"),
         "Linked TP/SL quantities no longer match."},
        {"entire-position protection without a position", protectionMarket(), std::nullopt, {tpPosition, slPosition},
         std::nullopt, marketTrigger("130"), "Refresh the current position before modifying entire-position protection."},
        {"protection of the other direction", protectionMarket(), protectedPosition("-0.5"), {tpPosition, slPosition}, std::nullopt,
         marketTrigger("130"), "The protection no longer matches the current position direction."},
        {"take-profit below the mark", protectionMarket(), longHalf, {tpPosition, slPosition}, std::nullopt, marketTrigger("99"), kAbove},
    };
    // A refused modification throws instead of returning a batch, so the result of the call is not
    // used.
    for (const Case& c : cases) {
        EXPECT_EQ(failure([&] {
                      ProtectionBatch::modification(kProtectionOwner, NetworkEnvironment::mainnet, c.market, c.position,
                                                    c.originals, c.parent, 100, c.tp, marketTrigger("90"), 1000);
                  }),
                  c.error)
            << c.name;
    }
    // The parent's own reading fails as an unreadable reply, unchanged.
    OpenOrder childless = parentOf({tpChild, slChild});
    // Resetting the optional makes the list absent instead of empty. The failure is expected as an
    // APIError, and the builder must let it through without turning it into its own ownership
    // message.
    childless.children.reset();
    EXPECT_EQ(test::failure<APIError>([&] {
                  ProtectionBatch::modification(kProtectionOwner, NetworkEnvironment::mainnet, protectionMarket(), std::nullopt,
                                                {tpChild, slChild}, childless, 100, marketTrigger("110"), marketTrigger("90"), 1000);
              }),
              "Linked order details are incomplete");
}

} // namespace
} // namespace veltrane
