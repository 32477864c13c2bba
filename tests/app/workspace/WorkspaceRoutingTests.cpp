/*
 * Checks which panel or review the workspace presents, when it may be closed and what closing it
 * sets off elsewhere. Tests put the fake services, wallet and trading session into a chosen state,
 * call the router, then read the overlay, the reviews and the calls the fakes recorded. A
 * dismissal names its presentation by ID, so a request for one that has been replaced can be
 * ignored. Some panels close only after a pending approval has been withdrawn, and others remove
 * the wallet being paired. Cancellations run from an open order through a review to a target.
 */
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VeltraneCore/support/UUIDText.h"
#include "tests/app/WorkspaceCommandFixture.h"

namespace veltrane {
namespace {

using test::WorkspaceCommandFixture;
using test::kCommandAddress;
using ID = WorkspacePresentation::ID;

// The coin can be varied to name a market other than BTC, while the oid stays 7 for any order
// built here.
OpenOrder restingOrder(std::string coin = "BTC") {
    OpenOrder order;
    order.coin = std::move(coin);
    order.limitPx = "100";
    order.sz = "1";
    order.side = "B";
    order.oid = 7;
    order.timestamp = 1;
    return order;
}

TEST(WorkspaceRouting, TheThreeGatesSideBySide) {
    // Says whether a condition stops an action. The gates themselves are phrased in both
    // directions, as permission, as a disabled flag and as an optional target, so the checks below
    // turn them into this one meaning.
    enum Mark { no, blocks };
    struct Row {
        const char* condition;
        std::function<void(WorkspaceCommandFixture&, Workspace&)> arrange;
        Mark walletOperation;
        Mark dismiss;
        Mark cancellation;
    };
    using F = WorkspaceCommandFixture;
    // The columns are independent of each other. A busy margin change stops wallet operations but
    // not closing, and a confirming one does the reverse. An unknown funding outcome and
    // protection results awaiting review stop only the cancellation, while a failed funding phase
    // counts as finished and stops nothing.
    const std::vector<Row> rows = {
        {"nothing", [](F&, Workspace&) {}, no, no, no},
        {"order placement running", [](F&, Workspace& w) { WorkspaceTestAccess::setPlacingOrder(w, true); }, blocks,
         blocks, no},
        {"trading setup flow busy", [](F& f, Workspace&) { f.fakes.setup->busy_ = true; }, blocks, blocks, no},
        {"execution service busy", [](F& f, Workspace&) { f.fakes.execution->busy_ = true; }, blocks, blocks, blocks},
        {"isolated margin busy", [](F& f, Workspace&) { f.fakes.margins->busy_ = true; }, blocks, no, no},
        {"isolated margin confirming", [](F& f, Workspace&) { f.fakes.margins->confirming_ = true; }, no, blocks, no},
        {"funding phase not idle and not failed",
         [](F& f, Workspace&) { f.fakes.funding->phase_ = FundingPhase::checking; }, blocks, blocks, blocks},
        {"funding phase failed", [](F& f, Workspace&) { f.fakes.funding->phase_ = FundingPhase::failed; }, no, no, no},
        {"funding outcome unknown", [](F& f, Workspace&) { f.fakes.funding->unknown_ = true; }, no, no, blocks},
        {"protection busy", [](F& f, Workspace&) { f.fakes.protection->busy_ = true; }, blocks, blocks, blocks},
        {"protection results await review", [](F& f, Workspace&) { f.fakes.protection->needsReview_ = true; }, no, no,
         blocks},
        {"balance transfer busy", [](F& f, Workspace&) { f.fakes.transfers->busy_ = true; }, blocks, blocks, blocks},
        {"trading session busy", [](F& f, Workspace&) { f.session->isBusy = true; }, blocks, blocks, blocks},
        {"wallet connecting", [](F& f, Workspace&) { f.wallet->isConnecting = true; }, blocks, no, no},
        {"wallet verifying ownership", [](F& f, Workspace&) { f.wallet->isVerifying = true; }, blocks, blocks, blocks},
        {"dashboard recovery busy", [](F& f, Workspace&) { f.fakes.dashboard->busy_ = true; }, blocks, blocks, blocks},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.condition);
        // A new workspace for each row, because an arranged condition is not undone afterwards.
        WorkspaceCommandFixture f;
        Workspace& w = f.buildReady();
        const OpenOrder order = restingOrder();
        AccountServiceTestAccess::setWatched(w.account(), kCommandAddress, {order});
        // The review is opened before the condition is arranged, so it exists in each row and the
        // answers on closing and cancelling refer to the same presented order.
        ASSERT_TRUE(w.router().requestOrderCancellation(order));
        ASSERT_EQ(w.router().cancelReview(), order);
        row.arrange(f, w);
        EXPECT_EQ(!w.walletGate().canRequestWalletOperation(), row.walletOperation == blocks);
        EXPECT_EQ(w.router().presentationDismissDisabled(), row.dismiss == blocks);
        EXPECT_EQ(!w.router().cancellationTarget(order, std::string(kCommandAddress)), row.cancellation == blocks);
    }
}

TEST(WorkspaceRouting, AStaleIdentifierClosesNothing) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    w.router().setOverlay(Overlay::walletConnect);
    // The ID is kept from the first panel, which is then replaced by markets. Closing by the old
    // ID must leave markets open, so a late close from the first panel cannot shut the second.
    const ID replaced = w.router().presentation()->id();
    w.router().setOverlay(Overlay::markets);
    EXPECT_EQ(w.router().dismissPresentation(replaced), std::nullopt);
    EXPECT_EQ(w.router().overlay(), Overlay::markets);
    // The return value is nullopt here as well as for the ignored ID, so only the overlay shows
    // that this call did close the panel.
    EXPECT_EQ(w.router().dismissPresentation(w.router().presentation()->id()), std::nullopt);
    EXPECT_EQ(w.router().overlay(), std::nullopt);
}

TEST(WorkspaceRouting, AnOrderReviewReturnsTheWindowThatAskedAndUncoversWhatWaitsBelow) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    f.draft(OrderSide::buy, OrderKind::limit, "1", "100");
    // The panel is set first and the review is made over it. presentation() reports the review
    // while it exists; once that is closed, the panel, which stayed set underneath, is reported
    // again.
    w.router().setOverlay(Overlay::markets);
    w.placement().makePreview(WorkspaceWindowRole::execution);
    ASSERT_TRUE(w.placement().preview());
    // The role given to makePreview comes back on closing, so the caller knows which window asked.
    // A plain panel has no such role and gives nullopt.
    EXPECT_EQ(w.router().dismissPresentation(w.router().presentation()->id()), WorkspaceWindowRole::execution);
    EXPECT_EQ(w.placement().preview(), std::nullopt);
    EXPECT_EQ(w.router().presentation()->id(), ID{Overlay::markets});
    EXPECT_EQ(w.router().dismissPresentation(ID{Overlay::markets}), std::nullopt);
}

TEST(WorkspaceRouting, AnOrderReviewCannotBeClosedWhileExecutingButALeverageChangeCan) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    f.draft(OrderSide::buy, OrderKind::limit, "1", "100");
    w.placement().makePreview(WorkspaceWindowRole::main);
    // Raised only after the preview exists, so the test is about closing it and not about making
    // it. A result of nullopt would not prove the refusal by itself, hence the check that the
    // preview is still there.
    f.fakes.execution->busy_ = true;
    EXPECT_EQ(w.router().dismissPresentation(w.router().presentation()->id()), std::nullopt);
    EXPECT_TRUE(w.placement().preview());

    f.fakes.execution->busy_ = false;
    // The order preview has to go first so that the leverage change becomes the presented item.
    w.placement().dismissPreview();
    const LeverageAdjustment adjustment{randomUUID(), f.marketOf("BTC"), test::connectionOf(kCommandAddress), Leverage()};
    w.router().setLeverageAdjustment(adjustment);
    // The busy flag that held the order review does not hold a leverage change. Closing the change
    // also makes the execution service cancel it, under the id of the adjustment.
    f.fakes.execution->busy_ = true;
    EXPECT_FALSE(w.router().presentationDismissDisabled());
    EXPECT_EQ(w.router().dismissPresentation(w.router().presentation()->id()), std::nullopt);
    EXPECT_EQ(w.router().leverageAdjustment(), std::nullopt);
    EXPECT_EQ(f.fakes.execution->cancelledLeverage, std::vector<boost::uuids::uuid>{adjustment.id});
}

TEST(WorkspaceRouting, ClosingTheWalletConnectOrAccountPanelRemovesTheWalletBeingPaired) {
    // The same pairing is set up under three panels. Markets is the counter-case: closing it must
    // leave the wallet being paired alone.
    for (const Overlay overlay : {Overlay::walletConnect, Overlay::account, Overlay::markets}) {
        SCOPED_TRACE(std::string(rawValue(overlay)));
        WorkspaceCommandFixture f;
        Workspace& w = f.buildReady();
        const boost::uuids::uuid pairing = randomUUID();
        f.wallet->pairing = pairing;
        w.router().setOverlay(overlay);
        w.router().dismissPresentation(ID{overlay});
        EXPECT_EQ(w.router().overlay(), std::nullopt);
        const bool removes = overlay != Overlay::markets;
        EXPECT_EQ(f.wallet->removed.size(), removes ? 1u : 0u);
        // In the markets case the list is empty, so its first entry may be read only when a
        // removal is expected.
        if (removes) {
            EXPECT_EQ(f.wallet->removed[0].first, pairing);
            EXPECT_FALSE(f.wallet->removed[0].second);
        }
    }
}

TEST(WorkspaceRouting, TheEnableTradingPanelClosesWhileItsApprovalCanBeWithdrawn) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    w.router().setOverlay(Overlay::enableTrading);
    // The setup stays busy throughout, so canCancel decides whether closing may be tried. The
    // first attempt is stopped before a cancel is sent, which leaves the count at 0. The second
    // sends one that fails, and the panel stays; the third succeeds and closes it, which makes 2.
    f.fakes.setup->busy_ = true;
    f.session->canCancel = false;
    EXPECT_TRUE(w.router().presentationDismissDisabled());
    EXPECT_EQ(w.router().dismissPresentation(ID{Overlay::enableTrading}), std::nullopt);
    EXPECT_EQ(f.fakes.setup->cancels, 0);
    f.session->canCancel = true;
    EXPECT_FALSE(w.router().presentationDismissDisabled());
    f.fakes.setup->cancelResult = false;
    w.router().dismissPresentation(ID{Overlay::enableTrading});
    EXPECT_EQ(w.router().overlay(), Overlay::enableTrading);
    f.fakes.setup->cancelResult = true;
    w.router().dismissPresentation(ID{Overlay::enableTrading});
    EXPECT_EQ(w.router().overlay(), std::nullopt);
    EXPECT_EQ(f.fakes.setup->cancels, 2);
}

TEST(WorkspaceRouting, TheSessionPanelClosesOnlyWhenItsApprovalIsWithdrawn) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    w.router().setOverlay(Overlay::tradingSession);
    // The panel depends on the result of the withdrawal. On false it stays open, so an approval
    // that is still pending is not hidden from the user.
    f.session->cancelResult = false;
    w.router().dismissPresentation(ID{Overlay::tradingSession});
    EXPECT_EQ(w.router().overlay(), Overlay::tradingSession);
    f.session->cancelResult = true;
    w.router().dismissPresentation(ID{Overlay::tradingSession});
    EXPECT_EQ(w.router().overlay(), std::nullopt);
}

TEST(WorkspaceRouting, ACancellationOfAnotherAccountOpensTheAccountPanel) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    const OpenOrder order = restingOrder();
    f.wallet->current = test::connectionOf("0xabcdef0000000000000000000000000000000001");
    // The watched account differs from the connected wallet only in letter case.
    AccountServiceTestAccess::setWatched(w.account(), "0xABCDEF0000000000000000000000000000000001", {order});
    // True means here that the request led somewhere, not that a review opened: the account panel
    // takes the place of the review, because the signer does not match exactly.
    EXPECT_TRUE(w.router().requestOrderCancellation(order));
    EXPECT_EQ(w.router().cancelReview(), std::nullopt);
    EXPECT_EQ(w.router().overlay(), Overlay::account);
}

TEST(WorkspaceRouting, ACancellationNeedsTheOrderStillOpenAndItsMarketAndSigner) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    const OpenOrder order = restingOrder();
    // With no open orders the request fails and presents nothing. An order can be filled or
    // cancelled between being shown and being clicked, so the current list decides.
    AccountServiceTestAccess::setWatched(w.account(), kCommandAddress, {});
    EXPECT_FALSE(w.router().requestOrderCancellation(order));
    EXPECT_EQ(w.router().presentation(), std::nullopt);

    AccountServiceTestAccess::setWatched(w.account(), kCommandAddress, {order});
    ASSERT_TRUE(w.router().requestOrderCancellation(order));
    EXPECT_EQ(w.router().cancelReviewAddress(), kCommandAddress);
    // The target joins the market found for the coin of the order with the address passed in.
    // Without an address, as below, there is no target even though the review is still open.
    const auto target = w.router().cancellationTarget(order, std::string(kCommandAddress));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->market.coin, "BTC");
    EXPECT_EQ(target->address, kCommandAddress);
    EXPECT_EQ(w.router().cancellationTarget(order, std::nullopt), std::nullopt);

    const OpenOrder unknown = restingOrder("DOGE");
    // The review is set directly, because requestOrderCancellation refuses an order that is not in
    // the watched list, as the first step shows. An open review alone is not enough to get a
    // target.
    WorkspaceTestAccess::setCancelReview(w, unknown);
    EXPECT_EQ(w.router().cancellationTarget(unknown, std::string(kCommandAddress)), std::nullopt);
}

TEST(WorkspaceRouting, AWatchOnlyWalletIsAddedOnlyFromItsPanel) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    // The fake is ready to accept the wallet, so the refusal under the markets panel comes from
    // the router, and the wallet is not called at all.
    f.wallet->watchOnlyResult = true;
    w.router().setOverlay(Overlay::markets);
    EXPECT_FALSE(w.router().addWatchOnlyWallet("0x3333333333333333333333333333333333333333"));
    EXPECT_TRUE(f.wallet->watchOnlyAdded.empty());

    w.router().setOverlay(Overlay::walletConnect);
    // Moving on to the address field gives up the pairing, so its wallet is removed although the
    // panel is replaced rather than closed.
    f.wallet->pairing = randomUUID();
    w.router().presentWatchWallet();
    EXPECT_EQ(w.router().overlay(), Overlay::watchWallet);
    EXPECT_EQ(f.wallet->removed.size(), 1u);
    // The address reaches the wallet with its leading space, so the router does not trim it.
    // Success closes the panel.
    EXPECT_TRUE(w.router().addWatchOnlyWallet(" 0x3333333333333333333333333333333333333333"));
    EXPECT_EQ(f.wallet->watchOnlyAdded, std::vector<std::string>{" 0x3333333333333333333333333333333333333333"});
    EXPECT_EQ(w.router().overlay(), std::nullopt);
}

TEST(WorkspaceRouting, TheWatchOnlyPanelOpensFromTheAccountPanelToo) {
    // The account panel's connection panel leads on to the address field like the WalletConnect panel;
    // other panels do not.
    for (const auto& [from, opens] : std::vector<std::pair<Overlay, bool>>{
             {Overlay::account, true}, {Overlay::walletConnect, true}, {Overlay::markets, false}}) {
        WorkspaceCommandFixture f;
        Workspace& w = f.buildReady();
        w.router().setOverlay(from);
        // From markets the call must have no effect, so the expected overlay is the starting panel
        // itself and not an empty one.
        w.router().presentWatchWallet();
        EXPECT_EQ(w.router().overlay(), opens ? Overlay::watchWallet : from);
    }
}

TEST(WorkspaceRouting, NoBookInspectionWhilePresentingOrWithoutAnIndividualOrderBook) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    // No panel is open at the first call, so the book alone accounts for that refusal; the second
    // call adds an open panel. Both leave the inspection empty.
    w.router().inspectBookOrders(L4OrderIdentity::Side::bid, Decimal(100));
    EXPECT_EQ(w.router().orderInspection(), std::nullopt);  // the book on screen is no L4 book
    w.router().setOverlay(Overlay::markets);
    w.router().inspectBookOrders(L4OrderIdentity::Side::bid, Decimal(100));
    EXPECT_EQ(w.router().orderInspection(), std::nullopt);
}

} // namespace
} // namespace veltrane
