// The transfer panel inside the account panel, driven with real widgets over the real transfer service
// on the loopback venue: collapsed at first, the section, main button and detail line of each state of
// the service, the gates of the wallet's other users, and the account panel's host conditions.

#include <gtest/gtest.h>

#include "tests/app/BalanceTransferPanelFixture.h"
#include "tests/app/MarketDataServiceFixture.h"

namespace veltrane {
namespace {

using test::TransferPanelWorld;
using Section = BalanceTransferPanel::Section;
using test::HTTPTestReply;

QColor textColor(const QWidget* widget) { return widget->palette().color(QPalette::WindowText); }

// What the expanded panel shows: its section, main button and detail line.
struct Shown {
    Section section;
    QString mainButton;
    bool mainEnabled;
    std::optional<QString> detail;  // none: no detail line
    bool warningDetail = false;
};

void expectShown(TransferPanelWorld& f, const Shown& expected, const char* state) {
    SCOPED_TRACE(state);
    BalanceTransferPanel* panel = f.panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->section(), expected.section);
    QAbstractButton* main = nullptr;
    switch (expected.section) {
    case Section::edit: main = panel->previewButton(); break;
    case Section::review: main = panel->confirmButton(); break;
    case Section::unverified: main = panel->acknowledgeButton(); break;
    }
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(main->text(), expected.mainButton);
    EXPECT_EQ(main->isEnabled(), expected.mainEnabled);
    EXPECT_EQ(panel->amountField()->isVisible(), expected.section == Section::edit);
    EXPECT_EQ(panel->editButton()->isVisible(), expected.section == Section::review);
    EXPECT_EQ(panel->warning()->isVisible(), expected.section == Section::unverified);
    EXPECT_EQ(panel->detail()->isVisible(), expected.detail.has_value());
    if (expected.detail) {
        EXPECT_EQ(panel->detail()->text(), *expected.detail);
        EXPECT_EQ(panel->detail()->textFormat(), Qt::PlainText);
        EXPECT_EQ(textColor(panel->detail()), expected.warningDetail ? BalanceTransferPanel::warningColor(f.scheme)
                                                                      : Palette{f.scheme}.muted());
    }
}

TEST(BalanceTransferPanel, OpensCollapsedAndTheHeaderTogglesIt) {
    TransferPanelWorld f;
    f.open();
    BalanceTransferPanel* panel = f.panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->expanded());
    EXPECT_EQ(panel->chevron()->name(), QStringLiteral("chevron.down"));
    for (QWidget* hidden : std::initializer_list<QWidget*>{panel->amountField(), panel->previewButton(),
                                                           panel->confirmButton(), panel->acknowledgeButton(),
                                                           panel->detail()}) {
        EXPECT_FALSE(hidden->isVisible());
    }
    EXPECT_TRUE(panel->header()->isVisible());
    f.click(panel->header());
    EXPECT_TRUE(panel->expanded());
    EXPECT_EQ(panel->chevron()->name(), QStringLiteral("chevron.up"));
    EXPECT_TRUE(panel->spotToPerp()->selected());
    EXPECT_FALSE(panel->perpToSpot()->selected());
    EXPECT_EQ(panel->amountField()->value(), QString());
    // The account panel's redraws keep the same panel, still expanded.
    f.account()->refresh();
    f.settle();
    EXPECT_EQ(f.panel(), panel);
    EXPECT_TRUE(panel->expanded());
    f.click(panel->header());
    EXPECT_FALSE(panel->amountField()->isVisible());
}

// The panel's state table, walked through one service from idle to a reviewed unverified outcome.
TEST(BalanceTransferPanel, ShowsEachStateOfTheService) {
    TransferPanelWorld f;
    f.open();
    BalanceTransferPanel* panel = f.panel();
    f.click(panel->header());
    expectShown(f, {Section::edit, "Preview transfer", true, std::nullopt}, "idle");

    // Typing reaches the service as it is; the direction buttons write it.
    f.click(panel->perpToSpot());
    EXPECT_FALSE(f.s().toPerp());
    f.click(panel->spotToPerp());
    EXPECT_TRUE(f.s().toPerp());
    QTest::keyClicks(panel->amountField()->input(), "abc");
    EXPECT_EQ(f.s().amount(), "abc");
    f.click(panel->previewButton());
    ASSERT_TRUE(f.runUntil([&] { return !f.s().busy(); }));
    expectShown(f,
                {Section::edit, "Preview transfer", true,
                 "Enter a positive USDC amount within the available balance, with at most six decimals"},
                "preview failed");

    f.s().setAmount("12.50");
    auto hold = f.t.holdInfo("userAbstraction");
    f.click(panel->previewButton());
    ASSERT_TRUE(f.runUntil([&] { return f.s().busy(); }));
    expectShown(f, {Section::edit, "Checking balance…", false, std::nullopt}, "previewing");
    EXPECT_FALSE(panel->amountField()->isEnabled());
    EXPECT_FALSE(panel->spotToPerp()->parentWidget()->isEnabled());
    EXPECT_TRUE(panel->header()->isEnabled());
    hold->release();
    ASSERT_TRUE(f.runUntil([&] { return !f.s().busy(); }));
    expectShown(f, {Section::review, "Confirm transfer in wallet", true, std::nullopt}, "ready");
    EXPECT_EQ(panel->reviewAmount()->text(), "12.5 USDC");
    EXPECT_EQ(panel->reviewDirection()->text(), "Spot → Perp");
    EXPECT_EQ(panel->reviewNetwork()->text(), "Mainnet");
    EXPECT_EQ(panel->reviewOwner()->text(), QString::fromStdString(test::kOwner));

    // "Edit transfer" goes back to the filled-in form.
    f.click(panel->editButton());
    expectShown(f, {Section::edit, "Preview transfer", true, std::nullopt}, "edited");
    EXPECT_EQ(panel->amountField()->value(), "12.50");
    f.click(panel->previewButton());
    ASSERT_TRUE(f.runUntil([&] { return f.s().preview().has_value(); }));

    f.t.wallet.hold = OneShot<Unit>();
    f.click(panel->confirmButton());
    ASSERT_TRUE(f.runUntil([&] { return f.t.wallet.signs == 1; }));
    expectShown(f, {Section::review, "Awaiting wallet…", false, "Review the transfer in your wallet."}, "confirming");
    EXPECT_FALSE(panel->editButton()->isEnabled());
    const auto post = f.t.holdPost();
    f.t.wallet.hold->complete(Unit{});
    f.t.wallet.hold.reset();
    for (int round = 0; round < 400 && !post->waitUntilHeld(1, std::chrono::milliseconds(25)); ++round) f.loop().poll();
    f.settle();
    expectShown(f, {Section::review, "Awaiting wallet…", false, "Submitting transfer…"}, "submitting");
    post->release();
    ASSERT_TRUE(f.runUntil([&] { return !f.s().busy(); }));
    expectShown(f, {Section::edit, "Preview transfer", true, "Transfer acknowledged. Balances will refresh."},
                "acknowledged");
    EXPECT_EQ(panel->amountField()->value(), QString());
    EXPECT_TRUE(panel->spotToPerp()->selected());

    // A rejected confirmation and an unverified one.
    f.s().setToPerp(false);
    f.s().setAmount("1");
    f.click(panel->previewButton());
    ASSERT_TRUE(f.runUntil([&] { return f.s().preview().has_value(); }));
    f.t.replyToPost(HTTPTestReply::json(R"({"status":"err","response":"Transfer refused"})"));
    f.click(panel->confirmButton());
    ASSERT_TRUE(f.runUntil([&] { return !f.s().busy(); }));
    expectShown(f, {Section::edit, "Preview transfer", true, "Transfer refused"}, "rejected");
    f.click(panel->previewButton());
    ASSERT_TRUE(f.runUntil([&] { return f.s().preview().has_value(); }));
    f.t.replyToPost(HTTPTestReply::json("down", 500));
    f.click(panel->confirmButton());
    ASSERT_TRUE(f.runUntil([&] { return !f.s().busy(); }));
    expectShown(f,
                {Section::unverified, "I checked balances and the account log", true,
                 "Transfer result is unverified. Check balances and the account log before creating another transfer.",
                 true},
                "unverified");
    EXPECT_EQ(textColor(panel->warning()), BalanceTransferPanel::warningColor(f.scheme));
    f.click(panel->acknowledgeButton());
    expectShown(f,
                {Section::edit, "Preview transfer", true,
                 "Account log reviewed. A new transfer requires a fresh preview and wallet approval."},
                "reviewed");
}

// An unverified transfer is reached from the account panel as pending funding and margin are, with the
// wallet still connected or gone: "Review pending transfer" opens the collapsed section on its review.
TEST(BalanceTransferPanel, TheAccountPanelOpensThePendingTransferReview) {
    for (const bool connected : {true, false}) {
        SCOPED_TRACE(connected ? "connected" : "wallet gone");
        TransferPanelWorld f;
        f.open();
        BalanceTransferPanel* panel = f.panel();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(f.account()->part(QStringLiteral("reviewPendingTransfer")), nullptr);
        f.click(panel->header());
        f.s().setAmount("1");
        f.click(panel->previewButton());
        ASSERT_TRUE(f.runUntil([&] { return f.s().preview().has_value(); }));
        f.t.replyToPost(HTTPTestReply::json("down", 500));
        f.click(panel->confirmButton());
        ASSERT_TRUE(f.runUntil([&] { return !f.s().busy(); }));
        ASSERT_TRUE(f.s().unknown());
        f.click(panel->header());
        ASSERT_FALSE(panel->expanded());
        if (!connected) {
            f.wallet->current.reset();
            f.account()->refresh();
            f.settle();
            ASSERT_EQ(f.panel(), panel);
        }

        auto* review = qobject_cast<QuietButton*>(f.account()->part(QStringLiteral("reviewPendingTransfer")));
        ASSERT_NE(review, nullptr);
        EXPECT_EQ(review->text().toStdString(), "Review pending transfer");
        ASSERT_TRUE(review->isEnabled());
        f.click(review);
        EXPECT_TRUE(panel->expanded());
        EXPECT_EQ(panel->section(), Section::unverified);
        ASSERT_TRUE(panel->acknowledgeButton()->isVisible());
        ASSERT_TRUE(panel->acknowledgeButton()->isEnabled());
        f.click(panel->acknowledgeButton());
        EXPECT_FALSE(f.s().unknown());
        EXPECT_EQ(f.account()->part(QStringLiteral("reviewPendingTransfer")), nullptr);
    }
}

// An order being placed or a session operation holds the wallet: preview and confirm wait, editing does not.
TEST(BalanceTransferPanel, OtherWalletUsersDisablePreviewAndConfirmOnly) {
    for (const bool execution : {true, false}) {
        TransferPanelWorld f;
        f.open();
        BalanceTransferPanel* panel = f.panel();
        f.click(panel->header());
        f.s().setAmount("5");
        f.click(panel->previewButton());
        ASSERT_TRUE(f.runUntil([&] { return f.s().preview().has_value(); }));
        if (execution) {
            f.fakes.execution->busy_ = true;
        } else {
            f.session->isBusy = true;
        }
        panel->refresh();
        EXPECT_FALSE(panel->confirmButton()->isEnabled());
        EXPECT_TRUE(panel->editButton()->isEnabled());
        f.click(panel->editButton());
        EXPECT_EQ(panel->section(), Section::edit);
        EXPECT_FALSE(panel->previewButton()->isEnabled());
        EXPECT_TRUE(panel->amountField()->isEnabled());
    }
}

// Keys go where the window sends them: to the focused widget, whichever that is by then.
void typeIntoFocus(const QString& keys) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    QTest::keyClicks(focused, keys);
}

// The account panel's column is built again on a change of what it shows (a review that becomes due,
// here), and is looked at on every change of the workspace; the amount being typed keeps the keyboard
// focus, its text and its selection through each, so that no key is lost to a redraw.
TEST(BalanceTransferPanel, TypingGoesOnThroughTheAccountPanelsRedraws) {
    const std::pair<const char*, std::function<void(TransferPanelWorld&)>> redraws[] = {
        {"a market update",
         [](TransferPanelWorld& f) {
             static std::int64_t time = 1'700'000'000'000;
             MarketDataServiceTestAccess::setLastUpdate(f.owned->market(), ++time);
         }},
        {"a workspace change",
         [](TransferPanelWorld& f) {
             f.owned->draft().setSide(f.owned->draft().side() == OrderSide::buy ? OrderSide::sell : OrderSide::buy);
         }},
        {"a redraw of its own", [](TransferPanelWorld& f) { f.account()->refresh(); }},
        {"a change the column shows",
         [](TransferPanelWorld& f) {
             f.fakes.protection->results_ = !f.fakes.protection->results_;
             f.owned->draft().setSide(f.owned->draft().side() == OrderSide::buy ? OrderSide::sell : OrderSide::buy);
         }},
    };
    for (const auto& [what, redraw] : redraws) {
        SCOPED_TRACE(what);
        TransferPanelWorld f;
        f.open();
        // The keys go to the active window's focus.
        QApplication::setActiveWindow(f.window.get());
        BalanceTransferPanel* panel = f.panel();
        ASSERT_NE(panel, nullptr);
        f.click(panel->header());
        QLineEdit* input = panel->amountField()->input();
        f.click(input);
        ASSERT_EQ(QApplication::activeWindow(), f.window.get());
        ASSERT_EQ(QApplication::focusWidget(), input);
        typeIntoFocus(QStringLiteral("40"));
        QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);
        redraw(f);
        f.settle();
        // The selection is still there: the next key replaces the whole text.
        typeIntoFocus(QStringLiteral("1"));
        redraw(f);
        f.settle();
        typeIntoFocus(QStringLiteral("2"));
        redraw(f);
        f.settle();
        typeIntoFocus(QStringLiteral("5"));
        f.settle();
        EXPECT_EQ(f.panel(), panel);
        EXPECT_EQ(QApplication::focusWidget(), input);
        EXPECT_EQ(input->text(), QStringLiteral("125"));
        EXPECT_EQ(f.s().amount(), "125");
    }
}

// While the host's conditions hold (here a funding operation), nothing of the panel reacts, the header
// included.
TEST(BalanceTransferPanel, TheHostMakesTheWholePanelInertDuringAFundingOperation) {
    TransferPanelWorld f;
    f.open();
    f.fakes.funding->phase_ = FundingPhase::checking;
    f.account()->refresh();
    f.settle();
    BalanceTransferPanel* panel = f.panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->isEnabled());
    f.click(panel->header());
    EXPECT_FALSE(panel->expanded());
    f.fakes.funding->phase_ = FundingPhase::failed;
    f.account()->refresh();
    f.settle();
    EXPECT_TRUE(panel->isEnabled());
    f.click(panel->header());
    EXPECT_TRUE(panel->expanded());
}

} // namespace
} // namespace veltrane
