/*
 * Follows a draft to the order intent made from it, and the other way round, from a held position
 * to a prepared draft. makeOrderIntent throws its refusals, and refusalOf turns them into text
 * that the tables can compare. Most tests start from a live market and a valid buy of one coin,
 * then change what they are about, so the text names the first check that fails. The last test
 * covers the gate that holds order operations back while funding is under way or its outcome is
 * unknown.
 */
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VeltraneCore/orders/OrderPlanner.h"
#include "VeltraneCore/support/OrderValidationError.h"
#include "tests/app/WorkspaceFakes.h"
#include "tests/app/WorkspaceStateFixture.h"

namespace veltrane {
namespace {

using Access = WorkspaceTestAccess;
using MarketAccess = MarketDataServiceTestAccess;
using test::holdPositions;
using test::positionOf;
using test::WorkspaceStateFixture;

// The text makeOrderIntent refuses with, or "" when it builds an intent.
std::string refusalOf(const Workspace& w) {
    // Only the validation error becomes text. Any other exception passes through and fails the
    // test, so it cannot be mistaken for a refusal.
    try {
        (void)Access::makeOrderIntent(w);
        return "";
    } catch (const OrderValidationError& error) {
        return error.sentence();
    }
}

// The selected BTC market live, marked at 100, with a context whose mid is 200.
void liveMarket(Workspace& w) {
    // The mark and the mid are far apart so that a result tells which of them was used. The fresh
    // marks are separate from the context's mark text: a test can take the first away and leave
    // the second.
    MarketAccess::setConnection(w.market(), ConnectionState::live);
    MarketAccess::setFreshMarks(w.market(), {{"BTC", 100.0}});
    AssetContext context;
    context.markPx = "100";
    context.midPx = "200";
    MarketAccess::setContexts(w.market(), {{"BTC", context}});
}

// Leaves the side as it is, so it has to run before a test selects sell. The unit is changed
// because a new draft counts in dollars and "1" is meant as one coin.
void buyOne(Workspace& w, OrderKind kind) {
    w.draft().setKind(kind);
    w.draft().setIsUSD(false);
    w.draft().setSize("1");
}

TEST(WorkspaceOrderIntent, RefusalsComeInTheirOrder) {
    struct Row {
        const char* name;
        // Runs after the valid market buy is complete and spoils it, so whatever it does not touch
        // stays in order.
        std::function<void(WorkspaceStateFixture&, Workspace&)> arrange;
        std::string expected;
    };
    // The first row breaks two things, the market and the stream, and expects the text about the
    // market: that check comes first. The connection rows keep their fresh marks, which shows that
    // a mark alone is not enough. The last row changes nothing and proves that the common starting
    // point is itself accepted.
    const std::vector<Row> rows = {
        {"no market, stream down",
         [](WorkspaceStateFixture&, Workspace& w) {
             MarketAccess::select(w.market(), std::nullopt);
             MarketAccess::setConnection(w.market(), ConnectionState::reconnecting);
         },
         "Select a market first"},
        {"reconnecting with fresh marks",
         [](WorkspaceStateFixture&, Workspace& w) {
             MarketAccess::setConnection(w.market(), ConnectionState::reconnecting);
         },
         "Live market data is required to place an order"},
        {"stale with fresh marks",
         [](WorkspaceStateFixture&, Workspace& w) { MarketAccess::setConnection(w.market(), ConnectionState::stale); },
         "Live market data is required to place an order"},
        {"selected market not in the catalog",
         [](WorkspaceStateFixture& f, Workspace& w) {
             Market gone = f.marketOf("BTC");
             // The coin is still BTC and has a fresh mark of 100, so the asset id is all that sets
             // this market apart from the catalog's. A check by coin name alone would let it
             // through.
             gone.assetID = 77;
             MarketAccess::select(w.market(), gone);
         },
         "A fresh mark price is required to place an order"},
        {"no fresh mark despite a context",
         [](WorkspaceStateFixture&, Workspace& w) { MarketAccess::setFreshMarks(w.market(), {{"ETH", 100.0}}); },
         "A fresh mark price is required to place an order"},
        {"modification without a watched account",
         [](WorkspaceStateFixture&, Workspace& w) { Access::setModifyOID(w, 41); },
         "Watch the original order's account before modifying it"},
        {"guard left without its order id",
         [](WorkspaceStateFixture& f, Workspace& w) {
             // The same order goes to the watched account and into the guard, and the draft is
             // given its kind and price. What remains wrong is that the draft has no order id to
             // go with the guard.
             OpenOrder order;
             order.coin = "BTC";
             order.limitPx = "99";
             order.sz = "1";
             order.side = "B";
             order.oid = 41;
             order.orderType = "Limit";
             order.reduceOnly = false;
             // Without a watched account the row would stop at the earlier refusal, the one that
             // asks for the account to be watched.
             AccountServiceTestAccess::setWatched(w.account(), accounttest::kWatched, {order});
             w.draft().setModificationGuard(OrderModificationGuard(accounttest::kWatched, order, f.marketOf("BTC")));
             w.draft().setKind(OrderKind::limit);
             w.draft().setPrice("99");
         },
         "The modification target or account changed. Prepare the order again."},
        {"reduce-only larger than the long",
         [](WorkspaceStateFixture&, Workspace& w) {
             // The draft still sells 1 while the long is 0.5. The direction is right for
             // reduce-only, so it is the quantity that gets refused.
             holdPositions(w, {positionOf("BTC", "0.5", 3)});
             w.draft().setSide(OrderSide::sell);
             w.draft().setReduceOnly(true);
         },
         "Reduce-only must trade against the current position and cannot exceed its quantity"},
        {"a valid market buy", [](WorkspaceStateFixture&, Workspace&) {}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WorkspaceStateFixture f;
        Workspace& w = f.buildOnFile();
        // The order of these steps matters: the row's own change comes last, or the live market
        // and the buy would overwrite it.
        liveMarket(w);
        buyOne(w, OrderKind::market);
        row.arrange(f, w);
        EXPECT_EQ(refusalOf(w), row.expected);
        EXPECT_EQ(w.draft().draftError(), std::nullopt);  // the caller shows the refusal
    }
}

TEST(WorkspaceOrderIntent, MarketOrdersArePricedFromTheContextAndStopsJudgedAgainstTheFreshMark) {
    WorkspaceStateFixture f;
    Workspace& w = f.buildOnFile();
    liveMarket(w);
    buyOne(w, OrderKind::market);
    // The reference is the context's mid, not its mark of 100.
    EXPECT_EQ(Access::makeOrderIntent(w).referencePrice, "200");

    // 150 is above the fresh mark of 100 but below the context's mid of 200.
    buyOne(w, OrderKind::stop);
    w.draft().setTrigger("150");
    // Needs no check for a refusal: judged against 200, a buy stop at 150 would be on the wrong
    // side, and the exception would fail the test.
    const OrderIntent stop = Access::makeOrderIntent(w);
    EXPECT_EQ(stop.trigger, "150");
    EXPECT_EQ(stop.kind, OrderKind::stop);
}

// The ticket's live estimates and the placed intent read the draft through one planner draft: every
// field the trader set reaches it, none is left at the planner's default.
TEST(WorkspaceOrderIntent, ThePlannerDraftCarriesEveryFieldOfTheDraft) {
    WorkspaceStateFixture f;
    Workspace& w = f.buildOnFile();
    WorkspaceOrderDraft& draft = w.draft();
    draft.setSide(OrderSide::sell);
    draft.setKind(OrderKind::takeProfit);
    draft.setIsUSD(false);
    draft.setSize("3");
    draft.setPrice("101");
    draft.setTrigger("99");
    draft.setLeverage(7);
    draft.setReduceOnly(true);
    draft.setTriggerExecution(TriggerExecution::limit);
    draft.setTimeInForce(TimeInForce::ioc);
    draft.setSlippagePercent("0.7");
    Access::setPositionGuard(w, PositionIntentGuard("BTC", "-3", PositionIntentPurpose::protect));
    Access::setProtectionSizing(w, ProtectionSizing::entirePosition);

    // A bare market is enough, since the planner draft takes the market and the mark from its
    // arguments. No live market is set up here, so 123.5 can have no other source; it is exact in
    // binary, which allows the plain comparison below.
    Market market;
    market.coin = "BTC";
    const OrderDraft planned = draft.plannerDraft(market, 123.5);
    EXPECT_EQ(planned.market.coin, "BTC");
    EXPECT_EQ(planned.mark, 123.5);
    EXPECT_EQ(planned.side, OrderSide::sell);
    EXPECT_EQ(planned.kind, OrderKind::takeProfit);
    EXPECT_FALSE(planned.isUSD);
    EXPECT_EQ(planned.size, "3");
    EXPECT_EQ(planned.price, "101");
    EXPECT_EQ(planned.trigger, std::optional<std::string>("99"));
    EXPECT_EQ(planned.leverage, 7);
    EXPECT_TRUE(planned.reduceOnly);
    EXPECT_EQ(planned.triggerExecution, TriggerExecution::limit);
    EXPECT_EQ(planned.timeInForce, TimeInForce::ioc);
    EXPECT_EQ(planned.slippagePercent, "0.7");
    // The guard and the sizing have to travel with the prices and sizes; without them the planner
    // could not tell protection of the whole position from an ordinary reduce-only order.
    EXPECT_EQ(planned.positionGuard, PositionIntentGuard("BTC", "-3", PositionIntentPurpose::protect));
    EXPECT_EQ(planned.protectionSizing, ProtectionSizing::entirePosition);
}

TEST(WorkspaceOrderIntent, ARefusalOfOneKindGoesWhenAnotherKindIsChosen) {
    WorkspaceStateFixture f;
    Workspace& w = f.buildOnFile();
    liveMarket(w);
    // A buy triggered at 50, below the mark of 100: no stop, but a valid take-profit.
    buyOne(w, OrderKind::stop);
    w.draft().setTrigger("50");
    const std::string refusal = refusalOf(w);
    // An empty text here would mean that the stop was accepted, and the rest of the test would
    // prove nothing.
    ASSERT_FALSE(refusal.empty());
    w.draft().setDraftError(refusal);  // as a placement shows it

    w.draft().setKind(OrderKind::stop);  // chosen again: the refusal still names this draft
    EXPECT_EQ(w.draft().draftError(), refusal);
    // The trigger of 50 is kept and fits the new kind. Since makeOrderIntent does not touch the
    // draft's error, the empty error at the end comes from this change of kind.
    w.draft().setKind(OrderKind::takeProfit);
    EXPECT_EQ(refusalOf(w), "");
    EXPECT_EQ(w.draft().draftError(), std::nullopt);
}

TEST(WorkspaceOrderIntent, AReverseOfALongFillsATwiceAsLargeMarketSell) {
    WorkspaceStateFixture f;
    Workspace& w = f.buildOnFile();
    Market twoDecimals = f.marketOf("BTC");
    twoDecimals.sizeDecimals = 2;
    // The catalog and the selection both get the changed copy, so that the selected market is
    // still one the catalog knows.
    MarketAccess::setMarkets(w.market(), {twoDecimals, f.marketOf("ETH")});
    MarketAccess::select(w.market(), twoDecimals);
    liveMarket(w);
    holdPositions(w, {positionOf("BTC", "0.3", 4)});
    w.panels().setShowTradingPanel(false);

    // The offered position equals the held one in size and leverage, as it must to be accepted.
    // Reversing the whole 0.3 takes 0.6: the first 0.3 closes the long and the other 0.3 opens the
    // short. That second half is why the draft must not be reduce-only.
    ASSERT_TRUE(w.activityCommands().preparePosition(positionOf("BTC", "0.3", 4), PositionIntentPurpose::reverse,
                                                     Decimal(1), OrderKind::market));
    EXPECT_EQ(w.draft().side(), OrderSide::sell);
    EXPECT_EQ(w.draft().kind(), OrderKind::market);
    EXPECT_EQ(w.draft().size(), "0.6");
    EXPECT_FALSE(w.draft().reduceOnly());
    EXPECT_FALSE(w.draft().isUSD());
    EXPECT_EQ(w.draft().leverage(), 4);
    EXPECT_EQ(w.draft().positionGuard(), PositionIntentGuard("BTC", "0.3", PositionIntentPurpose::reverse));
    EXPECT_EQ(w.draft().price(), "100");  // the context's mark price text
    EXPECT_EQ(w.draft().trigger(), "");
    EXPECT_EQ(w.draft().timeInForce(), TimeInForce::gtc);
    EXPECT_TRUE(w.orderFocus().pending());
    EXPECT_TRUE(w.panels().showTradingPanel());
    // The prepared draft also has to pass the checks of a placement as it stands, without a
    // further edit.
    EXPECT_EQ(refusalOf(w), "");

    // Prepared over the draft of the reverse, so nothing of it may linger: the size goes from 0.6
    // back to 0.3, reduce-only comes on and the kind becomes a limit.
    ASSERT_TRUE(w.activityCommands().preparePosition(positionOf("BTC", "0.3", 4), PositionIntentPurpose::close,
                                                     Decimal(1), OrderKind::limit));
    EXPECT_EQ(w.draft().kind(), OrderKind::limit);
    EXPECT_EQ(w.draft().size(), "0.3");
    EXPECT_TRUE(w.draft().reduceOnly());
}

TEST(WorkspaceOrderIntent, PositionActionRefusalsLeaveTheDraft) {
    struct Row {
        const char* name;
        // What the user saw when choosing the action. It is compared with the held positions, and
        // a difference in leverage alone, 3 against 5, is enough to refuse.
        Position offered;
        std::vector<Position> held;
        bool fresh;
        bool placing;
        std::string expected;
    };
    const std::string changed = "Position data changed or expired. Refresh the position before preparing an order.";
    // The DOGE row offers exactly what is held, so it gets past the comparison and fails on the
    // catalog instead. The same text covers changed, stale and closed positions, as the remedy is
    // the same for all of them.
    const std::vector<Row> rows = {
        {"placement running", positionOf("BTC", "1", 3), {positionOf("BTC", "1", 3)}, true, true,
         "Wait for the current execution to finish."},
        {"leverage changed", positionOf("BTC", "1", 3), {positionOf("BTC", "1", 5)}, true, false, changed},
        {"size changed", positionOf("BTC", "1", 3), {positionOf("BTC", "2", 3)}, true, false, changed},
        {"stale data", positionOf("BTC", "1", 3), {positionOf("BTC", "1", 3)}, false, false, changed},
        {"closed meanwhile", positionOf("BTC", "1", 3), {}, true, false, changed},
        {"market left the catalog", positionOf("DOGE", "1", 3), {positionOf("DOGE", "1", 3)}, true, false,
         "This position's market is not available in the current catalog."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WorkspaceStateFixture f;
        Workspace& w = f.buildOnFile();
        holdPositions(w, row.held, row.fresh);
        Access::setPlacingOrder(w, row.placing);
        // Differs from the sizes offered and held, so a draft filled before the refusal would
        // show.
        w.draft().setSize("3");
        EXPECT_FALSE(w.activityCommands().preparePosition(row.offered, PositionIntentPurpose::close, Decimal(1), OrderKind::market));
        EXPECT_EQ(w.draft().draftError(), row.expected);
        EXPECT_EQ(w.draft().size(), "3");
        EXPECT_EQ(w.draft().positionGuard(), std::nullopt);
        EXPECT_FALSE(w.orderFocus().pending());
    }
}

TEST(WorkspaceOrderIntent, OrderOperationsWaitForFundingAndItsUnverifiedOutcome) {
    WorkspaceStateFixture f;
    Workspace& w = f.buildOnFile();
    auto owned = std::make_unique<test::FakeFunding>();
    // Taken before the ownership moves into the workspace. The object itself stays where it is, so
    // the reference can steer the fake for as long as the workspace keeps it.
    test::FakeFunding& funding = *owned;
    Access::replaceFunds(w, std::move(owned));
    struct Row {
        FundingPhase phase;
        bool unknown;
        bool available;
    };
    // Both conditions have to hold: the phase is idle or failed, and no outcome is unknown. A
    // failed transfer therefore frees the orders, but a failed one with an unknown outcome does
    // not.
    const Row rows[] = {
        {FundingPhase::idle, false, true},
        {FundingPhase::checkingStatus, false, false},
        {FundingPhase::signing, false, false},
        {FundingPhase::failed, false, true},
        {FundingPhase::idle, true, false},
        {FundingPhase::failed, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(rawValue(row.phase)) + (row.unknown ? " unknown" : ""));
        // One workspace serves all the rows, so the gate has to read the funding state anew at
        // each call.
        funding.phase_ = row.phase;
        funding.unknown_ = row.unknown;
        EXPECT_EQ(w.walletGate().orderOperationsAvailable(), row.available);
    }
    // Stopped refuses too; a running placement alone does not.
    funding.phase_ = FundingPhase::idle;
    // Funding is back in the state that permits orders, so the refusal at the end can come from
    // nothing but the stop.
    funding.unknown_ = false;
    Access::setPlacingOrder(w, true);
    EXPECT_TRUE(w.walletGate().orderOperationsAvailable());
    w.setStopped(true);
    EXPECT_FALSE(w.walletGate().orderOperationsAvailable());
}

} // namespace
} // namespace veltrane
