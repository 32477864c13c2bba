// The account menu and its rows over a real wallet service (scripted WalletConnect sessions on a
// stand-in main loop), with a manual clock for the rows' 30-second timeline, and their screenshots.

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/design/SymbolIcons.h"
#include "VeltraneApp/wallet/AccountMenu.h"
#include "VeltraneApp/wallet/AccountWalletRow.h"
#include "VeltraneApp/wallet/WalletViewColors.h"
#include "tests/app/ContentWindow.h"
#include "tests/app/LayoutCheck.h"
#include "tests/app/WalletServiceFixture.h"

namespace veltrane {
namespace {

using test::connectedEvent;
using test::failedEvent;
using test::walletConnection;
using test::WalletServiceFixture;

// Exercises the account menu and its rows against a wallet service, with time and trading expiries
// under the tests' control. MenuRig owns the service fixture, the clock and the expiries, and
// builds menus whose actions merely count their calls; approve() brings a connected wallet into
// the service. Work in the service completes when the loop settles, and the changes it announces
// reach the rows when the frames are flushed, so the tests settle first and flush second. The rig
// has to outlive its menus, because their callbacks point back into it.
const std::string kMenuA = "0xaaaa11111111111111111111111111111111bbbb";
// The addresses differ in their first and last four digits, the part a shortened address keeps, so
// the rows stay distinguishable.
const std::string kMenuB = "0xcccc22222222222222222222222222222222dddd";
const std::string kC = "0xeeee33333333333333333333333333333333ffff";
const auto kMenuNet = NetworkEnvironment::mainnet;
// Counted in milliseconds: 90 * 60'000 more is 90 minutes later. It is signed, whereas expiries
// are unsigned, so the tests convert it before adding to it.
constexpr std::int64_t kNow = 1'700'000'000'000;

// Connects in two steps: connect() runs to its end, then the newest scripted provider reports the
// wallet and settle() lets the service take it in. made.back() is the provider of this very call
// only as long as no other connect comes in between. The check is an EXPECT because ASSERT cannot
// be used in a function that returns a value.
std::shared_ptr<test::ScriptedProvider> approve(WalletServiceFixture& f, const std::string& address) {
    EXPECT_TRUE(f.run([&]() -> Task<void> { co_await f.service->connect(WalletService::Choice::walletConnect, false, kMenuNet); }));
    auto provider = f.made.back();
    provider->emit(connectedEvent(walletConnection(address), "Peer"));
    f.settle();
    return provider;
}

// Expiries the test sets per owner; the refresh waits until the test lets it go.
struct HeldExpiries {
    std::map<std::string, TradingAuthorizationExpiry> byOwner;
    OneShot<Unit> gate;
    int refreshes = 0;
    // Declared ahead of the notifier, which is built from it; members are initialised in the order
    // of their declaration.
    FrameChanges frames;
    ChangeNotifier changes{frames};

    // Hands the menu a lookup, a refresh and the notifier that tells it when to look again. All of
    // them refer to this object, so it must neither move nor die while a menu uses them.
    AccountMenu::Expiries make() {
        return AccountMenu::Expiries{
            [this](std::string_view owner) {
                const auto found = byOwner.find(std::string(owner));
                // An owner without an entry gets an expiry with no end time, which a row shows as
                // "Not authorized".
                return found == byOwner.end() ? TradingAuthorizationExpiry{} : found->second;
            },
            [this]() -> Task<void> {
                // Counted before the wait, so a test can see that a refresh has started while it
                // is still held.
                ++refreshes;
                // No test here opens the gate, so a refresh that has finished did so because it
                // was cancelled.
                co_await OneShot<Unit>(gate).wait();
            },
            &changes};
    }
};

// Declare the rig before the menu in a test: locals are destroyed in reverse order, so the menu
// goes first, while the service, loop and notifier it refers to still exist.
struct MenuRig {
    WalletServiceFixture f;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(kNow);
    HeldExpiries expiries;
    int connects = 0;
    int manages = 0;

    MenuRig() { f.make(); }

    // withSession = false passes no expiries at all, which is not the same as a session without an
    // authorization: there is then nothing the menu could refresh.
    std::unique_ptr<AccountMenu> menu(bool withSession = true, bool operationsEnabled = true,
                                      ColorScheme scheme = ColorScheme::light, double scale = 1) {
        AccountMenu::Actions actions;
        actions.connectWallet = [this] { ++connects; };
        actions.manageAuthorization = [this] { ++manages; };
        AccountMenu::Environment environment;
        environment.scheme = scheme;
        environment.scale = scale;
        // The menu's tasks run on the fixture's loop, so they advance only when a test runs or
        // settles it. That is why settle() follows showing and hiding the menu.
        environment.main = f.loop.executor();
        environment.clock = clock;
        return std::make_unique<AccountMenu>(f.service.get(),
                                             withSession ? std::optional(expiries.make()) : std::nullopt,
                                             operationsEnabled, true, std::move(actions), std::move(environment));
    }
};

AccountWalletRow::Inputs inputs(const std::string& address, bool connected, std::optional<std::uint64_t> validUntil,
                                bool isActive = false) {
    AccountWalletRow::Inputs in;
    // The id is random on each call, so two rows built from the same address still stand for
    // different entries.
    in.entry = WalletService::AccountWallet{randomUUID(), address, "Peer", connected};
    in.isActive = isActive;
    in.expiry = TradingAuthorizationExpiry{validUntil};
    return in;
}

// MARK: - Rows

TEST(AccountWalletRow, ShowsTheShortAddressAndWhatItsButtonsSay) {
    // The short form keeps 0x, four digits, an ellipsis and the last four digits. The full address
    // must remain available in the accessible names and the tooltips checked below.
    EXPECT_EQ(AccountWalletRow::shortAddress(kMenuA), QString::fromUtf8("0xaaaa…bbbb"));
    auto clock = std::make_shared<ManualClock>(kNow);
    AccountWalletRow active(inputs(kMenuA, true, std::nullopt, true), clock, ColorScheme::light,
                            ColorSchemeContrast::standard, 1);
    EXPECT_EQ(active.addressLabel()->text(), QString::fromUtf8("0xaaaa…bbbb"));
    EXPECT_EQ(active.selectionButton()->accessibleName(), QString::fromStdString(kMenuA + ", current wallet"));
    EXPECT_EQ(active.selectionButton()->toolTip(), QString::fromStdString("Use " + kMenuA));
    EXPECT_EQ(active.activeMark()->name(), QStringLiteral("checkmark.circle.fill"));
    // The tag is created only for an account that is not connected, so this accessor gives null on
    // a connected row.
    EXPECT_EQ(active.readOnlyTag(), nullptr);
    EXPECT_EQ(active.copyButton()->toolTip(), QStringLiteral("Copy address"));
    EXPECT_EQ(active.copyButton()->accessibleName(), QString::fromStdString("Copy " + kMenuA));
    EXPECT_EQ(active.disconnectButton()->accessibleName(), QString::fromStdString("Disconnect " + kMenuA));

    AccountWalletRow readOnly(inputs(kMenuB, false, std::nullopt), clock, ColorScheme::light,
                              ColorSchemeContrast::standard, 1);
    EXPECT_EQ(readOnly.selectionButton()->accessibleName(), QString::fromStdString(kMenuB));
    EXPECT_EQ(readOnly.activeMark()->name(), QStringLiteral("circle"));
    ASSERT_NE(readOnly.readOnlyTag(), nullptr);
    EXPECT_EQ(readOnly.readOnlyTag()->text(), QStringLiteral("Read only"));
    EXPECT_EQ(readOnly.selectionButton()->toolTip(),
              QString::fromStdString("View " + kMenuB + ". Reconnect this wallet to trade."));
    // A read-only account can still be disconnected.
    EXPECT_TRUE(readOnly.disconnectButton()->isEnabled());
}

// The first part builds a new row per case with the clock standing still; the second part takes
// one row through time.
TEST(AccountWalletRow, TheExpiryFollowsTheTimeline) {
    struct Case {
        const char* what;
        std::optional<std::uint64_t> validUntil;
        const char* text;
        bool bold;
        QColor color;
    };
    const std::uint64_t now = kNow;
    // Times are cut down to whole units, not rounded: 90 minutes read as 1h, and 30 seconds, less
    // than one minute, read as <1m.
    const Case cases[] = {
        {"no authorization", std::nullopt, "Not authorized", false, Palette{}.muted()},
        {"90 minutes", now + 90 * 60'000, "Expires in 1h", true, walletAccentGreen(ColorScheme::light)},
        {"30 seconds", now + 30'000, "Expires in <1m", true, walletAccentGreen(ColorScheme::light)},
    };
    auto clock = std::make_shared<ManualClock>(kNow);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AccountWalletRow row(inputs(kMenuA, true, c.validUntil), clock, ColorScheme::light, ColorSchemeContrast::standard, 1);
        EXPECT_EQ(row.expiryLabel()->text(), QString::fromLatin1(c.text));
        EXPECT_EQ(row.expiryLabel()->font().bold(), c.bold);
        EXPECT_EQ(row.expiryLabel()->palette().color(QPalette::WindowText), c.color);
    }
    AccountWalletRow none(inputs(kMenuA, true, std::nullopt), clock, ColorScheme::light, ColorSchemeContrast::standard, 1);
    EXPECT_EQ(none.expiryLabel()->toolTip(), QStringLiteral("This wallet has no saved trading authorization."));

    // Thirty seconds left: the first tick of the timeline reaches the expiry and shows it in red; the
    // tooltip keeps the date it was built with.
    AccountWalletRow expiring(inputs(kMenuA, true, now + 30'000), clock, ColorScheme::dark, ColorSchemeContrast::standard, 1);
    const QString tooltip = expiring.expiryLabel()->toolTip();
    EXPECT_TRUE(tooltip.startsWith(QStringLiteral("Trading authorization expires "))) << tooltip.toStdString();
    EXPECT_EQ(expiring.timeline()->interval(), 30'000);
    EXPECT_TRUE(expiring.timeline()->isActive());
    // Moving the clock does not redraw the row; tick() does, in place of a timer that would need
    // 30 real seconds. The clock now equals validUntil exactly and the row must say "Expired", so
    // the authorization is over at that very millisecond, not one later.
    clock->advance(std::chrono::seconds(30));
    expiring.tick();
    EXPECT_EQ(expiring.expiryLabel()->text(), QStringLiteral("Expired"));
    EXPECT_TRUE(expiring.expiryLabel()->font().bold());
    EXPECT_EQ(expiring.expiryLabel()->palette().color(QPalette::WindowText), walletLossRed(ColorScheme::dark));
    EXPECT_EQ(expiring.expiryLabel()->toolTip(), tooltip);
}

// MARK: - Menu

TEST(AccountMenu, WithoutWalletsOnlyTheButtonsShow) {
    MenuRig r;
    auto menu = r.menu();
    ASSERT_NE(menu->emptyLabel(), nullptr);
    EXPECT_EQ(menu->emptyLabel()->text(), QStringLiteral("No wallets connected"));
    EXPECT_TRUE(menu->rows().empty());
    ASSERT_NE(menu->manageAuthorizationButton(), nullptr);
    EXPECT_EQ(menu->manageAuthorizationButton()->text(), QStringLiteral("Manage Session authorization…"));
    EXPECT_EQ(menu->connectWalletButton()->text(), QStringLiteral("Connect Wallet"));
    // Asked relative to the menu, because the menu itself is not shown here and plain visibility
    // would be false for any label.
    EXPECT_FALSE(menu->errorLabel()->isVisibleTo(menu.get()));
    QTest::mouseClick(menu->connectWalletButton(), Qt::LeftButton);
    QTest::mouseClick(menu->manageAuthorizationButton(), Qt::LeftButton);
    EXPECT_EQ(r.connects, 1);
    EXPECT_EQ(r.manages, 1);

    // Without a manage action the button is not there.
    AccountMenu bare(r.f.service.get(), std::nullopt, true, false, AccountMenu::Actions{}, AccountMenu::Environment{});
    EXPECT_EQ(bare.manageAuthorizationButton(), nullptr);
    // The two buttons are treated differently when they have nothing to do: the manage button is
    // left out and its accessor gives null, while Connect Wallet stays in place, disabled.
    EXPECT_FALSE(bare.connectWalletButton()->isEnabled());
}

// One menu is taken through all its uses, each step starting from the state the last one left.
// Disconnecting comes at the end because it removes a row that the earlier steps need.
TEST(AccountMenu, ListsSwitchesCopiesAndDisconnectsTheAccounts) {
    MenuRig r;
    approve(r.f, kMenuA);
    ASSERT_TRUE(r.f.service->addWatchOnlyAccount(kMenuB, kMenuNet));
    r.f.settle();
    r.expiries.byOwner[kMenuA] = TradingAuthorizationExpiry{static_cast<std::uint64_t>(kNow) + 90 * 60'000};
    auto menu = r.menu();
    ASSERT_EQ(menu->rows().size(), 2u);
    const auto selected = r.f.service->selectedAccountAddress();
    ASSERT_TRUE(selected.has_value());
    // Neither the order of the rows nor which account the service selects is taken for granted:
    // rows are found by address, and the expected mark is worked out from the selection.
    AccountWalletRow* rowA = menu->rows()[0]->inputs().entry.address == kMenuA ? menu->rows()[0] : menu->rows()[1];
    AccountWalletRow* rowB = rowA == menu->rows()[0] ? menu->rows()[1] : menu->rows()[0];
    EXPECT_EQ(rowA->inputs().isActive, *selected == kMenuA);
    EXPECT_EQ(rowB->inputs().isActive, *selected == kMenuB);
    EXPECT_EQ(rowA->expiryLabel()->text(), QStringLiteral("Expires in 1h"));
    EXPECT_EQ(rowB->expiryLabel()->text(), QStringLiteral("Not authorized"));

    // Selecting the other account returns at once; the mark moves when the service has switched.
    const std::string other = *selected == kMenuA ? kMenuB : kMenuA;
    AccountWalletRow* otherRow = other == kMenuA ? rowA : rowB;
    QTest::mouseClick(otherRow->selectionButton(), Qt::LeftButton);
    r.f.settle();
    // The service has switched by now; the flush passes the change on to the menu so that the rows
    // can show it.
    r.f.frames.flush();
    EXPECT_EQ(r.f.service->selectedAccountAddress(), std::optional<std::string>(other));
    // The rows are fetched from the menu again, since an update may replace them and leave rowA
    // and rowB pointing at rows that are gone.
    for (AccountWalletRow* row : menu->rows()) {
        EXPECT_EQ(row->inputs().isActive, row->inputs().entry.address == other) << row->inputs().entry.address;
    }

    // A copy is done when the clipboard reads the address back; the checkmark stays while the menu is open,
    // also through a redraw.
    AccountWalletRow* first = menu->rows()[0];
    const std::string copiedAddress = first->inputs().entry.address;
    QTest::mouseClick(first->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(copiedAddress));
    EXPECT_TRUE(first->copied());
    EXPECT_EQ(first->copySymbol()->name(), QStringLiteral("checkmark"));
    menu->rebuild();
    // Asks the menu for its first row anew instead of using the pointer from before the rebuild,
    // which may no longer be valid. The copied state has to be on whatever row stands there now.
    EXPECT_TRUE(menu->rows()[0]->copied());
    EXPECT_EQ(menu->rows()[0]->copySymbol()->name(), QStringLiteral("checkmark"));

    // Disconnecting the watch-only account forgets it.
    for (AccountWalletRow* row : menu->rows()) {
        if (row->inputs().entry.address == kMenuB) {
            QTest::mouseClick(row->disconnectButton(), Qt::LeftButton);
            // Stops right after the click, because disconnecting can change the very list this
            // loop walks through.
            break;
        }
    }
    r.f.settle();
    r.f.frames.flush();
    ASSERT_EQ(menu->rows().size(), 1u);
    EXPECT_EQ(menu->rows()[0]->inputs().entry.address, kMenuA);
}

// The second argument switches operations off, which disables selecting, disconnecting and
// managing. Copying only reads the address, and Connect Wallet does not depend on this flag
// either.
TEST(AccountMenu, WithoutOperationsOnlyCopyingStaysUsable) {
    MenuRig r;
    approve(r.f, kMenuA);
    auto menu = r.menu(true, false);
    ASSERT_EQ(menu->rows().size(), 1u);
    AccountWalletRow* row = menu->rows()[0];
    EXPECT_FALSE(menu->manageAuthorizationButton()->isEnabled());
    EXPECT_FALSE(row->selectionButton()->isEnabled());
    EXPECT_FALSE(row->disconnectButton()->isEnabled());
    EXPECT_TRUE(row->copyButton()->isEnabled());
    EXPECT_TRUE(menu->connectWalletButton()->isEnabled());
}

// Addresses are compared character by character: one that differs only in letter case is not the
// active one, and without a selection no account is. Whoever calls this has to pass both in the
// same spelling.
TEST(AccountMenu, OnlyAnExactlyEqualSelectionIsActive) {
    EXPECT_TRUE(AccountMenu::isActive(kMenuA, kMenuA));
    EXPECT_FALSE(AccountMenu::isActive(std::nullopt, kMenuA));
    EXPECT_FALSE(AccountMenu::isActive(std::string("0xAAAA11111111111111111111111111111111BBBB"), kMenuA));
}

TEST(AccountMenu, WithoutASessionServiceNothingIsAuthorizedAndNothingRefreshes) {
    MenuRig r;
    approve(r.f, kMenuA);
    auto menu = r.menu(false);
    // Opening the menu is what starts a refresh, so it must be shown for the zero counts below to
    // mean anything.
    menu->show();
    r.f.settle();
    ASSERT_EQ(menu->rows().size(), 1u);
    EXPECT_EQ(menu->rows()[0]->expiryLabel()->text(), QStringLiteral("Not authorized"));
    EXPECT_EQ(menu->refreshCount(), 0);
    EXPECT_EQ(r.expiries.refreshes, 0);
}

// The held gate keeps the refresh running for as long as the test looks at it, so the unfinished
// state seen first does not depend on timing.
TEST(AccountMenu, OpeningStartsOneRefreshAndClosingCancelsIt) {
    MenuRig r;
    approve(r.f, kMenuA);
    auto menu = r.menu();
    EXPECT_EQ(menu->refreshCount(), 0);
    menu->show();
    r.f.settle();
    EXPECT_EQ(menu->refreshCount(), 1);
    EXPECT_EQ(r.expiries.refreshes, 1);
    // The handle is kept from before closing, so the checks after hide() are about the task that
    // opening started.
    const TaskHandle running = menu->refreshTask();
    EXPECT_FALSE(running.isFinished());
    // New expiries reach the rows when the session announces them.
    r.expiries.byOwner[kMenuA] = TradingAuthorizationExpiry{static_cast<std::uint64_t>(kNow) + 3 * 86'400'000ull};
    r.expiries.changes.markChanged();
    r.expiries.frames.flush();
    EXPECT_EQ(menu->rows()[0]->expiryLabel()->text(), QStringLiteral("Expires in 3d"));
    menu->hide();
    // Hiding only asks the task to stop; it needs the loop to run before it can count as finished.
    r.f.settle();
    EXPECT_TRUE(running.isCancelRequested());
    EXPECT_TRUE(running.isFinished());
    EXPECT_EQ(r.expiries.refreshes, 1);
}

TEST(AccountMenu, ALongErrorWrapsWithinTheMenusWidth) {
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        MenuRig r;
        EXPECT_TRUE(r.f.run([&]() -> Task<void> { co_await r.f.service->connect(WalletService::Choice::walletConnect, false, kMenuNet); }));
        std::string words;
        // Forty times 39 characters make 1560, far more than one line of the menu can hold at
        // either scale.
        for (int i = 0; i < 40; ++i) words += "The wallet refused the pairing request ";
        r.f.made.back()->emit(failedEvent(words));
        r.f.settle();
        // Makes sure the failure has really become the service's error; without it the label
        // checks below would have nothing to measure.
        ASSERT_TRUE(r.f.service->error().has_value());
        auto menu = r.menu(true, true, ColorScheme::light, scale);
        menu->adjustSize();
        EXPECT_EQ(menu->width(), qRound(AccountMenu::kWidth * scale));
        EXPECT_TRUE(menu->errorLabel()->isVisibleTo(menu.get()));
        EXPECT_TRUE(menu->errorLabel()->wordWrap());
        // The message comes from the wallet's side, so any markup in it has to appear as typed
        // characters and not as formatting.
        EXPECT_EQ(menu->errorLabel()->textFormat(), Qt::PlainText);
        // wordWrap is only a setting; a height of more than three lines shows that the text has
        // actually been broken up.
        EXPECT_GT(menu->errorLabel()->height(), 3 * menu->errorLabel()->fontMetrics().height());
        EXPECT_LE(menu->errorLabel()->geometry().right(), menu->width());
    }
}

// MARK: - Screenshots

TEST(WalletScreenshots, AccountMenu) {
    // An empty folder name means no pictures are wanted. The layout checks still run for each
    // scheme and scale, and only the saving at the end of the round is left out.
    const QString folder = test::screenshotFolder(QStringLiteral("wallet"));
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const double scale : {1.0, 2.0}) {
            MenuRig r;
            approve(r.f, kMenuA);
            ASSERT_TRUE(r.f.service->addWatchOnlyAccount(kMenuB, kMenuNet));
            r.f.settle();
            approve(r.f, kC);
            // A pairing that failed leaves its error.
            EXPECT_TRUE(r.f.run([&]() -> Task<void> { co_await r.f.service->connect(WalletService::Choice::walletConnect, false, kMenuNet); }));
            r.f.made.back()->emit(failedEvent("The wallet declined the connection request. Try again from your wallet app."));
            r.f.settle();
            r.expiries.byOwner[kMenuA] = TradingAuthorizationExpiry{static_cast<std::uint64_t>(kNow) + 90 * 60'000};
            // One millisecond in the past is enough to be expired. The menu thus has three kinds
            // of row: kMenuA with 90 minutes left, kC expired, and kMenuB, which has no entry, not
            // authorized.
            r.expiries.byOwner[kC] = TradingAuthorizationExpiry{static_cast<std::uint64_t>(kNow) - 1};
            auto menu = r.menu(true, true, scheme, scale);
            // Its own size, as the popover gives it: adjustSize() would bound a window by two thirds of
            // the screen, and the offscreen screen is smaller than the menu at 200 %.
            const QSize hint = menu->sizeHint();
            // The wrapped error makes the height depend on the width, so the height is asked for
            // at the hinted width; the plain hint serves a menu without that dependence.
            menu->resize(hint.width(), menu->hasHeightForWidth() ? menu->heightForWidth(hint.width()) : hint.height());
            menu->show();
            QCoreApplication::processEvents();
            EXPECT_EQ(menu->width(), qRound(AccountMenu::kWidth * scale));
            ASSERT_GE(menu->rows().size(), 3u);
            // Nothing in a row reaches past its right edge.
            for (AccountWalletRow* row : menu->rows()) {
                EXPECT_LE(row->disconnectButton()->geometry().right(), row->width());
                // A label narrower than its hint would cut off part of the address.
                EXPECT_GE(row->addressLabel()->width(), row->addressLabel()->sizeHint().width());
            }
            // The copy and expiry columns line up across the rows, the active one included.
            for (AccountWalletRow* row : menu->rows()) {
                // x() is relative to the row, so comparing with the first row shows whether a
                // wider mark or a missing tag has pushed a column aside.
                EXPECT_EQ(row->copyButton()->x(), menu->rows().front()->copyButton()->x());
                EXPECT_EQ(row->expiryLabel()->x(), menu->rows().front()->expiryLabel()->x());
                EXPECT_GE(row->expiryLabel()->width(), row->expiryLabel()->sizeHint().width());
            }
            if (folder.isEmpty()) continue;
            // The scale goes into the name as a percentage: light at 2.0 gives
            // account-menu-light-200.png, so the four pictures do not overwrite one another.
            const QString name = QStringLiteral("account-menu-%1-%2.png")
                                     .arg(scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                     .arg(qRound(scale * 100));
            EXPECT_TRUE(test::saveChecked(*menu, QDir(folder).filePath(name)));
        }
    }
}

} // namespace
} // namespace veltrane
