/*
 * Checks how DataFrameClock paces frames, mostly in virtual time and once on a real Qt driver, and
 * how Published values hold their announcements back until a frame. ClockHarness joins a clock, a
 * ManualClock and a ScriptedDriver that stores the callbacks the clock hands over. A test calls
 * start(), fires the link, the timer or an environment change through the shared Script, and reads
 * the published times from `frames`. On the other side Published fields mark their ChangeNotifier,
 * and FrameChanges keeps the marked notifiers until flush(), which one test calls from the clock's
 * onFrame.
 */
#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "VeltraneApp/design/DataFrameClock.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/platform/QtDisplayLinkDriver.h"
#include "VeltraneCore/support/Clock.h"

namespace veltrane {
namespace {

using namespace std::chrono_literals;

// A display driver the test scripts: it records what the clock asks of it and lets the test fire the
// link, the timer and environment changes in virtual time.
struct ScriptedDriver final : DisplayLinkDriver {
    // Shared by the test and the driver, since the clock owns the driver and the test still has to
    // change the screen and fire the callbacks.
    struct Script {
        std::optional<double> screenMaximum = 60.0;
        std::optional<FrameRateRange> linkRange;
        std::function<void()> link;
        int linksInstalled = 0;
        double timerInterval = 0;
        std::function<void()> timer;
        int timersStarted = 0;
        std::function<void(DisplayEnvironmentChange)> environment;
        int observations = 0;
        std::deque<std::function<void()>> posted;

        void runPosted() {
            while (!posted.empty()) {
                // Taken off the queue before it runs, so work may post more; the loop then runs
                // that too.
                auto work = std::move(posted.front());
                posted.pop_front();
                work();
            }
        }
    };

    explicit ScriptedDriver(std::shared_ptr<Script> s) : script(std::move(s)) {}

    std::optional<double> mainScreenMaximumFramesPerSecond() const override { return script->screenMaximum; }
    void installLink(FrameRateRange range, std::function<void()> onFrame) override {
        EXPECT_FALSE(script->link) << "a second link while one exists";
        script->linkRange = range;
        script->link = std::move(onFrame);
        ++script->linksInstalled;
    }
    void removeLink() override {
        script->linkRange.reset();
        script->link = nullptr;
    }
    bool hasLink() const override { return static_cast<bool>(script->link); }
    void startRepeatingTimer(double interval, std::function<void()> onTick) override {
        script->timerInterval = interval;
        script->timer = std::move(onTick);
        ++script->timersStarted;
    }
    void observeEnvironment(std::function<void(DisplayEnvironmentChange)> onChange) override {
        script->environment = std::move(onChange);
        ++script->observations;
    }
    // Only queues the work, which lets a test look at the state before runPosted() carries it out.
    void post(std::function<void()> work) override { script->posted.push_back(std::move(work)); }

    std::shared_ptr<Script> script;
};

struct ClockHarness {
    std::shared_ptr<ScriptedDriver::Script> script = std::make_shared<ScriptedDriver::Script>();
    std::shared_ptr<ManualClock> time = std::make_shared<ManualClock>(1'700'000'000'000, 100.0);
    DataFrameClock clock{std::make_unique<ScriptedDriver>(script), time};
    std::vector<double> frames;

    ClockHarness() {
        clock.onFrame = [this](double t) { frames.push_back(t); };
    }

    // Runs `seconds` of virtual time: the link fires at its preferred rate, the timer at its interval,
    // in time order, each reading the virtual clock at its moment.
    void run(double seconds) {
        const double start = time->monotonicSeconds();
        double elapsed = 0;
        // Both schedules begin anew at each call, and the time after the last callback is not
        // played, so two short runs are not the same as one long one.
        double nextLink = linkPeriod();
        // Needs a started clock: before start() the interval is 0 and `timer` is empty.
        double nextTimer = script->timerInterval;
        while (true) {
            // The link wins a tie, as near 0.25 s, where the 15th frame at 60 a second meets the
            // first timer tick; the fallback then finds a fresh frame.
            const bool linkFirst = script->link && nextLink <= nextTimer;
            const double next = linkFirst ? nextLink : nextTimer;
            // The slack keeps the last callback when sums like 60 times 1/60 land a hair above
            // `seconds`.
            if (next > seconds + 1e-12) break;
            time->advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(next - elapsed)));
            elapsed = next;
            if (linkFirst) {
                script->link();
                nextLink += linkPeriod();
            } else {
                script->timer();
                nextTimer += script->timerInterval;
            }
        }
        (void)start;
    }

    double linkPeriod() const { return script->linkRange ? 1.0 / script->linkRange->preferred : 1e300; }
};

TEST(DataFrameClock, FrameRateRangeFollowsTheScreensMaximum) {
    struct Row {
        double maximum;
        FrameRateRange range;
    };
    // The rate is capped at 120, so 144 gives 120, and the usual lower bound of 30 drops to the
    // screen's own maximum when that is smaller, as with 24.
    const Row rows[] = {{60, {30, 60, 60}}, {144, {30, 120, 120}}, {24, {24, 24, 24}}, {120, {30, 120, 120}}};
    for (const auto& row : rows) {
        EXPECT_EQ(DataFrameClock::frameRateRange(row.maximum), row.range) << row.maximum;
        ClockHarness h;
        h.script->screenMaximum = row.maximum;
        h.clock.start();
        EXPECT_EQ(h.script->linkRange, row.range) << row.maximum;
    }
}

TEST(DataFrameClock, CountsFramesPerSecondWithAndWithoutTheLink) {
    ClockHarness linked;
    linked.clock.start();
    // The timer ticks in this second as well, but it finds the last link frame far less than 0.2 s
    // old and publishes nothing.
    linked.run(1.0);
    EXPECT_GE(linked.frames.size(), 25u);
    EXPECT_EQ(linked.frames.size(), 60u);  // the link alone: the fallback stays silent

    ClockHarness unlinked;
    unlinked.script->screenMaximum = std::nullopt;  // no main screen: no link at all
    unlinked.clock.start();
    EXPECT_FALSE(unlinked.clock.hasDisplayLink());
    unlinked.run(1.0);
    // Ticks at 0.25, 0.5, 0.75 and 1.0 s: the first has no frame before it, the others follow one
    // by 0.25 s, which is past the 0.2 s of silence.
    EXPECT_EQ(unlinked.frames.size(), 4u);
    for (std::size_t i = 1; i < unlinked.frames.size(); ++i) {
        EXPECT_NEAR(unlinked.frames[i] - unlinked.frames[i - 1], 0.25, 1e-9);
    }
}

TEST(DataFrameClock, FallbackPublishesOnlyAfterTwoTenthsOfASecondOfSilence) {
    struct Row {
        double last;
        double tick;
        bool publishes;
    };
    // Exactly 0.2 s counts as silence. In binary floating point 1.2 - 1.0 is slightly below 0.2,
    // so comparing the bare difference with 0.2 would fail the fourth row. A tick before the last
    // frame or one that is not a number publishes nothing.
    const Row rows[] = {{0.0, 0.19, false}, {0.0, 0.2, true}, {1.0, 1.19, false}, {1.0, 1.2, true},
                        {5.0, 5.25, true},  {5.0, 4.0, false}, {5.0, std::numeric_limits<double>::quiet_NaN(), false}};
    for (const auto& row : rows) {
        ClockHarness h;
        h.clock.start();
        h.clock.publishFrame(row.last);
        h.frames.clear();
        h.clock.publishFallbackFrame(row.tick);
        EXPECT_EQ(h.frames.size(), row.publishes ? 1u : 0u) << row.last << " then " << row.tick;
    }
    ClockHarness first;  // no frame yet: the first tick publishes
    first.clock.start();
    first.clock.publishFallbackFrame(3.0);
    EXPECT_EQ(first.frames, std::vector<double>{3.0});
}

TEST(DataFrameClock, PublishFrameIgnoresTimesThatAreNotLaterFiniteAndNonNegative) {
    ClockHarness h;
    h.clock.publishFrame(1.0);  // before start
    EXPECT_TRUE(h.frames.empty());
    EXPECT_EQ(h.clock.lastFrameTime(), std::nullopt);

    h.clock.start();
    h.clock.publishFrame(2.0);
    // The equal 2.0 is refused too, as a frame must be later than the last. Infinity would pass
    // that test, and once stored would block every finite time after it.
    const double refused[] = {2.0, 1.5, -1.0, std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    for (double t : refused) h.clock.publishFrame(t);
    EXPECT_EQ(h.frames, std::vector<double>{2.0});
    EXPECT_EQ(h.clock.lastFrameTime(), 2.0);

    h.clock.onFrame = nullptr;  // delivery stops, the clock goes on
    h.clock.publishFrame(3.0);
    EXPECT_EQ(h.clock.lastFrameTime(), 3.0);
    EXPECT_EQ(h.frames.size(), 1u);

    ClockHarness zero;
    zero.clock.start();
    zero.clock.publishFrame(0.0);  // zero is a time like any other
    EXPECT_EQ(zero.frames, std::vector<double>{0.0});
}

TEST(DataFrameClock, SecondStartMakesNoSecondTimerLinkOrObservation) {
    ClockHarness h;
    h.clock.start();
    h.clock.start();
    EXPECT_TRUE(h.clock.isRunning());
    EXPECT_EQ(h.script->timersStarted, 1);
    EXPECT_EQ(h.script->observations, 1);
    EXPECT_EQ(h.script->linksInstalled, 1);
    EXPECT_EQ(h.script->timerInterval, 0.25);
}

TEST(DataFrameClock, EnvironmentChangesRebuildTheLinkAndPublishButAHiddenWindowChangesNothing) {
    ClockHarness h;
    // Starting without a screen means the first link can come only from a rebuild.
    h.script->screenMaximum = std::nullopt;
    h.clock.start();
    EXPECT_FALSE(h.clock.hasDisplayLink());

    h.script->environment(DisplayEnvironmentChange::windowHidden);
    EXPECT_TRUE(h.script->posted.empty());
    // With a screen now available a rebuild would install a link, so its absence below shows that
    // hiding caused none.
    h.script->screenMaximum = 144.0;
    h.script->environment(DisplayEnvironmentChange::windowHidden);
    h.script->runPosted();
    EXPECT_FALSE(h.clock.hasDisplayLink());
    EXPECT_TRUE(h.frames.empty());

    const DisplayEnvironmentChange rebuilding[] = {DisplayEnvironmentChange::applicationActivated,
                                                   DisplayEnvironmentChange::screensChanged,
                                                   DisplayEnvironmentChange::windowShown};
    int expectedLinks = 0;
    for (auto change : rebuilding) {
        // Virtual time has to move, or the new frame would equal the last one and be refused.
        h.time->advance(10ms);
        h.script->environment(change);
        EXPECT_TRUE(h.frames.size() == static_cast<std::size_t>(expectedLinks));  // asynchronous: not yet
        h.script->runPosted();
        ++expectedLinks;
        EXPECT_EQ(h.script->linksInstalled, expectedLinks);
        EXPECT_EQ(h.script->linkRange, (FrameRateRange{30, 120, 120}));
        ASSERT_EQ(h.frames.size(), static_cast<std::size_t>(expectedLinks));
        // Exact, because the clock has not moved since the posted work read it.
        EXPECT_EQ(h.frames.back(), h.time->monotonicSeconds());
    }
    h.script->screenMaximum = std::nullopt;  // the screen went away: the link goes too
    h.script->environment(DisplayEnvironmentChange::screensChanged);
    h.script->runPosted();
    EXPECT_FALSE(h.clock.hasDisplayLink());
}

TEST(QtDisplayLinkDriver, WorkPostedBeforeTheDriverIsDestroyedNeverRuns) {
    bool ranAfterDestruction = false;
    bool ranWhileAlive = false;
    {
        QtDisplayLinkDriver doomed;
        doomed.post([&] { ranAfterDestruction = true; });
    }
    // Posted after the doomed driver's work, so once this has run, the event loop has gone past
    // the point where that work would have been due.
    QtDisplayLinkDriver alive;
    alive.post([&] { ranWhileAlive = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ranWhileAlive; }, 20000));
    EXPECT_FALSE(ranAfterDestruction);
}

TEST(Published, ServiceAnnouncesOncePerFrameForSeveralSets) {
    FrameChanges frames;
    ChangeNotifier service(frames);
    Published<int> count(service, 0);
    Published<QString> name(service, QStringLiteral("BTC"));
    Published<int> ticks(service, 0, Announce::always);
    int changed = 0;
    QObject::connect(&service, &ChangeNotifier::changed, [&] { ++changed; });

    count.set(0);  // equal: not a change
    name.set(QStringLiteral("BTC"));
    frames.flush();
    EXPECT_EQ(changed, 0);

    count.set(1);
    count.set(2);
    name.set(QStringLiteral("ETH"));
    // Four sets mark the service, with this equal one counted through Announce::always, and still
    // one flush gives one signal.
    ticks.set(0);
    EXPECT_EQ(changed, 0);  // nothing before the frame
    frames.flush();
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(*count, 2);
    EXPECT_EQ(name.get(), QStringLiteral("ETH"));
    frames.flush();
    EXPECT_EQ(changed, 1);

    ticks.set(0);  // announced even though equal
    frames.flush();
    EXPECT_EQ(changed, 2);
}

TEST(Published, EachFieldCountsItsOwnAnnouncements) {
    FrameChanges frames;
    ChangeNotifier service(frames);
    Published<std::vector<int>> values(service, {1});
    EXPECT_FALSE(values.set({1}));
    EXPECT_EQ(values.announcements(), 0U);
    EXPECT_TRUE(values.set({2}));
    values.modify([](std::vector<int>& v) { v.push_back(3); });  // in place: always announced
    values.setChanged({4});
    // set({2}), modify() and setChanged() count; the equal set({1}) does not.
    EXPECT_EQ(values.announcements(), 3U);
    EXPECT_EQ(*values, std::vector<int>{4});
    // Three announcements but one entry: what waits for the flush is the service, not the field or
    // the value.
    EXPECT_EQ(frames.pendingCount(), 1U);
}

// Equal by its value alone; `copy` tells one stored instance from another.
struct Tagged {
    int value = 0;
    int copy = 0;
    bool operator==(const Tagged& other) const { return value == other.value; }
};

TEST(Published, SetIfDifferentKeepsTheCurrentStorageForAnEqualValueAndAnnouncesADifferentOne) {
    FrameChanges frames;
    ChangeNotifier service(frames);
    Published<Tagged> field(service, {1, 1});
    // Equal by `value` but from another instance, so a `copy` of 1 afterwards proves the stored
    // one was not replaced.
    EXPECT_FALSE(field.setIfDifferent({1, 2}));
    EXPECT_EQ(field->copy, 1);  // set() would have kept the newest
    EXPECT_EQ(field.announcements(), 0U);
    EXPECT_TRUE(field.setIfDifferent({2, 3}));
    EXPECT_EQ(field->value, 2);
    EXPECT_EQ(field->copy, 3);
    EXPECT_EQ(field.announcements(), 1U);
}

TEST(Published, ASetDuringTheFlushIsAnnouncedAtTheNextFrameAndGoneServicesAreSkipped) {
    FrameChanges frames;
    ChangeNotifier first(frames);
    Published<int> value(first, 0);
    int changed = 0;
    QObject::connect(&first, &ChangeNotifier::changed, [&] {
        // Runs inside flush(), so the new value 7 marks the service again while it is being
        // announced.
        if (++changed == 1) value.set(7);
    });
    auto* gone = new ChangeNotifier(frames);
    // Marked and then deleted before the flush, which must not call into a notifier that is gone.
    gone->markChanged();
    value.set(1);
    delete gone;
    frames.flush();
    EXPECT_EQ(changed, 1);
    // The 7 set during the flush waits here; announcing it in the same flush could go on without
    // end if a slot kept setting new values.
    EXPECT_EQ(frames.pendingCount(), 1u);
    frames.flush();
    EXPECT_EQ(changed, 2);
}

TEST(Published, TheFrameClockPacesAnnouncements) {
    ClockHarness h;
    FrameChanges frames;
    ChangeNotifier service(frames);
    Published<int> price(service, 0);
    int changed = 0;
    QObject::connect(&service, &ChangeNotifier::changed, [&] { ++changed; });
    h.clock.onFrame = [&](double) { frames.flush(); };
    h.clock.start();
    for (int i = 1; i <= 100; ++i) price.set(i);  // a burst between two frames
    // Long enough for the link frame at 16.67 ms and far too short for the next at 33.33 ms.
    h.run(1.0 / 60 + 1e-6);
    EXPECT_EQ(changed, 1);
    // The schedule starts over, so this run brings one more frame, whose flush finds nothing
    // pending.
    h.run(1.0 / 60 + 1e-6);
    EXPECT_EQ(changed, 1);  // nothing new: no announcement
}

TEST(QtDisplayLinkDriver, OffscreenClockDeliversFramesFromThePreciseLink) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    auto driver = std::make_unique<QtDisplayLinkDriver>();
    auto* raw = driver.get();
    DataFrameClock clock(std::move(driver), Clock::system());
    std::vector<double> frames;
    clock.onFrame = [&](double t) { frames.push_back(t); };
    clock.start();
    ASSERT_TRUE(clock.hasDisplayLink());
    const auto range = DataFrameClock::frameRateRange(screen->refreshRate());
    // The interval is in whole milliseconds, so 60 frames a second become 17 ms and 120 become 8.
    EXPECT_EQ(raw->linkIntervalMilliseconds(), static_cast<int>(std::lround(1000.0 / range.preferred)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames.size() >= 30; }, 20000));
    for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i], frames[i - 1]);

    // A window being shown rebuilds the link and publishes at once.
    const std::size_t before = frames.size();
    QWidget window;
    window.resize(100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames.size() > before; }, 20000));
    EXPECT_TRUE(clock.hasDisplayLink());
}

} // namespace
} // namespace veltrane
