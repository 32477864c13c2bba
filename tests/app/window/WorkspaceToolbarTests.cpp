// The workspace window's toolbar over a real workspace: the account button's summary, dot and
// tooltip; the panel toggles' texts and what pressing them writes; and a panel asked for from the
// account menu, opened only once the popover has closed and only while allowed.

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/wallet/AccountMenu.h"
#include "VeltraneApp/window/WorkspaceToolbar.h"
#include "tests/app/AccessibleEventLog.h"
#include "tests/app/WorkspaceViewFixture.h"

namespace veltrane {
namespace {

using test::kOtherAccount;
using test::kWatchedAccount;

// The address is chosen in the order watched, selected, connected, and signing is true when the
// chosen address is the connected one. In the second row the selected account wins over the other
// connected wallet, so signing is false and the title gains " · Read only".
TEST(WorkspaceAccountSummary, TheShownAddressSigningTitleAndShortLabel) {
    const std::optional<std::string> none;
    const std::string watched = kWatchedAccount;
    const std::string other = kOtherAccount;
    struct Row {
        const char* name;
        std::optional<std::string> watched, selected, connected;
        std::optional<std::string> address;
        bool signing;
        std::string title;
        std::string shortLabel;
    };
    // The short label keeps the first six and the last four characters of the address around an
    // ellipsis, as in "0x1234…5678". With no address at all it falls back to "Account".
    const Row rows[] = {
        {"nothing", none, none, none, none, false, "No wallets connected", "Account"},
        {"watch-only beside another wallet", none, watched, other, watched, false, watched + " · Read only",
         "0x1234…5678"},
        {"the connected wallet's own account", none, none, watched, watched, true, watched, "0x1234…5678"},
        {"the watched account first", watched, other, watched, watched, true, watched, "0x1234…5678"},
        {"a watched account without a wallet", watched, none, none, watched, false, watched + " · Read only",
         "0x1234…5678"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto summary = WorkspaceAccountSummary::make(row.watched, row.selected, row.connected);
        EXPECT_EQ(summary.address, row.address);
        EXPECT_EQ(summary.signing, row.signing);
        EXPECT_EQ(summary.title, row.title);
        EXPECT_EQ(summary.shortLabel, row.shortLabel);
    }
}

// A shown toolbar over a real workspace. The toolbar is built from *v.workspace, so v must stay
// declared above it: members are constructed in that order and destroyed in the reverse one,
// whatever the initializer list says.
struct ToolbarRig {
    ToolbarRig() : toolbar(*v.workspace, ColorScheme::dark, ColorSchemeContrast::standard, 1) {
        toolbar.resize(1200, 44);
        toolbar.show();
    }
    Workspace& w() { return *v.workspace; }
    test::WorkspaceViewFixture v;
    WorkspaceToolbar toolbar;
};

TEST(WorkspaceToolbar, TheAccountButtonWithoutAnAccountWithAWatchOnlyOneAndWithTheSigningWallet) {
    ToolbarRig r;
    const Palette colors{ColorScheme::dark, ColorSchemeContrast::standard};
    // A fresh workspace has neither a watched, a selected nor a connected account, which is the
    // "nothing" row of the summary table above.
    EXPECT_EQ(r.toolbar.accountLabel()->text(), QStringLiteral("Account"));
    EXPECT_EQ(r.toolbar.accountButton()->toolTip(), QStringLiteral("No wallets connected"));
    EXPECT_EQ(r.toolbar.accountButton()->accessibleDescription(), QStringLiteral("No wallets connected"));
    EXPECT_EQ(r.toolbar.accountButton()->accessibleName(), QStringLiteral("Account"));
    EXPECT_EQ(r.toolbar.accountDotColor(), colors.muted());

    // A watch-only account selected while a different wallet is connected.
    r.v.f.wallet->selected = kWatchedAccount;
    // These are plain assignments to the wallet's fields, unlike the connect() call further down,
    // so the toolbar is refreshed by hand before it is read.
    r.v.f.wallet->current = test::connectionOf(kOtherAccount);
    // The scale stays at 1; the call is made for the refresh that comes with it.
    r.toolbar.applyWorkspaceTextScale(1);
    EXPECT_EQ(r.toolbar.accountLabel()->text(), QStringLiteral("0x1234…5678"));
    EXPECT_EQ(r.toolbar.accountButton()->toolTip(), QString::fromLatin1(kWatchedAccount) + QStringLiteral(" · Read only"));
    EXPECT_EQ(r.toolbar.accountDotColor(), colors.muted());

    // The connected wallet's own account: its watch comes through the account service.
    r.v.f.wallet->selected.reset();
    // The earlier selection is cleared first, so the address can come from the connection.
    // connect() followed by the flush lets the account service start watching that address.
    r.v.f.wallet->connect(test::connectionOf(kWatchedAccount));
    r.v.flush();
    // Checked fatally, because the tooltip and dot below say nothing about the signing wallet
    // unless the service really watches its account.
    ASSERT_EQ(r.w().account().address(), std::optional<std::string>(kWatchedAccount));
    EXPECT_EQ(r.toolbar.accountButton()->toolTip(), QString::fromLatin1(kWatchedAccount));
    EXPECT_EQ(r.toolbar.accountDotColor(), colors.positive());
    // Pins the color itself, since the comparison above would pass with any value the palette
    // returned.
    EXPECT_EQ(QColor(colors.positive()), QColor::fromRgbF(0.51f, 0.73f, 0.64f));
}

TEST(WorkspaceToolbar, WithTheChartExpandedTheTogglesReadShowAndTheSidebarToggleCollapsesIt) {
    ToolbarRig r;
    // The starting texts matter: all three panels are on show, so each "Show" text below is the
    // work of the expansion.
    EXPECT_EQ(r.toolbar.toggleButton(WorkspaceToggle::sidebar)->toolTip(), QStringLiteral("Hide Sidebar"));
    EXPECT_EQ(r.toolbar.toggleButton(WorkspaceToggle::activity)->toolTip(), QStringLiteral("Hide Activity"));
    EXPECT_EQ(r.toolbar.toggleButton(WorkspaceToggle::tradingPanel)->toolTip(), QStringLiteral("Hide Trading Panel"));

    // Expanding the chart hides the panels without clearing their own settings. The toggles
    // describe what is on screen, so they change to "Show" although no panel was switched off.
    r.w().panels().setIsChartExpanded(true);
    r.v.flush();
    EXPECT_EQ(r.toolbar.toggleButton(WorkspaceToggle::sidebar)->toolTip(), QStringLiteral("Show Sidebar"));
    EXPECT_EQ(r.toolbar.toggleButton(WorkspaceToggle::activity)->toolTip(), QStringLiteral("Show Activity"));
    EXPECT_EQ(r.toolbar.toggleButton(WorkspaceToggle::tradingPanel)->toolTip(), QStringLiteral("Show Trading Panel"));
    EXPECT_EQ(r.toolbar.toggleButton(WorkspaceToggle::tradingPanel)->accessibleName(),
              QStringLiteral("Show Trading Panel"));

    // While the chart is expanded this click ends the expansion and does not flip the sidebar's
    // setting. That is why the sidebar is visible afterwards and the button reads "Hide Sidebar"
    // again.
    QTest::mouseClick(r.toolbar.toggleButton(WorkspaceToggle::sidebar), Qt::LeftButton);
    r.v.flush();
    EXPECT_FALSE(r.w().panels().isChartExpanded());
    EXPECT_TRUE(r.w().panels().sidebarVisible());
    EXPECT_EQ(r.toolbar.toggleButton(WorkspaceToggle::sidebar)->toolTip(), QStringLiteral("Hide Sidebar"));

    // Hiding writes false; the search opens the market palette.
    QTest::mouseClick(r.toolbar.toggleButton(WorkspaceToggle::activity), Qt::LeftButton);
    // The chart is no longer expanded at this point, so the click hides the panel and writes
    // false. The setting is read at once, with no flush.
    EXPECT_FALSE(r.w().panels().showActivity());
    QTest::mouseClick(r.toolbar.searchButton(), Qt::LeftButton);
    EXPECT_EQ(r.w().router().overlay(), std::optional<Overlay>(Overlay::markets));
    EXPECT_EQ(r.toolbar.searchButton()->toolTip(), QStringLiteral("Search all markets (Ctrl+K)"));
}

TEST(WorkspaceToolbar, ARefreshOfTheSameStateAnnouncesNothingAndAChangeAnnouncesEachNewTextOnce) {
    ToolbarRig r;
    // Created after the toolbar, so the names and descriptions set during construction come before
    // the log and are not part of the counts.
    test::AccessibleEventLog log;
    QPushButton* sidebar = r.toolbar.toggleButton(WorkspaceToggle::sidebar);
    QPushButton* activity = r.toolbar.toggleButton(WorkspaceToggle::activity);
    QPushButton* trading = r.toolbar.toggleButton(WorkspaceToggle::tradingPanel);
    QPushButton* account = r.toolbar.accountButton();
    // The toolbar is brought up to date at every change of the workspace, whatever changed.
    r.toolbar.applyWorkspaceTextScale(1);
    // Repeated on purpose: a refresh that sets unchanged texts again would make a screen reader
    // speak at every change of the workspace.
    r.toolbar.applyWorkspaceTextScale(1);
    for (QPushButton* button : {sidebar, activity, trading, account}) {
        SCOPED_TRACE(button->accessibleName().toStdString());
        EXPECT_EQ(log.names(button), 0);
        EXPECT_EQ(log.descriptions(button), 0);
    }

    // Expanding the chart renames the three toggles; another account changes the account's summary.
    r.w().panels().setIsChartExpanded(true);
    // The account changes from none to a read-only one, so the button's description is new while
    // its accessible name remains "Account".
    r.v.f.wallet->selected = kWatchedAccount;
    r.v.f.wallet->current = test::connectionOf(kOtherAccount);
    r.v.flush();
    r.toolbar.applyWorkspaceTextScale(1);
    // Several refreshes follow a single change. The expected counts are still one, so whichever
    // refresh comes first announces the text and the later ones stay silent.
    r.toolbar.applyWorkspaceTextScale(1);
    struct Row {
        QPushButton* button;
        int names, descriptions;
    };
    // The toggles change their name and not their description, and the account button the reverse.
    // The counts were zero before the change, so these totals belong to it alone.
    const Row rows[] = {{sidebar, 1, 0}, {activity, 1, 0}, {trading, 1, 0}, {account, 0, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button->accessibleName().toStdString());
        EXPECT_EQ(log.names(row.button), row.names);
        EXPECT_EQ(log.descriptions(row.button), row.descriptions);
    }
    EXPECT_EQ(trading->accessibleName(), QStringLiteral("Show Trading Panel"));
}

TEST(WorkspaceToolbar, APanelFromTheAccountMenuOpensOnlyAfterThePopoverClosedAndOnlyWhileAllowed) {
    struct Case {
        const char* name;
        bool placing;
        const char* button;
        // The overlay expected once the popover has closed; nullopt means that the request was
        // dropped.
        std::optional<Overlay> opened;
    };
    const Case cases[] = {
        {"connect a wallet", false, "connectWallet", Overlay::walletConnect},
        {"manage the authorization", false, "manageAuthorization", Overlay::tradingSession},
        {"while an order is placed", true, "connectWallet", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so an overlay opened by one cannot satisfy the next.
        ToolbarRig r;
        QTest::mouseClick(r.toolbar.accountButton(), Qt::LeftButton);
        ASSERT_TRUE(r.toolbar.showingAccountMenu());
        AccountPopover* popover = r.toolbar.accountPopover();
        ASSERT_NE(popover, nullptr);
        ASSERT_TRUE(popover->isVisible());
        auto* button = popover->findChild<QPushButton*>(QString::fromLatin1(c.button));
        ASSERT_NE(button, nullptr);
        // The order placement starts while the popover is open: the request is dropped on closing.
        WorkspaceTestAccess::setPlacingOrder(r.w(), c.placing);
        // A QPointer becomes null when its object is deleted, so the check below works whether
        // closing the popover destroys it or just hides it.
        const QPointer<AccountPopover> watched(popover);
        button->click();
        // The click closes the popover, and the panel follows from work that this flush delivers.
        r.v.flush();
        EXPECT_TRUE(!watched || !watched->isVisible());
        EXPECT_FALSE(r.toolbar.showingAccountMenu());
        // The remembered panel must be cleared in the refused case too, or it could open at a
        // later closing that asked for nothing.
        EXPECT_EQ(r.toolbar.pendingAccountPanel(), std::nullopt);
        EXPECT_EQ(r.w().router().overlay(), c.opened);
        WorkspaceTestAccess::setPlacingOrder(r.w(), false);
    }
}

TEST(WorkspaceToolbar, ConnectingIsOfferedOnlyWhileNothingIsPresented) {
    ToolbarRig r;
    // With an overlay already presented, connecting a wallet is disabled while managing the
    // authorization stays available.
    r.w().router().setOverlay(Overlay::account);
    r.toolbar.setShowingAccountMenu(true);
    // The menu is reached through the popover, so it is read before the popover is closed below.
    AccountMenu* menu = r.toolbar.accountPopover()->menu();
    EXPECT_FALSE(menu->connectWalletButton()->isEnabled());
    EXPECT_TRUE(menu->manageAuthorizationButton()->isEnabled());
    // Closed by the system (a click outside): nothing was asked for, nothing opens.
    r.toolbar.accountPopover()->close();
    EXPECT_FALSE(r.toolbar.showingAccountMenu());
    // The overlay set at the start is still there: closing without a choice neither opens a panel
    // nor dismisses what was presented.
    EXPECT_EQ(r.w().router().overlay(), std::optional<Overlay>(Overlay::account));
}

} // namespace
} // namespace veltrane
