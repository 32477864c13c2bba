// The application and its three windows: opening by identifier, the workspace's one start, the
// quick-execution window's open state across a quit, its content while something is presented, the
// stored appearance and text size, and the wallet's return link.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <QAccessible>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include "tests/app/ApplicationFixture.h"
#include "tests/app/WorkspaceFakes.h"
#include "VeltraneApp/activity/ActivityView.h"
#include "VeltraneApp/application/ApplicationSettings.h"
#include "VeltraneApp/application/ExecutionWindow.h"
#include "VeltraneApp/application/SettingsWindow.h"
#include "VeltraneApp/application/WorkspaceWindow.h"
#include "VeltraneApp/book/BookView.h"
#include "VeltraneApp/chart/ChartPane.h"
#include "VeltraneApp/funding/FundingService.h"
#include "VeltraneApp/platform/FileSettingsStore.h"
#include "VeltraneApp/protection/ProtectionService.h"
#include "VeltraneApp/sidebar/SidebarListView.h"
#include "VeltraneApp/sidebar/SidebarView.h"
#include "VeltraneApp/design/OrderSubmitButton.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/execution/ExecutionService.h"
#include "VeltraneApp/execution/PendingOrderRecord.h"
#include "VeltraneApp/ticket/ExecutionStatusView.h"
#include "VeltraneApp/ticket/OrderEntryView.h"
#include "VeltraneApp/workspace/Workspace.h"
#include "VeltraneApp/window/WorkspaceEventRibbon.h"
#include "VeltraneApp/window/WorkspaceView.h"

namespace veltrane {
namespace {

using test::ApplicationFixture;
using test::settleEvents;

// Builds the application through ApplicationFixture and follows its windows from opening to
// quitting. A typical test sets preferences or hooks on the fixture, calls make(), opens windows
// by WindowID, lets settleEvents() run the loop and then reads the widgets, the workspace or the
// stored preferences. The fixture outlives the applications it makes, so a test can destroy one
// and make the next over the same preferences, as a relaunch would. The terminating flag is static
// and outlives them too, so it is cleared between two such runs. This key holds "true" or "false"
// for the execution window.
const std::string kExecutionOpenKey = "workspace.mainnet.window.v1.execution.open";

TEST(VeltraneApp, OpeningAnOpenWindowRaisesTheSameWindow) {
    ApplicationFixture fixture;
    auto app = fixture.make();
    SceneWindow* first = app->openWindow(WindowID::workspace);
    settleEvents();
    SceneWindow* second = app->openWindow(WindowID::workspace);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(second->isVisible());
    // window() only looks up: asking for a window that was not opened gives null and makes none.
    EXPECT_EQ(app->window(WindowID::execution), nullptr);
    EXPECT_EQ(app->window(WindowID::settings), nullptr);
    EXPECT_EQ(first->minimumSize(), QSize(1024, 640));
}

// The workspace cannot name the protection and funding services (they sit above it); the application
// hands their factories in, so the workspace a trader opens runs the real services, not their idle forms.
TEST(VeltraneApp, TheWorkspaceRunsTheRealProtectionAndFundingServices) {
    ApplicationFixture fixture;
    auto app = fixture.make();
    // The services are held as references to a base type. Casting the address gives null for
    // another implementation, where casting the reference would throw.
    EXPECT_NE(dynamic_cast<ProtectionService*>(&app->workspace().walletServices().protection), nullptr);
    EXPECT_NE(dynamic_cast<FundingService*>(&app->workspace().walletServices().funds), nullptr);
}

// The workspace belongs to the application and not to its window. Closing the window makes
// workspaceWindow() null, and the second opening makes a new window over the workspace that was
// already started, so the fixture's start count stays at 1.
TEST(VeltraneApp, ReopeningTheWorkspaceWindowDoesNotStartTheWorkspaceTwice) {
    ApplicationFixture fixture;
    auto app = fixture.make();
    EXPECT_FALSE(app->running());
    app->openWindow(WindowID::workspace);
    settleEvents();
    EXPECT_EQ(fixture.starts, 1);
    EXPECT_TRUE(app->running());
    app->workspaceWindow()->close();
    // The closed window is gone only after the loop has run, so the null check has to come after
    // this.
    settleEvents();
    ASSERT_EQ(app->workspaceWindow(), nullptr);
    app->openWindow(WindowID::workspace);
    settleEvents();
    EXPECT_EQ(fixture.starts, 1);
}

TEST(VeltraneApp, ASettingsFileSetAsideAtStartIsToldOnceWhenTheWorkspaceWindowFirstAppears) {
    QTemporaryDir folder;
    const std::filesystem::path path = std::filesystem::path(folder.path().toStdString()) / "settings.json";
    // The JSON object is cut off before its value, so it cannot be parsed. The temporary stream
    // closes at the end of this statement, which puts the text on disk before the store below
    // reads it.
    std::ofstream(path) << "{\"workspaceTextSize\": ";
    const FileSettingsStore damaged(path);
    ASSERT_TRUE(damaged.setAside());
    const auto notices = [](VeltraneApp& app) {
        // findChildren also returns hidden widgets, so an empty list means that the notice was
        // destroyed, not merely hidden.
        return app.workspaceWindow()->findChildren<QMessageBox*>(QStringLiteral("settingsSetAsideNotice"));
    };

    ApplicationFixture fixture;
    // The application does not read the damaged file here; it is only told, through the fixture,
    // where the unreadable file went.
    fixture.settingsSetAside = damaged.setAside();
    auto app = fixture.make();
    app->activate();
    settleEvents();
    auto shown = notices(*app);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.front()->isVisible());
    // Plain text keeps characters in the file name from being read as markup.
    EXPECT_EQ(shown.front()->textFormat(), Qt::PlainText);
    // The message gives the file's name without its folder.
    EXPECT_EQ(shown.front()->text().toStdString(),
              "Settings could not be read, so VeltraneX started with its defaults. The unreadable file was kept as " +
                  damaged.setAside()->filename().string() + ".");
    shown.front()->accept();
    settleEvents();
    EXPECT_TRUE(notices(*app).isEmpty());
    // Once: a reopened window says nothing more.
    app->workspaceWindow()->close();
    settleEvents();
    // The same application makes a second window here, so the notice has to be remembered as told
    // beyond the life of the first window.
    app->activate();
    settleEvents();
    EXPECT_TRUE(notices(*app).isEmpty());

    // Settings that read: no notice.
    ApplicationFixture plain;
    auto other = plain.make();
    other->activate();
    settleEvents();
    EXPECT_TRUE(notices(*other).isEmpty());
}

// The widgets that Tab reaches in a window, in its order, by class and name.
std::vector<std::string> focusChain(QWidget* window) {
    std::vector<std::string> chain;
    // Qt's focus chain is a ring, so the walk ends when it comes back to the window it started
    // from.
    for (QWidget* widget = window->nextInFocusChain(); widget != nullptr && widget != window;
         widget = widget->nextInFocusChain()) {
        // TabFocus is a single bit that StrongFocus and WheelFocus also contain; widgets with
        // ClickFocus or NoFocus are passed over.
        if ((widget->focusPolicy() & Qt::TabFocus) == 0) continue;
        // Pointers differ between two builds of the window, so class and object name stand for the
        // widget when chains are compared.
        chain.push_back(std::string(widget->metaObject()->className()) + "#" + widget->objectName().toStdString());
    }
    return chain;
}

// At the program's start the workspace window is built over several turns of the loop: the first
// makes only the frame (toolbar, columns, status bar), the window shows (and the workspace starts) once every part is
// in place, and then it is the window a whole build makes, Tab order included.
TEST(VeltraneApp, AStagedWorkspaceWindowShowsOnlyOnceWholeAndAsTheWholeBuildMakesIt) {
    // The whole build is recorded in a scope of its own, so its application is gone before the
    // staged one is made.
    std::vector<std::string> whole;
    {
        ApplicationFixture fixture;
        auto app = fixture.make();
        app->activate();
        settleEvents();
        ASSERT_TRUE(app->workspaceWindow()->isVisible());
        whole = focusChain(app->workspaceWindow());
    }
    // Guards the comparison below: two empty or nearly empty chains would match without proving
    // anything.
    ASSERT_GT(whole.size(), 20u);

    ApplicationFixture fixture;
    fixture.stagedWorkspaceWindow = true;
    auto app = fixture.make();
    int built = 0;
    app->activate();
    WorkspaceWindow* window = app->workspaceWindow();
    ASSERT_NE(window, nullptr);
    // Connecting after activate() is early enough, because the parts are built in later turns of
    // the loop and the signal cannot have been sent yet.
    QObject::connect(window, &WorkspaceWindow::contentBuilt, [&built] { ++built; });
    EXPECT_FALSE(window->built());
    EXPECT_FALSE(window->isVisible());
    // The frame is there from the first turn, while the searches below find none of the parts that
    // go into it.
    EXPECT_NE(window->view(), nullptr);
    EXPECT_EQ(window->findChild<ChartPane*>(), nullptr);
    EXPECT_EQ(window->findChild<ActivityView*>(), nullptr);
    EXPECT_EQ(window->findChild<BookView*>(), nullptr);
    EXPECT_EQ(window->findChild<OrderEntryView*>(), nullptr);
    EXPECT_EQ(window->findChild<SidebarView*>(), nullptr);
    // Asked again before it is built (a second launch): it still waits.
    EXPECT_EQ(app->openWindow(WindowID::workspace), window);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(fixture.starts, 0);

    // One pass of the loop at a time, with a limit of 20, so a build that never finishes fails the
    // assertion below instead of hanging the test.
    for (int turn = 0; turn < 20 && !window->built(); ++turn) QCoreApplication::processEvents();
    ASSERT_TRUE(window->built());
    settleEvents();
    EXPECT_EQ(built, 1);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(fixture.starts, 1);
    const std::vector<std::string> staged = focusChain(window);
    EXPECT_EQ(staged.size(), whole.size());
    // Taking both ends lets the chains differ in length. If the staged chain lacks only the last
    // widget, differs.first is at its end but differs.second is not, so the check fails and the
    // message names the missing widget.
    const auto differs = std::mismatch(staged.begin(), staged.end(), whole.begin(), whole.end());
    EXPECT_TRUE(differs.first == staged.end() && differs.second == whole.end())
        << "first difference at " << (differs.first - staged.begin()) << ": "
        << (differs.first != staged.end() ? *differs.first : "(end)") << " where a whole build has "
        << (differs.second != whole.end() ? *differs.second : "(end)");
}

// A screen reader finds each window as a frame by its title.
TEST(VeltraneApp, ScreenReadersFindTheWindowsAsFramesByTheirTitles) {
    ApplicationFixture fixture;
    auto app = fixture.make();
    const std::pair<WindowID, const char*> windows[] = {
        {WindowID::workspace, "VeltraneX"}, {WindowID::execution, "Execution"}, {WindowID::settings, "Settings"}};
    for (const auto& [id, title] : windows) {
        SceneWindow* window = app->openWindow(id);
        settleEvents();
        QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(window);
        ASSERT_NE(frame, nullptr) << title;
        EXPECT_EQ(frame->role(), QAccessible::Window) << title;
        // The accessible name is compared with the plain window title, so the title alone must
        // identify the window to a screen reader.
        EXPECT_EQ(frame->text(QAccessible::Name), QString::fromUtf8(title));
    }
}

// Only the workspace window starts the workspace. The other two are opened here without it, and
// the start count must stay at 0 even after the loop has run.
TEST(VeltraneApp, TheExecutionAndSettingsWindowsNeverStartTheWorkspace) {
    ApplicationFixture fixture;
    auto app = fixture.make();
    app->openWindow(WindowID::execution);
    app->openWindow(WindowID::settings);
    settleEvents();
    EXPECT_EQ(fixture.starts, 0);
    EXPECT_FALSE(app->running());
}

// Quitting closes the execution window too, but that closing must not be stored as the trader's
// own. The stored value therefore stays "true" through the quit, and the next application reads it
// when the workspace window opens.
TEST(VeltraneApp, QuittingWithTheExecutionWindowOpenReopensItAtTheNextLaunch) {
    ApplicationFixture fixture;
    {
        auto app = fixture.make();
        app->openWindow(WindowID::workspace);
        app->openWindow(WindowID::execution);
        settleEvents();
        EXPECT_EQ(fixture.preferences->string(kExecutionOpenKey), "true");
        app->quit();
        settleEvents();
        EXPECT_TRUE(WorkspaceApplicationLifecycle::terminating());
        // The window is really gone at this point, so the "true" checked next cannot come from a
        // window that is still open.
        EXPECT_EQ(app->executionWindow(), nullptr);
        EXPECT_EQ(fixture.preferences->string(kExecutionOpenKey), "true");
    }
    // The flag is static and survives the first application. A real relaunch would begin with it
    // unset, so it is cleared by hand.
    WorkspaceApplicationLifecycle::setTerminating(false);
    auto app = fixture.make();
    // Only the workspace window is asked for; the execution window found below comes from the
    // stored value.
    app->openWindow(WindowID::workspace);
    settleEvents();
    ASSERT_NE(app->executionWindow(), nullptr);
    EXPECT_TRUE(app->executionWindow()->isVisible());
}

// The button of the quit question with that text.
QPushButton* answerButton(QMessageBox* question, const QString& text) {
    for (QAbstractButton* button : question->buttons()) {
        // The text must match exactly. A match that is not a QPushButton gives null, as no match
        // does, so callers assert on the result.
        if (button->text() == text) return qobject_cast<QPushButton*>(button);
    }
    return nullptr;
}

// A fake execution service lets the test say that a post is under way. The first quit is answered
// with waiting and must leave everything open; the second is answered with leaving and must close
// the windows. The post stays in flight throughout, so the question has to come up both times.
TEST(VeltraneApp, QuittingWhileAnOrderPostIsInFlightAsksFirst) {
    ApplicationFixture fixture;
    test::FakeExecution* execution = nullptr;
    // The hook must be set before make(), which builds the workspace from the parameters it
    // changes.
    fixture.adjust = [&](WorkspaceParameters& w) {
        auto fake = std::make_unique<test::FakeExecution>();
        // Ownership moves to the parameters on the next line, so this plain pointer is kept for
        // the test and is good only while the application lives.
        execution = fake.get();
        w.executionService = std::move(fake);
    };
    auto app = fixture.make();
    app->openWindow(WindowID::workspace);
    settleEvents();

    execution->postInFlight_ = true;
    // quit() returns while the question is open, which lets the test inspect the box and click its
    // buttons.
    app->quit();
    settleEvents();
    QMessageBox* question = app->quitQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(question->isVisible());
    EXPECT_EQ(question->text().toStdString(), "An order is being sent");
    EXPECT_EQ(question->informativeText().toStdString(),
              "Its outcome is not known yet. If you quit now, it is looked up at the next start, and new orders stay "
              "blocked until it is resolved or you confirm you checked the account.");
    EXPECT_EQ(question->textFormat(), Qt::PlainText);
    QPushButton* wait = answerButton(question, QStringLiteral("Keep Waiting"));
    ASSERT_NE(wait, nullptr);
    // Enter and Escape both lead to waiting, so neither key can quit by accident while an order is
    // being sent.
    EXPECT_EQ(question->defaultButton(), wait);
    EXPECT_EQ(question->escapeButton(), wait);

    // Keep waiting: nothing closes.
    QTest::mouseClick(wait, Qt::LeftButton);
    settleEvents();
    // The answered question is let go, so the next quit() has to put up a new one.
    EXPECT_EQ(app->quitQuestion(), nullptr);
    EXPECT_FALSE(WorkspaceApplicationLifecycle::terminating());
    ASSERT_NE(app->workspaceWindow(), nullptr);
    EXPECT_TRUE(app->workspaceWindow()->isVisible());

    // Asked again, the trader quits anyway.
    app->quit();
    settleEvents();
    question = app->quitQuestion();
    ASSERT_NE(question, nullptr);
    QPushButton* leave = answerButton(question, QStringLiteral("Quit Anyway"));
    ASSERT_NE(leave, nullptr);
    QTest::mouseClick(leave, Qt::LeftButton);
    settleEvents();
    EXPECT_TRUE(WorkspaceApplicationLifecycle::terminating());
    EXPECT_EQ(app->workspaceWindow(), nullptr);
}

// The last run quit with an order whose outcome was unknown: this run's ticket says so and keeps new
// orders blocked, and its status offers the trader's acknowledgement as a button that, pressed, clears
// the order and its record.
TEST(VeltraneApp, TheTicketOffersTheAcknowledgementOfAnOrderTheLastRunLeftUnresolved) {
    ApplicationFixture fixture;
    // The key depends on the network, so the record must be stored under the same network that the
    // application runs on.
    const std::string key = PendingOrderRecord::storageKey(NetworkEnvironment::mainnet);
    const PendingOrderRecord record{"0x0123456789abcdef0123456789abcdef", "0x" + std::string(40, 'a'), "ETH",
                                    NetworkEnvironment::mainnet, std::nullopt};
    // Stored before make(), so that the new run finds the order as if an earlier run had left it.
    fixture.preferences->setString(key, record.encoded());
    auto app = fixture.make();
    app->openWindow(WindowID::workspace);
    settleEvents();
    auto* execution = dynamic_cast<ExecutionService*>(&app->workspace().walletServices().execution);
    ASSERT_NE(execution, nullptr);
    // Shows that the service took up the stored record; without this the button checks below would
    // have nothing to rest on.
    ASSERT_EQ(execution->unresolvedClientID(), record.clientID);

    auto* ticket = app->workspaceWindow()->findChild<OrderEntryView*>();
    ASSERT_NE(ticket, nullptr);
    // Refreshing by hand brings the status view up to date here, so the check does not depend on
    // when the ticket next redraws.
    ticket->refresh();
    QuietButton* acknowledge = ticket->statusView()->acknowledgeButton();
    // isVisibleTo() asks whether the button would show if the ticket did, so the result does not
    // depend on the ticket itself being on screen.
    ASSERT_TRUE(acknowledge->isVisibleTo(ticket));
    EXPECT_EQ(acknowledge->text().toStdString(), "I checked the account's orders and fills");
    QTest::mouseClick(acknowledge, Qt::LeftButton);
    settleEvents();
    ticket->refresh();

    EXPECT_EQ(execution->unresolvedClientID(), std::nullopt);
    EXPECT_EQ(execution->phase(), ExecutionPhase::idle);
    // The stored copy must go as well as the one in memory, or the next start would take the order
    // up again.
    EXPECT_EQ(fixture.preferences->string(key), std::nullopt);
    EXPECT_FALSE(acknowledge->isVisibleTo(ticket));
    EXPECT_FALSE(ticket->statusView()->isVisibleTo(ticket));
}

// The same quit with the fixture's own execution service and no order sent: it goes straight
// through, with no question left behind and the workspace window closed.
TEST(VeltraneApp, QuittingWithNoOrderPostInFlightAsksNothing) {
    ApplicationFixture fixture;
    auto app = fixture.make();
    app->openWindow(WindowID::workspace);
    settleEvents();
    app->quit();
    settleEvents();
    EXPECT_EQ(app->quitQuestion(), nullptr);
    EXPECT_TRUE(WorkspaceApplicationLifecycle::terminating());
    EXPECT_EQ(app->workspaceWindow(), nullptr);
}

// The counterpart of quitting with the window open. A closing by hand stores "false" at once, and
// the quit that follows must leave that value alone, so the next launch opens the workspace window
// by itself.
TEST(VeltraneApp, ClosingTheExecutionWindowByHandKeepsItClosedAtTheNextLaunch) {
    ApplicationFixture fixture;
    {
        auto app = fixture.make();
        app->openWindow(WindowID::workspace);
        app->openWindow(WindowID::execution);
        settleEvents();
        app->executionWindow()->close();
        settleEvents();
        EXPECT_EQ(fixture.preferences->string(kExecutionOpenKey), "false");
        app->quit();
        settleEvents();
        EXPECT_EQ(fixture.preferences->string(kExecutionOpenKey), "false");
    }
    WorkspaceApplicationLifecycle::setTerminating(false);
    auto app = fixture.make();
    app->openWindow(WindowID::workspace);
    settleEvents();
    EXPECT_EQ(app->executionWindow(), nullptr);
}

TEST(VeltraneApp, TheQuickExecutionContentIsDisabledWhileSomethingIsPresented) {
    ApplicationFixture fixture;
    auto app = fixture.make();
    // The cast is unchecked; it relies on openWindow() giving an ExecutionWindow for this
    // identifier.
    auto* window = static_cast<ExecutionWindow*>(app->openWindow(WindowID::execution));
    settleEvents();
    EXPECT_TRUE(window->content()->isEnabled());
    app->workspace().router().setOverlay(Overlay::markets);
    // The content follows the router at the next frame, not at the moment of the change. The
    // fixture holds frames back until they are flushed, so the checks need this step.
    fixture.frames.flush();
    EXPECT_FALSE(window->content()->isEnabled());
    app->workspace().router().setOverlay(std::nullopt);
    fixture.frames.flush();
    EXPECT_TRUE(window->content()->isEnabled());
}

// Either condition alone is enough to disable the content; only the case with both false enables
// it.
TEST(VeltraneApp, QuickExecutionIsEnabledOnlyWithNothingPresentedAndNothingBusy) {
    EXPECT_TRUE(quickExecutionEnabled(false, false));
    EXPECT_FALSE(quickExecutionEnabled(true, false));
    EXPECT_FALSE(quickExecutionEnabled(false, true));
    EXPECT_FALSE(quickExecutionEnabled(true, true));
}

// The limits are read without settling the loop, so they must be in place when openWindow()
// returns. The width is held between 300 and 420 at the normal text size.
TEST(VeltraneApp, TheExecutionWindowKeepsItsWidthLimits) {
    ApplicationFixture fixture;
    auto app = fixture.make();
    SceneWindow* window = app->openWindow(WindowID::execution);
    EXPECT_EQ(window->minimumWidth(), 300);
    EXPECT_EQ(window->maximumWidth(), 420);
    EXPECT_EQ(window->minimumHeight(), 620);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Execution"));
}

// At 200 % the quick-execution window's widths double (within the screen) and the whole ticket can be
// reached: nothing cut at the right, and the place-order button scrolls into view.
TEST(VeltraneApp, AtTwiceTheTextTheWholeQuickExecutionTicketCanBeReached) {
    ApplicationFixture fixture;
    fixture.preferences->setString("workspaceTextSize", "200");
    auto app = fixture.make();
    auto* window = static_cast<ExecutionWindow*>(app->openWindow(WindowID::execution));
    settleEvents();
    const int screenWidth = window->screen()->availableGeometry().width();
    // 300 and 420 doubled give 600 and 840, each cut to the screen. On a screen with 800 free
    // points the limits would be 600 and 800.
    EXPECT_EQ(window->minimumWidth(), std::min(600, screenWidth));
    EXPECT_EQ(window->maximumWidth(), std::min(840, screenWidth));
    window->resize(window->maximumWidth(), 620);
    settleEvents();
    OrderEntryView* ticket = window->ticket();
    QScrollArea* scroll = ticket->scrollArea();
    // The two width checks belong together: the column fits the viewport, so nothing is cut at the
    // right, and it is not squeezed below what its content needs.
    EXPECT_LE(ticket->column()->width(), scroll->viewport()->width());
    EXPECT_GE(ticket->column()->width(), ticket->column()->minimumSizeHint().width());
    EXPECT_NE(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QWidget* submit = ticket->submitButton();
    scroll->ensureWidgetVisible(submit);
    settleEvents();
    // The button's rectangle is brought into window coordinates, so the containment check covers
    // the whole button and not just its corner.
    const QRect placed(submit->mapTo(window, QPoint(0, 0)), submit->size());
    EXPECT_TRUE(window->rect().contains(placed)) << placed.x() << "," << placed.y();
}

// Each row gives a stored pair and what must be drawn from it. A missing appearance acts as
// "system", while stored text that is not recognised, such as "" or "Light", gives dark. A text
// size outside the known ones, such as "110" or "2", gives scale 1.
TEST(VeltraneApp, AppearanceAndTextSizeComeFromTheStoredSettings) {
    struct Case {
        // No value means that nothing is stored, which differs from a stored empty string: the
        // first row draws light and the second dark.
        std::optional<std::string> appearance;
        std::optional<std::string> textSize;
        ColorScheme scheme;
        double scale;
    };
    // Without a desktop preference "system" draws light.
    const Case cases[] = {
        {std::nullopt, std::nullopt, ColorScheme::light, 1},
        {"", "110", ColorScheme::dark, 1},
        {"light", "125", ColorScheme::light, 1.25},
        {"dark", "150", ColorScheme::dark, 1.5},
        {"Light", "200", ColorScheme::dark, 2},
        {"system", "2", ColorScheme::light, 1},
    };
    for (const Case& c : cases) {
        ApplicationFixture fixture;
        if (c.appearance) fixture.preferences->setString("appearance", *c.appearance);
        if (c.textSize) fixture.preferences->setString("workspaceTextSize", *c.textSize);
        auto app = fixture.make();
        SCOPED_TRACE(c.appearance.value_or("(none)") + " " + c.textSize.value_or("(none)"));
        EXPECT_EQ(app->colorScheme(), c.scheme);
        // The scales 1, 1.25, 1.5 and 2 are exact in binary, so comparing doubles for equality is
        // sound.
        EXPECT_EQ(app->textScale(), c.scale);
        SceneWindow* window = app->openWindow(WindowID::settings);
        // The window must have the right scheme and scale from its creation, since no setting
        // changes after it opens.
        EXPECT_EQ(window->colorScheme(), c.scheme);
        EXPECT_EQ(window->textScale(), c.scale);
    }
}

// Nothing runs the event loop between the two setters and the checks, so the change has to reach
// the open windows within the setter calls themselves. The settings window also takes its new size
// by then.
TEST(VeltraneApp, AChangedSettingReachesEveryOpenWindowAtOnce) {
    ApplicationFixture fixture;
    auto app = fixture.make();
    SceneWindow* workspace = app->openWindow(WindowID::workspace);
    SceneWindow* settings = app->openWindow(WindowID::settings);
    settleEvents();
    const QSize screen = settings->screen()->availableGeometry().size();
    // Compared with sizeAt() and not with fixed numbers, because the result depends on the screen
    // the test runs on.
    EXPECT_EQ(settings->size(), SettingsWindow::sizeAt(1, screen));
    app->settings().setAppearance("dark");
    app->settings().setTextSizeRaw("200");
    EXPECT_EQ(workspace->colorScheme(), ColorScheme::dark);
    EXPECT_EQ(settings->colorScheme(), ColorScheme::dark);
    EXPECT_EQ(workspace->textScale(), 2);
    EXPECT_EQ(settings->size(), SettingsWindow::sizeAt(2, screen));
    EXPECT_EQ(fixture.preferences->string("workspaceTextSize"), "200");
}

// The Settings window opens at 640 × 620 points at the text scale where the screen has room, never
// larger than the screen's free area (a 1080p screen at 200 %), and the trader can make it smaller.
TEST(VeltraneApp, TheSettingsWindowFitsTheScreenAndShrinks) {
    struct Case {
        double scale;
        QSize available;
        QSize opens;
    };
    // At scale 2 the size 640 × 620 becomes 1280 × 1240, and a 1920 × 1080 area cuts the height to
    // 1080. At 1.5 it becomes 960 × 930, cut to 728. On 1024 × 700 both sides are cut.
    const Case cases[] = {
        {1, {1920, 1080}, {640, 620}},   {2, {1920, 1080}, {1280, 1080}}, {2, {1920, 1040}, {1280, 1040}},
        {1.5, {1366, 728}, {960, 728}},  {2, {1024, 700}, {1024, 700}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SettingsWindow::sizeAt(c.scale, c.available), c.opens) << c.scale;
        const QSize smallest = SettingsWindow::minimumSizeAt(c.scale, c.available);
        // The height must leave room to shrink, so it is strictly smaller; the width may equal the
        // opening width.
        EXPECT_LT(smallest.height(), c.opens.height()) << c.scale;
        EXPECT_LE(smallest.width(), c.opens.width()) << c.scale;
    }
    ApplicationFixture fixture;
    fixture.preferences->setString("workspaceTextSize", "200");
    auto app = fixture.make();
    SceneWindow* settings = app->openWindow(WindowID::settings);
    settleEvents();
    const QSize screen = settings->screen()->availableGeometry().size();
    EXPECT_LE(settings->height(), screen.height());
    EXPECT_LE(settings->width(), screen.width());
    EXPECT_LT(settings->minimumHeight(), settings->height());
    settings->resize(settings->minimumSize());
    settleEvents();
    // Reaching the minimum exactly shows that the content does not force a larger size.
    EXPECT_EQ(settings->size(), settings->minimumSize());
}

// The desktop's request for less motion reaches every animated view of both trading windows, and a
// content rebuilt for another colour scheme keeps it.
TEST(VeltraneApp, TheRequestForLessMotionReachesTheAnimatedViews) {
    ApplicationFixture fixture;
    auto app = fixture.make();
    auto* workspace = static_cast<WorkspaceWindow*>(app->openWindow(WindowID::workspace));
    auto* execution = static_cast<ExecutionWindow*>(app->openWindow(WindowID::execution));
    settleEvents();
    const auto everyViewReduces = [&](bool expected) {
        // The views are looked up anew on each call, because setAppearance() rebuilds the content
        // and pointers kept from before would dangle.
        WorkspaceView* view = workspace->view();
        EXPECT_EQ(view->ribbon()->reduceMotion(), expected);
        EXPECT_EQ(qobject_cast<BookView*>(view->bookTape()->book())->environment().reduceMotion, expected);
        EXPECT_EQ(view->findChild<ChartPane*>()->reduceMotion(), expected);
        EXPECT_EQ(view->findChild<OrderEntryView*>()->reduceMotion(), expected);
        EXPECT_EQ(view->findChild<SidebarView*>()->list()->reduceMotion(), expected);
        EXPECT_EQ(execution->ticket()->reduceMotion(), expected);
    };
    everyViewReduces(false);
    // The request is given to each window separately; neither passes it on to the other.
    workspace->setReduceMotion(true);
    execution->setReduceMotion(true);
    everyViewReduces(true);
    // The text scale is passed back unchanged, so the colour scheme is the only difference that
    // causes the rebuild.
    workspace->setAppearance(ColorScheme::dark, workspace->textScale());
    execution->setAppearance(ColorScheme::dark, execution->textScale());
    everyViewReduces(true);
    // Turning it off after the rebuild shows that the new views still follow their window and did
    // not just start with the value.
    workspace->setReduceMotion(false);
    execution->setReduceMotion(false);
    everyViewReduces(false);
}

// For "system" only a dark desktop gives dark; no preference and no answer at all both give light.
// A named scheme overrules the desktop, and the empty string is not "system": it gives dark even
// on a light desktop.
TEST(VeltraneApp, TheSystemAppearanceFollowsTheDesktopPreference) {
    EXPECT_EQ(preferredColorScheme("system"), std::nullopt);
    EXPECT_EQ(resolvedColorScheme("system", DesktopColorScheme::dark), ColorScheme::dark);
    EXPECT_EQ(resolvedColorScheme("system", DesktopColorScheme::light), ColorScheme::light);
    EXPECT_EQ(resolvedColorScheme("system", DesktopColorScheme::noPreference), ColorScheme::light);
    EXPECT_EQ(resolvedColorScheme("system", std::nullopt), ColorScheme::light);
    EXPECT_EQ(resolvedColorScheme("light", DesktopColorScheme::dark), ColorScheme::light);
    EXPECT_EQ(resolvedColorScheme("", DesktopColorScheme::light), ColorScheme::dark);
}

TEST(VeltraneApp, TheWalletReturnLinkOnlyBringsTheApplicationForward) {
    // Scheme and host decide; path and query are ignored. Without the two slashes,
    // "veltranex:walletconnect" has walletconnect as its path and an empty host, so it is refused,
    // and a bare "walletconnect" has no scheme.
    const std::pair<const char*, bool> cases[] = {
        {"veltranex://walletconnect", true},
        {"veltranex://walletconnect/wc?uri=wc%3Aabc%402&key=secret", true},
        {"veltranex://WalletConnect", true},  // host names are case-insensitive; Qt lowers them
        {"veltranex://other", false},
        {"Veltranex://walletconnect", true},  // so are schemes
        {"https://walletconnect", false},
        {"veltranex:walletconnect", false},
        {"walletconnect", false},
        {"", false},
    };
    for (const auto& [text, forward] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(bringsApplicationForward(QUrl(QString::fromUtf8(text))), forward);
    }
    ApplicationFixture fixture;
    auto app = fixture.make();
    app->openURL(QUrl(QStringLiteral("veltranex://other")));
    // A refused link must not open a window, which also makes sure that the window found below
    // comes from the accepted link.
    EXPECT_EQ(app->workspaceWindow(), nullptr);
    app->openURL(QUrl(QStringLiteral("veltranex://walletconnect/wc?uri=x")));
    ASSERT_NE(app->workspaceWindow(), nullptr);
    EXPECT_TRUE(app->workspaceWindow()->isVisible());
}

// Writing an identifier and reading it back must give the same one. Reading is case-sensitive:
// "Workspace" with a capital is no identifier.
TEST(VeltraneApp, WindowIdentifiersReadAndWrite) {
    for (const WindowID id : {WindowID::workspace, WindowID::execution, WindowID::settings}) {
        EXPECT_EQ(parseWindowID(rawValue(id)), id);
    }
    EXPECT_EQ(parseWindowID("Workspace"), std::nullopt);
}

} // namespace
} // namespace veltrane
