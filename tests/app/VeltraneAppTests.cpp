// The application and its three windows: opening by identifier, the workspace's one start, the
// quick-execution window's open state across a quit, its content while something is presented, the
// stored appearance and text size, and the wallet's return link.

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <QMessageBox>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include "ApplicationFixture.h"
#include "application/ApplicationSettings.h"
#include "application/ExecutionWindow.h"
#include "application/SettingsWindow.h"
#include "application/WorkspaceWindow.h"
#include "book/BookView.h"
#include "chart/ChartPane.h"
#include "funding/FundingService.h"
#include "platform/FileSettingsStore.h"
#include "protection/ProtectionService.h"
#include "sidebar/SidebarListView.h"
#include "sidebar/SidebarView.h"
#include "ticket/OrderEntryView.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceEventRibbon.h"
#include "workspace/WorkspaceView.h"

namespace veltrane {
namespace {

using test::ApplicationFixture;
using test::settleEvents;

// Drives a whole application from an ApplicationFixture: a test makes the application, opens
// windows by identifier, lets queued events run with settleEvents, then reads windows, workspace
// and preferences. The fixture outlives the application and holds the shared state, such as the
// preferences, the count of workspace starts and the frame changes. Making a second application
// from the same fixture therefore plays the next launch, with what the first one stored. The pure
// rules, such as colour scheme resolution and identifier parsing, are checked by direct calls
// without a fixture.
const std::string kExecutionOpenKey = "workspace.mainnet.window.v1.execution.open";

TEST(VeltraneApp, OpeningAnOpenWindowRaisesTheSameWindow) {
    ApplicationFixture fixture;
    auto app = fixture.make();
    SceneWindow* first = app->openWindow(WindowID::workspace);
    settleEvents();
    SceneWindow* second = app->openWindow(WindowID::workspace);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(second->isVisible());
    // Opening one window must not bring the others into being; an unopened window reads as null.
    EXPECT_EQ(app->window(WindowID::execution), nullptr);
    EXPECT_EQ(app->window(WindowID::settings), nullptr);
    EXPECT_EQ(first->minimumSize(), QSize(1080, 700));
}

// The workspace cannot name the protection and funding services (they sit above it); the application
// hands their factories in, so the workspace a trader opens runs the real services, not their idle forms.
TEST(VeltraneApp, TheWorkspaceRunsTheRealProtectionAndFundingServices) {
    ApplicationFixture fixture;
    auto app = fixture.make();
    // The cast is made on the address because a failed pointer cast gives null, which the test can
    // report, while a failed reference cast would throw.
    EXPECT_NE(dynamic_cast<ProtectionService*>(&app->workspace().protection()), nullptr);
    EXPECT_NE(dynamic_cast<FundingService*>(&app->workspace().funds()), nullptr);
}

TEST(VeltraneApp, ReopeningTheWorkspaceWindowDoesNotStartTheWorkspaceTwice) {
    ApplicationFixture fixture;
    auto app = fixture.make();
    // Making the application does not start the workspace; opening its window does.
    EXPECT_FALSE(app->running());
    app->openWindow(WindowID::workspace);
    settleEvents();
    EXPECT_EQ(fixture.starts, 1);
    EXPECT_TRUE(app->running());
    app->workspaceWindow()->close();
    settleEvents();
    // Guards the rest of the test: were the old window still there, the second open could merely
    // raise it, and an unchanged count would prove nothing about a newly made window.
    ASSERT_EQ(app->workspaceWindow(), nullptr);
    app->openWindow(WindowID::workspace);
    settleEvents();
    EXPECT_EQ(fixture.starts, 1);
}

TEST(VeltraneApp, ASettingsFileSetAsideAtStartIsToldOnceWhenTheWorkspaceWindowFirstAppears) {
    QTemporaryDir folder;
    const std::filesystem::path path = std::filesystem::path(folder.path().toStdString()) / "settings.json";
    // The JSON breaks off after the colon, so it cannot be parsed. The stream is a temporary,
    // closed at the end of this statement, so the text is on disk before the store below reads it.
    std::ofstream(path) << "{\"workspaceTextSize\": ";
    const FileSettingsStore damaged(path);
    // Must hold before going on, since the expected notice text below dereferences this path.
    ASSERT_TRUE(damaged.setAside());
    const auto notices = [](VeltraneApp& app) {
        // Finds the notice by object name among the window's children. The workspace window is
        // dereferenced unchecked, so it has to be open whenever this is called.
        return app.workspaceWindow()->findChildren<QMessageBox*>(QStringLiteral("settingsSetAsideNotice"));
    };

    ApplicationFixture fixture;
    // The application is told only the path of the kept file; the damaged store itself is not
    // handed to it.
    fixture.settingsSetAside = damaged.setAside();
    auto app = fixture.make();
    app->activate();
    settleEvents();
    auto shown = notices(*app);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.front()->isVisible());
    // The text includes a file name, and Qt's automatic format could take markup in it for rich
    // text.
    EXPECT_EQ(shown.front()->textFormat(), Qt::PlainText);
    EXPECT_EQ(shown.front()->text().toStdString(),
              "Settings could not be read, so VeltraneX started with its defaults. The unreadable file was kept as " +
                  damaged.setAside()->filename().string() + ".");
    // findChildren returns hidden children too, so the list below empties only when the accepted
    // dialog is destroyed or leaves the window. The pointers in shown must not be used after the
    // events have run.
    shown.front()->accept();
    settleEvents();
    EXPECT_TRUE(notices(*app).isEmpty());
    // Once: a reopened window says nothing more.
    app->workspaceWindow()->close();
    settleEvents();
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

TEST(VeltraneApp, TheExecutionAndSettingsWindowsNeverStartTheWorkspace) {
    ApplicationFixture fixture;
    auto app = fixture.make();
    app->openWindow(WindowID::execution);
    app->openWindow(WindowID::settings);
    settleEvents();
    EXPECT_EQ(fixture.starts, 0);
    EXPECT_FALSE(app->running());
}

TEST(VeltraneApp, QuittingWithTheExecutionWindowOpenReopensItAtTheNextLaunch) {
    ApplicationFixture fixture;
    {
        auto app = fixture.make();
        app->openWindow(WindowID::workspace);
        app->openWindow(WindowID::execution);
        settleEvents();
        // The open state is already stored while the window is open, before any quit.
        EXPECT_EQ(fixture.preferences->string(kExecutionOpenKey), "true");
        app->quit();
        settleEvents();
        EXPECT_TRUE(WorkspaceApplicationLifecycle::terminating());
        EXPECT_EQ(app->executionWindow(), nullptr);
        // The window is gone, as after a close by hand, yet the stored value has to stay "true":
        // the next launch has nothing else to tell it that the window was open.
        EXPECT_EQ(fixture.preferences->string(kExecutionOpenKey), "true");
    }
    // The flag is static and outlives the application destroyed at the end of the block. It is
    // cleared so that the second application does not begin as one that is quitting.
    WorkspaceApplicationLifecycle::setTerminating(false);
    auto app = fixture.make();
    // Only the workspace is asked for; the execution window has to come back from the stored key.
    app->openWindow(WindowID::workspace);
    settleEvents();
    ASSERT_NE(app->executionWindow(), nullptr);
    EXPECT_TRUE(app->executionWindow()->isVisible());
}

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
        // The quit that follows must leave the value written by the earlier close alone.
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
    auto* window = static_cast<ExecutionWindow*>(app->openWindow(WindowID::execution));
    settleEvents();
    EXPECT_TRUE(window->content()->isEnabled());
    app->workspace().setOverlay(Overlay::markets);
    // The overlay's change is delivered with the frame changes, which the test flushes by hand
    // before it looks at the content.
    fixture.frames.flush();
    EXPECT_FALSE(window->content()->isEnabled());
    app->workspace().setOverlay(std::nullopt);
    fixture.frames.flush();
    EXPECT_TRUE(window->content()->isEnabled());
}

TEST(VeltraneApp, QuickExecutionIsEnabledOnlyWithNothingPresentedAndNothingBusy) {
    EXPECT_TRUE(quickExecutionEnabled(false, false));
    EXPECT_FALSE(quickExecutionEnabled(true, false));
    EXPECT_FALSE(quickExecutionEnabled(false, true));
    EXPECT_FALSE(quickExecutionEnabled(true, true));
}

TEST(VeltraneApp, TheExecutionWindowKeepsItsWidthLimits) {
    ApplicationFixture fixture;
    auto app = fixture.make();
    SceneWindow* window = app->openWindow(WindowID::execution);
    // Nothing is stored in this fixture, so the text scale is 1 and these are the unscaled limits.
    EXPECT_EQ(window->minimumWidth(), 300);
    EXPECT_EQ(window->maximumWidth(), 420);
    EXPECT_EQ(window->minimumHeight(), 620);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Execution"));
}

TEST(VeltraneApp, AppearanceAndTextSizeComeFromTheStoredSettings) {
    // An absent value means the key is never written. Names match by exact case, so "Light" is not
    // light and draws dark. Text sizes are percentages from a fixed set: "125" gives 1.25, while
    // "110" and "2" are not in it and fall back to 1.
    struct Case {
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
        // Made after the preferences are written, so the checks below see values read from the
        // store, not changes sent to a running application.
        auto app = fixture.make();
        SCOPED_TRACE(c.appearance.value_or("(none)") + " " + c.textSize.value_or("(none)"));
        EXPECT_EQ(app->colorScheme(), c.scheme);
        // Exact comparison is sound here, as 1, 1.25, 1.5 and 2 all have exact binary forms.
        EXPECT_EQ(app->textScale(), c.scale);
        SceneWindow* window = app->openWindow(WindowID::settings);
        EXPECT_EQ(window->colorScheme(), c.scheme);
        EXPECT_EQ(window->textScale(), c.scale);
    }
}

TEST(VeltraneApp, AChangedSettingReachesEveryOpenWindowAtOnce) {
    ApplicationFixture fixture;
    auto app = fixture.make();
    SceneWindow* workspace = app->openWindow(WindowID::workspace);
    SceneWindow* settings = app->openWindow(WindowID::settings);
    settleEvents();
    EXPECT_EQ(settings->size(), QSize(640, 620));
    app->settings().setAppearance("dark");
    app->settings().setTextSizeRaw("200");
    // No events are run after the two setters, so the windows must have changed within those
    // calls.
    EXPECT_EQ(workspace->colorScheme(), ColorScheme::dark);
    EXPECT_EQ(settings->colorScheme(), ColorScheme::dark);
    EXPECT_EQ(workspace->textScale(), 2);
    // The window grows with the text: 640 by 620 at scale 1 becomes 1280 by 1240 at scale 2.
    EXPECT_EQ(settings->size(), QSize(1280, 1240));
    // The store keeps the raw percentage, not the scale of 2 derived from it.
    EXPECT_EQ(fixture.preferences->string("workspaceTextSize"), "200");
}

// The desktop's request for less motion reaches every animated view of both trading windows, and a
// content rebuilt for another colour scheme keeps it.
TEST(VeltraneApp, TheRequestForLessMotionReachesTheAnimatedViews) {
    ApplicationFixture fixture;
    auto app = fixture.make();
    auto* workspace = static_cast<WorkspaceWindow*>(app->openWindow(WindowID::workspace));
    auto* execution = static_cast<ExecutionWindow*>(app->openWindow(WindowID::execution));
    settleEvents();
    // Looks every view up afresh on each call, because a change of colour scheme rebuilds the
    // content and a pointer kept from before could dangle.
    const auto everyViewReduces = [&](bool expected) {
        WorkspaceView* view = workspace->view();
        EXPECT_EQ(view->ribbon()->reduceMotion(), expected);
        EXPECT_EQ(qobject_cast<BookView*>(view->bookTape()->book())->environment().reduceMotion, expected);
        EXPECT_EQ(view->findChild<ChartPane*>()->reduceMotion(), expected);
        EXPECT_EQ(view->findChild<OrderEntryView*>()->reduceMotion(), expected);
        EXPECT_EQ(view->findChild<SidebarView*>()->list()->reduceMotion(), expected);
        EXPECT_EQ(execution->ticket()->reduceMotion(), expected);
    };
    everyViewReduces(false);
    // Each window holds its own setting, so both have to be told.
    workspace->setReduceMotion(true);
    execution->setReduceMotion(true);
    everyViewReduces(true);
    // The windows begin light, as nothing is stored, so dark is a real change; the text scale is
    // passed back unchanged.
    workspace->setAppearance(ColorScheme::dark, workspace->textScale());
    execution->setAppearance(ColorScheme::dark, execution->textScale());
    everyViewReduces(true);
    // Turning the setting off must reach the rebuilt views as well.
    workspace->setReduceMotion(false);
    execution->setReduceMotion(false);
    everyViewReduces(false);
}

TEST(VeltraneApp, TheSystemAppearanceFollowsTheDesktopPreference) {
    // No value means that the setting names no scheme itself and leaves the choice to the desktop.
    EXPECT_EQ(preferredColorScheme("system"), std::nullopt);
    EXPECT_EQ(resolvedColorScheme("system", DesktopColorScheme::dark), ColorScheme::dark);
    EXPECT_EQ(resolvedColorScheme("system", DesktopColorScheme::light), ColorScheme::light);
    EXPECT_EQ(resolvedColorScheme("system", DesktopColorScheme::noPreference), ColorScheme::light);
    // A desktop that gives no answer counts the same as one without a preference.
    EXPECT_EQ(resolvedColorScheme("system", std::nullopt), ColorScheme::light);
    // A named scheme wins over the desktop's.
    EXPECT_EQ(resolvedColorScheme("light", DesktopColorScheme::dark), ColorScheme::light);
    EXPECT_EQ(resolvedColorScheme("", DesktopColorScheme::light), ColorScheme::dark);
}

TEST(VeltraneApp, TheWalletReturnLinkOnlyBringsTheApplicationForward) {
    // Scheme and host decide; path and query are ignored. Without the two slashes,
    // "veltranex:walletconnect" has walletconnect as its path and an empty host, so it does not
    // count.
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
    // A refused link leaves the application as it was, with no window opened.
    app->openURL(QUrl(QStringLiteral("veltranex://other")));
    EXPECT_EQ(app->workspaceWindow(), nullptr);
    // With no workspace window open yet, an accepted link has to open one, not just raise it.
    app->openURL(QUrl(QStringLiteral("veltranex://walletconnect/wc?uri=x")));
    ASSERT_NE(app->workspaceWindow(), nullptr);
    EXPECT_TRUE(app->workspaceWindow()->isVisible());
}

TEST(VeltraneApp, WindowIdentifiersReadAndWrite) {
    for (const WindowID id : {WindowID::workspace, WindowID::execution, WindowID::settings}) {
        EXPECT_EQ(parseWindowID(rawValue(id)), id);
    }
    // Parsing is case-sensitive, and an unknown name gives no value instead of a default window.
    EXPECT_EQ(parseWindowID("Workspace"), std::nullopt);
}

} // namespace
} // namespace veltrane
