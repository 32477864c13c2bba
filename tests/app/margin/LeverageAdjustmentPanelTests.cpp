// The leverage editor in the workspace's sheet, with real widgets and QTest input over the real
// execution service and venue (see LeverageEditorFixture.h): its rows by execution phase, the slider's
// bounds, the buttons' roads (cancel, close while submitting, refresh after an unverified reply), the
// order ticket's leverage button end to end, and the screenshots of its states.

#include <functional>
#include <optional>
#include <string>

#include <QDir>
#include <QPixmap>

#include <gtest/gtest.h>

#include "tests/app/LayoutCheck.h"

#include "VeltraneApp/design/SymbolIcons.h"
#include "VeltraneApp/ticket/OrderEntryView.h"
#include "tests/app/ContentWindow.h"
#include "tests/app/LeverageEditorFixture.h"

namespace veltrane {
namespace {

using test::LeverageEditorWorld;

// The detail shown for an unverified update. It is used both as the text set by hand in the phase
// table and as the one the service produces itself after an HTTP 500.
const char* kLeverageUnverified = "The leverage update response was not verified. Refresh current leverage before trying again.";
const char* kEnableTrading =
    "This update requires a wallet signature. Enable trading to authorize a session for future updates.";
const char* kApprove = "Approve the signature in your connected wallet, or cancel to stop this update.";

// A row's text, or nothing while it is hidden.
std::optional<std::string> shown(const QLabel* label) {
    // isVisible() is true only when the label and all its parents are shown. A row in a panel that
    // was never shown therefore reads as nothing, whatever its text.
    if (!label->isVisible()) return std::nullopt;
    return label->text().toStdString();
}

TEST(LeverageAdjustmentPanel, ShowsTheMarketTheModeAndTheAccountsValue) {
    LeverageEditorWorld f;
    LeverageAdjustmentPanel* panel = f.open();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->titleLabel()->text(), QStringLiteral("Adjust leverage"));
    EXPECT_EQ(panel->marketLabel()->text().toStdString(), test::ethPerp().title());
    EXPECT_EQ(panel->modeLabel()->text(), QStringLiteral("Cross margin"));
    EXPECT_EQ(panel->figureLabel()->text(), QStringLiteral("10\u00D7"));
    EXPECT_EQ(panel->minimumLabel()->text(), QStringLiteral("1\u00D7"));
    EXPECT_EQ(panel->maximumLabel()->text(), QStringLiteral("Max 25\u00D7"));
    EXPECT_EQ(panel->slider()->accessibleName(), QStringLiteral("Leverage"));
    EXPECT_EQ(test::accessibleValue(panel->slider()), QStringLiteral("10 times"));
    EXPECT_EQ(panel->closeButton()->accessibleName(), QStringLiteral("Close leverage editor"));
    // The cast gives null if the button holds another kind of widget, so the assertion stops the
    // test before the symbol's name is read through a null pointer.
    auto* symbol = qobject_cast<SymbolImage*>(panel->closeButton()->label());
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->name(), QStringLiteral("xmark"));
    // With a trading session nothing asks for the wallet.
    EXPECT_FALSE(panel->noteLabel()->isVisible());
    EXPECT_FALSE(panel->statusLabel()->isVisible());
    EXPECT_FALSE(panel->detailLabel()->isVisible());
    EXPECT_FALSE(panel->refreshButton()->isVisible());
    EXPECT_TRUE(panel->confirmButton()->isEnabled());

    f.slide(*panel, 12);
    EXPECT_EQ(panel->value(), 12);
    EXPECT_EQ(panel->figureLabel()->text(), QStringLiteral("12\u00D7"));
    EXPECT_EQ(test::accessibleValue(panel->slider()), QStringLiteral("12 times"));
    // The figure's digits are of one width: it does not jitter while the slider moves.
    const QFontMetricsF digits(panel->figureLabel()->font());
    EXPECT_EQ(digits.horizontalAdvance(QLatin1Char('1')), digits.horizontalAdvance(QLatin1Char('8')));
}

// The known types are matched in any letter case and shown in fixed wording, so "CROSS" becomes
// "Cross margin". An unknown type is passed through as written: "portfolio" becomes "portfolio
// margin".
TEST(LeverageAdjustmentPanel, TheModeAsTheVenueWroteIt) {
    LeverageEditorWorld f;
    f.openEditorWindow();
    const struct {
        const char* type;
        const char* shown;
    } cases[] = {{"cross", "Cross margin"}, {"CROSS", "Cross margin"}, {"Isolated", "Isolated margin"},
                 {"portfolio", "portfolio margin"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const LeverageAdjustment adjustment{randomUUID(), test::ethPerp(), *f.wallet->current,
                                            Leverage(c.type, 3, std::nullopt)};
        // Built directly from an adjustment instead of through the router, so each type can be
        // tried without a venue reply. It is never shown, which is enough here because only a
        // label's text is read.
        LeverageAdjustmentPanel panel(f.workspace().marginPieces(), adjustment, {});
        EXPECT_EQ(panel.modeLabel()->text().toStdString(), c.shown);
    }
}

// The slider's upper end is the larger of 2 and the market's maximum. With a maximum of 1 it runs
// from 1 to 2 but is disabled, so a slider always has a range, even when there is nothing to
// choose.
TEST(LeverageAdjustmentPanel, TheSlidersBoundsFollowTheMarketsMaximum) {
    LeverageEditorWorld f;
    f.openEditorWindow();
    const struct {
        std::int64_t maximum;
        std::int64_t current;
        int upper;
        bool movable;
        const char* max;
    } cases[] = {{1, 1, 2, false, "Max 1\u00D7"}, {2, 1, 2, true, "Max 2\u00D7"}, {50, 20, 50, true, "Max 50\u00D7"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maximum);
        Market market = test::ethPerp();
        market.maxLeverage = c.maximum;
        const LeverageAdjustment adjustment{randomUUID(), market, *f.wallet->current,
                                            Leverage("cross", c.current, std::nullopt)};
        LeverageAdjustmentPanel panel(f.workspace().marginPieces(), adjustment, {});
        panel.show();
        EXPECT_EQ(panel.slider()->minimum(), 1);
        EXPECT_EQ(panel.slider()->maximum(), c.upper);
        EXPECT_EQ(panel.slider()->isEnabled(), c.movable);
        EXPECT_EQ(panel.maximumLabel()->text().toStdString(), c.max);
        // Holds in all three cases, also with the slider disabled: the current value lies within
        // the market's maximum, and a fixed slider alone does not block Confirm.
        EXPECT_TRUE(panel.confirmButton()->isEnabled());
        if (c.movable) {
            // End and Home jump to the slider's maximum and minimum, so two key presses reach both
            // ends of the range and show that the chosen value follows.
            QTest::keyClick(panel.slider(), Qt::Key_End);
            EXPECT_EQ(panel.chosen(), c.upper);
            QTest::keyClick(panel.slider(), Qt::Key_Home);
            EXPECT_EQ(panel.chosen(), 1);
        } else {
            // Nothing moves it, and a value above the maximum cannot be confirmed.
            QTest::keyClick(panel.slider(), Qt::Key_Right);
            EXPECT_EQ(panel.chosen(), 1);
            EXPECT_EQ(panel.figureLabel()->text(), QStringLiteral("1\u00D7"));
            // setValue() works on a disabled slider too, and 2 is within the slider's range though
            // above the market's maximum of 1. Confirm must therefore compare with the market
            // itself and cannot rely on the slider's bounds.
            panel.slider()->setValue(2);
            EXPECT_EQ(panel.chosen(), 2);
            EXPECT_FALSE(panel.confirmButton()->isEnabled());
        }
    }
}

// A real update is started and left waiting at the wallet prompt, then the phase and detail are
// overwritten row by row. That reaches phases which would otherwise pass too quickly to look at,
// on a panel that knows its Confirm was pressed.
TEST(LeverageAdjustmentPanel, RowsFollowTheExecutionPhaseOnceConfirmed) {
    LeverageEditorWorld f(false);
    OneShot<Unit> approval;
    // Set before Confirm, so the wallet's signing waits until the test completes it and the update
    // cannot move the phase on while the table runs.
    f.exec.wallet.hold = approval;
    LeverageAdjustmentPanel* panel = f.open();
    ASSERT_NE(panel, nullptr);
    // Before Confirm: only the note that the wallet will sign.
    EXPECT_EQ(shown(panel->noteLabel()), kEnableTrading);
    EXPECT_EQ(shown(panel->statusLabel()), std::nullopt);
    EXPECT_EQ(shown(panel->detailLabel()), std::nullopt);
    EXPECT_FALSE(panel->refreshButton()->isVisible());

    f.slide(*panel, 5);
    f.press(panel->confirmButton());
    ASSERT_TRUE(f.runUntil([&] { return f.exec.wallet.signs == 1; }));
    f.settle();
    // The panel shows status and detail only for an update it started itself, so the table below
    // means nothing unless this is true.
    ASSERT_TRUE(panel->attempted());

    // The leading button is Cancel in each row but submitting, where the update can no longer be
    // stopped and it reads Close. The wallet note gives way while the update runs and returns once
    // it has ended. An unverified result puts Refresh in place of Confirm.
    const struct {
        ExecutionPhase phase;
        std::optional<std::string> detail;
        std::optional<std::string> status;
        std::optional<std::string> note;
        const char* leading;
        bool refresh;
        const char* confirm;
        bool confirmEnabled;
    } rows[] = {
        {ExecutionPhase::checking, std::nullopt, "Checking account", std::nullopt, "Cancel", false, "Updating…", false},
        {ExecutionPhase::wallet, std::nullopt, "Approve in your wallet", kApprove, "Cancel", false, "Updating…", false},
        {ExecutionPhase::signing, std::nullopt, "Signing with trading session", std::nullopt, "Cancel", false,
         "Updating…", false},
        {ExecutionPhase::submitting, std::nullopt, "Submitting", std::nullopt, "Close", false, "Updating…", false},
        {ExecutionPhase::failed("Leverage too high"), "Leverage too high", std::nullopt, kEnableTrading, "Cancel", false,
         "Confirm", true},
        {ExecutionPhase::canceled, "Leverage adjustment canceled.", std::nullopt, kEnableTrading, "Cancel", false,
         "Confirm", true},
        {ExecutionPhase::leverageUnverified("timed out"), kLeverageUnverified, std::nullopt, kEnableTrading, "Cancel", true, "",
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(rawValue(row.phase.kind));
        ExecutionServiceTestAccess::setPhase(*f.execution, row.phase);
        ExecutionServiceTestAccess::setDetail(*f.execution, row.detail);
        // The panel follows the service through the event loop, so the labels may be read only
        // after it has settled.
        f.settle();
        EXPECT_EQ(shown(panel->statusLabel()), row.status);
        EXPECT_EQ(shown(panel->noteLabel()), row.note);
        EXPECT_EQ(shown(panel->detailLabel()), row.detail);
        EXPECT_EQ(panel->leadingButton()->text().toStdString(), row.leading);
        EXPECT_EQ(panel->refreshButton()->isVisible(), row.refresh);
        EXPECT_EQ(panel->confirmButton()->isVisible(), !row.refresh);
        EXPECT_EQ(panel->slider()->isEnabled(), !f.execution->busy());
        // In the unverified row Confirm is hidden, so its text and enabled state are not compared;
        // the empty text in that row is only a filler.
        if (!row.refresh) {
            EXPECT_EQ(panel->confirmButton()->text().toStdString(), row.confirm);
            EXPECT_EQ(panel->confirmButton()->isEnabled(), row.confirmEnabled);
        }
    }
    // The table ends in an unverified phase, so the phase is put back to the wallet prompt, which
    // matches the update still waiting there. Cancel then stops it, and completing the approval
    // lets its task finish before the fixture goes away.
    ExecutionServiceTestAccess::setPhase(*f.execution, ExecutionPhase::wallet);
    f.press(panel->leadingButton());
    approval.complete(Unit{});
    ASSERT_TRUE(f.runUntil([&] { return !f.execution->busy(); }));
}

// Cancelling closes the editor and sets the canceled phase at once, while the wallet's prompt is
// still open. The approval that arrives afterwards must not lead to a post.
TEST(LeverageAdjustmentPanel, CancelDuringTheWalletPromptStopsTheUpdate) {
    LeverageEditorWorld f(false);
    OneShot<Unit> approval;
    f.exec.wallet.hold = approval;
    LeverageAdjustmentPanel* panel = f.open();
    ASSERT_NE(panel, nullptr);
    f.slide(*panel, 4);
    f.press(panel->confirmButton());
    // One signature asked for means the prompt is open. Cancelling before that would test an
    // earlier step of the update.
    ASSERT_TRUE(f.runUntil([&] { return f.exec.wallet.signs == 1; }));
    f.settle();
    EXPECT_EQ(shown(panel->statusLabel()), "Approve in your wallet");
    EXPECT_EQ(shown(panel->noteLabel()), kApprove);
    EXPECT_EQ(f.exec.wallet.summaries.at(0), "Set " + test::ethPerp().title() + " leverage to 4\u00D7 \u00B7 Cross");
    ASSERT_EQ(panel->leadingButton()->text(), QStringLiteral("Cancel"));
    f.press(panel->leadingButton());
    EXPECT_EQ(f.panel(), nullptr);
    EXPECT_FALSE(f.workspace().router().leverageAdjustment());
    EXPECT_EQ(f.execution->phase(), ExecutionPhase::canceled);
    EXPECT_EQ(f.execution->detail(), "Leverage adjustment canceled.");
    // The wallet approves after the cancellation. Waiting until the service is idle gives a
    // wrongly continued update time to post, which makes the empty list below worth checking.
    approval.complete(Unit{});
    ASSERT_TRUE(f.runUntil([&] { return !f.execution->busy(); }));
    EXPECT_TRUE(f.exec.postedActions().empty());
}

TEST(LeverageAdjustmentPanel, WithASessionItSignsWithoutTheWallet) {
    LeverageEditorWorld f;
    // Shared, because the venue's table of holds keeps it as well as this test, which needs it to
    // wait and to release.
    auto hold = std::make_shared<test::HTTPTestHold>();
    // Counts activeAssetData reads only, since the type is compared first. One read comes before
    // the update and two belong to it, so the third is the one after the signature.
    int reads = 0;
    f.exec.onInfo = [&](const std::string& type) {
        // The update's second read comes after the signature: held there, the phase stays "signing".
        if (type == "activeAssetData" && ++reads == 3) f.exec.holds["activeAssetData"] = hold;
    };
    LeverageAdjustmentPanel* panel = f.open();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->noteLabel()->isVisible());
    f.slide(*panel, 8);
    f.press(panel->confirmButton());
    ASSERT_TRUE(f.runUntilHeld(*hold));
    f.settle();
    EXPECT_EQ(shown(panel->statusLabel()), "Signing with trading session");
    EXPECT_FALSE(panel->noteLabel()->isVisible());
    // Zero requests to the wallet, although the phase is already past signing: the trading session
    // signed alone. The recovered signer at the end is accordingly the agent's address.
    EXPECT_EQ(f.exec.wallet.signs, 0);
    hold->release();
    ASSERT_TRUE(f.runUntil([&] { return !f.workspace().router().leverageAdjustment(); }));
    EXPECT_EQ(f.exec.recoveredSigners(), std::vector<std::string>{*f.exec.agent});
}

// Once the post is at the venue, the leading button only closes the editor. The phase stays
// submitting, and the update runs to its end without a panel to show it.
TEST(LeverageAdjustmentPanel, CloseWhileSubmittingLeavesTheUpdateRunning) {
    LeverageEditorWorld f;
    auto hold = f.exec.hold("updateLeverage");
    LeverageAdjustmentPanel* panel = f.open();
    ASSERT_NE(panel, nullptr);
    f.slide(*panel, 6);
    f.press(panel->confirmButton());
    ASSERT_TRUE(f.runUntilHeld(*hold));
    f.settle();
    EXPECT_EQ(shown(panel->statusLabel()), "Submitting");
    ASSERT_EQ(panel->leadingButton()->text(), QStringLiteral("Close"));
    f.press(panel->leadingButton());
    EXPECT_EQ(f.panel(), nullptr);
    // The counterpart of cancelling at the wallet prompt, where the phase becomes canceled: here
    // closing must leave the service untouched.
    EXPECT_EQ(f.execution->phase(), ExecutionPhase::submitting);
    hold->release();
    // The confirmation goes on without the editor and still sets the draft.
    ASSERT_TRUE(f.runUntil([&] { return !f.execution->busy() && f.workspace().draft().leverage() == 6; }))
        << f.workspace().draft().leverage();
    EXPECT_EQ(f.execution->phase(), ExecutionPhase::leverageUpdated(6));
}

TEST(LeverageAdjustmentPanel, RefreshAfterAnUnverifiedReplyClosesAndReadsAgain) {
    LeverageEditorWorld f(false);
    // An HTTP 500 with a body that is not JSON says nothing about whether the leverage was
    // changed, so the update must end as unverified, not as failed.
    f.exec.scriptExchange("updateLeverage", test::HTTPTestReply::json("oops", 500));
    LeverageAdjustmentPanel* panel = f.open();
    ASSERT_NE(panel, nullptr);
    f.slide(*panel, 3);
    f.press(panel->confirmButton());
    ASSERT_TRUE(f.runUntil([&] { return f.execution->phase().kind == ExecutionPhase::Case::leverageUnverified; }));
    f.settle();
    // The same panel is still open. A confirmed update closes the editor by itself, but an
    // unverified one keeps it up, since its Refresh button is the way on.
    ASSERT_EQ(f.panel(), panel);
    EXPECT_EQ(shown(panel->detailLabel()), kLeverageUnverified);
    EXPECT_EQ(shown(panel->noteLabel()), kEnableTrading);
    EXPECT_FALSE(panel->confirmButton()->isVisible());
    // Taken after the update has finished its own reads, so the one extra read found below can
    // only come from pressing Refresh.
    const std::size_t reads = f.activeAssetReads();
    // The forced read is held at the venue, so that it is seen loading however fast the loop runs.
    auto hold = f.exec.hold("activeAssetData");
    f.press(panel->refreshButton());
    EXPECT_EQ(f.panel(), nullptr);
    EXPECT_FALSE(f.workspace().router().leverageAdjustment());
    ASSERT_TRUE(f.runUntilHeld(*hold));
    EXPECT_TRUE(f.limits().loading());
    // Exactly one more read, counted when it reaches the venue and therefore already while it is
    // held there.
    EXPECT_EQ(f.activeAssetReads(), reads + 1);
    hold->release();
    ASSERT_TRUE(f.runUntil([&] { return !f.limits().loading(); }));
}

// A phase set from outside stands for another execution using the same service. The slider and
// Confirm are blocked, as one service runs one execution at a time, but no status row appears,
// because the panel itself has not confirmed anything.
TEST(LeverageAdjustmentPanel, AnotherExecutionHoldsTheEditorBeforeAnyConfirm) {
    LeverageEditorWorld f;
    LeverageAdjustmentPanel* panel = f.open();
    ASSERT_NE(panel, nullptr);
    ExecutionServiceTestAccess::setPhase(*f.execution, ExecutionPhase::submitting);  // an order on its way
    f.settle();
    EXPECT_FALSE(panel->slider()->isEnabled());
    EXPECT_EQ(panel->confirmButton()->text(), QStringLiteral("Updating…"));
    EXPECT_FALSE(panel->confirmButton()->isEnabled());
    EXPECT_FALSE(panel->statusLabel()->isVisible());
    // Back to idle by hand: no real execution stands behind the phase that was set, so nothing
    // else would ever end it.
    ExecutionServiceTestAccess::setPhase(*f.execution, ExecutionPhase::idle);
}

// Follows one change through the whole app: the ticket shows the venue's 5×, its button opens the
// editor, Confirm posts 10, and the draft and the ticket both take the new value.
TEST(LeverageAdjustmentEndToEnd, TheTicketsLeverageButtonOpensTheEditorAndConfirmPostsTheUpdate) {
    LeverageEditorWorld f;
    // Set before the workspace opens, so the first read already returns 5. It differs from the 10
    // chosen later, which makes the change visible in the ticket.
    f.exec.assetLeverage = 5;
    f.openEditorWindow();
    OrderEntryView view(f.workspace().ticketPieces(), f.numbers, f.exec.session.clock, f.loop().executor(), false,
                        ColorScheme::light, ColorSchemeContrast::standard, 1, {});
    view.resize(360, 900);
    view.show();
    view.refresh();
    auto* button = view.findChild<QPushButton*>(QStringLiteral("leverageButton"));
    ASSERT_NE(button, nullptr);
    // The button is enabled only after the account's data has come in from the venue. The view is
    // refreshed at each turn, so that it picks up what has arrived since the last one.
    ASSERT_TRUE(f.runUntil([&] {
        view.refresh();
        return button->isEnabled();
    }));
    EXPECT_TRUE(button->text().endsWith(QStringLiteral("5\u00D7"))) << button->text().toStdString();

    QTest::mouseClick(button, Qt::LeftButton);
    f.settle();
    LeverageAdjustmentPanel* panel = f.panel();
    ASSERT_NE(panel, nullptr);
    f.slide(*panel, 10);
    f.press(panel->confirmButton());
    // The editor is closed through the router after a confirmed update, so a cleared adjustment
    // marks the end of the whole road: signing, posting and reading the reply.
    ASSERT_TRUE(f.runUntil([&] { return !f.workspace().router().leverageAdjustment(); }));
    f.settle();
    EXPECT_EQ(f.panel(), nullptr);

    const auto posted = f.exec.postedActions();
    ASSERT_EQ(posted.size(), 1u);
    // The whole action is compared, in the venue's field order. isCross is true because the editor
    // keeps the mode it was opened with and changes only the number.
    EXPECT_EQ(posted[0], R"({"type":"updateLeverage","asset":1,"isCross":true,"leverage":10})");
    EXPECT_EQ(f.exec.recoveredSigners(), std::vector<std::string>{*f.exec.agent});
    EXPECT_EQ(f.workspace().draft().leverage(), 10);
    // The draft already holds 10 at this point, but the ticket's text follows only when the view
    // is refreshed, so it is polled again.
    ASSERT_TRUE(f.runUntil([&] {
        view.refresh();
        return button->text().endsWith(QStringLiteral("10\u00D7"));
    })) << button->text().toStdString();
}

// MARK: Screenshots

// The editor in every scheme and text size, without a trading session; `drive` acts on it first.
void photograph(const QString& name, const std::function<void(LeverageEditorWorld&, LeverageAdjustmentPanel&)>& drive) {
    // Two schemes by two text sizes give four pictures per state.
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const double scale : {1.0, 2.0}) {
            // A new world for each picture, so that a scripted reply, a held prompt or a moved
            // slider from one does not show up in the next. Scheme and scale are set before the
            // editor is opened with them.
            LeverageEditorWorld f(false);
            f.scheme = scheme;
            f.scale = scale;
            LeverageAdjustmentPanel* panel = f.open();
            ASSERT_NE(panel, nullptr);
            drive(f, *panel);
            f.settle();
            const QString folder = test::screenshotFolder(QStringLiteral("leverage"));
            ASSERT_FALSE(folder.isEmpty());
            ASSERT_TRUE(test::saveChecked(*f.host->presentationView(), QDir(folder).filePath(name + test::screenshotSuffix(scheme, scale))));
            // The wallet's pending prompt ends with the editor.
            f.workspace().router().dismissPresentation(
                WorkspacePresentation::ID{WorkspacePresentation::ID::LeverageChange{panel->adjustment().id}});
            // Only the wallet state sets a hold. Where there is one it must be completed, or the
            // update would wait for the wallet forever and the service would never become idle
            // below.
            if (f.exec.wallet.hold) f.exec.wallet.hold->complete(Unit{});
            ASSERT_TRUE(f.runUntil([&] { return !f.execution->busy(); }));
        }
    }
}

TEST(LeverageScreenshots, TheEditorsStates) {
    // The skip leaves the test at once, so ordinary runs write no pictures. An empty variable
    // counts the same as one that is not set.
    if (qEnvironmentVariableIsEmpty("VT_SHELL_SCREENSHOTS")) GTEST_SKIP() << "only in the screenshot run";
    photograph(QStringLiteral("before-confirm"), [](LeverageEditorWorld& f, LeverageAdjustmentPanel& panel) {
        f.slide(panel, 15);
    });
    photograph(QStringLiteral("wallet"), [](LeverageEditorWorld& f, LeverageAdjustmentPanel& panel) {
        // The editor is already open when this runs, but the hold is in place before Confirm is
        // pressed, so the prompt stays open while the picture is taken. photograph() completes it
        // afterwards.
        f.exec.wallet.hold = OneShot<Unit>();
        f.slide(panel, 15);
        f.press(panel.confirmButton());
        ASSERT_TRUE(f.runUntil([&] { return f.exec.wallet.signs == 1; }));
    });
    photograph(QStringLiteral("unverified"), [](LeverageEditorWorld& f, LeverageAdjustmentPanel& panel) {
        // The same unreadable reply as in the refresh test. The wait at the end matters: a picture
        // taken earlier would show the update still running instead of the Refresh button.
        f.exec.scriptExchange("updateLeverage", test::HTTPTestReply::json("oops", 500));
        f.slide(panel, 15);
        f.press(panel.confirmButton());
        ASSERT_TRUE(
            f.runUntil([&] { return f.execution->phase().kind == ExecutionPhase::Case::leverageUnverified; }));
    });
}

} // namespace
} // namespace veltrane
