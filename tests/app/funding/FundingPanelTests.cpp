/*
 * Drives the funding sheet offscreen through real clicks and keystrokes, with the fixture's fakes
 * answering for the wallet, the chains and the bridge. An action goes from a widget to the funding
 * service, the service changes its phase or values, and the panel shows them again once settle()
 * or until() has run the pending work. Whatever the service reads at its start, such as a stored
 * pending record, has to be arranged before the world is built. One-shot holds keep a fake's
 * answer back so that the states in between can be seen. The icon loader is shared by the whole
 * process, so a test that changes it puts it back.
 */
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>

#include <gtest/gtest.h>

#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/ticket/OrderEntryView.h"
#include "VeltraneApp/ticket/TicketAccountSummary.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "tests/app/FundingPanelFixture.h"
#include "tests/app/ScreenReaderView.h"

namespace veltrane {
namespace {

using test::FundingPanelFixture;
using F = FundingPanelFixture;

// Gives the caption of a button or a label, and an empty string for a null pointer or any other
// widget, so a wrong widget shows up as a mismatch.
std::string text(QWidget* widget) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text().toStdString();
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text().toStdString();
    return {};
}

// Replaces the amount instead of adding to it, then lets the service take it in. The editor must
// have an amount field, which it lacks for a bridge asset.
void typeAmount(F& f, const QString& amount) {
    f.editor().amount->input()->clear();
    QTest::keyClicks(f.editor().amount->input(), amount);
    f.settle();
}

// Picks an entry by its exact name without opening the menu. A missing name fails the test but
// does not stop it.
void choose(FundingIconPicker* picker, const std::string& name) {
    for (QAction* action : picker->entries()->actions()) {
        if (action->text().toStdString() == name) {
            action->trigger();
            return;
        }
    }
    ADD_FAILURE() << "no entry " << name;
}

// MARK: Sheet

// Every control of the sheet the keyboard can stop on has a name for a screen reader to say, in each
// mode (the addresses the trader only reads and selects by their captions), and the sheet itself is
// named for its mode.
TEST(FundingSheet, EveryFocusStopOfEachModeIsNamedAndTheSheetByItsMode) {
    // The segment is the position in the mode picker: 0 is deposit, 1 withdraw and 2 send. The
    // other tests use the same numbers.
    struct Case {
        int segment;
        std::string sheet;
    };
    const std::vector<Case> cases = {{0, "Deposit"}, {1, "Withdraw"}, {2, "Send"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet);
        F f;
        FundingPanel& panel = f.openSheet();
        panel.modePicker()->segment(c.segment)->click();
        f.settle();
        EXPECT_EQ(test::accessibleText(&panel, QAccessible::Name).toStdString(), c.sheet);
        // Compared with an empty list instead of testing a count, so a failure prints the controls
        // that lack a name.
        EXPECT_EQ(test::unnamedFocusStops(&panel), std::vector<std::string>{});
        if (c.segment == 1) {
            // The withdrawal's receiving address: selectable from the keyboard, so a stop, told by its caption.
            QWidget* address = f.editor().receivingAddress->addressText();
            // The focus policy is a set of flags, so the Tab bit is tested by itself; a policy
            // that also allows clicks passes too.
            EXPECT_NE(address->focusPolicy() & Qt::TabFocus, 0);
            EXPECT_EQ(test::accessibleText(address, QAccessible::Name).toStdString(), "Receiving address");
        }
    }
}


TEST(FundingSheet, TheConfirmTitleFollowsTheRouteAndTheAllowance) {
    // The allowance is empty on the signature route, where the title must not depend on one.
    struct Row {
        const char* name;
        CCTPAuthorization route;
        std::optional<std::string> allowance;
        std::string title;
    };
    // The deposit is 25 USDC. An allowance of 24.99 is a cent short and needs an approval first;
    // 25 is already enough, so the comparison includes equality.
    const std::vector<Row> rows = {
        {"a cent short", CCTPAuthorization::allowance, "24.99", "Approve USDC in wallet"},
        {"allowance equal", CCTPAuthorization::allowance, "25", "Deposit in wallet"},
        {"signature route", CCTPAuthorization::signature, std::nullopt, "Deposit in wallet"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        F f;
        // The fake's route and allowance are set before the sheet opens, so that they are in place
        // for every read the sheet and the preview make.
        f.arbitrum->route = row.route;
        f.arbitrum->allowance = row.allowance ? Decimal::parse(*row.allowance) : std::nullopt;
        FundingPanel& panel = f.openSheet();
        EXPECT_EQ(text(panel.prepareButton()), "Preview Deposit");
        typeAmount(f, QStringLiteral("25"));
        ASSERT_TRUE(f.prepare()) << f.funds->detail().value_or("");
        EXPECT_TRUE(panel.confirmButton()->isVisible());
        EXPECT_TRUE(panel.confirmButton()->isEnabled());
        EXPECT_EQ(text(panel.confirmButton()), row.title);
        // With a preview ready the sheet changes its buttons: confirm and edit are shown and
        // prepare is gone, so the same details cannot be prepared a second time from here.
        EXPECT_TRUE(panel.editButton()->isVisible());
        EXPECT_FALSE(panel.prepareButton()->isVisible());
        // The body now holds the preview's summary where the editor was.
        EXPECT_NE(panel.body()->findChild<FundingPreviewSummary*>(), nullptr);
        // "Edit details" brings the editor back with the amount as it was.
        QTest::mouseClick(panel.editButton(), Qt::LeftButton);
        f.settle();
        // Checked before the fixture's editor() is used on the next line, since the panel has no
        // editor while it shows a preview.
        ASSERT_NE(panel.editor(), nullptr);
        EXPECT_EQ(f.editor().amount->value(), QStringLiteral("25"));
    }
}

TEST(FundingSheet, AnotherChainOffersTheSwitchAndShowsItWhileSwitching) {
    F f;
    FundingPanel& panel = f.openSheet();
    // The entry's name is taken from the route itself, so the test follows the display name if
    // that changes.
    choose(f.editor().networkPicker, CCTPRoute(NetworkEnvironment::mainnet, USDCSourceNetwork::base).network().name);
    f.settle();
    ASSERT_EQ(f.funds->depositSourceNetwork(), USDCSourceNetwork::base);
    const std::string base = CCTPRoute(NetworkEnvironment::mainnet, USDCSourceNetwork::base).network().name;
    EXPECT_EQ(text(panel.prepareButton()), "Switch to " + base);
    // The hold goes in before the click, so the wallet's answer stays open and the switching phase
    // lasts long enough to be looked at.
    f.requests->holdSwitch = OneShot<Unit>();
    QTest::mouseClick(panel.prepareButton(), Qt::LeftButton);
    ASSERT_TRUE(f.until([&] { return f.funds->phase() == FundingPhase::switchingNetwork; }));
    EXPECT_EQ(text(panel.prepareButton()), "Switching network\u2026");
    EXPECT_FALSE(panel.prepareButton()->isEnabled());
    EXPECT_TRUE(panel.progress()->isVisibleTo(&panel));
    EXPECT_EQ(text(panel.phaseLabel()), "Awaiting network switch\u2026");
    // The mode and the details are both locked while the wallet is asked, so the switch cannot
    // finish for a deposit that has been changed meanwhile.
    EXPECT_FALSE(panel.modePicker()->isEnabled());
    EXPECT_FALSE(f.editor().root->isEnabled());
    f.requests->holdSwitch->complete(Unit{});
    // Only the end of the switching phase is required here; which phase follows is left open.
    ASSERT_TRUE(f.until([&] { return f.funds->phase() != FundingPhase::switchingNetwork; }));
}

TEST(FundingSheet, ADepositTheBuildDoesNotConfigureIsSaidAtOnceAndAsksNothing) {
    // The function pointer picks the main button that the asset uses: USDC is previewed, while a
    // bridge asset asks for an address. The lambdas below capture nothing, which is what lets them
    // convert to a plain pointer.
    struct Row {
        const char* asset;
        const char* reason;
        QWidget* (*button)(FundingPanel&);
    };
    const Row rows[] = {
        {"USDC",
         "USDC deposits are not configured in this build: set mainnet.cctp.forwarder in "
         "resources/funding-configuration.json and rebuild.",
         [](FundingPanel& p) -> QWidget* { return p.prepareButton(); }},
        {"BTC",
         "BTC deposits are not configured in this build: set mainnet.unitAPI in "
         "resources/funding-configuration.json and rebuild.",
         [](FundingPanel& p) -> QWidget* { return p.addressButton(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.asset);
        F f;
        // Has to be set before the world is built, because the service gets its configuration
        // there.
        f.shippedConfiguration = true;
        int switches = 0;
        // Counts the requests and answers as if the switch had worked, so a deposit that wrongly
        // went on would be seen in the count instead of stopping at a refusal.
        f.requests->onSwitch = [&switches](const WalletConnection& expected) {
            ++switches;
            return expected;
        };
        f.buildSheetWorld();
        // On Ethereum, so a configured USDC route would offer the switch to Arbitrum.
        f.wallet->current = WalletConnection::make(test::kOwner, 1, randomUUID());
        FundingPanel& panel = f.openSheet();
        // USDC is what the sheet opens with, so only the other row has to choose its asset.
        if (std::string(row.asset) != "USDC") choose(f.editor().assetPicker, row.asset);
        f.settle();
        QWidget* button = row.button(panel);
        ASSERT_TRUE(button->isVisibleTo(&panel));
        EXPECT_FALSE(button->isEnabled());
        // The title stays at the preview although the wallet is on another chain: a switch is not
        // offered for a route that cannot be used.
        if (std::string(row.asset) == "USDC") { EXPECT_EQ(text(panel.prepareButton()), "Preview Deposit"); }
        ASSERT_TRUE(panel.detailLabel()->isVisibleTo(&panel));
        EXPECT_EQ(panel.detailLabel()->text().toStdString(), row.reason);
        // Every deposit step asked for directly (a keyboard shortcut, a stale frame) still asks nothing.
        QTest::mouseClick(button, Qt::LeftButton);
        // Calls the service past the disabled button. The four steps run one after another, so
        // each has to return by itself for the next to be reached.
        TaskHandle steps = TaskHandle::spawn(f.loop.executor(), [funds = f.funds]() -> Task<void> {
            co_await funds->prepareDepositNetwork();
            co_await funds->makePreview();
            co_await funds->refreshDepositAddress();
            co_await funds->refreshDepositBalance();
        });
        f.settle();
        // Each counter stands for one way out of the app: a network switch, a wallet request, a
        // USDC balance read and a bridge balance read. All of them must stay at zero.
        EXPECT_EQ(switches, 0);
        EXPECT_EQ(f.requests->sends, 0);
        EXPECT_EQ(f.arbitrumBalance->reads, 0);
        EXPECT_EQ(f.unit->balanceReads, 0);
        EXPECT_FALSE(f.funds->depositAddressLoading());
        // The refused steps leave no phase behind, neither busy nor failed.
        EXPECT_EQ(f.funds->phase(), FundingPhase::idle);
    }
}

TEST(FundingSheet, ABridgeAssetOffersItsDepositAddressAndShowsTheFetch) {
    F f;
    FundingPanel& panel = f.openSheet();
    choose(f.editor().assetPicker, "BTC");
    f.settle();
    ASSERT_EQ(f.funds->depositAsset(), DepositAsset::btc);
    // Only one main button is shown at a time: a bridge asset has no preview, so the address
    // button takes the place of the prepare button.
    EXPECT_FALSE(panel.prepareButton()->isVisibleTo(&panel));
    ASSERT_TRUE(panel.addressButton()->isVisibleTo(&panel));
    EXPECT_EQ(text(panel.addressButton()), "Get deposit address");
    EXPECT_TRUE(panel.addressButton()->isEnabled());
    // Holds the fake bridge's answer back, so the title and the disabled button can be checked
    // during the fetch.
    f.unit->addressHold = OneShot<Unit>();
    QTest::mouseClick(panel.addressButton(), Qt::LeftButton);
    ASSERT_TRUE(f.until([&] { return f.funds->depositAddressLoading(); }));
    EXPECT_EQ(text(panel.addressButton()), "Getting address\u2026");
    EXPECT_FALSE(panel.addressButton()->isEnabled());
    f.unit->addressHold->complete(Unit{});
    ASSERT_TRUE(f.until([&] { return !f.funds->depositAddressLoading(); }));
    // The bridge refused to verify it: the failure in amber, no address.
    EXPECT_TRUE(f.editor().depositAddressError->isVisibleTo(&panel));
    EXPECT_FALSE(f.editor().depositAddress->isVisibleTo(&panel));
}

TEST(FundingSheet, WithoutAWalletNothingNewStartsButAPreviewCanStillBeConfirmed) {
    {
        // First half: no wallet from the start. The sheet still opens and can be looked through,
        // but neither main button can be pressed.
        F f;
        f.buildSheetWorld(false);
        FundingPanel& panel = f.openSheet();
        ASSERT_NE(f.editor().walletNotice, nullptr);
        EXPECT_EQ(text(f.editor().walletNotice), "Connect your wallet from Account to move funds.");
        EXPECT_FALSE(panel.prepareButton()->isEnabled());
        choose(f.editor().assetPicker, "BTC");
        f.settle();
        EXPECT_FALSE(panel.addressButton()->isEnabled());
        // An EVM asset without a wallet asks for its source address.
        choose(f.editor().assetPicker, "ETH");
        f.settle();
        // With a wallet its own address would serve as the source; without one the editor has to
        // offer a field for it.
        EXPECT_NE(f.editor().sourceAddress, nullptr);
        panel.modePicker()->segment(1)->click();
        f.settle();
        // There is no owner to receive the withdrawal, so a dash stands for the address and there
        // is nothing to copy.
        EXPECT_EQ(f.editor().receivingAddress->value(), QStringLiteral("\u2014"));
        EXPECT_FALSE(f.editor().receivingAddress->copyButton()->isEnabled());
    }
    // Second half: a new fixture with its wallet connected, so that a preview can be made before
    // the wallet goes away.
    F f;
    FundingPanel& panel = f.openSheet();
    panel.modePicker()->segment(1)->click();
    f.settle();
    // Waits for the withdrawable balance first, so that the preview does not depend on a read
    // still running.
    ASSERT_TRUE(f.until([&] { return f.funds->withdrawBalance().has_value(); }));
    typeAmount(f, QStringLiteral("10"));
    ASSERT_TRUE(f.prepare()) << f.funds->detail().value_or("");
    f.wallet->current.reset();  // gone without telling the service
    // The service was not told of the change, so the panel has to be asked to look at the wallet
    // again.
    panel.refresh();
    EXPECT_EQ(text(panel.confirmButton()), "Withdraw in wallet");
    // The preview made earlier can still be confirmed. The missing wallet only keeps new
    // operations from starting.
    EXPECT_TRUE(panel.confirmButton()->isEnabled());
}

TEST(FundingSheet, AnUnverifiedResultLocksTheSheetAndLinksOnlyARealHash) {
    // The last field tells whether the stored hash may become a button that opens the explorer.
    // The hash comes from stored text, so it must be checked before it is used in an address.
    struct Row {
        const char* name;
        std::optional<std::string> hash;
        bool link;
    };
    const std::vector<Row> rows = {
        {"a transaction hash", test::kFundingHash, true},
        {"a tampered value", std::string("javascript:x"), false},
        {"no hash", std::nullopt, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        F f;
        // The record is put into the preferences before the world is built, since the service
        // looks for one when it starts. Writing it later would leave the sheet unlocked.
        FundingPendingRecord record = test::FundingFixture::record(FundingPendingRecord::Kind::cctpApproval, row.hash);
        record.owner = test::kOwner;
        record.destination = test::kOwner;
        f.preferences->setString("funding.pending.mainnet", *record.encoded());
        f.buildSheetWorld();
        FundingPanel& panel = f.openSheet();
        ASSERT_TRUE(f.funds->unknown());
        ASSERT_NE(panel.reviewLabel(), nullptr);
        // The review shows the service's own words without change.
        EXPECT_EQ(text(panel.reviewLabel()), *f.funds->detail());
        // Without a usable hash the button is not there at all, so the pointer is null; it is not
        // merely disabled.
        EXPECT_EQ(panel.transactionButton() != nullptr, row.link);
        if (panel.transactionButton()) {
            EXPECT_EQ(text(panel.transactionButton()), "View Arbitrum One transaction");
            EXPECT_EQ(panel.transactionButton()->toolTip().toStdString(), *row.hash);
            QTest::mouseClick(panel.transactionButton(), Qt::LeftButton);
            // The fixture collects opened addresses in a list, so the test can check that one
            // click opened one address.
            ASSERT_EQ(f.opened.size(), 1u);
            // A slash is added only when the explorer's address does not already end in one, so
            // the expected link has exactly one before "tx/".
            EXPECT_EQ(f.opened[0].toString().toStdString(),
                      CCTPRoute(NetworkEnvironment::mainnet, USDCSourceNetwork::arbitrum).network().explorerURL +
                          (CCTPRoute(NetworkEnvironment::mainnet, USDCSourceNetwork::arbitrum)
                                   .network()
                                   .explorerURL.ends_with("/")
                               ? ""
                               : "/") +
                          "tx/" + *row.hash);
        }
        // No new operation: the mode is locked, only "Back" is offered.
        EXPECT_FALSE(panel.modePicker()->isEnabled());
        // Clicks a segment of the locked picker; the service must keep its mode, which shows that
        // the lock is more than a grey look.
        panel.modePicker()->segment(2)->click();
        f.settle();
        EXPECT_EQ(f.funds->mode(), FundingMode::deposit);
        EXPECT_TRUE(panel.backButton()->isVisibleTo(&panel));
        // Its one way out: the trader says the account was checked.
        EXPECT_TRUE(panel.acknowledgeButton()->isVisibleTo(&panel));
        // Neither a new start nor a confirmation is offered while the old result is open, and the
        // detail line is hidden because the review text already tells it.
        EXPECT_FALSE(panel.prepareButton()->isVisibleTo(&panel));
        EXPECT_FALSE(panel.addressButton()->isVisibleTo(&panel));
        EXPECT_FALSE(panel.confirmButton()->isVisibleTo(&panel));
        EXPECT_FALSE(panel.detailLabel()->isVisibleTo(&panel));
    }
}

TEST(FundingSheet, EveryUnverifiedRecordIsAcknowledgedThroughTheSheetForGood) {
    using Kind = FundingPendingRecord::Kind;
    // The summary is what the sheet must say about the record. It is empty for the unreadable one,
    // where there is nothing reliable to show.
    struct Row {
        const char* name;
        std::optional<Kind> kind;  // none: a stored value that does not read
        std::optional<std::string> hash;
        std::string summary;
    };
    const std::string from = std::string(" from ") + test::kOwner;
    const std::vector<Row> rows = {
        {"a withdrawal whose reply was lost", Kind::withdraw, std::nullopt,
         "Withdraw to Arbitrum of 10 USDC" + from + " to 0x00000000000000000000000000000000000000aa"},
        {"a send whose reply was lost", Kind::send, std::nullopt,
         "Send on Veltrane of 10 USDC" + from + " to 0x00000000000000000000000000000000000000aa"},
        {"a deposit the wallet never answered", Kind::cctpDeposit, std::nullopt,
         "Deposit of 10 USDC" + from + " to " + test::kOwner},
        {"a deposit whose credit is never proven", Kind::cctpDeposit, test::kFundingHash,
         "Deposit of 10 USDC" + from + " to " + test::kOwner},
        {"an approval the wallet never answered", Kind::cctpApproval, std::nullopt,
         "USDC approval of 10 USDC" + from + " to " + test::kOwner},
        {"a retired deposit", Kind::retiredDeposit, std::nullopt, "Deposit of 10 USDC" + from + " to " + test::kOwner},
        {"an unreadable record", std::nullopt, std::nullopt, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        F f;
        if (row.kind) {
            FundingPendingRecord record = test::FundingFixture::record(*row.kind, row.hash);
            record.owner = test::kOwner;
            // Withdrawals and sends go to another address, while deposits and approvals come back
            // to the owner. That is why the expected summaries end in different addresses.
            const bool transfer = *row.kind == Kind::withdraw || *row.kind == Kind::send;
            record.destination = transfer ? "0x00000000000000000000000000000000000000aa" : test::kOwner;
            // These two kinds are told by a nonce and have no source chain or transaction, so the
            // fields that the fixture fills in for a deposit are cleared.
            if (transfer) {
                record.transactionData.reset();
                record.sourceNetwork.reset();
                record.nonce = 1'700'000'000'000;
            }
            f.preferences->setString("funding.pending.mainnet", *record.encoded());
        } else {
            // JSON that breaks off in the middle. A record that cannot be read must lock the sheet
            // like a real one, since something may have been sent.
            f.preferences->setString("funding.pending.mainnet", R"({"kind":"withdraw","owner":)");
        }
        Workspace& w = f.buildSheetWorld();
        // With the account watched, the gate can open at the end of the test. The pending record
        // is then what keeps it closed in the checks below.
        AccountServiceTestAccess::setWatched(w.account(), test::kOwner, {});
        FundingPanel& panel = f.openSheet();
        ASSERT_TRUE(f.funds->unknown());
        // The unverified result stops more than funding: orders and protection are closed as well
        // until it is acknowledged.
        EXPECT_FALSE(w.walletGate().orderOperationsAvailable());
        EXPECT_FALSE(w.walletGate().canExecuteProtection());
        ASSERT_NE(panel.reviewLabel(), nullptr);
        ASSERT_NE(panel.recordLabel(), nullptr);
        // The label exists for every record but is hidden when it has no summary.
        EXPECT_EQ(panel.recordLabel()->isVisibleTo(&panel), !row.summary.empty());
        if (!row.summary.empty()) { EXPECT_EQ(text(panel.recordLabel()), row.summary); }
        EXPECT_FALSE(panel.prepareButton()->isVisibleTo(&panel));
        ASSERT_TRUE(panel.acknowledgeButton()->isVisibleTo(&panel));
        EXPECT_EQ(text(panel.acknowledgeButton()), "I checked balances and the account log");
        ASSERT_TRUE(panel.acknowledgeButton()->isEnabled());

        // From here one click has to undo the whole lock: the service's state, the stored record,
        // the gate and the sheet.
        QTest::mouseClick(panel.acknowledgeButton(), Qt::LeftButton);
        f.settle();
        EXPECT_FALSE(f.funds->unknown());
        // The stored value itself must be gone. Clearing only the state in memory would bring the
        // lock back at the next start.
        EXPECT_EQ(f.preferences->string("funding.pending.mainnet"), std::nullopt);
        EXPECT_TRUE(w.walletGate().orderOperationsAvailable());
        EXPECT_TRUE(w.walletGate().canExecuteProtection());
        EXPECT_EQ(panel.reviewLabel(), nullptr);
        EXPECT_FALSE(panel.acknowledgeButton()->isVisibleTo(&panel));
        EXPECT_TRUE(panel.prepareButton()->isVisibleTo(&panel));
        EXPECT_TRUE(panel.modePicker()->isEnabled());

        // The next start finds nothing to review.
        f.panel.reset();
        // The panel is released before the workspace because it is built over the workspace's
        // pieces and service. The poll afterwards runs what is still queued before a new world is
        // made.
        f.owned.reset();
        f.loop.poll();
        // The same preferences are used again, so this stands for a restart of the app after the
        // acknowledgement.
        Workspace& again = f.buildSheetWorld();
        f.settle();
        EXPECT_FALSE(f.funds->unknown());
        EXPECT_TRUE(again.walletGate().orderOperationsAvailable());
    }
}

TEST(FundingSheet, TheReviewTextAndTheExplorerLink) {
    // The flag selects the standard text only when the service gives no detail. As the last case
    // shows, a given detail wins even with the flag set.
    EXPECT_EQ(FundingPanel::reviewText(std::nullopt, true), "USDC approval pending. The deposit has not been sent.");
    EXPECT_EQ(FundingPanel::reviewText(std::nullopt, false),
              "Review the original account and wallet history before sending again.");
    EXPECT_EQ(FundingPanel::reviewText(std::string("Check your wallet."), true), "Check your wallet.");

    // A well-formed hash, so that in the rows with a bad explorer address the explorer is the only
    // reason for refusing the link.
    const std::string hash = test::kFundingHash;
    struct Row {
        std::string explorer;
        std::optional<std::string> hash;
        std::string link;
    };
    // A link needs an https explorer without user information, and a hash of "0x" followed by
    // exactly 64 hexadecimal digits in either case. So 63 digits, a "g" or no hash give an empty
    // link, as do the schemes javascript, http and file. An explorer with or without its final
    // slash gives the same link.
    const std::vector<Row> rows = {
        {"https://arbiscan.io/", hash, "https://arbiscan.io/tx/" + hash},
        {"https://arbiscan.io", hash, "https://arbiscan.io/tx/" + hash},
        {"https://sepolia.arbiscan.io/", "0x" + std::string(64, 'F'), "https://sepolia.arbiscan.io/tx/0x" + std::string(64, 'F')},
        {"https://arbiscan.io/", std::string("javascript:x"), ""},
        {"https://arbiscan.io/", "0x" + std::string(63, 'a'), ""},
        {"https://arbiscan.io/", "0x" + std::string(64, 'g'), ""},
        {"https://arbiscan.io/", std::nullopt, ""},
        {"javascript:alert(1)//", hash, ""},
        {"http://arbiscan.io/", hash, ""},
        {"https://user@arbiscan.io/", hash, ""},
        {"file:///etc/", hash, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.explorer + " " + row.hash.value_or("none"));
        // An empty QUrl turns into an empty string, so refused rows can be compared in the same
        // way as accepted ones.
        EXPECT_EQ(FundingPanel::transactionLink(row.explorer, row.hash).toString().toStdString(), row.link);
    }
}

TEST(FundingSheet, TheTicketsFundingButtonsOpenTheSheetInTheirMode) {
    F f;
    Workspace& w = f.buildSheetWorld();
    AccountServiceTestAccess::setWatched(w.account(), test::kOwner, {});
    // Declared before the formatting preferences, which are made from a reference to it, so it is
    // also destroyed after them.
    auto numberStore = std::make_shared<InMemorySettingsStore>();
    NumberFormattingPreferences numbers{*numberStore};
    OrderEntryView ticket(w.ticketPieces(), numbers, f.clock, f.loop.executor(), false, ColorScheme::light,
                          ColorSchemeContrast::standard, 1, {});
    f.settle();
    ticket.refresh();
    // The message lists the conditions that can keep the buttons off, so a failure here tells
    // which one did.
    ASSERT_TRUE(ticket.ticket().fundingAvailable())
        << "wallet operation " << w.walletGate().canRequestWalletOperation() << ", presenting "
        << w.router().presentationShowing()
        << ", funding phase " << rawValue(f.funds->phase()) << ", column " << ticket.column()->isEnabled();
    // The sheet last showed a send; each button opens it on its own action.
    f.funds->setMode(FundingMode::send);
    // The button's number is also the picker's segment, which is why both can be checked against
    // the same value.
    struct Press {
        int button;
        FundingMode mode;
    };
    // Each press asks for another mode than the one before it left: from send to withdraw, then
    // send, deposit and withdraw. A button that merely opened the sheet without setting its mode
    // would fail in each round.
    for (const Press press : {Press{1, FundingMode::withdraw}, Press{2, FundingMode::send}, Press{0, FundingMode::deposit},
                              Press{1, FundingMode::withdraw}}) {
        SCOPED_TRACE(press.button);
        // The sheet's own reads of the last round end first.
        ASSERT_TRUE(f.until([&] { return ticket.ticket().fundingAvailable(); }));
        ticket.refresh();
        // The button is fetched anew in every round, after the refresh, instead of keeping a
        // pointer from an earlier one.
        QuietButton* button = ticket.accountSummary()->fundingButtons()[static_cast<std::size_t>(press.button)];
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        f.settle();
        EXPECT_EQ(w.router().overlay(), Overlay::funding);
        EXPECT_EQ(f.funds->mode(), press.mode);
        // The router only records which overlay is wanted; the panel itself is built by the
        // fixture, and it must take its mode from the service.
        FundingPanel& panel = f.openSheet();
        EXPECT_EQ(panel.modePicker()->selected(), press.button);
        f.panel.reset();
        // Closes the sheet again. Otherwise the overlay would already be set at the next press,
        // and the check on it would prove nothing.
        w.router().setOverlay(std::nullopt);
        f.settle();
        ticket.refresh();
    }
}

TEST(FundingSheet, TheModePickerIsInertWhileBusy) {
    F f;
    FundingPanel& panel = f.openSheet();
    // Sets the phase directly, so the busy look can be checked without a running operation that
    // might end on its own.
    FundingServiceTestAccess::setPhase(*f.funds, FundingPhase::checking);
    f.settle();
    EXPECT_FALSE(panel.modePicker()->isEnabled());
    EXPECT_FALSE(f.editor().root->isEnabled());
    EXPECT_EQ(text(panel.prepareButton()), "Checking details\u2026");
    EXPECT_FALSE(panel.prepareButton()->isEnabled());
    // The same click is made twice in this test. Here it must do nothing; after the phase has
    // changed it must work, which shows that the lock was the reason.
    panel.modePicker()->segment(1)->click();
    f.settle();
    EXPECT_EQ(f.funds->mode(), FundingMode::deposit);
    // A failed operation is over, so it must unlock the sheet; otherwise the trader could not
    // correct the details.
    FundingServiceTestAccess::setPhase(*f.funds, FundingPhase::failed);
    f.settle();
    EXPECT_TRUE(panel.modePicker()->isEnabled());
    panel.modePicker()->segment(1)->click();
    f.settle();
    EXPECT_EQ(f.funds->mode(), FundingMode::withdraw);
}

TEST(FundingSheet, AnotherWalletOperationDisablesEveryPrimaryButton) {
    // Each row changes a single flag on a prepared sheet, so a failure points to the one operation
    // that the gate overlooked.
    struct Row {
        const char* name;
        std::function<void(F&)> arrange;
    };
    // Operations that are running block the sheet, and so do those that have ended without a known
    // result: an unresolved order, an unverified transfer or margin change, and a protection that
    // waits for review.
    const std::vector<Row> rows = {
        {"order running", [](F& f) { f.fakes.execution->busy_ = true; }},
        {"transfer running", [](F& f) { f.fakes.transfers->busy_ = true; }},
        {"session running", [](F& f) { f.session->isBusy = true; }},
        {"margin running", [](F& f) { f.fakes.margins->busy_ = true; }},
        {"protection running", [](F& f) { f.fakes.protection->busy_ = true; }},
        {"protection awaiting review", [](F& f) { f.fakes.protection->needsReview_ = true; }},
        {"order unresolved", [](F& f) { f.fakes.execution->unresolved_ = "0xabc"; }},
        {"transfer unverified", [](F& f) { f.fakes.transfers->unknown_ = true; }},
        {"margin unverified", [](F& f) { f.fakes.margins->unknown_ = true; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        F f;
        // The preview is made before the row's flag is set, because the flag would keep it from
        // being prepared.
        FundingPanel& panel = f.openSheet();
        panel.modePicker()->segment(1)->click();
        f.settle();
        ASSERT_TRUE(f.until([&] { return f.funds->withdrawBalance().has_value(); }));
        typeAmount(f, QStringLiteral("10"));
        ASSERT_TRUE(f.prepare());
        // Shows that the button was on just before, so that the row's flag is what turns it off.
        EXPECT_TRUE(panel.confirmButton()->isEnabled());
        row.arrange(f);
        // The flag is set straight on the fake, so the panel is told to look at the gate again.
        panel.refresh();
        EXPECT_TRUE(panel.unavailable());
        EXPECT_FALSE(panel.confirmButton()->isEnabled());
        // A screen reader must hear the button as disabled too, and still by its full name.
        QAccessibleInterface* confirm = QAccessible::queryAccessibleInterface(panel.confirmButton());
        ASSERT_NE(confirm, nullptr);
        EXPECT_TRUE(confirm->state().disabled);
        EXPECT_EQ(confirm->text(QAccessible::Name), QStringLiteral("Withdraw in wallet"));
        // Going back to the editor starts nothing in the wallet, so it stays possible. It also
        // leads to the next main button to check.
        EXPECT_TRUE(panel.editButton()->isEnabled());
        QTest::mouseClick(panel.editButton(), Qt::LeftButton);
        f.settle();
        EXPECT_FALSE(panel.prepareButton()->isEnabled());
        panel.modePicker()->segment(0)->click();
        f.settle();
        // SOL is a bridge asset, so this brings up the address button. With it, confirm, prepare
        // and address have all been checked under the same flag.
        choose(f.editor().assetPicker, "SOL");
        f.settle();
        EXPECT_FALSE(panel.addressButton()->isEnabled());
    }
}

TEST(FundingSheet, TheBodyIsAsTallAsItsMeasuredContentWithinTheLimit) {
    F f;
    f.buildSheetWorld();
    // The panel is built by hand here and not through openSheet(), so that its height can be read
    // before it has ever been shown or laid out.
    FundingPanel::Options options;
    options.main = f.loop.executor();
    options.clock = f.clock;
    FundingPanel panel(f.owned->fundingPieces(), *f.funds, options);
    EXPECT_EQ(panel.contentHeight(), 0) << "no height before the first measurement";
    // Lets Qt lay the panel out as a visible widget without putting a window on the screen. The
    // body is measured only in a real layout.
    panel.setAttribute(Qt::WA_DontShowOnScreen);
    panel.resize(480, 560);
    panel.show();
    f.settle();
    EXPECT_GT(panel.contentHeight(), 0);
    EXPECT_LE(panel.maximumHeight(), 560);
    // The limit grows with the text size: 560 at scale 1 becomes 1120 at scale 2. A fixed limit
    // would cut off the larger text.
    panel.applyWorkspaceTextScale(2);
    f.settle();
    EXPECT_EQ(panel.maximumHeight(), 1120);
}

// The body's scroll bar shows only when its content is taller than the height the sheet gives it. The
// sheet sizes its panel by the panel's hint within the panel's bounds (SheetOverlay::placePanel); the
// content's height is its height for the scroll area's whole width.
TEST(FundingSheet, TheBodyScrollBarShowsOnlyWhenTheContentDoesNotFit) {
    // Each row opens the sheet at the given text scale and leaves it with another kind of content
    // in the body.
    struct Row {
        const char* name;
        std::function<void(F&, double)> open;
    };
    // The record in the first row is stored before its world is built. The other two wait for
    // their balance, because its arrival can change the content's height.
    const std::vector<Row> rows = {
        {"an unverified result's review",
         [](F& f, double scale) {
             FundingPendingRecord record =
                 test::FundingFixture::record(FundingPendingRecord::Kind::cctpApproval, test::kFundingHash);
             f.preferences->setString("funding.pending.mainnet", *record.encoded());
             f.buildSheetWorld();
             f.openSheet(ColorScheme::light, scale);
             ASSERT_TRUE(f.funds->unknown());
         }},
        {"the USDC deposit editor",
         [](F& f, double scale) {
             f.openSheet(ColorScheme::dark, scale);
             ASSERT_TRUE(f.until([&] { return f.funds->depositBalance().has_value(); }));
         }},
        {"a withdrawal's preview",
         [](F& f, double scale) {
             f.openSheet(ColorScheme::light, scale);
             f.panel->modePicker()->segment(1)->click();
             f.settle();
             ASSERT_TRUE(f.until([&] { return f.funds->withdrawBalance().has_value(); }));
             QTest::keyClicks(f.editor().amount->input(), QStringLiteral("10"));
             f.settle();
             ASSERT_TRUE(f.prepare());
         }},
    };
    for (const Row& row : rows) {
        for (const double scale : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(qRound(scale * 100)) + " %");
            F f;
            row.open(f, scale);
            // An ASSERT inside a row's function leaves only that function. Without this check the
            // loop would go on and use a panel that may not have been set up.
            if (::testing::Test::HasFatalFailure()) return;
            FundingPanel& panel = *f.panel;
            // The sheet's rule, twice: the first size lets the body measure itself at the sheet's width.
            for (int pass = 0; pass < 2; ++pass) {
                // The hint is first raised to the lower bounds and then cut at the maximum, so the
                // maximum wins if the two should conflict.
                const QSize hint = panel.sizeHint()
                                       .expandedTo(panel.minimumSizeHint())
                                       .expandedTo(panel.minimumSize())
                                       .boundedTo(panel.maximumSize());
                panel.resize(qRound(FundingPanel::kWidth * scale), hint.height());
                f.settle();
            }
            QScrollArea* scroll = panel.scrollArea();
            // Measured for the scroll area's whole width and not the viewport's. A bar that took
            // some width would make the text wrap and change the very height that decides whether
            // it is needed.
            const int content = panel.body()->heightForWidth(scroll->width());
            ASSERT_GT(content, 0);
            EXPECT_LE(content, scroll->height()) << "this content fits in a sheet of the panel's limit";
            // Written as the general rule, although the check before it already expects the
            // content to fit, so that the expected value here is a hidden bar.
            EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), content > scroll->height())
                << "content " << content << " px in a body of " << scroll->height() << " px";
            EXPECT_EQ(scroll->viewport()->width(), scroll->width()) << "the body keeps the sheet's whole width";
        }
    }
}

// MARK: Editors and pickers

TEST(FundingEditors, TheAssetsOfEachNetworkInOrder) {
    // The order is part of the test. Both networks begin with the same four assets, and on mainnet
    // eleven more follow in alphabetical order.
    const std::vector<std::string> mainnet = {"USDC", "BTC",  "ETH", "SOL", "2Z",  "ANSEM",   "AVAX", "BONK",
                                              "FARTCOIN", "MON", "PUMP", "SPX", "VIRTUAL", "XPL", "ZEC"};
    for (const auto& [environment, expected] :
         std::vector<std::pair<NetworkEnvironment, std::vector<std::string>>>{
             {NetworkEnvironment::testnet, {"USDC", "BTC", "ETH", "SOL"}}, {NetworkEnvironment::mainnet, mainnet}}) {
        SCOPED_TRACE(std::string(rawValue(environment)));
        F f;
        // Set before the world is built, since the list of assets depends on the environment the
        // service is made with.
        f.environment = environment;
        f.buildSheetWorld();
        FundingPanel& panel = f.openSheet();
        std::vector<std::string> names;
        for (const auto& choice : f.editor().assetPicker->choices()) {
            names.push_back(choice.name);
            // The icon is looked up by the same name that the entry shows, so a renamed asset
            // needs its image renamed with it.
            EXPECT_EQ(choice.icon, FundingIconSource::token(choice.name));
        }
        EXPECT_EQ(names, expected);
        EXPECT_EQ(text(panel.networkLabel()), environment == NetworkEnvironment::testnet ? "Testnet" : "Mainnet");
        // The withdraw editor's "To" row.
        panel.modePicker()->segment(1)->click();
        f.settle();
        EXPECT_EQ(text(f.editor().toRow->valueLabel()),
                  environment == NetworkEnvironment::testnet ? "Arbitrum Sepolia" : "Arbitrum One");
    }
}

TEST(FundingEditors, NetworkSlugs) {
    // These slugs are written out because they are names of icons: a changed one would lose its
    // picture without any error from the compiler.
    const std::vector<std::pair<USDCSourceNetwork, std::string>> rows = {
        {USDCSourceNetwork::arbitrum, "arbitrum"},       {USDCSourceNetwork::optimism, "optimism"},
        {USDCSourceNetwork::polygon, "polygon"},         {USDCSourceNetwork::worldChain, "world-chain"},
        {USDCSourceNetwork::xLayer, "x-layer"},          {USDCSourceNetwork::sei, "sei"},
        {USDCSourceNetwork::xdc, "xdc"},                 {USDCSourceNetwork::ethereum, "ethereum"},
    };
    for (const auto& [network, slug] : rows) EXPECT_EQ(fundingNetworkSlug(network), slug);
    // Every other network: its display name in lower case, blanks as hyphens.
    for (USDCSourceNetwork network : kAllUSDCSourceNetworks) {
        // For the networks not listed above only the form is checked: no blanks and no capital
        // letters from A to Z.
        const std::string slug = fundingNetworkSlug(network);
        EXPECT_EQ(slug.find(' '), std::string::npos);
        EXPECT_EQ(std::count_if(slug.begin(), slug.end(), [](char c) { return c >= 'A' && c <= 'Z'; }), 0);
    }
    F f;
    f.openSheet();
    const auto& choices = f.editor().networkPicker->choices();
    // Stops the test if the list has another length, because the fixed positions below are read
    // without a check of their own.
    ASSERT_EQ(choices.size(), kAllUSDCSourceNetworks.size());
    // Positions count from zero and pin the order of the list. A network added before one of them
    // moves it, and these numbers must then follow.
    EXPECT_EQ(choices[3].icon, FundingIconSource::network("optimism"));
    EXPECT_EQ(choices[20].icon, FundingIconSource::network("x-layer"));
}

TEST(FundingEditors, AMissingIconFallsBackAndIsTriedAgain) {
    F f;
    f.openSheet();
    FundingIconLoader& loader = FundingIconLoader::shared();
    // The loader is shared with the other tests, so its cache is emptied first; the count below
    // would otherwise include their images.
    loader.clearCache();
    // Asked twice on purpose: the second miss must not come from the cache either, so an icon that
    // becomes available later is still found.
    EXPECT_TRUE(loader.networkImage("no-such-network", 2).isNull());
    EXPECT_TRUE(loader.networkImage("no-such-network", 2).isNull());
    EXPECT_EQ(loader.cachedCount(), 0) << "a miss is not remembered";
    // Without an image the icon shows the first letter of its name, "Z" for "Zcash".
    FundingBrandIcon icon(FundingIconSource::network("zcash"), QStringLiteral("Zcash"), f.loop.executor(), 1);
    icon.show();
    f.settle();
    EXPECT_FALSE(icon.hasImage());
    EXPECT_EQ(icon.fallbackLetter(), QStringLiteral("Z"));
    // An empty name has no first letter; the fallback must then be empty and must not read past
    // the end of the string.
    FundingBrandIcon nameless(FundingIconSource::network("zcash"), QString(), f.loop.executor(), 1);
    EXPECT_EQ(nameless.fallbackLetter(), QString());
    // The icon is decoration beside a written name. It may have no accessible interface or one
    // without a name, but it must not make a screen reader say the name twice.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(&icon) == nullptr ||
                QAccessible::queryAccessibleInterface(&icon)->text(QAccessible::Name).isEmpty());
    // Network entries without a bundled logo keep the dashed circle.
    FundingIconPicker* networks = f.editor().networkPicker;
    ASSERT_NE(networks, nullptr);
    // Every entry is looked at, since a single one with an image would make the list look uneven.
    for (int i = 0; i < static_cast<int>(networks->choices().size()); ++i) EXPECT_FALSE(networks->showsImage(i));
    EXPECT_EQ(test::accessibleText(networks, QAccessible::Name), QStringLiteral("Source network"));
    EXPECT_FALSE(networks->brandIcon()->hasImage());
    EXPECT_EQ(networks->brandIcon()->fallbackLetter(), QStringLiteral("A"));
}

TEST(FundingIconPickerLook, TheChevronIsCentredOnTheTrailingSideAtEveryTextSize) {
    // Not the toolkit's menu arrow squeezed into the lower corner: a chevron halfway down the trailing
    // side, the name ending before it.
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        // One entry and no executor: the test only looks at the drawing, which does not need an
        // icon to be loaded.
        FundingIconPicker picker(QStringLiteral("Token"), {{"Arbitrum One", FundingIconSource::network("arbitrum")}}, 0,
                                 {}, ColorScheme::light, ColorSchemeContrast::standard, scale);
        picker.resize(qRound(220 * scale), picker.sizeHint().height());
        picker.setAttribute(Qt::WA_DontShowOnScreen);
        picker.show();
        QApplication::processEvents();
        const QImage image = picker.grab().toImage();
        // The grabbed image is in device pixels while the widget's sizes are in logical ones, so
        // every position taken from the widget is multiplied by this ratio.
        const double ratio = image.devicePixelRatio();
        const int left = qRound((picker.width() - picker.chevronInset() - picker.chevronSide()) * ratio);
        const int right = qRound((picker.width() - picker.chevronInset()) * ratio);
        // The background is sampled just left of the chevron's strip, at half the height, so the
        // test does not depend on the colours of the scheme.
        const QColor ground = image.pixelColor(left - 2, image.height() / 2);
        // The limits start the wrong way round. If no pixel stands out they stay so, and the check
        // after the loop reports that nothing was drawn.
        int top = image.height();
        int bottom = -1;
        // The outermost two rows at the top and bottom are left out, so that an edge drawn there
        // is not taken for a part of the chevron.
        for (int y = 2; y < image.height() - 2; ++y) {
            for (int x = left; x < right; ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // The differences of the three channels are added up. On a white ground a grey of
                // 220 gives 3 * 35 = 105 and counts; a grey of 230 gives 75 and does not, which
                // leaves out faint edges.
                if (std::abs(pixel.red() - ground.red()) + std::abs(pixel.green() - ground.green()) +
                        std::abs(pixel.blue() - ground.blue()) > 90) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        ASSERT_GE(bottom, top) << "a chevron is drawn";
        // Compares the middle of the drawn rows with the middle of the picker. The tolerance is
        // two logical pixels at scale 1 and grows with the display ratio and the text size.
        EXPECT_NEAR((top + bottom) / 2.0, image.height() / 2.0, 2 * ratio * scale);
        EXPECT_LE(picker.nameLabel()->geometry().right(), picker.width() - picker.chevronInset() - picker.chevronSide());
    }
}

TEST(FundingEditors, MenuImagesLoadPerKeyAndAChangedListCancelsTheRest) {
    F f;
    f.buildSheetWorld();
    // Only symbols with an entry here are held; all others are answered at once.
    std::map<std::string, OneShot<Unit>> holds;
    holds["BTC"] = OneShot<Unit>();
    // The installed function keeps a reference to the local map above, so it must be taken out of
    // the shared loader before this test ends.
    FundingIconLoader::shared().setTokenImages([&holds](std::string symbol, int pixels) -> Task<QImage> {
        const auto found = holds.find(symbol);
        if (found != holds.end()) {
            // A copy is kept across the wait. It shares its state with the entry in the map, so
            // completing that entry later wakes this load.
            auto hold = found->second;
            co_await hold.wait();
        }
        // A null image means that there is no icon for the symbol; this is how ETH and SOL come to
        // have none.
        if (symbol != "USDC" && symbol != "BTC") co_return QImage();
        QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::blue);
        co_return image;
    });
    std::vector<FundingIconPicker::Choice> choices = {{"USDC", FundingIconSource::token("USDC")},
                                                       {"BTC", FundingIconSource::token("BTC")},
                                                       {"ETH", FundingIconSource::token("ETH")}};
    FundingIconPicker picker(QStringLiteral("Token"), choices, 0, f.loop.executor(), ColorScheme::light,
                             ColorSchemeContrast::standard, 1);
    picker.setAttribute(Qt::WA_DontShowOnScreen);
    picker.show();
    f.settle();
    // The three entries show the three possible results at once: loaded, still held and not
    // available.
    EXPECT_TRUE(picker.showsImage(0));
    EXPECT_FALSE(picker.showsImage(1)) << "still loading";
    EXPECT_FALSE(picker.showsImage(2)) << "no icon to be had";
    // Only BTC is still running. The load for ETH has ended although it brought no image, so a
    // miss must not be counted as work in progress.
    EXPECT_EQ(picker.loadsRunning(), 1);
    EXPECT_EQ(test::accessibleText(&picker, QAccessible::Description), QStringLiteral("USDC"));
    // The size is compared in logical pixels, so the check holds on a display with any pixel
    // ratio.
    EXPECT_EQ(picker.menuImages().at(FundingIconSource::token("USDC")).deviceIndependentSize(), QSizeF(18, 18));
    // Another list: the held load is cancelled and stores nothing; what was stored stays.
    picker.setChoices({{"USDC", FundingIconSource::token("USDC")}, {"SOL", FundingIconSource::token("SOL")}}, 0);
    f.settle();
    // The held load is released only after the list has changed. Its late image must not be
    // stored, because the new list has no such entry.
    holds["BTC"].complete(Unit{});
    f.settle();
    EXPECT_EQ(picker.menuImages().count(FundingIconSource::token("BTC")), 0u);
    EXPECT_EQ(picker.menuImages().count(FundingIconSource::token("USDC")), 1u);
    EXPECT_EQ(picker.loadsRunning(), 0);
    // Hiding cancels too.
    picker.hide();
    EXPECT_EQ(picker.loadsRunning(), 0);
    // The shared loader outlives this test, so the normal source is put back; the one installed
    // above refers to a map that is about to go away.
    FundingIconLoader::shared().setTokenImages(F::bundledTokenImages());
}

TEST(FundingEditors, AssetNetworkAndAmountEdits) {
    F f;
    FundingPanel& panel = f.openSheet();
    typeAmount(f, QStringLiteral("25"));
    EXPECT_EQ(f.funds->amount(), "25");
    choose(f.editor().networkPicker, CCTPRoute(NetworkEnvironment::mainnet, USDCSourceNetwork::base).network().name);
    f.settle();
    // The amount is in USDC on every source network, so it still has its meaning after the change.
    EXPECT_EQ(f.funds->amount(), "25") << "another network keeps the amount";
    EXPECT_EQ(f.editor().amount->value(), QStringLiteral("25"));
    choose(f.editor().assetPicker, "ETH");
    f.settle();
    // An amount typed for one asset would mean something quite different for another, so it is not
    // carried over.
    EXPECT_EQ(f.funds->amount(), "") << "another asset empties it";
    // The field does not exist here, so the pointer must not be used until USDC has been chosen
    // again.
    EXPECT_EQ(f.editor().amount, nullptr) << "a bridge asset is sent to its deposit address";
    EXPECT_EQ(test::accessibleText(f.editor().assetPicker, QAccessible::Description), QStringLiteral("ETH"));
    choose(f.editor().assetPicker, "USDC");
    f.settle();
    EXPECT_EQ(f.editor().amount->value(), QString());

    choose(f.editor().assetPicker, "ZEC");
    f.settle();
    // The editor offers neither a field for a source address nor a connected wallet for this
    // asset; the hint on how to send takes their place.
    EXPECT_EQ(f.editor().sourceAddress, nullptr);
    EXPECT_EQ(f.editor().sourceWallet, nullptr);
    ASSERT_NE(f.editor().zcashHint, nullptr);
    EXPECT_EQ(text(f.editor().zcashHint),
              "Use a Zcash wallet that supports TEX addresses and send from a transparent balance.");
    EXPECT_EQ(f.editor().networkIcon->source(), FundingIconSource::network("zcash"));
    EXPECT_EQ(text(f.editor().networkName), f.funds->depositNetworkName());

    // A leading blank is stored and refused by the preview.
    panel.modePicker()->segment(1)->click();
    f.settle();
    ASSERT_TRUE(f.until([&] { return f.funds->withdrawBalance().has_value(); }));
    // The blank must reach the service as it was typed. Trimming it without a word would hide from
    // the trader that the text was not an exact number.
    typeAmount(f, QStringLiteral(" 5"));
    EXPECT_EQ(f.funds->amount(), " 5");
    EXPECT_FALSE(f.prepare());
    EXPECT_TRUE(panel.detailLabel()->isVisibleTo(&panel));
    EXPECT_EQ(text(panel.detailLabel()), "Enter an exact positive amount within the token's decimal precision.");
    // The refusal is shown in the caution colour of the scheme that the sheet was opened with.
    EXPECT_EQ(panel.detailLabel()->palette().color(QPalette::WindowText), FundingPanel::caution(ColorScheme::light));
    // An amount field is capped like an address field.
    QGuiApplication::clipboard()->setText(QString(1'000'000, QLatin1Char('9')));
    // The text is pasted and not typed, so a million digits arrive in a single change. The limit
    // has to hold for that too, not only for single keys.
    f.editor().amount->input()->clear();
    f.editor().amount->input()->paste();
    f.settle();
    EXPECT_EQ(f.funds->amount().size(), static_cast<std::size_t>(kAmountCharacters));
}

TEST(FundingEditors, SendFromSpotPicksATokenAndNamesTheAmount) {
    F f;
    FundingPanel& panel = f.openSheet();
    panel.modePicker()->segment(2)->click();
    f.settle();
    // Waits for both conditions: the tokens must have arrived and the service must be idle again,
    // or the pickers could still be locked.
    ASSERT_TRUE(f.until([&] { return !f.funds->tokens().empty() && f.funds->phase() == FundingPhase::idle; }));
    // A send from the first source has no token to choose, so the picker is missing there and
    // appears only after the source is changed.
    EXPECT_EQ(f.editor().tokenPicker, nullptr) << "perpetual sends move USDC only";
    EXPECT_EQ(f.editor().amount->suffixLabel()->text(), QStringLiteral("USDC"));
    f.editor().sourcePicker->segment(1)->click();
    f.settle();
    ASSERT_NE(f.editor().tokenPicker, nullptr);
    EXPECT_EQ(f.editor().tokenPicker->count(), 2);
    // Setting the index from code does not count as the user's choice in Qt and sends no activated
    // signal, so the signal is sent by hand on the next line.
    f.editor().tokenPicker->setCurrentIndex(1);
    Q_EMIT f.editor().tokenPicker->activated(1);
    f.settle();
    // The service keeps the position in its list, and the unit beside the amount must follow it,
    // so that the trader sees which token the number counts.
    EXPECT_EQ(f.funds->tokenIndex(), 1);
    EXPECT_EQ(f.editor().amount->suffixLabel()->text(), QStringLiteral("PURR"));
    EXPECT_EQ(f.editor().tokenRefresh->toolTip(), QStringLiteral("Refresh tokens and balances"));
    // The choice is the service's one source: withdraw resets it to Perp.
    panel.modePicker()->segment(1)->click();
    f.settle();
    // Leaving the spot source selected would let a withdrawal start from a source that its editor
    // does not show.
    EXPECT_EQ(f.funds->source(), FundingSource::perp);
}

// MARK: Balances

TEST(FundingBalances, ATypedSourceAddressIsReadOnceTypingPauses) {
    F f;
    FundingPanel& panel = f.openSheet();
    // The fake keeps its balances by address. ETH is read for the connected owner, so this entry
    // needs nothing typed.
    f.unit->balances[test::kOwner] = Decimal(2);
    choose(f.editor().assetPicker, "ETH");
    f.settle();
    ASSERT_TRUE(f.until([&] { return f.funds->depositBalance().has_value(); }));
    EXPECT_EQ(text(f.editor().depositBalance->value()), "2 ETH");
    choose(f.editor().assetPicker, "BTC");
    f.settle();
    // At once: no value, the source-address label.
    EXPECT_EQ(text(f.editor().depositBalance->value()), "\u2014");
    EXPECT_EQ(text(f.editor().depositBalance->label()), "Available at source address");
    // The two steps stand on either side of the 0.3 s pause: nothing is said at 0.29 s, and at
    // 0.31 s the hint is there.
    f.advance(0.29);
    EXPECT_FALSE(f.editor().depositBalance->error()->isVisibleTo(&panel));
    f.advance(0.02);
    EXPECT_EQ(text(f.editor().depositBalance->error()), "Enter your Bitcoin source wallet address to see its BTC balance.");
    // A missing address is not a failure, so the hint has the muted colour and not the one for
    // warnings.
    EXPECT_EQ(f.editor().depositBalance->error()->palette().color(QPalette::WindowText),
              Palette{ColorScheme::light}.muted());

    const std::string address = "bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq";
    f.unit->balances[address] = *Decimal::parse("0.5");
    // The ETH read has been counted already, so the checks below compare with this value and not
    // with zero.
    const int before = f.unit->balanceReads;
    // Each key is followed by 0.1 s, which is shorter than the pause, so every key puts the read
    // off again and the 42 characters start none.
    for (char c : address) {
        QTest::keyClick(f.editor().sourceAddress->input(), c);
        f.settle();
        f.advance(0.1);
    }
    EXPECT_EQ(f.unit->balanceReads, before) << "nothing is read while typing";
    // Together with the 0.1 s after the last key this completes the pause of 0.3 s.
    f.advance(0.2);
    ASSERT_TRUE(f.until([&] { return f.funds->depositBalance().has_value(); }));
    // Exactly one read more: the whole address is asked for once, and none of its beginnings.
    EXPECT_EQ(f.unit->balanceReads, before + 1);
    EXPECT_EQ(text(f.editor().depositBalance->value()), "0.5 BTC");
}

TEST(FundingBalances, ALateReadForAnotherNetworkIsNeverShown) {
    F f;
    f.arbitrumBalance->value = Decimal(250);
    // The hold is in place before the sheet opens, because opening it is what starts the first
    // read.
    f.arbitrumBalance->holds.push_back(OneShot<Unit>());
    // A copy that shares its state with the one in the list, so the read can still be released
    // should the fake take its own out of the list.
    OneShot<Unit> held = f.arbitrumBalance->holds.front();
    f.baseBalance->value = Decimal(0);
    f.openSheet();
    ASSERT_TRUE(f.until([&] { return f.funds->depositBalanceLoading(); }));
    EXPECT_TRUE(f.editor().depositBalance->loading()->isVisibleTo(f.panel.get()));
    choose(f.editor().networkPicker, CCTPRoute(NetworkEnvironment::mainnet, USDCSourceNetwork::base).network().name);
    f.settle();
    // The read for Base finishes while the one for Arbitrum is still held, which gives the order
    // that the test is about.
    ASSERT_TRUE(f.until([&] { return f.funds->depositBalance().has_value(); }));
    // A balance of zero must be written out; treating it like a missing value would show the dash
    // instead.
    EXPECT_EQ(text(f.editor().depositBalance->value()), "0 USDC") << "zero is a value";
    // Now the older read brings its 250. It belongs to a network that is no longer selected and
    // must be dropped.
    held.complete(Unit{});
    f.settle();
    // A second settle gives the late result another round to arrive, so that the unchanged value
    // below is not just a matter of looking too early.
    f.settle();
    EXPECT_EQ(text(f.editor().depositBalance->value()), "0 USDC");
    EXPECT_EQ(*f.funds->depositBalance(), Decimal(0));
}

TEST(FundingBalances, ZcashCannotBeRefreshedAndSaysWhere) {
    F f;
    FundingPanel& panel = f.openSheet();
    choose(f.editor().assetPicker, "ZEC");
    f.settle();
    f.advance(0.3);
    // The app does not read this balance itself, so pressing refresh could not bring one; the text
    // sends the trader to the wallet instead.
    EXPECT_FALSE(f.editor().depositBalance->refreshButton()->isEnabled());
    EXPECT_EQ(text(f.editor().depositBalance->error()), "View your available ZEC balance in your Zcash source wallet.");
    EXPECT_EQ(f.editor().depositBalance->refreshButton()->toolTip(), QStringLiteral("Refresh ZEC balance"));
    (void)panel;
}

TEST(FundingBalances, TheWithdrawableBalanceAndItsRefresh) {
    F f;
    // The fake account's figure is set before the sheet opens, so that each read finds it.
    f.withdrawable = "42.5";
    FundingPanel& panel = f.openSheet();
    panel.modePicker()->segment(1)->click();
    f.settle();
    // Both conditions are needed: a value can be there while another read is running, and the
    // refresh button is expected to be enabled below.
    ASSERT_TRUE(f.until([&] { return f.funds->withdrawBalance().has_value() && !f.funds->withdrawBalanceLoading(); }));
    EXPECT_EQ(text(f.editor().withdrawBalance->label()), "Available to withdraw");
    EXPECT_EQ(text(f.editor().withdrawBalance->value()), "42.5 USDC");
    EXPECT_TRUE(f.editor().withdrawBalance->refreshButton()->isEnabled());
    // The button is found by a screen reader through this name, which says what is refreshed and
    // not only that something is.
    EXPECT_EQ(test::accessibleText(f.editor().withdrawBalance->refreshButton(), QAccessible::Name),
              QStringLiteral("Refresh withdrawable USDC balance"));
}

} // namespace
} // namespace veltrane
