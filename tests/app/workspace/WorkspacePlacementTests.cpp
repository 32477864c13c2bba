/*
 * Drives a workspace's order commands and checks what reaches the executor, what the feed records,
 * and which draft error or overlay the trader sees. Most tests build a ready workspace, fill the
 * draft and start a placement whose fake review, executor or protection service is armed to stop
 * midway. The test then changes some state, releases the hold and finishes the task, so what
 * happens between two steps of a placement can be observed. Direct placement, preview with
 * confirmation, and the ticket shortcuts are covered in turn. The last test runs real market data
 * and account services over a loopback venue, with the review and executor still fake.
 */
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "VeltraneCore/support/UUIDText.h"
#include "tests/app/WorkspaceCommandFixture.h"
#include "VeltraneApp/workspace/WorkspaceSelectionCommands.h"
#include "VeltraneApp/workspace/WorkspaceTicketCommands.h"

namespace veltrane {
namespace {

using test::WorkspaceCommandFixture;
using test::kCommandAddress;

// Sets only the value and leaves the other fields at their defaults. Tests use it for both the
// review's input and the expected result, so equality holds as long as the leverage passes through
// unchanged.
Leverage leverageOf(std::int64_t value) {
    Leverage leverage;
    leverage.value = value;
    return leverage;
}

// MARK: Direct placement

TEST(WorkspacePlacement, AReviewedOrderIsExecutedOnceWithTheReviewedValuesAndRecorded) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    f.draft(OrderSide::buy, OrderKind::limit, "1", "100");
    // The fee parts differ from one another (1, 2, 3, none, 0), so the later comparison with the
    // executor's fees would also fail if two parts were swapped.
    f.fakes.review->estimate_ = OrderFeeEstimate{Decimal(1), Decimal(2), Decimal(3), std::nullopt, Decimal(0)};
    ActiveAssetData asset;
    asset.leverage = leverageOf(7);
    f.fakes.review->activeAsset_ = asset;
    // The hold has to be armed before the task starts. Otherwise the review would run straight
    // through and the state in the middle of a placement could not be checked.
    f.fakes.review->hold.arm();

    const TaskHandle placing = f.begin([&] { return w.placement().placeOrder(); });
    ASSERT_TRUE(f.fakes.review->hold.held());
    // With the review parked, the placement counts as running and wallet operations are shut out.
    // The flag is checked again at the end, when it must have dropped.
    EXPECT_TRUE(w.placement().placingOrder());
    EXPECT_FALSE(w.walletGate().canRequestWalletOperation());
    // The executor is reset before the review has finished. This count and the single review load
    // are the marks of a placement that got past its early refusals; the refusal test expects zero
    // of both.
    EXPECT_EQ(f.fakes.execution->resets, 1);
    ASSERT_EQ(f.fakes.review->loads.size(), 1u);
    EXPECT_EQ(f.fakes.review->loads[0].address, kCommandAddress);
    f.fakes.review->hold.release();
    ASSERT_TRUE(f.finish(placing));

    ASSERT_EQ(f.fakes.execution->calls.size(), 1u);
    const auto& call = f.fakes.execution->calls[0];
    EXPECT_EQ(call.expectedAddress, kCommandAddress);
    EXPECT_EQ(call.fees, *f.fakes.review->estimate_);
    EXPECT_EQ(call.leverage, leverageOf(7));
    // A plain new order names no existing order to modify.
    EXPECT_EQ(call.modifyOID, std::nullopt);
    ASSERT_EQ(f.fakes.events->orderResults.size(), 1u);
    // The test sets no outcome, so this is the fake executor's default fill.
    EXPECT_EQ(f.fakes.events->orderResults[0].phase, ExecutionPhase::filled("1", "2"));
    // The feed entry is tied to the order through the intent's id written as text, which is how a
    // later outcome of the same order can be matched to it.
    EXPECT_EQ(f.fakes.events->orderResults[0].operationID, uuidText(call.intent.id));
    EXPECT_FALSE(w.placement().placingOrder());
    // Only a lower bound: the review has to be cleared at least once, and the exact number of
    // clears is left open.
    EXPECT_GE(f.fakes.review->clears, 1);
}

// An unknown outcome is recorded at once and followed by a second entry when the executor's phase
// changes. The workspace's tick is what picks up that change, not the placement task, which has
// already finished here.
TEST(WorkspacePlacement, AnUnverifiedOutcomeIsToldAgainOnceTheExecutionServiceSettlesIt) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    f.draft(OrderSide::buy, OrderKind::limit, "1", "100");
    f.fakes.execution->outcome = ExecutionPhase::unknown("The reply was lost");
    ASSERT_TRUE(f.run([&] { return w.placement().placeOrder(); }));
    ASSERT_EQ(f.fakes.events->orderResults.size(), 1u);
    const std::string operation = f.fakes.events->orderResults[0].operationID;
    // Frame time must move forward between ticks, so each call raises it first: 11, 12, then 13.
    double frame = 10;
    // While the status is being looked up nothing more is told.
    w.tick(frame += 1);
    EXPECT_EQ(f.fakes.events->orderResults.size(), 1u);
    // The lookup finds the order filled: the feed says so, once, for the same operation.
    f.fakes.execution->phase_ = ExecutionPhase::filled("1", "100");
    // Two ticks follow the fill. The second gives a repeated report the chance to appear, so a
    // total of two results means one unknown entry and one settled entry.
    w.tick(frame += 1);
    w.tick(frame += 1);
    ASSERT_EQ(f.fakes.events->orderResults.size(), 2u);
    EXPECT_EQ(f.fakes.events->orderResults[1].phase, ExecutionPhase::filled("1", "100"));
    EXPECT_EQ(f.fakes.events->orderResults[1].operationID, operation);
}

TEST(WorkspacePlacement, AnIntentTheExecutorRefusesRecordsNoResult) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    f.draft(OrderSide::buy, OrderKind::limit, "1", "100");
    f.fakes.review->estimate_ = OrderFeeEstimate{Decimal(1), Decimal(2), Decimal(3), std::nullopt, Decimal(0)};
    ActiveAssetData asset;
    asset.leverage = leverageOf(7);
    f.fakes.review->activeAsset_ = asset;
    // The fake still logs the call but does not take the intent. That separates "was asked" from
    // "accepted": one call, yet nothing in the feed, because no order exists to have an outcome.
    f.fakes.execution->takes = false;

    const TaskHandle placing = f.begin([&] { return w.placement().placeOrder(); });
    ASSERT_TRUE(f.finish(placing));
    EXPECT_EQ(f.fakes.execution->calls.size(), 1u);
    EXPECT_TRUE(f.fakes.events->orderResults.empty());
}

TEST(WorkspacePlacement, RefusalsBeforeThePlacementStarts) {
    struct Row {
        const char* name;
        std::function<void(WorkspaceCommandFixture&, Workspace&)> arrange;
        // An empty draftError or overlay is an expectation too: the refusal must leave that output
        // untouched. The last two rows expect both to be empty, so those placements stop silently.
        std::optional<std::string> draftError;
        std::optional<Overlay> overlay;
    };
    const std::vector<Row> rows = {
        {"wallet of another account",
         [](WorkspaceCommandFixture&, Workspace& w) {
             // Only the watched address moves; the connected wallet stays as it was, so the two no
             // longer match.
             AccountServiceTestAccess::setWatched(w.account(), "0x2222222222222222222222222222222222222222", {});
         },
         "Connect your signing account to place this order.", std::nullopt},
        {"inactive session", [](WorkspaceCommandFixture& f, Workspace&) { f.session->isActive = false; },
         std::nullopt, Overlay::tradingSession},
        {"invalid draft", [](WorkspaceCommandFixture&, Workspace& w) { w.draft().setSize(""); },
         "Size must be a positive decimal number", std::nullopt},
        {"entry TP / SL with a position guard",
         [](WorkspaceCommandFixture&, Workspace& w) {
             // A valid reversal of the account's long, which may not carry an entry bracket.
             test::holdPositions(w, {test::positionOf("BTC", "1", 1)});
             w.draft().setSide(OrderSide::sell);
             w.draft().setKind(OrderKind::market);
             // Selling 2 against a long of 1 leaves a short of 1, so the order really crosses zero
             // and fits the reverse guard. The bracket is then the one thing that stands in its
             // way.
             w.draft().setSize("2");
             w.draft().setEntryTPSLEnabled(true);
             WorkspaceTestAccess::setPositionGuard(w, PositionIntentGuard("BTC", "1", PositionIntentPurpose::reverse));
         },
         std::nullopt, std::nullopt},
        {"unverified transfer", [](WorkspaceCommandFixture& f, Workspace&) { f.fakes.transfers->unknown_ = true; },
         std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WorkspaceCommandFixture f;
        Workspace& w = f.buildReady();
        f.draft(OrderSide::buy, OrderKind::limit, "1", "100");
        // Runs after the valid draft is filled in, so each row spoils one condition of a placement
        // that would otherwise go ahead.
        row.arrange(f, w);
        ASSERT_TRUE(f.run([&] { return w.placement().placeOrder(); }));
        EXPECT_EQ(w.draft().draftError(), row.draftError);
        EXPECT_EQ(w.router().overlay(), row.overlay);
        EXPECT_FALSE(w.placement().placingOrder());
        // No review load and no executor reset: the refusal comes before the placement touches
        // either service.
        EXPECT_TRUE(f.fakes.review->loads.empty());
        EXPECT_EQ(f.fakes.execution->resets, 0);
    }
}

TEST(WorkspacePlacement, AMarketSwitchDuringTheReviewEndsThePlacementWithADraftError) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    f.draft(OrderSide::buy, OrderKind::limit, "1", "100");
    f.fakes.review->hold.arm();
    const TaskHandle placing = f.begin([&] { return w.placement().placeOrder(); });
    ASSERT_TRUE(f.fakes.review->hold.held());

    // The switch itself ends the placement. The flag and the error are checked before the review
    // is released, so they cannot come from the resumed task.
    w.selectionCommands().select(f.marketOf("ETH"));
    EXPECT_FALSE(w.placement().placingOrder());
    EXPECT_EQ(w.draft().draftError(), "Order not sent: the market changed. Place the order again.");
    f.fakes.review->hold.release();
    // The parked task now resumes into a placement that is already over. It must notice this, send
    // nothing, record nothing and leave the error text as the switch wrote it.
    ASSERT_TRUE(f.finish(placing));
    EXPECT_TRUE(f.fakes.execution->calls.empty());
    EXPECT_TRUE(f.fakes.events->orderResults.empty());
    EXPECT_FALSE(w.placement().placingOrder());
    EXPECT_EQ(w.draft().draftError(), "Order not sent: the market changed. Place the order again.");
}

TEST(WorkspacePlacement, TheFeedLeavingLiveDuringTheReviewEndsThePlacementWithADraftError) {
    // Both states count as not live and give the same message, even though one of them is already
    // trying to recover.
    for (const ConnectionState state : {ConnectionState::stale, ConnectionState::reconnecting}) {
        WorkspaceCommandFixture f;
        Workspace& w = f.buildReady();
        f.draft(OrderSide::buy, OrderKind::limit, "1", "100");
        f.fakes.review->hold.arm();
        const TaskHandle placing = f.begin([&] { return w.placement().placeOrder(); });
        ASSERT_TRUE(f.fakes.review->hold.held());

        // Changed while the review is parked, so the feed was live when the placement began and is
        // not when the review hands back control.
        MarketDataServiceTestAccess::setConnection(w.market(), state);
        f.fakes.review->hold.release();
        ASSERT_TRUE(f.finish(placing));
        EXPECT_TRUE(f.fakes.execution->calls.empty());
        EXPECT_FALSE(w.placement().placingOrder());
        EXPECT_EQ(w.draft().draftError(), "Order not sent: live market data was lost. Place the order again.");
    }
}

// Counterpart of the two tests above: a lost feed normally writes a draft error, but only for a
// placement that is still current.
TEST(WorkspacePlacement, APlacementReplacedOtherwiseSaysNothing) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    f.draft(OrderSide::buy, OrderKind::limit, "1", "100");
    f.fakes.review->hold.arm();
    const TaskHandle placing = f.begin([&] { return w.placement().placeOrder(); });
    ASSERT_TRUE(f.fakes.review->hold.held());
    // An account reset abandons the placement; the feed is gone too, but this placement is no longer
    // the trader's current one.
    w.placement().cancelOrderPlacement();
    // On its own this would produce the "live market data was lost" text. Since the cancel came
    // first, the resumed task must not write into a draft that may by now belong to something
    // else.
    MarketDataServiceTestAccess::setConnection(w.market(), ConnectionState::stale);
    f.fakes.review->hold.release();
    ASSERT_TRUE(f.finish(placing));
    EXPECT_EQ(w.draft().draftError(), std::nullopt);
}

// The review finishes but does not end up ready. Its own error is preferred; without one the
// trader gets the general text about expired checks, so the placement does not end without a
// reason.
TEST(WorkspacePlacement, AReviewThatIsNotReadyShowsItsErrorOrThatTheChecksExpired) {
    for (const std::optional<std::string>& error :
         {std::optional<std::string>("Open interest cap reached"), std::optional<std::string>()}) {
        WorkspaceCommandFixture f;
        Workspace& w = f.buildReady();
        f.draft(OrderSide::buy, OrderKind::limit, "1", "100");
        f.fakes.review->hold.arm();
        const TaskHandle placing = f.begin([&] { return w.placement().placeOrder(); });
        ASSERT_TRUE(f.fakes.review->hold.held());
        // The open-interest snapshot expires while the review runs.
        f.fakes.review->readyWhenDone = false;
        // Set while the review is held, so the outcome changes during the run and not before the
        // placement started.
        f.fakes.review->error_ = error;
        f.fakes.review->hold.release();
        ASSERT_TRUE(f.finish(placing));
        EXPECT_EQ(w.draft().draftError(), error.value_or("Order checks expired. Please place the order again."));
        EXPECT_TRUE(f.fakes.execution->calls.empty());
        EXPECT_FALSE(w.placement().placingOrder());
    }
}

// Once the executor has the order, abandoning the placement cannot take it back. The outcome must
// still reach the feed, while anything that belongs to the current placement, such as opening a
// panel, is dropped.
TEST(WorkspacePlacement, AnOrderSentBeforeThePlacementWasAbandonedStillHasItsOutcomeRecorded) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    f.draft(OrderSide::buy, OrderKind::limit, "1", "100");
    // The hold sits in the executor here, not in the review, so the cancel lands after the order
    // was handed over.
    f.fakes.execution->hold.arm();
    f.fakes.execution->outcome = ExecutionPhase::failed("Rejected by the venue");
    f.fakes.execution->outcomeDetail = "Order rejected: insufficient margin";
    // For a placement that is still current this flag opens the trading session panel, as a later
    // test shows. Here the overlay must stay empty.
    f.fakes.execution->outcomeRequiresSession = true;
    const TaskHandle placing = f.begin([&] { return w.placement().placeOrder(); });
    ASSERT_TRUE(f.fakes.execution->hold.held());

    // An account reset abandons the placement while the order is being signed and sent.
    w.placement().cancelOrderPlacement();
    f.fakes.execution->hold.release();
    ASSERT_TRUE(f.finish(placing));
    ASSERT_EQ(f.fakes.events->orderResults.size(), 1u);
    EXPECT_EQ(f.fakes.events->orderResults[0].phase, ExecutionPhase::failed("Rejected by the venue"));
    EXPECT_EQ(f.fakes.events->orderResults[0].detail, "Order rejected: insufficient margin");
    // The session panel stays behind the placement check.
    EXPECT_EQ(w.router().overlay(), std::nullopt);
    EXPECT_FALSE(w.placement().placingOrder());
}

TEST(WorkspacePlacement, AWorkspaceClosedWhileTheOrderIsSentIsNotTouchedWhenTheExecutorReturns) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    // The test keeps its own shared reference, so the executor outlives the workspace and can
    // still return after it is destroyed.
    const auto executor = std::make_shared<test::FakeExecution>();
    WorkspaceTestAccess::replaceOrderExecutor(w, executor);
    f.draft(OrderSide::buy, OrderKind::limit, "1", "100");
    executor->hold.arm();
    const TaskHandle placing = TaskHandle::spawn(f.loop.executor(), [&w] { return w.placement().placeOrder(); });
    // Waiting for the hold proves that the lambda has already used its reference to the workspace.
    // Destroying the workspace before that point would leave the task with a dangling reference.
    ASSERT_TRUE(f.runUntil([&] { return executor->hold.held(); }));

    // The placement waits for the executor, which the workspace does not own, when the workspace goes:
    // the executor's return must find nothing of the workspace to record into or to close.
    f.owned.reset();
    executor->hold.release();
    ASSERT_TRUE(f.finish(placing));
    // From here on only the executor may be inspected, because the reference to the workspace no
    // longer points at a living object.
    EXPECT_EQ(executor->calls.size(), 1u);
}

TEST(WorkspacePlacement, TheSessionPanelAfterExecutionOnlyForTheSameAccountAndNotStopped) {
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop);
        WorkspaceCommandFixture f;
        Workspace& w = f.buildReady();
        f.draft(OrderSide::buy, OrderKind::limit, "1", "100");
        f.fakes.execution->hold.arm();
        f.fakes.execution->outcomeRequiresSession = true;
        const TaskHandle placing = f.begin([&] { return w.placement().placeOrder(); });
        ASSERT_TRUE(f.fakes.execution->hold.held());
        // The stop arrives while the order is being sent, so it cannot prevent the order, only
        // what follows it.
        if (stop) w.setStopped(true);
        f.fakes.execution->hold.release();
        ASSERT_TRUE(f.finish(placing));
        // Not stopped gives the session panel; stopped gives no overlay. The result is recorded in
        // both cases, since the order was sent either way.
        EXPECT_EQ(w.router().overlay(), stop ? std::nullopt : std::optional(Overlay::tradingSession));
        EXPECT_EQ(f.fakes.events->orderResults.size(), 1u);
    }
}

TEST(WorkspacePlacement, EntryProtectionGoesThroughTheProtectionServiceAsOneBatch) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    f.draft(OrderSide::buy, OrderKind::limit, "1", "100");
    // A consistent bracket for a long entered at 100: profit is taken above it at 110 and loss is
    // cut below it at 90.
    w.draft().setEntryTPSLEnabled(true);
    w.draft().setEntryTakeProfit("110");
    w.draft().setEntryStopLoss("90");
    f.fakes.protection->previewHold.arm();
    const TaskHandle placing = f.begin([&] { return w.placement().placeOrder(); });
    ASSERT_TRUE(f.fakes.protection->previewHold.held());
    ASSERT_EQ(f.fakes.protection->prepares.size(), 1u);
    EXPECT_EQ(w.router().overlay(), std::nullopt);  // prepared without presenting
    f.fakes.protection->previewHold.release();
    ASSERT_TRUE(f.finish(placing));
    // Exactly one confirmation, made with true. The panel appears only after this; while the
    // preview was being prepared the overlay was still empty.
    EXPECT_EQ(f.fakes.protection->confirms, std::vector<bool>{true});
    EXPECT_EQ(w.router().overlay(), Overlay::protection);
    // The protection service carries the entry together with its bracket, so the ordinary review
    // and executor must stay idle. Otherwise the entry could go out twice.
    EXPECT_TRUE(f.fakes.review->loads.empty());
    EXPECT_TRUE(f.fakes.execution->calls.empty());
    EXPECT_FALSE(w.placement().placingOrder());
}

TEST(WorkspacePlacement, AnEntryBracketWithoutAPreviewShowsTheServicesTextOrTheGenericOne) {
    for (const std::optional<std::string>& detail :
         {std::optional<std::string>("Take profit must be above the entry"), std::optional<std::string>()}) {
        WorkspaceCommandFixture f;
        Workspace& w = f.buildReady();
        f.draft(OrderSide::buy, OrderKind::limit, "1", "100");
        w.draft().setEntryTPSLEnabled(true);
        // Preparation ends without a preview, so there is nothing to confirm. The service's detail
        // becomes the draft error, or the generic text when it gives none.
        f.fakes.protection->previewAfter = false;
        f.fakes.protection->previewDetail = detail;
        ASSERT_TRUE(f.run([&] { return w.placement().placeOrder(); }));
        EXPECT_EQ(w.draft().draftError(), detail.value_or("Unable to prepare TP / SL. Try again."));
        EXPECT_TRUE(f.fakes.protection->confirms.empty());
    }
}

// MARK: Preview road

TEST(WorkspacePreview, APreviewStoresTheIntentStartsItsReviewAndRecordsItsEvent) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    f.liveMarket("ETH", 3000);
    f.draft(OrderSide::sell, OrderKind::market, "0.25");
    // The preview is in place as soon as this call returns, while its review goes on in the loop.
    // That is why the test waits for completion further down before it changes the draft.
    w.placement().makePreview(WorkspaceWindowRole::execution);
    ASSERT_TRUE(w.placement().preview());
    EXPECT_EQ(w.placement().previewOrigin(), WorkspaceWindowRole::execution);
    EXPECT_EQ(w.placement().previewAddress(), kCommandAddress);
    ASSERT_EQ(f.fakes.review->loads.size(), 1u);
    // The review works on the very intent that is shown, matched by id, so its results apply to
    // what the trader will confirm.
    EXPECT_EQ(f.fakes.review->loads[0].intent.id, w.placement().preview()->id);
    ASSERT_FALSE(w.events().events().empty());
    EXPECT_EQ(w.events().events().front().title, "Order preview");
    EXPECT_EQ(w.events().events().front().detail, "Sell 0.25 ETH");
    EXPECT_EQ(w.events().events().front().category, LocalMessageCategory::activity);
    ASSERT_TRUE(f.runUntil([&] { return f.fakes.review->completed; }));

    // A draft that became invalid closes the overlay and shows why in the ticket.
    w.draft().setSize("");
    // The failed attempt also removes the earlier preview. Keeping it would show an order that no
    // longer matches the ticket.
    w.placement().makePreview(WorkspaceWindowRole::main);
    EXPECT_EQ(w.placement().preview(), std::nullopt);
    EXPECT_EQ(w.draft().draftError(), "Size must be a positive decimal number");
}

// Direct placement refuses a bracket with a position guard without a word; the preview road
// refuses it too but explains why in the ticket.
TEST(WorkspacePreview, EntryProtectionWithAPositionGuardIsRefusedWithItsText) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    f.draft(OrderSide::buy, OrderKind::limit, "1", "100");
    w.draft().setEntryTPSLEnabled(true);
    WorkspaceTestAccess::setPositionGuard(w, PositionIntentGuard("BTC", "1", PositionIntentPurpose::close));
    w.placement().makePreview(WorkspaceWindowRole::main);
    EXPECT_EQ(w.draft().draftError(), "TP / SL is available for new market or limit perpetual entries.");
    EXPECT_EQ(w.placement().preview(), std::nullopt);
}

TEST(WorkspacePreview, ConfirmingExecutesOnlyTheShownPreviewWhileNothingIsUnverified) {
    struct Row {
        const char* name;
        std::function<void(WorkspaceCommandFixture&, Workspace&)> arrange;
        // Whether the confirmation reaches the executor. The first row changes nothing and serves
        // as the control; each other row adds a single obstacle.
        bool executes;
    };
    const std::vector<Row> rows = {
        {"ready", [](WorkspaceCommandFixture&, Workspace&) {}, true},
        {"watched account changed",
         [](WorkspaceCommandFixture&, Workspace& w) {
             AccountServiceTestAccess::setWatched(w.account(), "0x2222222222222222222222222222222222222222", {});
         },
         false},
        {"stream not live",
         [](WorkspaceCommandFixture&, Workspace& w) {
             MarketDataServiceTestAccess::setConnection(w.market(), ConnectionState::stale);
         },
         false},
        // An earlier submission's outcome is still unknown: nothing else may be signed.
        {"unresolved order", [](WorkspaceCommandFixture& f, Workspace&) { f.fakes.execution->unresolved_ = "0xabc"; },
         false},
        {"unverified transfer", [](WorkspaceCommandFixture& f, Workspace&) { f.fakes.transfers->unknown_ = true; },
         false},
        {"unverified margin change", [](WorkspaceCommandFixture& f, Workspace&) { f.fakes.margins->unknown_ = true; },
         false},
        {"unverified deposit", [](WorkspaceCommandFixture& f, Workspace&) { f.fakes.funding->unknown_ = true; },
         false},
        {"wallet connecting", [](WorkspaceCommandFixture& f, Workspace&) { f.wallet->isConnecting = true; }, false},
        {"wallet verifying", [](WorkspaceCommandFixture& f, Workspace&) { f.wallet->isVerifying = true; }, false},
        {"setup flow busy", [](WorkspaceCommandFixture& f, Workspace&) { f.fakes.setup->busy_ = true; }, false},
        {"dashboard busy", [](WorkspaceCommandFixture& f, Workspace&) { f.fakes.dashboard->busy_ = true; }, false},
        {"stopped", [](WorkspaceCommandFixture&, Workspace& w) { w.setStopped(true); }, false},
        {"protection awaits review", [](WorkspaceCommandFixture& f, Workspace&) { f.fakes.protection->needsReview_ = true; },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WorkspaceCommandFixture f;
        Workspace& w = f.buildReady();
        f.draft(OrderSide::buy, OrderKind::limit, "1", "100");
        w.placement().makePreview(WorkspaceWindowRole::main);
        ASSERT_TRUE(w.placement().preview());
        ASSERT_TRUE(f.runUntil([&] { return f.fakes.review->completed; }));
        // Confirmation takes the intent the trader saw, so a copy is made before the row changes
        // anything.
        const OrderIntent shown = *w.placement().preview();
        // The obstacle appears after the preview and its review are complete, so the conditions
        // have to be checked again at confirmation and not only when the preview was made.
        row.arrange(f, w);
        ASSERT_TRUE(f.run([&] { return w.placement().confirmPreview(shown); }));
        EXPECT_EQ(f.fakes.execution->calls.size(), row.executes ? 1u : 0u);
        EXPECT_EQ(f.fakes.events->orderResults.size(), row.executes ? 1u : 0u);
        // A refused confirmation writes nothing into the draft, in contrast to a preview that
        // fails.
        EXPECT_EQ(w.draft().draftError(), std::nullopt);
        EXPECT_TRUE(w.placement().preview());  // the overlay shows the outcome until dismissed
    }
}

TEST(WorkspacePreview, AStaleConfirmationDoesNothing) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    f.draft(OrderSide::buy, OrderKind::limit, "1", "100");
    w.placement().makePreview(WorkspaceWindowRole::main);
    ASSERT_TRUE(f.runUntil([&] { return f.fakes.review->completed; }));
    const OrderIntent first = *w.placement().preview();
    w.placement().makePreview(WorkspaceWindowRole::main);  // refreshed: a new intent is shown
    ASSERT_TRUE(f.runUntil([&] { return f.fakes.review->completed; }));
    // The draft did not change, yet the new intent has another id. Confirmation therefore goes by
    // identity, and equal contents do not make an old preview valid.
    ASSERT_NE(w.placement().preview()->id, first.id);
    ASSERT_TRUE(f.run([&] { return w.placement().confirmPreview(first); }));
    EXPECT_TRUE(f.fakes.execution->calls.empty());
}

TEST(WorkspacePreview, DismissingKeepsThePreviewWhileExecutingElseFocusesTheWindowThatAsked) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    f.draft(OrderSide::buy, OrderKind::limit, "1", "100");
    w.placement().makePreview(WorkspaceWindowRole::execution);
    // While the executor is busy the preview must stay, so the outcome has somewhere to be shown.
    // The same call succeeds once the executor is idle.
    f.fakes.execution->busy_ = true;
    w.placement().dismissPreview();
    EXPECT_TRUE(w.placement().preview());
    f.fakes.execution->busy_ = false;
    w.placement().dismissPreview();
    EXPECT_EQ(w.placement().preview(), std::nullopt);
    // Focus goes back to the window role given to makePreview, not to a fixed one.
    EXPECT_EQ(w.orderFocus().target(), WorkspaceWindowRole::execution);
    EXPECT_TRUE(w.orderFocus().pending());
}

// MARK: Quick trade and enable trading

TEST(WorkspaceQuickTrade, ANewMarketSellInUSDFocusedInTheExecutionWindowUnlessAPanelIsOpen) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    f.draft(OrderSide::buy, OrderKind::limit, "1", "100");
    // An open panel makes quick trade do nothing: the side is still buy after the first call.
    w.router().setOverlay(Overlay::markets);
    w.ticketCommands().quickTrade(OrderSide::sell, WorkspaceWindowRole::execution);
    EXPECT_EQ(w.draft().side(), OrderSide::buy);
    w.router().setOverlay(std::nullopt);
    w.ticketCommands().quickTrade(OrderSide::sell, WorkspaceWindowRole::execution);
    EXPECT_EQ(w.draft().side(), OrderSide::sell);
    EXPECT_EQ(w.draft().kind(), OrderKind::market);
    EXPECT_TRUE(w.draft().isUSD());
    // Price, trigger and size are emptied because they belonged to the earlier limit order. A size
    // of 1 kept from a coin amount would mean one dollar after the switch to USD.
    EXPECT_EQ(w.draft().price(), "");
    EXPECT_EQ(w.draft().trigger(), "");
    EXPECT_EQ(w.draft().size(), "");
    EXPECT_EQ(w.orderFocus().target(), WorkspaceWindowRole::execution);
    // Quick trade only prepares the ticket; nothing is sent.
    EXPECT_TRUE(f.fakes.execution->calls.empty());
}

TEST(WorkspaceEnableTrading, OpensTheRightPanelForTheWatchedAccount) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    f.fakes.setup->busy_ = false;
    // Three cases follow: the watched account matches the wallet and opens the enable panel, a
    // different one asks for a wallet connection, and no watched account opens nothing. The
    // overlay is emptied in between so each check sees only its own call.
    w.ticketCommands().enableTrading();
    EXPECT_EQ(w.router().overlay(), Overlay::enableTrading);
    w.router().setOverlay(std::nullopt);
    AccountServiceTestAccess::setWatched(w.account(), "0x2222222222222222222222222222222222222222", {});
    w.ticketCommands().enableTrading();
    EXPECT_EQ(w.router().overlay(), Overlay::walletConnect);
    w.router().setOverlay(std::nullopt);
    AccountServiceTestAccess::setWatched(w.account(), std::nullopt, {});
    w.ticketCommands().enableTrading();
    EXPECT_EQ(w.router().overlay(), std::nullopt);
}

TEST(WorkspaceEnableTrading, FromTheSessionPanelEndsABusySetupFirst) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    w.ticketCommands().enableTradingFromSessionManagement();
    EXPECT_EQ(w.router().overlay(), std::nullopt);  // only from the session panel
    w.router().setOverlay(Overlay::tradingSession);
    // Zeroed here so that clears made while the workspace was being built do not count.
    f.fakes.setup->clears = 0;
    f.fakes.setup->busy_ = true;
    // A busy setup blocks wallet operations; the session panel's switch waits for it to be cleared.
    w.ticketCommands().enableTradingFromSessionManagement();
    EXPECT_EQ(w.router().overlay(), Overlay::tradingSession);
    f.fakes.setup->busy_ = false;
    w.ticketCommands().enableTradingFromSessionManagement();
    EXPECT_EQ(w.router().overlay(), Overlay::enableTrading);
    // The total over both calls from the session panel, the blocked one and the one that went
    // through.
    EXPECT_EQ(f.fakes.setup->clears, 1);
}

} // namespace
} // namespace veltrane

#include "VeltraneCore/orders/OrderRiskEstimate.h"
#include "VeltraneCore/venue/MarginTable.h"

namespace veltrane {
namespace {

// The real market data and account services on the loopback venue: a valid draft is placed, reviewed
// by the fake review and handed once to the fake executor with what the review produced.
TEST(WorkspacePlacementEndToEnd, AValidDraftIsReviewedAndExecutedOnceOverTheLoopbackVenue) {
    test::WorkspaceFixture f;
    f.withFakes = true;
    // Stored before the controller is built, so the workspace starts on ETH and the streams below
    // are the ones it asks for.
    f.preferences->setString("workspace.mainnet.selectedCoin", "ETH");
    Workspace& w = f.buildController();
    f.controller->startCurrentWorkspace();
    ASSERT_TRUE(f.runUntil([&] { return f.controller->startTask().isFinished(); }));
    auto prices = f.nextSession("allMids");
    ASSERT_TRUE(prices);
    prices->sendText(test::contextsBatch({"100", "3000"}));
    auto book = f.nextSession("l2");
    ASSERT_TRUE(book);
    // Best bid 2999 and best ask 3001 put the middle at 3000, in line with the price sent on the
    // other stream.
    book->sendText(R"({"channel":"l2","data":{"s":{"coin":"ETH","time":7,"levels":[[{"px":"2999","sz":"1","n":1}],[{"px":"3001","sz":"1","n":1}]]}}})");
    ASSERT_TRUE(f.runUntil([&] { return w.market().status().connection() == ConnectionState::live; }));
    f.clock->advance(std::chrono::milliseconds(300));
    double frame = 200;
    // Frames are published repeatedly, each 0.3 later than the last, until the ETH mark counts as
    // fresh. Being connected is not enough for that.
    ASSERT_TRUE(f.runUntil([&] {
        w.frames().publishFrame(frame += 0.3);
        return w.market().directory().freshMarks().count("ETH") == 1;
    }));

    // The wallet connects: the account service watches its address over the loopback streams.
    f.wallet->connect(test::connectionOf(kCommandAddress));
    ASSERT_EQ(w.account().address(), kCommandAddress);
    f.session->isActive = true;
    w.draft().setSide(OrderSide::buy);
    w.draft().setKind(OrderKind::limit);
    w.draft().setIsUSD(false);
    // 0.01 ETH at 3000 is an order worth 30, far below the 5000 available and the maximum size of
    // 100 set further down.
    w.draft().setSize("0.01");
    w.draft().setPrice("3000");

    test::FakeReview& review = *f.fakes.review;
    review.estimate_ = OrderFeeEstimate{Decimal(1), Decimal(2), Decimal(3), std::nullopt, Decimal(0)};
    ActiveAssetData asset;
    asset.user = kCommandAddress;
    asset.coin = "ETH";
    asset.leverage = Leverage("cross", 1, std::nullopt);
    asset.maxTradeSzs = {"100", "100"};
    asset.availableToTrade = {"5000", "5000"};
    asset.markPx = "3000";
    review.activeAsset_ = asset;
    review.hold.arm();
    TaskHandle placing = TaskHandle::spawn(f.loop.executor(), [&w] { return w.placement().placeOrder(); });
    // Also stops waiting if the placement ends early. A refusal then fails on the next assertion,
    // which prints the draft error, and does not run into the wait's limit.
    ASSERT_TRUE(f.runUntil([&] { return review.hold.held() || placing.isFinished(); }));
    ASSERT_TRUE(review.hold.held()) << w.draft().draftError().value_or("");
    ASSERT_EQ(review.loads.size(), 1u);
    // Taken from the review's load because the risk estimate must be built for this exact intent,
    // whose id exists only once the placement has started.
    const OrderIntent intent = review.loads[0].intent;
    EXPECT_EQ(intent.market.coin, "ETH");
    EXPECT_EQ(intent.size, "0.01");
    AccountState account;
    account.marginSummary = AccountState::Summary{"10000", "0", "0", std::nullopt};
    account.withdrawable = "10000";
    // Computed while the review is parked, so the estimate is in place when the placement resumes
    // and reads the review's results.
    review.risk_ = OrderRiskEstimate::preview(intent, kCommandAddress, account, asset, MarginTable(20, {{Decimal(0), intent.market.maxLeverage}}),
                                              "default", *review.estimate_);
    review.hold.release();
    ASSERT_TRUE(f.runUntil([&] { return placing.isFinished(); }));

    ASSERT_EQ(f.fakes.execution->calls.size(), 1u);
    const auto& call = f.fakes.execution->calls[0];
    // Compares the whole intent, not just its id: what was reviewed is what gets executed, along
    // with the same fees, leverage and risk.
    EXPECT_EQ(call.intent, intent);
    EXPECT_EQ(call.expectedAddress, kCommandAddress);
    EXPECT_EQ(call.fees, *review.estimate_);
    EXPECT_EQ(call.leverage, asset.leverage);
    EXPECT_EQ(call.risk, review.risk_);
    EXPECT_EQ(f.fakes.events->orderResults.size(), 1u);
    EXPECT_FALSE(w.placement().placingOrder());
}

} // namespace
} // namespace veltrane
