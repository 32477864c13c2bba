// The cancel confirmation on the real execution service over the loopback venue (which recovers the
// signer of the posted cancel), opened as the workstation opens it (Workspace::requestOrderCancellation
// and the workspace's sheet), driven with real clicks.

#include <string>
#include <vector>

#include <QLabel>

#include <gtest/gtest.h>

#include "VeltraneApp/design/ActionButton.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/events/EventEngine.h"
#include "VeltraneApp/ticket/ExecutionStatusView.h"
#include "tests/app/OverlayWorldFixture.h"

namespace veltrane {
namespace {

using test::OverlayWorld;

// The prices and sizes are strings and reach the sheet unchanged: sz "0.5000" keeps its trailing
// zeros in the order line "0.5000 at 2990.5 · Order 77". Changing a default here therefore changes
// the texts expected below.
OpenOrder resting(const std::string& coin = "ETH", std::int64_t oid = 77) {
    OpenOrder order;
    order.coin = coin;
    order.limitPx = "2990.5";
    order.sz = "0.5000";
    order.side = "B";
    order.oid = oid;
    order.timestamp = 1;
    order.orderType = "Limit";
    order.reduceOnly = false;
    order.tif = "Gtc";
    return order;
}

// Counts by searching the raw JSON text, so it depends on the actions being serialized without
// spaces around the colon. The test that expects exactly 1 proves the pattern still matches, which
// gives the expectations of 0 their meaning.
std::size_t cancels(OverlayWorld& f) {
    std::size_t count = 0;
    for (const std::string& action : f.exec.postedActions()) {
        if (action.find("\"type\":\"cancel\"") != std::string::npos) ++count;
    }
    return count;
}

// The same order is put into the watched account and then named in the request, in that order, so
// the review opens on an order the account holds. The overlay pointer is borrowed from the window
// and is valid only while the sheet is open. A constructor cannot use ASSERT, so the tests repeat
// the null check before using it.
struct Opened {
    OverlayWorld f;
    CancelOverlay* overlay = nullptr;

    explicit Opened(const OpenOrder& order) {
        AccountServiceTestAccess::setWatched(f.workspace().account(), test::kOwner, {order});
        f.openWindow();
        EXPECT_TRUE(f.workspace().router().requestOrderCancellation(order));
        f.settle();
        overlay = f.cancelOverlay();
        EXPECT_NE(overlay, nullptr);
    }
};

TEST(CancelOverlay, AnOrderOfAnUnknownCoinCanOnlyBeClosed) {
    Opened o(resting("ZZZ"));
    ASSERT_NE(o.overlay, nullptr);
    // With no market to resolve, the title is the raw coin, where a known one such as ETH reads
    // "ETH-USDC".
    EXPECT_EQ(o.overlay->titleLabel()->text(), QStringLiteral("ZZZ"));
    EXPECT_EQ(o.overlay->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(o.overlay->confirmGroup()->isVisible());
    EXPECT_FALSE(o.overlay->confirmButton()->isEnabled());
    EXPECT_TRUE(o.overlay->changedLabel()->isVisible());
    EXPECT_EQ(o.overlay->changedLabel()->text(),
              QStringLiteral("Account or order changed. Close this review and open it again."));
    EXPECT_TRUE(o.overlay->doneButton()->isEnabled());
}

TEST(CancelOverlay, TheOrderLineAndTheConfirmTitleForTheSession) {
    Opened o(resting());
    ASSERT_NE(o.overlay, nullptr);
    EXPECT_EQ(o.overlay->titleLabel()->text(), QStringLiteral("ETH-USDC"));
    EXPECT_EQ(o.overlay->orderLabel()->text(), QStringLiteral("0.5000 at 2990.5 \u00b7 Order 77"));
    EXPECT_EQ(o.overlay->confirmButton()->text(), QStringLiteral("Confirm cancellation"));
    EXPECT_TRUE(o.overlay->confirmButton()->isEnabled());
    EXPECT_FALSE(o.overlay->changedLabel()->isVisible());
    // The flag is written straight into the session, so refresh() is called by hand to bring the
    // button text up to date.
    o.f.session->isActive = false;
    o.overlay->refresh();
    EXPECT_EQ(o.overlay->confirmButton()->text(), QStringLiteral("Confirm cancellation in wallet"));

    // A size of "0.0" on a position-wide order reads "Entire position", not a zero amount. The
    // price shown is still limitPx, 2990.5 from resting(), and not the trigger price of 2800.
    OpenOrder entire = resting();
    entire.orderType = "Stop Market";
    entire.isTrigger = true;
    entire.reduceOnly = true;
    entire.isPositionTpsl = true;
    entire.triggerPx = "2800";
    entire.sz = "0.0";
    Opened e(entire);
    ASSERT_NE(e.overlay, nullptr);
    EXPECT_EQ(e.overlay->orderLabel()->text(), QStringLiteral("Entire position at trigger at 2990.5 \u00b7 Order 77"));
}

TEST(CancelOverlay, DoneHasTheFocusOnOpeningAndIsDisabledInFlight) {
    Opened o(resting());
    ASSERT_NE(o.overlay, nullptr);
    EXPECT_TRUE(o.overlay->doneButton()->hasFocus());
    // The hold must be in place before the click. It keeps the venue's answer back, so the
    // submitting phase lasts long enough to be examined.
    const auto post = o.f.exec.hold("cancel");
    QTest::mouseClick(o.overlay->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(o.f.runUntil([&] { return o.f.execution->phase() == ExecutionPhase::submitting; }));
    o.f.settle();
    EXPECT_FALSE(o.overlay->doneButton()->isEnabled());
    EXPECT_FALSE(o.overlay->confirmGroup()->isVisible());
    // Called directly because a disabled button would ignore a click; this checks that done()
    // itself refuses while the cancel is in flight.
    o.overlay->done();
    o.f.settle();
    EXPECT_EQ(o.f.cancelOverlay(), o.overlay);  // still open
    post->release();
    ASSERT_TRUE(o.f.runUntil([&] { return !o.f.execution->busy(); }));
    o.f.settle();
    EXPECT_TRUE(o.overlay->doneButton()->isEnabled());
}

TEST(CancelOverlay, ALoopbackCancelIsCanceledAndRecordedOnceOnTop) {
    Opened o(resting());
    ASSERT_NE(o.overlay, nullptr);
    const std::size_t before = o.f.workspace().events().events().size();
    QTest::mouseClick(o.overlay->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(o.f.runUntil([&] { return o.f.execution->phase() == ExecutionPhase::canceled; }));
    // The feed entry is awaited apart from the phase, so the test does not assume that both appear
    // in the same turn of the loop. Counting from a baseline keeps earlier events out of it.
    ASSERT_TRUE(o.f.runUntil([&] { return o.f.workspace().events().events().size() == before + 1; }));
    o.f.settle();
    EXPECT_EQ(cancels(o.f), 1u);
    EXPECT_EQ(o.f.exec.recoveredSigners().back(), *o.f.exec.agent);
    // The feed is newest first, so the new entry is at the front.
    const auto& top = o.f.workspace().events().events().front();
    EXPECT_EQ(top.title, "Canceled");
    EXPECT_EQ(top.detail, o.f.execution->detail().value_or("Cancel order"));
    EXPECT_EQ(top.category, LocalMessageCategory::activity);
    EXPECT_EQ(o.overlay->statusView()->title(), QStringLiteral("Canceled"));
    EXPECT_FALSE(o.overlay->confirmGroup()->isVisible());
    EXPECT_TRUE(o.overlay->doneButton()->isEnabled());
    QTest::mouseClick(o.overlay->doneButton(), Qt::LeftButton);
    o.f.settle();
    EXPECT_EQ(o.f.workspace().router().cancelReview(), std::nullopt);
    EXPECT_EQ(o.f.cancelOverlay(), nullptr);
}

// A cancellation the execution service refuses at its preconditions never ran: the feed must not claim
// a cancellation it did not attempt.
TEST(CancelOverlay, ACancellationRefusedBeforeItStartsRecordsNothing) {
    struct Row {
        const char* name;
        OpenOrder order;
        bool changeWallet;
    };
    // Both rows get past the overlay, whose button is still enabled for order id -5; the refusal
    // has to come from the execution service.
    const std::vector<Row> rows = {
        {"negative order id", resting("ETH", -5), false},
        {"the wallet changed after the press", resting(), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Opened o(row.order);
        ASSERT_NE(o.overlay, nullptr);
        const std::size_t before = o.f.workspace().events().events().size();
        ASSERT_TRUE(o.overlay->confirmButton()->isEnabled());
        // The direct call returns before the task has run, which leaves room for the wallet change
        // on the next step. Waiting here would let the cancel start with the old wallet.
        o.overlay->confirm();
        // Between the press and the task's start the signing wallet changes.
        if (row.changeWallet) o.f.exec.session.wallet.connect(test::kOtherOwner, test::kChain);
        o.f.settle();
        // The loop is polled between two settles so that the queued task really gets its turn;
        // otherwise the zero counts below could just mean that nothing had run yet.
        o.f.loop().poll();
        o.f.settle();
        EXPECT_EQ(o.f.execution->phase(), ExecutionPhase::idle);
        EXPECT_EQ(cancels(o.f), 0u);
        EXPECT_EQ(o.f.workspace().events().events().size(), before);
    }
}

} // namespace
} // namespace veltrane
