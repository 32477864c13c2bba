// The order confirmation on the real review and execution services over the loopback venue, reached the
// way the workstation reaches it (Workspace::makePreview and the workspace's sheet), driven with real
// keys and clicks in virtual time. The content decisions are checked as one table of states.

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <QLabel>
#include <QScrollArea>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "VeltraneApp/design/ActionButton.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/design/SectionCaption.h"
#include "VeltraneApp/design/SymbolIcons.h"
#include "VeltraneApp/ticket/ConfirmationInput.h"
#include "tests/app/OverlayWorldFixture.h"
#include <QTimer>
#include "VeltraneApp/ticket/ExecutionStatusView.h"

namespace veltrane {
namespace {

using test::OverlayWorld;

// Counts posts, not accepted orders, by matching the compact JSON text. An order sent twice shows
// up as 2 even if the venue would have treated the second one differently.
std::size_t orders(OverlayWorld& f) {
    std::size_t count = 0;
    for (const std::string& action : f.exec.postedActions()) {
        if (action.find("\"type\":\"order\"") != std::string::npos) ++count;
    }
    return count;
}

// A limit buy of 1 ETH at 3,000 previewed in the main window, its review complete and the overlay on
// screen with the keyboard.
struct Ready {
    OverlayWorld f;
    ConfirmationOverlay* overlay = nullptr;

    // The order of steps matters: the hold setting is stored before the window exists, the draft
    // is filled before the preview is made from it, and the overlay is read only after the review
    // is complete. The origin is the window the preview came from, which decides whether closing
    // it raises a window.
    explicit Ready(bool hold = true, WorkspaceWindowRole origin = WorkspaceWindowRole::main) {
        if (!hold) f.preferences->setString(ConfirmationOverlay::kRequireHoldKey, "false");
        f.draft(OrderSide::buy, OrderKind::limit, "1", "3000");
        f.openWindow();
        f.workspace().placement().makePreview(origin);
        EXPECT_TRUE(f.reviewed());
        f.settle();
        overlay = f.overlay();
        EXPECT_NE(overlay, nullptr);
        // ASSERT cannot be used in a constructor, so this return keeps the checks below from
        // dereferencing null. Each test then asserts the pointer itself.
        if (overlay == nullptr) return;
        EXPECT_TRUE(overlay->reviewReady()) << f.workspace().review().error().value_or("no error");
        EXPECT_TRUE(overlay->focused());
        EXPECT_TRUE(overlay->keyboardEligible());
    }

    // Whether the order went out (the execution service took this intent).
    bool confirmedOnce() {
        // The result of the wait is ignored because the count decides: no order by the time the
        // wait ends gives false, and so do two. Waiting for the service to be idle as well gives a
        // second post the chance to appear.
        f.runUntil([&] { return orders(f) > 0 && !f.execution->busy(); });
        return orders(f) == 1;
    }
};

TEST(ConfirmationOverlayKeys, AHoldReleasedEarlyConfirmsNothingAndTheLabelReturns) {
    Ready r;
    ASSERT_NE(r.overlay, nullptr);
    EXPECT_EQ(r.overlay->confirmLabel()->text(), QStringLiteral("Confirm order"));
    r.f.press();
    EXPECT_TRUE(r.overlay->holding());
    EXPECT_EQ(r.overlay->confirmLabel()->text(), QStringLiteral("Hold to confirm\u2026"));
    EXPECT_TRUE(r.overlay->holdRing()->isVisible());
    EXPECT_FALSE(r.overlay->confirmArrow()->isVisible());
    // Two timers take part in a hold: this one belongs to the ring on screen, while the fixture's
    // holdTimer carries the completion check. A release has to stop both, as checked below.
    EXPECT_TRUE(r.overlay->ringTimer().isActive());
    // Virtual time moves to 0.5 s without the completion check being fired, so the release is what
    // ends the hold.
    r.f.uptime += 0.5;
    r.f.release();
    EXPECT_FALSE(r.overlay->holding());
    EXPECT_FALSE(r.f.holdTimer->pending());
    EXPECT_FALSE(r.overlay->ringTimer().isActive());
    EXPECT_EQ(r.overlay->confirmLabel()->text(), QStringLiteral("Confirm order"));
    EXPECT_TRUE(r.overlay->confirmArrow()->isVisible());
    r.f.settle();
    EXPECT_EQ(orders(r.f), 0u);
}

TEST(ConfirmationOverlayKeys, AHoldPastItsTimeConfirmsOnceAndRepeatsAreSwallowed) {
    Ready r;
    ASSERT_NE(r.overlay, nullptr);
    r.f.press();
    // Five repeats bring the clock to 0.5 s and the next step to 0.71 s. Repeats must not restart
    // the hold: if the last one did, only 0.21 s would have passed when the check fires.
    for (int i = 0; i < 5; ++i) {
        r.f.uptime += 0.1;
        r.f.press(true);  // the held key's repeats
    }
    r.f.uptime = r.f.uptime + 0.21;  // 0.71 s after the press
    ASSERT_TRUE(r.f.holdTimer->pending());
    // Runs the completion check by hand. The timer does not measure anything itself here; the
    // outcome follows from the uptime set above.
    r.f.holdTimer->fireNow();
    EXPECT_FALSE(r.overlay->holding());
    // The key is still down after the confirmation, so its repeats must not begin a second hold,
    // which would leave a new check pending and could send the order again.
    for (int i = 0; i < 3; ++i) r.f.press(true);
    EXPECT_FALSE(r.f.holdTimer->pending());
    EXPECT_TRUE(r.confirmedOnce());
    r.f.release();
    r.f.settle();
    EXPECT_EQ(orders(r.f), 1u);
    EXPECT_EQ(r.f.execution->activePreviewID(), r.overlay->intent().id);
}

TEST(ConfirmationOverlayKeys, ACompletionCheckThatWakesLateConfirmsNothing) {
    Ready r;
    ASSERT_NE(r.overlay, nullptr);
    r.f.press();
    // The check has an upper bound as well as a lower one: firing 0.71 s after the press confirms
    // in the test above, while 1.1 s is refused, even though the key was never released.
    r.f.uptime += 1.1;
    r.f.holdTimer->fireNow();
    EXPECT_FALSE(r.overlay->holding());
    r.f.settle();
    EXPECT_EQ(orders(r.f), 0u);
}

TEST(ConfirmationOverlayKeys, WithoutTheHoldSettingAPressConfirmsAndItsRepeatsDoNothing) {
    Ready r(false);
    ASSERT_NE(r.overlay, nullptr);
    EXPECT_EQ(r.overlay->hintLabel()->text(), QStringLiteral("Press Enter to confirm \u00b7 Authorized trading session"));
    r.f.press();
    EXPECT_FALSE(r.overlay->holding());
    for (int i = 0; i < 4; ++i) r.f.press(true);
    EXPECT_TRUE(r.confirmedOnce());
    r.f.release();
    r.f.settle();
    EXPECT_EQ(orders(r.f), 1u);
}

TEST(ConfirmationOverlayKeys, APressWhileTheReviewLoadsIsSwallowedAndAReadyReviewNeedsANewPress) {
    // Ready cannot be used here, since its constructor waits for the finished review. Holding the
    // userFees answer before the preview is made keeps the review loading while the key goes down.
    OverlayWorld f;
    f.preferences->setString(ConfirmationOverlay::kRequireHoldKey, "false");
    f.draft(OrderSide::buy, OrderKind::limit, "1", "3000");
    f.openWindow();
    const auto held = f.exec.hold("userFees");
    f.workspace().placement().makePreview(WorkspaceWindowRole::main);
    f.settle();
    ConfirmationOverlay* overlay = f.overlay();
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(f.review().loading());
    EXPECT_FALSE(overlay->keyboardEligible());
    f.press();
    // The press is remembered although it could not confirm. That is how the repeat after the
    // review completes is recognized as the same key press and not taken as a new decision; only
    // the release clears it.
    EXPECT_TRUE(overlay->driver().gesture().isPressed());
    held->release();
    ASSERT_TRUE(f.reviewed());
    f.settle();
    EXPECT_TRUE(overlay->keyboardEligible());
    f.press(true);  // still the same key, held down
    f.settle();
    EXPECT_EQ(orders(f), 0u);
    f.release();
    f.press();
    ASSERT_TRUE(f.runUntil([&] { return orders(f) == 1 && !f.execution->busy(); }));
}

TEST(ConfirmationOverlayKeys, ShiftReturnIsSwallowedAndConfirmsNothing) {
    Ready r(false);
    ASSERT_NE(r.overlay, nullptr);
    ConfirmationKeyEvent modified{ConfirmationKeyEvent::Kind::down, false, true};
    // A true result means the overlay consumed the key, so it goes no further even though it
    // confirms nothing. The real key events after it take the same case through the window. The
    // hold is off, so a plain press would have been enough to send the order.
    EXPECT_TRUE(r.overlay->handleKey(modified));
    r.f.key(QEvent::KeyPress, Qt::Key_Return, Qt::ShiftModifier);
    r.f.key(QEvent::KeyRelease, Qt::Key_Return, Qt::ShiftModifier);
    r.f.settle();
    EXPECT_EQ(orders(r.f), 0u);
}

// Each row gets a fresh Ready, starts a hold, lets one thing happen and then fires whatever check
// is left. Both the holding flag and the number of posted orders are examined, so a hold that only
// looks cancelled would still be caught.
TEST(ConfirmationOverlayKeys, WhatHappensDuringAHoldCancelsIt) {
    struct Row {
        const char* name;
        std::function<void(Ready&)> happen;
    };
    const std::vector<Row> rows = {
        {"a modifier", [](Ready& r) { r.f.key(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier); }},
        {"a click", [](Ready& r) { r.f.click(r.overlay->valueLabel()); }},
        {"another key", [](Ready& r) { r.f.key(QEvent::KeyPress, Qt::Key_A); }},
        {"deactivation",
         [](Ready&) {
             // The second window lives only inside this lambda. The events are settled before it
             // is destroyed, so that the overlay has handled losing the activation before it can
             // get it back.
             QWidget other;
             other.show();
             QApplication::setActiveWindow(&other);
             EXPECT_TRUE(QTest::qWaitForWindowActive(&other));
             test::settleEvents();
         }},
        {"sleep", [](Ready& r) { Q_EMIT r.f.lock->willSleep(); }},
        {"a text-size change", [](Ready& r) { setWorkspaceTextScale(r.overlay, 1.25); }},
        {"another intent", [](Ready& r) {
             // A changed size and a new preview replace the intent under the running hold; the key
             // must not carry over to an order of 2 that the user has not yet seen.
             r.f.workspace().draft().setSize("2");
             r.f.workspace().placement().makePreview(WorkspaceWindowRole::main);
             r.f.settle();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Ready r;
        ASSERT_NE(r.overlay, nullptr);
        // Some rows may replace the sheet. The guarded pointer turns null when the overlay is
        // destroyed, where the plain one in Ready would dangle.
        QPointer<ConfirmationOverlay> overlay = r.overlay;
        r.f.press();
        ASSERT_TRUE(overlay->holding());
        row.happen(r);
        if (overlay) { EXPECT_FALSE(overlay->holding()); }
        // A completion check that still came would confirm nothing.
        r.f.uptime += 0.75;
        // The timer is fired only if it still exists and is pending. At 0.75 s the time is close
        // to the 0.71 s that confirms in the earlier test, so a surviving hold is not excused by
        // being too early.
        if (r.f.holdTimer && r.f.holdTimer->pending()) r.f.holdTimer->fireNow();
        r.f.settle();
        EXPECT_EQ(orders(r.f), 0u);
    }
}

TEST(ConfirmationOverlayKeys, WithAPanelOrACancelReviewOpenReturnPassesOnAndCancels) {
    for (const bool panel : {true, false}) {
        SCOPED_TRACE(panel ? "panel" : "cancel review");
        // With the hold off, a single accepted press would post the order, so the zero count below
        // is a strict check.
        Ready r(false);
        ASSERT_NE(r.overlay, nullptr);
        if (panel) {
            WorkspaceTestAccess::setOverlay(r.f.workspace(), Overlay::account);
        } else {
            WorkspaceTestAccess::setCancelReview(r.f.workspace(), OpenOrder{});
        }
        const ConfirmationKeyEvent down{ConfirmationKeyEvent::Kind::down, false, false};
        // False hands the key on to whatever is open above the sheet, and the gesture stays
        // unpressed. This differs from Shift+Return, which is consumed.
        EXPECT_FALSE(r.overlay->handleKey(down));
        EXPECT_FALSE(r.overlay->driver().gesture().isPressed());
        r.f.loop().poll();
        EXPECT_EQ(orders(r.f), 0u);
    }
}

TEST(ConfirmationOverlayKeys, AnIntentThirtySecondsOldIsRefusedByKeyButTheButtonHandsItOnAndExecutionRefusesIt) {
    OverlayWorld f;
    // A spot order: its review has no open-interest snapshot to expire, so only the intent's age counts.
    f.select(test::purrSpot(), 10);
    f.preferences->setString(ConfirmationOverlay::kRequireHoldKey, "false");
    f.draft(OrderSide::buy, OrderKind::limit, "2", "10", 1);
    f.openWindow();
    f.workspace().placement().makePreview(WorkspaceWindowRole::main);
    ASSERT_TRUE(f.reviewed());
    f.settle();
    ConfirmationOverlay* overlay = f.overlay();
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(overlay->reviewReady()) << f.workspace().review().error().value_or("");
    ASSERT_TRUE(overlay->keyboardEligible());
    // Exactly 30 s is already too old: the overlay was eligible just before this step and is not
    // after it, so the limit itself is excluded.
    f.exec.session.clock->advance(std::chrono::seconds(30));
    EXPECT_FALSE(overlay->keyboardEligible());
    f.press();
    f.release();
    f.settle();
    EXPECT_EQ(orders(f), 0u);
    // No active preview shows that the key press never reached the execution service, in contrast
    // to the click below, which does and ends in failure.
    EXPECT_EQ(f.execution->activePreviewID(), std::nullopt);
    // The button stays enabled whatever the intent's age, so the age check in the execution
    // service is the one that stops the order. No post follows, which means it refuses before
    // anything goes to the venue.
    ASSERT_TRUE(overlay->confirmButton()->isEnabled());
    QTest::mouseClick(overlay->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(f.runUntil([&] { return f.execution->phase().kind == ExecutionPhase::Case::failed; }));
    EXPECT_EQ(orders(f), 0u);
}

TEST(ConfirmationOverlayKeys, AWallClockSetBackDoesNotMakeAnOldIntentConfirmableByKey) {
    Ready r(false);
    ASSERT_NE(r.overlay, nullptr);
    // The intent is now 31 s old, past the 30 s limit. Setting the wall clock back by 120 s
    // exceeds that age, so one computed from wall time would come out negative and look fresh.
    r.f.exec.session.clock->advance(std::chrono::seconds(31));
    // Only the wall clock goes back; the receipt clock that dated the intent keeps its count.
    r.f.exec.session.clock->setWallMilliseconds(r.f.exec.session.clock->wallMilliseconds() - 120'000);
    EXPECT_FALSE(r.overlay->keyboardEligible());
}

TEST(ConfirmationOverlayButtons, DoneEditAndCloseDoNothingWhileBusyAndAnExecutionWindowPreviewRaisesIt) {
    Ready r(true, WorkspaceWindowRole::execution);
    ASSERT_NE(r.overlay, nullptr);
    EXPECT_EQ(r.overlay->bottomButton()->text(), QStringLiteral("Edit order"));
    // Busy: the venue holds the order's post.
    const auto post = r.f.exec.hold("order");
    QTest::mouseClick(r.overlay->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(r.f.runUntil([&] { return r.f.execution->busy() && r.f.execution->phase() == ExecutionPhase::submitting; }));
    r.f.settle();
    ConfirmationOverlay* overlay = r.f.overlay();
    // The same sheet stays up during submission and changes its content in place, with "Edit
    // order" becoming "Done".
    ASSERT_EQ(overlay, r.overlay);
    EXPECT_FALSE(overlay->closeButton()->isEnabled());
    EXPECT_FALSE(overlay->bottomButton()->isEnabled());
    EXPECT_EQ(overlay->bottomButton()->text(), QStringLiteral("Done"));
    EXPECT_TRUE(overlay->statusView()->isVisible());
    // Called directly because both buttons are disabled. The preview must survive, or the user
    // would lose sight of an order whose outcome is still open.
    overlay->dismiss();
    EXPECT_TRUE(r.f.workspace().placement().preview());
    post->release();
    ASSERT_TRUE(r.f.runUntil([&] { return !r.f.execution->busy(); }));
    r.f.settle();
    EXPECT_TRUE(overlay->bottomButton()->isEnabled());
    QTest::mouseClick(overlay->bottomButton(), Qt::LeftButton);
    r.f.settle();
    EXPECT_FALSE(r.f.workspace().placement().preview());
    // Comparing the whole list proves that the window was raised exactly once, by the Done click,
    // and that the refused dismiss above raised nothing.
    EXPECT_EQ(r.f.opened, std::vector<QString>{QStringLiteral("execution")});
}

TEST(ConfirmationOverlayButtons, TheCloseButtonClosesAMainWindowPreviewWithoutRaisingAWindow) {
    Ready r;
    ASSERT_NE(r.overlay, nullptr);
    QTest::mouseClick(r.overlay->closeButton(), Qt::LeftButton);
    r.f.settle();
    EXPECT_FALSE(r.f.workspace().placement().preview());
    // The preview came from the main window, so closing it leaves the list of opened windows
    // empty.
    EXPECT_TRUE(r.f.opened.empty());
    EXPECT_EQ(r.f.overlay(), nullptr);
}

// MARK: Content

OrderIntent perpIntent() {
    OrderIntent intent;
    intent.id = randomUUID();
    intent.market = test::ethPerp();
    intent.side = OrderSide::buy;
    intent.kind = OrderKind::limit;
    intent.size = "2";
    intent.price = "3000";
    intent.referencePrice = "3000";
    intent.leverage = 10;
    return intent;
}

// The baseline in which everything permits confirmation, so that a row changes only what it is
// about. The review id equals the intent's id; without that match the fee and the other review
// results would be withheld.
ConfirmationOverlayState readyState() {
    ConfirmationOverlayState state;
    state.intent = perpIntent();
    state.previewAddress = test::kOwner;
    state.reviewIntentID = state.intent.id;
    // The first two values are the fee bounds. Being equal, they collapse into one amount,
    // "$2.00"; the row with 1 and 2 shows the range "$1.00 to $2.00".
    state.estimate = OrderFeeEstimate{Decimal(2), Decimal(2), Decimal(3), std::nullopt, Decimal(0)};
    // The account's leverage equals the intent's 10, so no notice about changing it appears.
    state.activeAssetLeverage = Leverage("cross", 10, std::nullopt);
    state.sessionActive = true;
    state.sessionReady = true;
    state.walletConnected = true;
    state.reviewReady = true;
    return state;
}

TEST(ConfirmationOverlayContent, WhatTheSheetShowsInEachSituation) {
    // An in-memory store keeps the formatting apart from the settings of whoever runs the tests.
    // It is declared before the preferences built on it, so it also outlives them.
    InMemorySettingsStore store;
    NumberFormattingPreferences numbers(store);
    struct Row {
        const char* name;
        std::function<void(ConfirmationOverlayState&)> arrange;
        std::function<void(const ConfirmationOverlayContent&)> check;
    };
    const std::vector<Row> rows = {
        {"a ready perpetual limit", [](ConfirmationOverlayState&) {},
         [](const ConfirmationOverlayContent& c) {
             EXPECT_EQ(c.title, "Order preview");
             EXPECT_EQ(c.sideLine, "BUY ETH-USDC");
             EXPECT_EQ(c.value, "$6,000.00");
             EXPECT_EQ(c.accessibleName, "Buy ETH-USDC order preview");
             EXPECT_EQ(c.leverage, "10\u00d7");
             EXPECT_EQ(c.valueOverLeverage, "$600.00");
             EXPECT_EQ(c.slippage, std::nullopt);
             EXPECT_EQ(c.fee, "$2.00");
             EXPECT_EQ(c.timingTitle, "Time in force");
             EXPECT_EQ(c.timingValue, "Good til canceled");
             EXPECT_EQ(c.configuredLeverage, "10\u00d7 \u00b7 Cross");
             EXPECT_EQ(c.leverageChangeNotice, std::nullopt);
             EXPECT_EQ(c.readiness, ConfirmationOverlayContent::Readiness::confirm);
             EXPECT_TRUE(c.confirmGroup);
             EXPECT_TRUE(c.confirmEnabled);
             EXPECT_FALSE(c.sessionNotice);
             EXPECT_EQ(c.confirmText, "Confirm order");
             EXPECT_EQ(c.hint, "Hold Enter to confirm \u00b7 Authorized trading session");
             EXPECT_EQ(c.bottomTitle, "Edit order");
         }},
        {"spot",
         [](ConfirmationOverlayState& s) {
             // The intent still carries leverage 10 from perpIntent(), but a spot market shows a
             // dash and no risk figures, whatever that field holds.
             s.intent.market = test::purrSpot();
             s.activeAssetLeverage.reset();
         },
         [](const ConfirmationOverlayContent& c) {
             EXPECT_EQ(c.leverage, "\u2014");
             EXPECT_EQ(c.valueOverLeverage, std::nullopt);
             EXPECT_FALSE(c.riskMetrics);
             EXPECT_EQ(c.riskNote, std::nullopt);
         }},
        {"reduce-only takes the active asset's leverage",
         [](ConfirmationOverlayState& s) {
             s.intent.reduceOnly = true;
             s.activeAssetLeverage = Leverage("isolated", 7, std::nullopt);
             s.reviewIntentID = randomUUID();  // even from a review of another intent
             s.capacity = ConfirmationOverlayState::Capacity{Decimal(100), Decimal(5), 7};
         },
         [](const ConfirmationOverlayContent& c) {
             EXPECT_EQ(c.leverage, "7\u00d7");
             EXPECT_EQ(c.valueOverLeverage, std::nullopt);
             // The active asset's 7 differs from the intent's 10, yet there is no notice, because
             // the order is reduce-only. The mismatched review id does not explain it: the next
             // row has one too and does show the notice.
             EXPECT_EQ(c.leverageChangeNotice, std::nullopt);
             EXPECT_EQ(c.capacity, std::nullopt);
         }},
        {"a review of another intent",
         [](ConfirmationOverlayState& s) {
             // Results that belong to another intent are hidden, not shown as if they described
             // this order: the fee, the capacity and even the review error vanish.
             s.reviewIntentID = randomUUID();
             s.activeAssetLeverage = Leverage("cross", 5, std::nullopt);
             s.openInterestAtCap = false;
             s.capacity = ConfirmationOverlayState::Capacity{Decimal(100), Decimal(5), 5};
             s.reviewError = "Order book moved";
         },
         [](const ConfirmationOverlayContent& c) {
             EXPECT_EQ(c.fee, "\u2014");
             EXPECT_EQ(c.builderFeeCaption, std::nullopt);
             EXPECT_EQ(c.configuredLeverage, std::nullopt);
             EXPECT_EQ(c.openInterest, std::nullopt);
             EXPECT_EQ(c.capacity, std::nullopt);
             EXPECT_EQ(c.reviewProblem, std::nullopt);
             // The leverage notice follows the trading data whichever intent it belongs to.
             EXPECT_EQ(c.leverageChangeNotice, "Confirmation also authorizes changing this market's leverage to 10\u00d7.");
         }},
        {"two fee bounds",
         [](ConfirmationOverlayState& s) {
             s.estimate = OrderFeeEstimate{Decimal(1), Decimal(2), Decimal(3), std::nullopt, Decimal(0)};
         },
         [](const ConfirmationOverlayContent& c) { EXPECT_EQ(c.fee, "$1.00 to $2.00"); }},
        {"fee still loading",
         [](ConfirmationOverlayState& s) {
             s.estimate.reset();
             // The loading flag makes the difference: with no usable fee and nothing loading, as
             // in the row above, the text is a dash instead of "Checking…".
             s.loading = true;
         },
         [](const ConfirmationOverlayContent& c) {
             EXPECT_EQ(c.fee, "Checking\u2026");
             EXPECT_EQ(c.riskNote, "Checking liquidation scenario\u2026");
         }},
        {"a trigger order that executes at market",
         [](ConfirmationOverlayState& s) {
             s.intent.kind = OrderKind::takeProfit;
             s.intent.trigger = "3100";
             s.intent.triggerExecution = TriggerExecution::market;
             s.intent.slippagePercent = "8";
             // The capacity carries its own leverage, 5, and the title uses it and not the
             // intent's 10. The amount 1234.5 is shown with two decimals and a separator, as
             // "$1,234.50".
             s.capacity = ConfirmationOverlayState::Capacity{Decimal::fromDouble(1234.5), *Decimal::parse("4.25"), 5};
         },
         [](const ConfirmationOverlayContent& c) {
             EXPECT_EQ(c.timingTitle, "Trigger");
             EXPECT_EQ(c.timingValue, "3,100");
             EXPECT_EQ(c.slippage, "8%");
             // A failed ASSERT leaves only this lambda, which is enough to protect the
             // dereferences that follow; the loop goes on with the next row.
             ASSERT_TRUE(c.capacity);
             EXPECT_EQ(c.capacity->available, "$1,234.50");
             EXPECT_EQ(c.capacity->title, "Capacity at 5\u00d7");
             EXPECT_EQ(c.capacity->value, "4.25 ETH");
             EXPECT_TRUE(c.capacity->refreshNote);
             EXPECT_TRUE(c.capacity->conditionalNote);
         }},
        {"a stop that executes as limit has no slippage",
         [](ConfirmationOverlayState& s) {
             s.intent.kind = OrderKind::stop;
             s.intent.trigger = "2900";
             // A limit execution has a fixed price, so the slippage that the market trigger above
             // shows has no place here.
             s.intent.triggerExecution = TriggerExecution::limit;
         },
         [](const ConfirmationOverlayContent& c) { EXPECT_EQ(c.slippage, std::nullopt); }},
        {"hold off, session active, no fee service",
         [](ConfirmationOverlayState& s) { s.requireHold = false; },
         [](const ConfirmationOverlayContent& c) {
             EXPECT_EQ(c.hint, "Press Enter to confirm \u00b7 Authorized trading session");
         }},
        {"session not ready",
         [](ConfirmationOverlayState& s) {
             s.sessionActive = false;
             s.sessionReady = false;
         },
         [](const ConfirmationOverlayContent& c) {
             EXPECT_TRUE(c.sessionNotice);
             EXPECT_TRUE(c.sessionButtonEnabled);
             EXPECT_EQ(c.hint, "Hold Enter to confirm \u00b7 Manage Session authorization required");
         }},
        {"a modification with a review error",
         [](ConfirmationOverlayState& s) {
             s.previewModifyOID = 4242;
             s.reviewError = "The order to modify is no longer open.";
         },
         [](const ConfirmationOverlayContent& c) {
             EXPECT_EQ(c.title, "Modify preview");
             EXPECT_EQ(c.reviewProblem, "The order to modify is no longer open.");
         }},
        {"an expired capacity check",
         [](ConfirmationOverlayState& s) {
             s.openInterestAtCap = false;
             // The expiry alone produces the problem text, with no review error set. In the pair
             // checked below the first value is being at the cap and the second the expiry.
             s.openInterestExpired = true;
         },
         [](const ConfirmationOverlayContent& c) {
             EXPECT_EQ(c.reviewProblem, "Market capacity check expired. Refresh the preview.");
             EXPECT_EQ(c.openInterest, std::pair(false, true));
         }},
        {"a reversal",
         [](ConfirmationOverlayState& s) {
             s.intent.positionGuard = PositionIntentGuard("ETH", "1", PositionIntentPurpose::reverse);
         },
         [](const ConfirmationOverlayContent& c) {
             EXPECT_EQ(c.title, "Reverse position");
             EXPECT_EQ(c.reverseWarning,
                       "This order is larger than the current position and can open exposure on the opposite side.");
         }},
        {"a risk error", [](ConfirmationOverlayState& s) { s.riskError = "Margin table unavailable"; },
         [](const ConfirmationOverlayContent& c) {
             EXPECT_EQ(c.riskNote, "Liquidation estimate unavailable: Margin table unavailable");
         }},
        {"no risk and no error", [](ConfirmationOverlayState&) {},
         [](const ConfirmationOverlayContent& c) {
             // The state is the plain baseline, so this is the fallback reason used when there is
             // neither an estimate nor an error to quote.
             EXPECT_EQ(c.riskNote, "Liquidation estimate unavailable: Connect an account to estimate its margin.");
         }},
        {"an earlier order unresolved",
         [](ConfirmationOverlayState& s) { s.unresolvedClientID = "0xabc"; },
         [](const ConfirmationOverlayContent& c) {
             // An unresolved earlier order removes the confirm path altogether and offers its
             // resolution instead, although everything else in the state is ready.
             EXPECT_EQ(c.readiness, ConfirmationOverlayContent::Readiness::none);
             EXPECT_EQ(c.status, ConfirmationOverlayContent::Status::statusAndResolve);
         }},
        {"without a signing wallet",
         [](ConfirmationOverlayState& s) { s.previewAddress.reset(); },
         [](const ConfirmationOverlayContent& c) {
             // walletConnected is still true here; the missing preview address alone is what asks
             // for a wallet.
             EXPECT_EQ(c.readiness, ConfirmationOverlayContent::Readiness::connectWallet);
         }},
        {"this intent executing",
         [](ConfirmationOverlayState& s) {
             // The ids must match for the sheet to treat the running execution as its own. The
             // bottom button already reads "Done", but it cannot be used until the service is no
             // longer busy.
             s.activePreviewID = s.intent.id;
             s.executionBusy = true;
         },
         [](const ConfirmationOverlayContent& c) {
             EXPECT_FALSE(c.confirmGroup);
             EXPECT_FALSE(c.sessionNotice);
             EXPECT_EQ(c.status, ConfirmationOverlayContent::Status::status);
             EXPECT_EQ(c.bottomTitle, "Done");
             EXPECT_FALSE(c.bottomEnabled);
             EXPECT_FALSE(c.closeEnabled);
         }},
        {"a hold running",
         [](ConfirmationOverlayState& s) { s.holding = true; },
         [](const ConfirmationOverlayContent& c) {
             EXPECT_TRUE(c.holdRing);
             EXPECT_EQ(c.confirmText, "Hold to confirm\u2026");
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Built anew for every row, so no change made by one row leaks into the next.
        ConfirmationOverlayState state = readyState();
        row.arrange(state);
        row.check(confirmationOverlayContent(state, numbers));
    }
}

TEST(ConfirmationOverlayContent, OnlyFinitePositiveDetailHeightsCountAndTheAreaStopsAt240Points) {
    // Each unusable report keeps the previous height of 340. NaN needs its own case because every
    // ordered comparison with it is false, so a test for "zero or less" alone would let it
    // through.
    for (const double reported : {0.0, -1.0, std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(acceptedDetailsHeight(340, reported), 340);
    }
    EXPECT_EQ(acceptedDetailsHeight(340, 120), 120);
    // The cap is 240 times the scale in the second argument: 340 is cut to 240 at scale 1 and 1000
    // to 480 at scale 2, while 120 lies under the cap and is kept.
    EXPECT_EQ(confirmationDetailsAreaHeight(340, 1), 240);
    EXPECT_EQ(confirmationDetailsAreaHeight(1000, 2), 480);
    EXPECT_EQ(confirmationDetailsAreaHeight(120, 2), 120);
}

TEST(ConfirmationOverlayContent, TheSheetIsFramedAt450By640AndTheDetailsFollowTheirHeight) {
    Ready r;
    ASSERT_NE(r.overlay, nullptr);
    // The scroll area is looked up by its object name, so renaming it in the overlay makes this
    // assertion fail.
    const auto* sheet = r.overlay->findChild<QScrollArea*>(QStringLiteral("confirmationScroll"));
    ASSERT_NE(sheet, nullptr);
    // Equal minimum and maximum sizes fix the frame, so the content has to scroll and cannot
    // stretch the sheet.
    EXPECT_EQ(sheet->minimumSize(), QSize(450, 640));
    EXPECT_EQ(sheet->maximumSize(), QSize(450, 640));
    const double before = r.overlay->detailsHeight();
    r.overlay->reportDetailsHeight(std::numeric_limits<double>::quiet_NaN());
    // Had the NaN been stored, this would fail, because NaN never equals anything, itself
    // included.
    EXPECT_EQ(r.overlay->detailsHeight(), before);
    r.overlay->reportDetailsHeight(100);
    // A height of 100 is under the 240 cap, so the area takes it exactly.
    EXPECT_EQ(r.overlay->detailsArea()->height(), 100);
    EXPECT_EQ(r.overlay->sideLabel()->textFormat(), Qt::PlainText);
}

} // namespace
} // namespace veltrane
