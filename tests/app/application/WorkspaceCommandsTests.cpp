// The menu commands and their shortcuts in the application's windows: refused while something is
// presented, aimed at the ticket of the trading window in front, the panel toggles' titles and the
// text-size steps, pressed as real key input on real windows.

#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include "VeltraneApp/shell/WorkspaceColumnsLayout.h"
#include "VeltraneApp/ticket/OrderEntryView.h"

#include "VeltraneApp/application/ApplicationSettings.h"
#include "VeltraneApp/application/SceneWindow.h"
#include "VeltraneApp/application/WorkspaceCommands.h"
#include "VeltraneApp/application/WorkspaceWindow.h"
#include "VeltraneApp/workspace/Workspace.h"
#include "tests/app/ApplicationFixture.h"

namespace veltrane {
namespace {

using test::ApplicationFixture;
using test::settleEvents;

// Opens the window and makes it the active one, as the user's click would.
SceneWindow* openActive(VeltraneApp& app, WindowID id) {
    SceneWindow* window = app.openWindow(id);
    QApplication::setActiveWindow(window);
    // Shortcuts belong to the active window, so keys sent earlier could be lost. EXPECT is used
    // because gtest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    settleEvents();
    return window;
}

// Sends the keys to the window as a real press, so that they pass through Qt's shortcut handling
// instead of triggering the action directly. Only the first combination of the sequence is sent,
// so the sequence must not be empty.
void press(QWidget* window, const QKeySequence& keys) {
    const QKeyCombination combination = keys[0];
    QTest::keyClick(window, combination.key(), combination.keyboardModifiers());
    settleEvents();
}

// Stepping stops at both ends instead of wrapping: standard stays standard on the way down and
// maximum stays maximum on the way up. A stored value that is none of the sizes, such as "110",
// counts as standard.
TEST(WorkspaceCommands, TheTextSizeStepsHoldWithinTheFourSizes) {
    EXPECT_EQ(stepping(WorkspaceTextSize::standard, -1), WorkspaceTextSize::standard);
    EXPECT_EQ(stepping(WorkspaceTextSize::standard, 1), WorkspaceTextSize::comfortable);
    EXPECT_EQ(stepping(WorkspaceTextSize::maximum, 1), WorkspaceTextSize::maximum);
    EXPECT_EQ(stepping(WorkspaceTextSize::maximum, -1), WorkspaceTextSize::large);
    EXPECT_EQ(currentTextSize("110"), WorkspaceTextSize::standard);
    EXPECT_EQ(currentTextSize("150"), WorkspaceTextSize::large);
}

TEST(WorkspaceCommands, TheTradingWindowsShowBothGroupsInTheirMenus) {
    ApplicationFixture fixture;
    auto app = fixture.make();
    // Both windows have a menu bar of their own, found by object name, and the two must show the
    // same entries.
    for (const WindowID id : {WindowID::workspace, WindowID::execution}) {
        SceneWindow* window = app->openWindow(id);
        auto* bar = window->findChild<QMenuBar*>(QStringLiteral("workspaceMenuBar"));
        ASSERT_NE(bar, nullptr);
        auto* file = bar->findChild<QMenu*>(QStringLiteral("fileMenu"));
        auto* view = bar->findChild<QMenu*>(QStringLiteral("viewMenu"));
        ASSERT_NE(file, nullptr);
        ASSERT_NE(view, nullptr);
        std::vector<std::string> titles;
        // Separators are written as "-", so the comparison covers the grouping as well as the
        // order and the titles.
        for (QAction* action : file->actions()) titles.push_back(action->isSeparator() ? "-" : action->text().toStdString());
        EXPECT_EQ(titles, (std::vector<std::string>{"Switch Market\u2026", "Ask Agent\u2026", "-", "Buy / Long",
                                                    "Sell / Short", "Account\u2026", "-", "Settings\u2026", "-",
                                                    "Quit"}));
        titles.clear();
        for (QAction* action : view->actions()) titles.push_back(action->isSeparator() ? "-" : action->text().toStdString());
        EXPECT_EQ(titles, (std::vector<std::string>{"Hide Sidebar", "Hide Trading Panel", "-", "Notifications\u2026", "-",
                                                    "Hide Activity", "-", "Increase Text Size", "Decrease Text Size",
                                                    "Default Text Size"}));
    }
    // Building the menus, with their Settings entry, must not make the settings window.
    EXPECT_EQ(app->settingsWindow(), nullptr);
    EXPECT_EQ(app->commands().settings()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(tradingWindowRole(app->window(WindowID::workspace)), WorkspaceWindowRole::main);
    EXPECT_EQ(tradingWindowRole(app->window(WindowID::execution)), WorkspaceWindowRole::execution);
}

// Presses the shortcuts with the notifications overlay open. The gated commands must be disabled
// and change neither the overlay, the ticket's focus request nor the activity panel. The sidebar
// and trading panel toggles and the text sizes are then pressed under the same overlay and must
// work.
TEST(WorkspaceCommands, WhilePresentingThePanelAndTradeShortcutsDoNothingButTogglesAndSizesWork) {
    ApplicationFixture fixture;
    auto app = fixture.make();
    SceneWindow* window = openActive(*app, WindowID::workspace);
    Workspace& workspace = app->workspace();
    workspace.router().setOverlay(Overlay::notifications);
    // The actions take up the overlay at the next frame, so isEnabled() would still give the old
    // state without this.
    fixture.frames.flush();
    WorkspaceCommands& commands = app->commands();
    // Read once before the loop, so a toggle by any of the pressed shortcuts shows up as a
    // difference.
    const bool activity = workspace.panels().showActivity();
    for (QAction* gated : {commands.switchMarket(), commands.askAgent(), commands.buyLong(), commands.sellShort(),
                           commands.account(), commands.notifications(), commands.activity()}) {
        SCOPED_TRACE(gated->objectName().toStdString());
        EXPECT_FALSE(gated->isEnabled());
        press(window, gated->shortcut());
        // Some of these commands open something themselves, so an overlay that is still the
        // notifications one shows that none of them got through.
        EXPECT_EQ(workspace.router().overlay(), Overlay::notifications);
        EXPECT_FALSE(workspace.orderFocus().pending());
        EXPECT_EQ(workspace.panels().showActivity(), activity);
    }
    const bool sidebar = workspace.panels().showSidebar();
    press(window, QKeySequence(Qt::CTRL | Qt::META | Qt::Key_S));
    EXPECT_EQ(workspace.panels().showSidebar(), !sidebar);
    const bool trading = workspace.panels().showTradingPanel();
    press(window, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    EXPECT_EQ(workspace.panels().showTradingPanel(), !trading);
    // Nothing is stored at the start, which counts as 100, so one step up gives 125 and the step
    // down below returns to 100.
    press(window, QKeySequence(Qt::CTRL | Qt::Key_Plus));
    EXPECT_EQ(app->settings().textSizeRaw(), "125");
    press(window, QKeySequence(Qt::CTRL | Qt::Key_Minus));
    EXPECT_EQ(app->settings().textSizeRaw(), "100");
}

// Ctrl and the "=" key (the "+" key without Shift) enlarges the text like Ctrl++ and the keypad's +.
TEST(WorkspaceCommands, CtrlEqualsEnlargesTheText) {
    ApplicationFixture fixture;
    auto app = fixture.make();
    SceneWindow* window = openActive(*app, WindowID::workspace);
    press(window, QKeySequence(Qt::CTRL | Qt::Key_Equal));
    EXPECT_EQ(app->settings().textSizeRaw(), "125");
    // The keypad's plus arrives with KeypadModifier added, so it is a different key event from
    // Ctrl++ on the main keys. It steps on from 125 to 150.
    QTest::keyClick(window, Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
    settleEvents();
    EXPECT_EQ(app->settings().textSizeRaw(), "150");
}

// The order command goes to the ticket of the window in front. The focus request is therefore
// aimed at the execution role, and the main window is not made.
TEST(WorkspaceCommands, BuyInTheExecutionWindowFocusesItsTicketAndOpensNoWindow) {
    ApplicationFixture fixture;
    auto app = fixture.make();
    SceneWindow* execution = openActive(*app, WindowID::execution);
    Workspace& workspace = app->workspace();
    // Starts from sell, so that the buy side found after the key press is a real change and not
    // the draft's earlier state.
    workspace.draft().setSide(OrderSide::sell);
    press(execution, QKeySequence(Qt::CTRL | Qt::Key_B));
    EXPECT_EQ(workspace.draft().side(), OrderSide::buy);
    EXPECT_EQ(workspace.draft().kind(), OrderKind::market);
    EXPECT_TRUE(workspace.orderFocus().pending());
    EXPECT_EQ(workspace.orderFocus().target(), WorkspaceWindowRole::execution);
    EXPECT_EQ(app->workspaceWindow(), nullptr);
}

// The settings window has no ticket, so the command falls back to the main one. The main window
// does not exist yet and has to be opened by the command itself.
TEST(WorkspaceCommands, BuyFromTheSettingsWindowFocusesTheMainTicketAndRaisesTheMainWindow) {
    ApplicationFixture fixture;
    auto app = fixture.make();
    SceneWindow* settings = openActive(*app, WindowID::settings);
    Workspace& workspace = app->workspace();
    press(settings, QKeySequence(Qt::CTRL | Qt::Key_B));
    EXPECT_EQ(workspace.draft().side(), OrderSide::buy);
    EXPECT_EQ(workspace.orderFocus().target(), WorkspaceWindowRole::main);
    ASSERT_NE(app->workspaceWindow(), nullptr);
    EXPECT_TRUE(app->workspaceWindow()->isVisible());
    // The main window's ticket serves the request once its window is active: until then it waits.
    auto* ticket = qobject_cast<OrderEntryView*>(app->workspaceWindow()->content()->inspector());
    ASSERT_NE(ticket, nullptr);
    EXPECT_TRUE(workspace.orderFocus().pending() || ticket->sizeFocused());
}

// Both trading windows share one workspace and its router, so the overlay set from the execution
// window belongs to the main window, which is opened to show it.
TEST(WorkspaceCommands, SwitchMarketInTheExecutionWindowOpensThePaletteOverTheMainWindow) {
    ApplicationFixture fixture;
    auto app = fixture.make();
    SceneWindow* execution = openActive(*app, WindowID::execution);
    press(execution, QKeySequence(Qt::CTRL | Qt::Key_K));
    EXPECT_EQ(app->workspace().router().overlay(), Overlay::markets);
    ASSERT_NE(app->workspaceWindow(), nullptr);
    EXPECT_TRUE(app->workspaceWindow()->isVisible());
}

// Each row starts from a stored size and steps once down and once up from it. For "125" the key
// gives 100, the size is put back, and the other key gives 150.
TEST(WorkspaceCommands, TheTextSizeCommandsFollowTheStoredSize) {
    struct Case {
        const char* stored;
        bool increase;
        bool decrease;
        const char* afterIncrease;
        const char* afterDecrease;
    };
    // "110" counts as standard, so it cannot go down and one step up gives 125. The refused step
    // leaves the stored text as "110" and does not tidy it to "100".
    for (const Case& c : {Case{"200", false, true, "200", "150"}, Case{"100", true, false, "125", "100"},
                          Case{"110", true, false, "125", "110"}, Case{"125", true, true, "150", "100"}}) {
        SCOPED_TRACE(c.stored);
        ApplicationFixture fixture;
        fixture.preferences->setString("workspaceTextSize", c.stored);
        auto app = fixture.make();
        SceneWindow* window = openActive(*app, WindowID::workspace);
        WorkspaceCommands& commands = app->commands();
        EXPECT_EQ(commands.increaseTextSize()->isEnabled(), c.increase);
        EXPECT_EQ(commands.decreaseTextSize()->isEnabled(), c.decrease);
        // Returning to the default makes sense only above the standard size, which is also when a
        // step down is possible, so both share one expected value.
        EXPECT_EQ(commands.defaultTextSize()->isEnabled(), c.decrease);
        press(window, QKeySequence(Qt::CTRL | Qt::Key_Minus));
        EXPECT_EQ(app->settings().textSizeRaw(), c.afterDecrease);
        // Puts the starting size back after the step down, so that the step up is measured from
        // the same place.
        app->settings().setTextSizeRaw(c.stored);
        press(window, QKeySequence(Qt::CTRL | Qt::Key_Plus));
        EXPECT_EQ(app->settings().textSizeRaw(), c.afterIncrease);
    }
}

TEST(WorkspaceCommands, WithTheChartExpandedTheTogglesAskToShowTheAreas) {
    ApplicationFixture fixture;
    auto app = fixture.make();
    Workspace& workspace = app->workspace();
    // The sidebar's own setting is on throughout the first half, so the "Show Sidebar" title below
    // can only come from the expanded chart.
    ASSERT_TRUE(workspace.panels().showSidebar());
    workspace.panels().setIsChartExpanded(true);
    fixture.frames.flush();
    WorkspaceCommands& commands = app->commands();
    // The titles say what the command will do to the areas as they are on screen, not to their
    // stored settings.
    EXPECT_EQ(commands.sidebar()->text().toStdString(), "Show Sidebar");
    EXPECT_EQ(commands.tradingPanel()->text().toStdString(), "Show Trading Panel");
    EXPECT_EQ(commands.activity()->text().toStdString(), "Show Activity");
    // With the chart expanded, the toggle ends the expansion instead of switching the sidebar's
    // setting off, so afterwards the sidebar shows and the title offers to hide it.
    commands.sidebar()->trigger();
    fixture.frames.flush();
    EXPECT_FALSE(workspace.panels().isChartExpanded());
    EXPECT_EQ(commands.sidebar()->text().toStdString(), "Hide Sidebar");
}

} // namespace
} // namespace veltrane
