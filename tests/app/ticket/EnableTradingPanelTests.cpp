// The enable-trading panel: its decisions as a table of setup states, and its widgets offscreen (the
// disabled action's opacity, the steps shown, the picker, the close button's name, the badges).

#include <functional>
#include <string>
#include <vector>

#include <QComboBox>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "VeltraneApp/design/ActionButton.h"
#include "VeltraneApp/design/SecondaryButton.h"
#include "VeltraneApp/ticket/EnableTradingPanel.h"

namespace veltrane {
namespace {

// The baseline for the rows of the table below: a default state with the wallet connected, in
// which the action can be pressed. A row then states just what differs from it.
EnableTradingState opened() {
    EnableTradingState state;
    state.walletConnected = true;
    return state;
}

// EnableTradingContent::of() turns a state into the texts and flags the panel shows, so no widget
// is built here and a failure lies in the decision itself. A check reads just the fields its
// situation is about; the other fields of that row are not pinned.
TEST(EnableTradingPanel, WhatThePanelDecidesInEachSituation) {
    struct Row {
        const char* name;
        // Changes the baseline in place before the content is computed. Fields it leaves alone
        // keep the values from opened().
        std::function<void(EnableTradingState&)> arrange;
        std::function<void(const EnableTradingContent&)> check;
    };
    const std::vector<Row> rows = {
        {"opened", [](EnableTradingState&) {},
         [](const EnableTradingContent& c) {
             EXPECT_FALSE(c.showsFeeStep);
             EXPECT_TRUE(c.showsDurationAndHelp);
             EXPECT_TRUE(c.durationEnabled);
             // Without a detail, a running step or a completed setup there is no status at all,
             // rather than an empty text.
             EXPECT_EQ(c.status, std::nullopt);
             EXPECT_EQ(c.actionTitle, "Enable trading");
             EXPECT_FALSE(c.actionDisabled);
             EXPECT_FALSE(c.actionCloses);
             EXPECT_EQ(c.closeName, "Close");
         }},
        {"no wallet", [](EnableTradingState& s) { s.walletConnected = false; },
         [](const EnableTradingContent& c) {
             // A missing wallet blocks the action but not the way out: the panel can still be
             // closed.
             EXPECT_TRUE(c.actionDisabled);
             EXPECT_TRUE(c.closeEnabled);
         }},
        {"a fee of 50",
         [](EnableTradingState& s) {
             s.builderFees = true;
             // The fee of 50 reads as 0.05% in the text below, so one unit counts as a thousandth
             // of a percent: 50 / 1000 = 0.05.
             s.fee = 50;
         },
         [](const EnableTradingContent& c) {
             EXPECT_TRUE(c.showsFeeStep);
             EXPECT_EQ(c.feeDescription,
                       "0.05% on perpetual trades and spot sells, added to Veltrane fees. Spot buys are excluded.");
         }},
        {"a fee service without a fee", [](EnableTradingState& s) { s.builderFees = true; },
         [](const EnableTradingContent& c) {
             // builderFees is on but no fee was set, so the step's description gives the reason
             // trading cannot be enabled instead of a percentage.
             EXPECT_EQ(c.feeDescription, "The VeltraneX fee configuration is unavailable. Trading cannot be enabled.");
         }},
        {"a detail while busy",
         [](EnableTradingState& s) {
             // Busy and a detail together: the detail takes the status line as a warning and
             // displaces the text of the running step, while the action keeps its waiting title
             // and spinner.
             s.busy = true;
             s.detail = "Wallet rejected the request.";
         },
         [](const EnableTradingContent& c) {
             EXPECT_EQ(c.status, "Wallet rejected the request.");
             EXPECT_TRUE(c.statusWarns);
             EXPECT_EQ(c.actionTitle, "Awaiting approve in wallet...");
             EXPECT_TRUE(c.actionSpinner);
             EXPECT_TRUE(c.actionDisabled);
             // While the flow runs, the close button is named for what leaving would do then; it
             // returns to "Close" once the state is no longer busy.
             EXPECT_EQ(c.closeName, "Cancel");
             EXPECT_FALSE(c.durationEnabled);
         }},
        {"busy checking the fee approval",
         [](EnableTradingState& s) {
             s.busy = true;
             // The check for an existing approval has a status text of its own, although the API
             // step is still at its default here.
             s.checkingApproval = true;
         },
         [](const EnableTradingContent& c) { EXPECT_EQ(c.status, "Checking existing Builder Fee authorization\u2026"); }},
        {"busy with the API wallet",
         [](EnableTradingState& s) {
             s.busy = true;
             s.builderFees = true;
             // While busy with builder fees on, the API step selects the text: working asks for
             // the API wallet, and approved, in the next row, means the fee limit is what the
             // wallet is asked for.
             s.apiStep = TradingSetupStep::working;
         },
         [](const EnableTradingContent& c) { EXPECT_EQ(c.status, "Authorize the API Wallet in your main wallet."); }},
        {"busy with the builder fee",
         [](EnableTradingState& s) {
             s.busy = true;
             s.builderFees = true;
             s.apiStep = TradingSetupStep::approved;
         },
         [](const EnableTradingContent& c) { EXPECT_EQ(c.status, "Approve the VeltraneX fee limit in your wallet."); }},
        {"failed", [](EnableTradingState& s) { s.detail = "Trading session changed."; },
         [](const EnableTradingContent& c) {
             // A detail without busy is a flow that stopped. The action is enabled again under
             // another title, so the setup can be taken up from where it ended.
             EXPECT_EQ(c.actionTitle, "Continue setup");
             EXPECT_FALSE(c.actionDisabled);
         }},
        {"completed, dismissal allowed", [](EnableTradingState& s) { s.completed = true; },
         [](const EnableTradingContent& c) {
             EXPECT_EQ(c.actionTitle, "Done");
             // After completion the same button changes its role: actionCloses routes the press to
             // closing instead of starting the setup again.
             EXPECT_TRUE(c.actionCloses);
             EXPECT_FALSE(c.actionDisabled);
             EXPECT_FALSE(c.showsDurationAndHelp);
             EXPECT_EQ(c.status,
                       "Your trading session is saved. Future orders do not require these wallet approvals again "
                       "while authorization remains valid.");
         }},
        {"completed, dismissal disabled",
         [](EnableTradingState& s) {
             s.completed = true;
             // dismissDisabled closes both ways out at once, since the action of a completed setup
             // is a close button too.
             s.dismissDisabled = true;
             s.walletConnected = false;  // irrelevant once completed
         },
         [](const EnableTradingContent& c) {
             EXPECT_TRUE(c.actionDisabled);
             EXPECT_FALSE(c.closeEnabled);
         }},
        {"a pending revocation", [](EnableTradingState& s) { s.revocationPending = true; },
         [](const EnableTradingContent& c) {
             // The wallet is connected in this row, so the block comes from the pending revocation
             // alone, and the status says where to resolve it.
             EXPECT_TRUE(c.actionDisabled);
             EXPECT_EQ(c.status, "Resolve the pending revocation in Manage Session authorization before enabling trading.");
             EXPECT_TRUE(c.statusWarns);
         }},
        {"active session", [](EnableTradingState& s) { s.sessionActive = true; },
         [](const EnableTradingContent& c) { EXPECT_FALSE(c.durationEnabled); }},
        {"resumable session", [](EnableTradingState& s) { s.canResume = true; },
         [](const EnableTradingContent& c) { EXPECT_FALSE(c.durationEnabled); }},
        {"device locked", [](EnableTradingState& s) { s.deviceLocked = true; },
         [](const EnableTradingContent& c) { EXPECT_TRUE(c.actionDisabled); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh state for each row, so nothing one row arranged leaks into the next; the trace
        // above names the row in a failure.
        EnableTradingState state = opened();
        row.arrange(state);
        row.check(EnableTradingContent::of(state));
    }
}

TEST(EnableTradingPanel, StepLabels) {
    EXPECT_EQ(TradingSetupStepLabel::of(TradingSetupStep::pending).text, "Not signed");
    // The working step is recognised by its spinner, the others by their text; approved and
    // existing are kept apart so that an approval found earlier does not read as one just signed.
    EXPECT_TRUE(TradingSetupStepLabel::of(TradingSetupStep::working).spinner);
    EXPECT_EQ(TradingSetupStepLabel::of(TradingSetupStep::approved).text, "Authorized");
    EXPECT_EQ(TradingSetupStepLabel::of(TradingSetupStep::existing).text, "Already authorized");
    EXPECT_EQ(TradingSetupStepLabel::of(TradingSetupStep::failed).text, "Incomplete");
    EXPECT_EQ(TradingSetupStepLabel::of(TradingSetupStep::failed).symbol, "exclamationmark.circle");
}

TEST(EnableTradingPanel, BadgesReadOneAndTwoInEveryNumberStyle) {
    for (const NumberFormattingStyle style : allNumberFormattingStyles) {
        EXPECT_EQ(EnableTradingContent::badge(1, style), "1");
        EXPECT_EQ(EnableTradingContent::badge(2, style), "2");
        // The view is built anew for each style, with no actions because nothing is clicked. Its
        // labels are compared with the same digits as the static function, so the two cannot drift
        // apart.
        EnableTradingContentView view({}, style, ColorScheme::light, ColorSchemeContrast::standard, 1);
        EXPECT_EQ(view.badge(1)->text(), QStringLiteral("1"));
        EXPECT_EQ(view.badge(2)->text(), QStringLiteral("2"));
    }
}

// One view is led through successive states, and the click counters add up along the way, so the
// order of the blocks matters: a later count includes the earlier clicks.
TEST(EnableTradingPanel, TheWidgetsFollowTheState) {
    int enables = 0;
    int closes = 0;
    std::vector<std::uint64_t> chosen;
    EnableTradingContentView::Actions actions;
    actions.enable = [&] { ++enables; };
    actions.close = [&] { ++closes; };
    actions.chooseDuration = [&](std::uint64_t ms) { chosen.push_back(ms); };
    EnableTradingContentView view(std::move(actions), NumberFormattingStyle::commaDot, ColorScheme::dark,
                                  ColorSchemeContrast::standard, 1);
    view.resize(570, 600);
    view.show();

    EnableTradingState state;  // no wallet
    view.setState(state);
    EXPECT_FALSE(view.actionButton()->isEnabled());
    EXPECT_DOUBLE_EQ(view.actionOpacity(), 0.45);
    EXPECT_TRUE(view.closeButton()->isEnabled());
    EXPECT_FALSE(view.feeStep()->isVisible());
    EXPECT_EQ(view.durationPicker()->count(), 6);
    // A default state already has a duration selected, so the action can be used without touching
    // the picker.
    EXPECT_EQ(view.durationPicker()->currentText(), QStringLiteral("1 month (30 days)"));

    state.walletConnected = true;
    view.setState(state);
    EXPECT_DOUBLE_EQ(view.actionOpacity(), 1.0);
    QTest::mouseClick(view.actionButton(), Qt::LeftButton);
    EXPECT_EQ(enables, 1);
    // Qt reports an index set by code as a changed index, so the handler runs without a mouse. The
    // first entry is one hour: 3600 s * 1000 = 3,600,000 ms. Exactly one value in the list also
    // shows that building the view and the earlier setState() calls reported no choice.
    view.durationPicker()->setCurrentIndex(0);
    EXPECT_EQ(chosen, std::vector<std::uint64_t>{3'600'000});

    state.busy = true;
    state.detail = "Wallet rejected the request.";
    state.apiStep = TradingSetupStep::working;
    view.setState(state);
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("Wallet rejected the request."));
    // Plain text matters because the detail can carry words from outside the panel; markup in it
    // must be shown as characters, not rendered.
    EXPECT_EQ(view.statusLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(view.actionButton()->text(), QStringLiteral("Awaiting approve in wallet..."));
    EXPECT_EQ(view.closeButton()->accessibleName(), QStringLiteral("Cancel"));
    EXPECT_EQ(view.stepStatus(1)->accessibleName(), QStringLiteral("Awaiting approve in wallet..."));
    EXPECT_FALSE(view.durationRow()->isEnabled());

    // Starts from a default state again, so that the busy flag, the detail and the wallet of the
    // steps above do not colour the completed one.
    state = EnableTradingState{};
    state.completed = true;
    state.apiStep = TradingSetupStep::approved;
    for (const bool disabled : {false, true}) {
        state.dismissDisabled = disabled;
        view.setState(state);
        EXPECT_EQ(view.actionButton()->isEnabled(), !disabled);
        EXPECT_EQ(view.closeButton()->isEnabled(), !disabled);
    }
    EXPECT_FALSE(view.durationRow()->isVisible());
    EXPECT_FALSE(view.helpLabel()->isVisible());
    // The loop ended with dismissal disabled, and a disabled button ignores clicks, so it is
    // enabled again before the press.
    state.dismissDisabled = false;
    view.setState(state);
    QTest::mouseClick(view.actionButton(), Qt::LeftButton);
    EXPECT_EQ(closes, 1);
    // Still one: the press after completion went to close and did not start the setup a second
    // time.
    EXPECT_EQ(enables, 1);
    EXPECT_EQ(view.closeButton()->accessibleName(), QStringLiteral("Close"));
}

} // namespace
} // namespace veltrane
