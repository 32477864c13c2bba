// Window frames on real windows: the stored frame placed on the screen at start, moves stored once
// after the quiet period (on a manual clock), a close while quitting that keeps the quick-execution
// window recorded open, and the reflection between the window system's and the stored coordinates.

#include <chrono>
#include <map>
#include <string>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include "tests/support/CountingSettingsStore.h"
#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneApp/shell/PersistedWindowFrame.h"
#include "VeltraneApp/shell/StoredJSON.h"
#include "VeltraneApp/shell/WindowPersistence.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/SettingsStore.h"

namespace veltrane {
namespace {

using namespace std::chrono_literals;

using CountingStore = test::CountingSettingsStore;

// Drives WindowPersistence on real widgets, with a counting store and a hand-moved clock in place
// of real waiting. A test attaches it to a window, calls restore, shows the window, and then moves
// or closes it and reads what reached the store. Qt delivers moves and shows as events, and
// handling one can post another, so events are pumped in several rounds before anything is
// checked.
void settle() {
    for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
}

// The terminating flag is shared by the whole process, so it is cleared on both sides of a test;
// left set, it would change how a later test's close is recorded. Tests declare the fixture before
// their window, so the store and clock outlive it.
struct PersistenceFixture {
    PersistenceFixture() { WorkspaceApplicationLifecycle::setTerminating(false); }
    ~PersistenceFixture() { WorkspaceApplicationLifecycle::setTerminating(false); }

    WindowPersistence* attach(QWidget& window, WorkspaceWindowRole role) {
        return new WindowPersistence(&window, store, "test.window", role, clock, MainExecutor::main());
    }
    // Events are settled first so that a move has started its quiet period before time passes, and
    // again afterwards so that a save falling due has run.
    void advance(std::chrono::milliseconds duration) {
        settle();
        clock->advance(duration, [] { QCoreApplication::processEvents(); });
        settle();
    }
    std::optional<PersistedWindowFrame> stored() const { return storedWindowFrame(store, "test.window"); }

    CountingStore store;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

TEST(WindowPersistence, TheStoredFramesAreFlippedFromTheWindowSystemsCoordinates) {
    // A 1440 × 900 primary screen: a window 100 from the top and 200 high has its bottom 600 up.
    EXPECT_EQ(flippedRect({10, 100, 300, 200}, 0, 900), (WindowRect{10, 600, 300, 200}));
    EXPECT_EQ(flippedRect(flippedRect({10, 100, 300, 200}, 0, 900), 0, 900), (WindowRect{10, 100, 300, 200}));
}

TEST(WindowPersistence, MovesWithinTheQuietPeriodStoreOnceAfterTheLast) {
    PersistenceFixture fixture;
    QWidget window;
    window.resize(320, 320);
    fixture.attach(window, WorkspaceWindowRole::main)->restore();
    window.show();
    settle();
    // Restoring and showing may write as well, so writes are counted from here.
    const int before = fixture.store.writes[windowFrameKey("test.window")];
    for (const int x : {110, 120, 130}) {
        window.move(x, 40);
        settle();
        fixture.advance(100ms);
    }
    // The moves came at 0, 100 and 200 ms and the clock stands at 300. Had each move not restarted
    // the wait, a save would have run by now.
    EXPECT_EQ(fixture.store.writes[windowFrameKey("test.window")], before);
    fixture.advance(79ms);
    EXPECT_EQ(fixture.store.writes[windowFrameKey("test.window")], before);
    // This reaches 380 ms, 180 after the last move: the quiet period ends exactly here, not at
    // 379.
    fixture.advance(1ms);
    EXPECT_EQ(fixture.store.writes[windowFrameKey("test.window")], before + 1);
    ASSERT_TRUE(fixture.stored());
    // The content's position (the window system's frame is left to it).
    EXPECT_EQ(fixture.stored()->x, window.geometry().x());
    // Nothing moved since: a later save writes nothing.
    fixture.advance(1s);
    EXPECT_EQ(fixture.store.writes[windowFrameKey("test.window")], before + 1);
}

TEST(WindowPersistence, AStoredFrameIsPlacedOnTheScreenFitted) {
    PersistenceFixture fixture;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Stored left of the screen, in the stored coordinates: it comes back at the screen's left edge.
    const WindowRect stored{-500, 40, 320, 300};
    storeJSONIfChanged(fixture.store, windowFrameKey("test.window"), PersistedWindowFrame::fromRect(stored).toJSON());
    QWidget window;
    window.resize(200, 200);
    auto* persistence = fixture.attach(window, WorkspaceWindowRole::execution);
    persistence->restore();
    // Computed with the same fitting for the actual screens, so the test holds on whatever screen
    // size the platform reports.
    const auto expected = PersistedWindowFrame::fromRect(stored).fitted(WindowPersistence::screenFrames(),
                                                                       minimumContentSize(WorkspaceWindowRole::execution));
    ASSERT_TRUE(expected);
    EXPECT_EQ(persistence->currentFrame(), *expected);
    EXPECT_EQ(window.geometry().x(), screen.x());
    // The window was 200 wide before, so 320 shows that the stored size was applied too.
    EXPECT_EQ(window.width(), 320);
}

TEST(WindowPersistence, AnUnreadableStoredFrameFitsTheWindowsOwnFrame) {
    PersistenceFixture fixture;
    // A width of 0 makes the whole frame unusable, although its other values are fine.
    fixture.store.setString(windowFrameKey("test.window"), "{\"x\": 1, \"y\": 2, \"width\": 0, \"height\": 3}");
    QWidget window;
    window.setGeometry(20, 30, 400, 300);
    auto* persistence = fixture.attach(window, WorkspaceWindowRole::main);
    // Read before restore, which may itself move or resize the window.
    const WindowRect before = persistence->currentFrame();
    persistence->restore();
    const auto expected = PersistedWindowFrame::fromRect(before).fitted(WindowPersistence::screenFrames(),
                                                                       minimumContentSize(WorkspaceWindowRole::main));
    ASSERT_TRUE(expected);
    EXPECT_EQ(persistence->currentFrame(), *expected);
}

TEST(WindowPersistence, TheExecutionWindowIsRecordedOpenAndClosedButNotWhenQuitting) {
    PersistenceFixture fixture;
    const std::string openKey = windowOpenKey("test.window");
    {
        auto* window = new QWidget;
        fixture.attach(*window, WorkspaceWindowRole::execution)->restore();
        window->show();
        settle();
        EXPECT_EQ(fixture.store.string(openKey), "true");
        window->close();
        // Checked without pumping events: the close is recorded before close() returns.
        EXPECT_EQ(fixture.store.string(openKey), "false");
        delete window;
    }
    {
        auto* window = new QWidget;
        fixture.attach(*window, WorkspaceWindowRole::execution)->restore();
        window->show();
        settle();
        // Must be set before the close, which is when the flag decides whether "false" is written.
        WorkspaceApplicationLifecycle::setTerminating(true);
        window->close();
        EXPECT_EQ(fixture.store.string(openKey), "true");
        delete window;
    }
    {
        // The workspace window records neither.
        fixture.store.remove(openKey);
        QWidget window;
        fixture.attach(window, WorkspaceWindowRole::main)->restore();
        window.show();
        settle();
        window.close();
        EXPECT_EQ(fixture.store.string(openKey), std::nullopt);
    }
}

TEST(WindowPersistence, AClosedWindowStoresItsFrameAtOnceAndCancelsThePendingSave) {
    PersistenceFixture fixture;
    QWidget window;
    window.resize(320, 320);
    auto* persistence = fixture.attach(window, WorkspaceWindowRole::main);
    persistence->restore();
    window.show();
    settle();
    window.move(150, 60);
    settle();
    EXPECT_TRUE(persistence->savePending());
    // Taken while the window is still open, as the position the close has to store.
    const int x = window.geometry().x();
    window.close();
    // The clock has not moved since the window did, so this frame can only come from the close,
    // not from the delayed save.
    ASSERT_TRUE(fixture.stored());
    EXPECT_EQ(fixture.stored()->x, x);
    fixture.advance(1s);
    EXPECT_FALSE(persistence->savePending());
}

} // namespace
} // namespace veltrane
