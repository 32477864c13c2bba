/*
 * Plays key events into a ConfirmationGestureDriver in virtual time and checks when a held key
 * confirms, keeps waiting or gives up. Fixture hands the driver a clock that reads `now` and a
 * ManualHoldTimer that stores the requested call, so a test presses a key, moves `now` and then
 * calls fireNow() to play the timer's expiry. `now` has to move first, because the check judges
 * the hold by the clock and not by the fact that it was called. The last test does without these
 * fakes and inspects the QTimer that the driver makes for itself.
 */
#include "VeltraneApp/design/ConfirmationGestureDriver.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace veltrane {
namespace {

using namespace std::chrono_literals;

// Virtual time: the test sets `now` and fires the pending call by hand.
struct ManualHoldTimer final : HoldTimer {
    std::optional<std::chrono::milliseconds> delay;
    std::function<void()> fire;
    std::vector<std::chrono::milliseconds> starts;

    void start(std::chrono::milliseconds d, std::function<void()> f) override {
        delay = d;
        fire = std::move(f);
        starts.push_back(d);
    }
    void stop() override {
        delay.reset();
        fire = nullptr;
    }
    bool pending() const { return static_cast<bool>(fire); }
    void fireNow() {
        ASSERT_TRUE(pending());
        // Moved out and cleared before the call, because an early check calls start() again from
        // inside f(); clearing afterwards would wipe out that new call.
        auto f = std::move(fire);
        fire = nullptr;
        delay.reset();
        f();
    }
};

// The driver owns the timer and `timer` merely points at it, so it is valid as long as `driver`
// is. The clock lambda captures `this`, so a Fixture must stay where it was built.
struct Fixture {
    double now = 100;
    ManualHoldTimer* timer = nullptr;
    std::unique_ptr<ConfirmationGestureDriver> driver;

    explicit Fixture(bool requireHold = true) {
        auto manual = std::make_unique<ManualHoldTimer>();
        timer = manual.get();
        driver = std::make_unique<ConfirmationGestureDriver>(Qt::Key_Return, [this] { return now; },
                                                             std::move(manual));
        driver->setRequireHold(requireHold);
    }

    bool key(QEvent::Type type, bool autoRepeat = false, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             int code = Qt::Key_Return) {
        QKeyEvent event(type, code, modifiers, QString(), autoRepeat);
        return driver->handleKeyEvent(event);
    }
    bool press(bool autoRepeat = false) { return key(QEvent::KeyPress, autoRepeat); }
    bool release(bool autoRepeat = false) { return key(QEvent::KeyRelease, autoRepeat); }
};

TEST(ConfirmationGestureDriverTests, AHeldKeyConfirmsWhenTheCheckComesOnTime) {
    Fixture f;
    QSignalSpy confirmed(f.driver.get(), &ConfirmationGestureDriver::confirmed);
    EXPECT_TRUE(f.press());
    EXPECT_TRUE(f.driver->isHolding());
    ASSERT_EQ(f.timer->delay, 700ms);
    f.now += 0.35;
    EXPECT_NEAR(f.driver->progress(), 0.5, 1e-12);
    // 0.35 + 0.352 = 0.702 s, a little past the 0.7 s hold, so rounding in the sum cannot make the
    // check early.
    f.now += 0.352;
    f.timer->fireNow();
    EXPECT_EQ(confirmed.count(), 1);
    EXPECT_FALSE(f.driver->isHolding());
    EXPECT_FALSE(f.timer->pending());
}

// A timer that fires 5 % early finds the hold not yet due; the driver must check again for the rest of
// the hold instead of leaving a hold that can never complete.
TEST(ConfirmationGestureDriverTests, AnEarlyCheckReArmsForTheRemainingTimeAndTheHoldCompletes) {
    Fixture f;
    QSignalSpy confirmed(f.driver.get(), &ConfirmationGestureDriver::confirmed);
    f.press();
    // 0.665 s have passed at this check, which leaves 0.035 s of the hold.
    f.now += 0.7 * 0.95;
    f.timer->fireNow();
    EXPECT_EQ(confirmed.count(), 0);
    EXPECT_TRUE(f.driver->isHolding());
    ASSERT_TRUE(f.timer->pending()) << "the early check must re-arm";
    // The rest of the hold, rounded up to whole milliseconds so the next check is never early.
    const auto rest = *f.timer->delay;
    // 35 ms remain, but floating-point error may leave a hair more than that, which rounds up to
    // 36.
    EXPECT_GE(rest, 35ms);
    EXPECT_LE(rest, 36ms);
    f.now += std::chrono::duration<double>(rest).count();
    f.timer->fireNow();
    EXPECT_EQ(confirmed.count(), 1);
    EXPECT_FALSE(f.driver->isHolding());
}

// Under X11 auto-repeat a held key sends release/press pairs marked as repeats.
TEST(ConfirmationGestureDriverTests, AutoRepeatReleasesDoNotEndTheHold) {
    Fixture f;
    QSignalSpy confirmed(f.driver.get(), &ConfirmationGestureDriver::confirmed);
    f.press();
    for (double step : {0.5, 0.03, 0.03, 0.03}) {
        f.now += step;
        EXPECT_TRUE(f.release(true));
        EXPECT_TRUE(f.press(true));
        EXPECT_TRUE(f.driver->isHolding());
        EXPECT_EQ(f.driver->gesture().startedAt(), 100) << "a repeat must not restart the hold";
    }
    // 0.7 s after the press at 100, but only 0.11 s after the last repeat at 100.59: a restarted
    // hold would not confirm here.
    f.now = 100.7;
    f.timer->fireNow();
    EXPECT_EQ(confirmed.count(), 1);
}

TEST(ConfirmationGestureDriverTests, ARealReleaseEndsTheHoldAndTheCheck) {
    Fixture f;
    QSignalSpy confirmed(f.driver.get(), &ConfirmationGestureDriver::confirmed);
    QSignalSpy holdChanged(f.driver.get(), &ConfirmationGestureDriver::holdChanged);
    f.press();
    f.now += 0.4;
    f.release();
    EXPECT_FALSE(f.driver->isHolding());
    EXPECT_FALSE(f.driver->gesture().isPressed());
    EXPECT_FALSE(f.timer->pending());
    EXPECT_EQ(holdChanged.count(), 2);
    EXPECT_EQ(confirmed.count(), 0);
}

TEST(ConfirmationGestureDriverTests, ALateOrIneligibleCheckEndsTheHoldWithoutConfirming) {
    struct Case {
        const char* name;
        double firesAfter;
        bool eligibleAtCheck;
    };
    // The first check comes 0.5 s after the hold was due; the second comes on time, so only the
    // eligibility can stop it.
    const Case cases[] = {{"stalled past the grace", 1.2, true}, {"no longer eligible", 0.7, false}};
    for (const auto& c : cases) {
        Fixture f;
        bool eligible = true;
        f.driver->setEligibility([&] { return eligible; });
        QSignalSpy confirmed(f.driver.get(), &ConfirmationGestureDriver::confirmed);
        f.press();
        f.now += c.firesAfter;
        // Eligible at the press and changed just before the check, so the driver has to ask again
        // when the check fires.
        eligible = c.eligibleAtCheck;
        f.timer->fireNow();
        EXPECT_EQ(confirmed.count(), 0) << c.name;
        EXPECT_FALSE(f.driver->isHolding()) << c.name;
        EXPECT_FALSE(f.timer->pending()) << c.name;
        // The key is still down: ending the hold is not a release.
        EXPECT_TRUE(f.driver->gesture().isPressed()) << c.name;
    }
}

TEST(ConfirmationGestureDriverTests, WithoutHoldOnePressConfirmsAtOnce) {
    Fixture f(false);
    QSignalSpy confirmed(f.driver.get(), &ConfirmationGestureDriver::confirmed);
    f.press();
    EXPECT_EQ(confirmed.count(), 1);
    EXPECT_FALSE(f.timer->pending());
    // The key stays down after confirming, and its repeats must not confirm again.
    f.release(true);
    f.press(true);
    EXPECT_EQ(confirmed.count(), 1);
}

TEST(ConfirmationGestureDriverTests, AModifierWithTheKeyAbandonsTheHold) {
    struct Case {
        const char* name;
        std::function<void(Fixture&)> event;
    };
    // A modifier can arrive as a key of its own or as a flag on the gesture key's next repeat.
    const Case cases[] = {
        {"shift pressed", [](Fixture& f) { f.key(QEvent::KeyPress, false, Qt::ShiftModifier, Qt::Key_Shift); }},
        {"repeat with control", [](Fixture& f) { f.key(QEvent::KeyPress, true, Qt::ControlModifier); }},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.press();
        c.event(f);
        EXPECT_FALSE(f.driver->isHolding()) << c.name;
        EXPECT_FALSE(f.timer->pending()) << c.name;
    }
    // Keypad Enter is no modifier the user holds.
    Fixture keypad;
    // Qt flags events from the keypad with KeypadModifier, so a test for any modifier at all would
    // reject this press.
    keypad.key(QEvent::KeyPress, false, Qt::KeypadModifier);
    EXPECT_TRUE(keypad.driver->isHolding());
    // Other keys pass by.
    Fixture other;
    other.press();
    EXPECT_FALSE(other.key(QEvent::KeyPress, false, Qt::NoModifier, Qt::Key_A));
    EXPECT_TRUE(other.driver->isHolding());
}

TEST(ConfirmationGestureDriverTests, AWatchedWidgetFeedsKeysAndLosingFocusCancels) {
    Fixture f;
    QWidget widget;
    widget.setFocusPolicy(Qt::StrongFocus);
    f.driver->watch(&widget);
    QTest::simulateEvent(&widget, true, Qt::Key_Return, Qt::NoModifier, QString(), false);
    EXPECT_TRUE(f.driver->isHolding());
    QTest::simulateEvent(&widget, false, Qt::Key_Return, Qt::NoModifier, QString(), true);
    EXPECT_TRUE(f.driver->isHolding());
    // Once focus is gone the real release goes elsewhere, so the hold cannot wait for it.
    QFocusEvent focusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(&widget, &focusOut);
    EXPECT_FALSE(f.driver->isHolding());
    EXPECT_FALSE(f.timer->pending());
}

TEST(ConfirmationGestureDriverTests, TheSystemDriverUsesAPreciseTimer) {
    ConfirmationGestureDriver driver(Qt::Key_Return);
    // Found by QObject parentage, so the timer has to be a descendant of the driver.
    const auto timers = driver.findChildren<QTimer*>();
    ASSERT_EQ(timers.size(), 1);
    // Qt lets a coarse timer be 5 % off, which is 35 ms of a 700 ms hold.
    EXPECT_EQ(timers.front()->timerType(), Qt::PreciseTimer);
    EXPECT_TRUE(timers.front()->isSingleShot());
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    driver.handleKeyEvent(down);
    EXPECT_TRUE(timers.front()->isActive());
    EXPECT_EQ(timers.front()->interval(), 700);
    driver.cancel();
    EXPECT_FALSE(timers.front()->isActive());
}

} // namespace
} // namespace veltrane
