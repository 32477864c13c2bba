/*
 * Turns an open order back into an editable ticket through prepareModify and checks what the
 * draft, the selected market and the focus hold afterwards. The tests first install the watched
 * account's orders and, where they matter, its positions, because the order shown to the user is
 * judged against that state during the call. Accepted orders are checked field by field, including
 * the market switch that has to come before the draft is filled. Refused ones are run from a
 * table, with a new workspace for each row.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/WorkspaceStateFixture.h"
#include "VeltraneApp/workspace/WorkspaceTicketCommands.h"

namespace veltrane {
namespace {

using Access = WorkspaceTestAccess;
using test::WorkspaceStateFixture;
using veltrane::accounttest::kWatched;

// Expected both for stale position data and for a missing account state. A fresh state that holds
// no such position is refused with a different text, spelled out in its row.
const char* const kRefreshPosition = "Refresh the position before modifying entire-position protection.";
const char* const kCannotModify =
    "This order cannot be modified. Refresh its details; incomplete or linked protection requires its own "
    "management flow.";

// Base of the other builders, so an order made here or derived from it starts with id 41, price
// 99.5 and size 0.25. Side "B" loads as a buy and "A" as a sell; "Alo" loads as post-only.
OpenOrder limitOrder(std::string coin, std::string side = "B") {
    OpenOrder order;
    order.coin = std::move(coin);
    order.limitPx = "99.5";
    order.sz = "0.25";
    order.side = std::move(side);
    order.oid = 41;
    order.timestamp = 1'700'000'000'000;
    order.orderType = "Limit";
    order.reduceOnly = false;
    order.tif = "Alo";
    return order;
}

// Keeps the limit price of 99.5 beside the trigger of 95, so a test can tell whether the two end
// up in the right draft fields. The side is fixed to "A" because a reduce-only stop under a long
// position has to sell.
OpenOrder stopMarketOrder(std::string coin) {
    OpenOrder order = limitOrder(std::move(coin), "A");
    order.orderType = "Stop Market";
    order.tif = std::nullopt;
    order.isTrigger = true;
    order.isPositionTpsl = false;
    order.triggerPx = "95";
    order.reduceOnly = true;
    return order;
}

// A take-profit of the whole long position: linked to the position, no size of its own.
OpenOrder entireTakeProfit(std::string coin) {
    // Starts from the stop and overrides what differs. The "0" means the ticket cannot take its
    // size from the order and must take it from the position. The children are an empty list,
    // which is not the same as an absent one.
    OpenOrder order = stopMarketOrder(std::move(coin));
    order.orderType = "Take Profit Market";
    order.sz = "0";
    order.triggerPx = "120";
    order.isPositionTpsl = true;
    order.children = std::vector<JSONValue>{};
    return order;
}

using test::holdPositions;
using test::positionOf;

// The watched account with its open orders.
void watch(Workspace& w, std::vector<OpenOrder> orders) {
    AccountServiceTestAccess::setWatched(w.account(), kWatched, std::move(orders));
}

TEST(WorkspaceModification, APostOnlyLimitOrderOfTheSelectedMarketLoadsWithoutASwitch) {
    WorkspaceStateFixture f;
    Workspace& w = f.buildOnFile();
    const OpenOrder order = limitOrder("BTC");
    watch(w, {order});
    // An account state without positions, which differs from having no state at all. With no
    // position to take a leverage from, the 10 set below has to survive the load.
    holdPositions(w, {});
    // The hidden panel and the old error are there to be undone: a successful load shows the panel
    // and clears the text.
    w.panels().setShowTradingPanel(false);
    w.draft().setDraftError("an earlier refusal");
    // The leverage the account has for the market, as the ticket shows it.
    w.draft().setLeverage(10);

    EXPECT_TRUE(w.activityCommands().prepareModify(order));
    EXPECT_EQ(w.market().directory().selected()->coin, "BTC");
    EXPECT_EQ(f.stored("workspace.mainnet.selectedCoin"), std::nullopt);  // no market switch
    EXPECT_EQ(w.draft().kind(), OrderKind::limit);
    EXPECT_EQ(w.draft().timeInForce(), TimeInForce::postOnly);
    EXPECT_EQ(w.draft().price(), "99.5");
    EXPECT_EQ(w.draft().size(), "0.25");
    // A new draft counts in dollars, so the load has to change the unit as well; otherwise 0.25 of
    // the coin would read as 25 cents.
    EXPECT_FALSE(w.draft().isUSD());
    EXPECT_EQ(w.draft().trigger(), "");
    EXPECT_EQ(w.draft().side(), OrderSide::buy);
    EXPECT_FALSE(w.draft().reduceOnly());
    EXPECT_EQ(w.draft().modifyOID(), 41U);
    // The guard is dereferenced next, so the test must stop here if there is none.
    ASSERT_TRUE(w.draft().modificationGuard().has_value());
    EXPECT_EQ(w.draft().modificationGuard()->original(), order);
    EXPECT_EQ(w.draft().protectionSizing(), ProtectionSizing::fixed);
    EXPECT_EQ(w.draft().positionGuard(), std::nullopt);
    // No position in that coin: the leverage stays, so the modification sends no leverage change.
    EXPECT_EQ(w.draft().leverage(), 10);
    EXPECT_EQ(w.draft().draftError(), std::nullopt);
    EXPECT_TRUE(w.orderFocus().pending());
    EXPECT_EQ(w.orderFocus().target(), WorkspaceWindowRole::main);
    EXPECT_TRUE(w.panels().showTradingPanel());

    // The loaded order's side stays; a new order ends the modification.
    w.ticketCommands().selectOrderSide(OrderSide::sell);
    // The sell just selected is ignored while an order is being modified.
    EXPECT_EQ(w.draft().side(), OrderSide::buy);
    w.ticketCommands().newOrder();
    // The id and the guard have to go together: a guard left without its id makes makeOrderIntent
    // refuse the next order.
    EXPECT_EQ(w.draft().modifyOID(), std::nullopt);
    EXPECT_EQ(w.draft().modificationGuard(), std::nullopt);
}

TEST(WorkspaceModification, AnOrderOfAnotherMarketSwitchesFirstThenLoadsAndFocuses) {
    WorkspaceStateFixture f;
    Workspace& w = f.buildOnFile();
    OpenOrder order = limitOrder("ETH", "A");
    order.tif = "Ioc";
    watch(w, {order});
    // The two leverages differ on purpose. A result of 3 would mean that the leverage came from
    // the market selected before the switch, not from the order's coin.
    holdPositions(w, {positionOf("ETH", "-2", 9), positionOf("BTC", "1", 3)});
    w.draft().setSize("7");
    // Taken before the call, so that a new focus request shows as a changed token.
    const auto token = w.orderFocus().token();

    EXPECT_TRUE(w.activityCommands().prepareModify(order));
    EXPECT_EQ(w.market().directory().selected()->coin, "ETH");
    EXPECT_EQ(f.stored("workspace.mainnet.selectedCoin"), "ETH");
    // Filled after the switch's reset of the draft.
    EXPECT_EQ(w.draft().size(), "0.25");
    EXPECT_EQ(w.draft().side(), OrderSide::sell);
    EXPECT_EQ(w.draft().timeInForce(), TimeInForce::ioc);
    EXPECT_EQ(w.draft().modifyOID(), 41U);
    EXPECT_EQ(w.draft().leverage(), 9);  // the position in the order's coin
    EXPECT_NE(w.orderFocus().token(), token);
    EXPECT_EQ(w.orderFocus().target(), WorkspaceWindowRole::main);
}

TEST(WorkspaceModification, AReduceOnlyStopMarketLoadsAsAStopExecutedAtMarket) {
    WorkspaceStateFixture f;
    Workspace& w = f.buildOnFile();
    // No positions are installed in this test: an order with a size of its own loads without them,
    // unlike protection of the entire position.
    const OpenOrder order = stopMarketOrder("BTC");
    watch(w, {order});
    // Switched on beforehand to show that loading an order for modification turns the entry
    // protection off.
    w.draft().setEntryTPSLEnabled(true);

    EXPECT_TRUE(w.activityCommands().prepareModify(order));
    EXPECT_EQ(w.draft().kind(), OrderKind::stop);
    EXPECT_EQ(w.draft().triggerExecution(), TriggerExecution::market);
    EXPECT_EQ(w.draft().trigger(), "95");
    EXPECT_EQ(w.draft().price(), "99.5");
    EXPECT_TRUE(w.draft().reduceOnly());
    EXPECT_FALSE(w.draft().entryTPSLEnabled());
    EXPECT_EQ(w.draft().side(), OrderSide::sell);
    // The order has no time in force, and the draft then falls back to good-till-cancelled.
    EXPECT_EQ(w.draft().timeInForce(), TimeInForce::gtc);
}

TEST(WorkspaceModification, EntirePositionProtectionTakesTheWholePositionsSize) {
    WorkspaceStateFixture f;
    Workspace& w = f.buildOnFile();
    // A long position protected by a sell take-profit; sizes cut down to the market's 4 decimals.
    const OpenOrder order = entireTakeProfit("BTC");
    watch(w, {order});
    holdPositions(w, {positionOf("BTC", "1.234567", 12)});

    EXPECT_TRUE(w.activityCommands().prepareModify(order));
    EXPECT_EQ(w.draft().protectionSizing(), ProtectionSizing::entirePosition);
    EXPECT_EQ(w.draft().positionGuard(), PositionIntentGuard("BTC", "1.234567", PositionIntentPurpose::protect));
    // Cut, not rounded: the nearest value with 4 decimals would be 1.2346, more than the position
    // holds. The guard above keeps the full 1.234567, so a later comparison with the position is
    // exact.
    EXPECT_EQ(w.draft().size(), "1.2345");
    EXPECT_EQ(w.draft().kind(), OrderKind::takeProfit);
    EXPECT_EQ(w.draft().trigger(), "120");
    EXPECT_EQ(w.draft().leverage(), 12);
    EXPECT_TRUE(w.draft().reduceOnly());
}

// Every refusal leaves the draft, the selected market and the focus as they were, apart from the error.
TEST(WorkspaceModification, RefusalsChangeNothingButTheirText) {
    struct Row {
        const char* name;
        OpenOrder shown;                        // the row the user picked
        std::optional<std::vector<OpenOrder>> current;  // the account's orders; none: no account watched
        std::optional<std::vector<Position>> positions;  // none: no account state
        bool fresh;
        bool placing;
        // No text means that the call refuses silently. The draft's error must then stay empty,
        // which the comparison below checks too.
        std::optional<std::string> error;
    };
    // The orders in this table are not for BTC, the selected market, so a switch made before the
    // refusal would be noticed.
    OpenOrder older = limitOrder("ETH");
    OpenOrder newer = older;
    newer.sz = "0.2";  // the venue published a partial fill since the row was shown
    OpenOrder unknownCoin = limitOrder("DOGE");
    OpenOrder negative = limitOrder("ETH");
    // The negative id is the one thing wrong with this order, and it is refused by the guard after
    // the account's own copy has matched.
    negative.oid = -1;
    const OpenOrder protection = entireTakeProfit("ETH");
    // The first four rows refuse without a text. The protection rows share one sell take-profit,
    // which fits a long of 2; with -2 the position is short, and a sell would add to it instead of
    // closing it.
    const std::vector<Row> rows = {
        {"placement running", older, std::vector{older}, std::vector<Position>{}, true, true, std::nullopt},
        {"no account watched", older, std::nullopt, std::vector<Position>{}, true, false, std::nullopt},
        {"row one publication old", older, std::vector{newer}, std::vector<Position>{}, true, false, std::nullopt},
        {"coin not in the catalog", unknownCoin, std::vector{unknownCoin}, std::vector<Position>{}, true, false,
         std::nullopt},
        {"guard refuses", negative, std::vector{negative}, std::vector<Position>{}, true, false, kCannotModify},
        {"stale position data", protection, std::vector{protection}, std::vector{positionOf("ETH", "2", 5)}, false,
         false, kRefreshPosition},
        {"no account state", protection, std::vector{protection}, std::nullopt, true, false, kRefreshPosition},
        {"no position to protect", protection, std::vector{protection}, std::vector<Position>{}, true, false,
         "Refresh the current position before modifying entire-position protection."},
        {"position reversed", protection, std::vector{protection}, std::vector{positionOf("ETH", "-2", 5)}, true,
         false, "The protection no longer matches the current position direction."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WorkspaceStateFixture f;
        Workspace& w = f.buildOnFile();
        if (row.current) {
            watch(w, *row.current);
        } else {
            AccountServiceTestAccess::setWatched(w.account(), std::nullopt, {});
        }
        if (row.positions) {
            holdPositions(w, *row.positions, row.fresh);
        } else {
            AccountServiceTestAccess::setState(w.account(), std::nullopt, row.fresh);
        }
        Access::setPlacingOrder(w, row.placing);
        // Neither value occurs in the orders above, so even a partly filled draft would show.
        w.draft().setSize("3");
        w.draft().setPrice("100");

        EXPECT_FALSE(w.activityCommands().prepareModify(row.shown));
        EXPECT_EQ(w.draft().draftError(), row.error);
        EXPECT_EQ(w.market().directory().selected()->coin, "BTC");
        EXPECT_EQ(w.draft().size(), "3");
        EXPECT_EQ(w.draft().price(), "100");
        EXPECT_TRUE(w.draft().isUSD());
        EXPECT_EQ(w.draft().modifyOID(), std::nullopt);
        EXPECT_EQ(w.draft().modificationGuard(), std::nullopt);
        EXPECT_EQ(w.draft().protectionSizing(), ProtectionSizing::fixed);
        EXPECT_FALSE(w.orderFocus().pending());
    }
}

} // namespace
} // namespace veltrane
