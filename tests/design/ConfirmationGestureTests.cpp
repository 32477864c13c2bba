/*
 * Drives a press-to-confirm state machine with key events at times chosen by each test, then reads
 * back its state, effect and progress. No clock or timer runs, so a hold lasts exactly as long as
 * the numbers passed in say. A key-down that needs a hold hands back an id, and that id must be
 * passed to complete() at a later time for the hold to confirm. The tests sort a gesture into
 * idle, pressed or holding from startedAt() and isPressed(), and reach these states through real
 * key events.
 */
#include "VeltraneCore/design/ConfirmationGesture.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <variant>

namespace veltrane {
namespace {

using Gesture = ConfirmationGesture;

// Times at which neither a hold nor a confirmation may happen. NaN needs its own rows because
// every ordered comparison with it is false, so a check such as "now < 0" lets it through.
const double gestureNaN = std::numeric_limits<double>::quiet_NaN();
const double gestureInf = std::numeric_limits<double>::infinity();

// Pressed covers a press that has confirmed, one that was refused and a hold that has ended: in
// each case the key is still down and nothing more happens until it comes up.
enum class State { idle, pressed, holding };

State stateOf(const Gesture& gesture) {
    // Asks whether a start time is present, not whether it is non-zero: a hold begun at time 0
    // must still count as holding.
    if (gesture.startedAt()) {
        EXPECT_TRUE(gesture.isPressed()) << "a hold without a pressed key";
        return State::holding;
    }
    return gesture.isPressed() ? State::pressed : State::idle;
}

// Brings a gesture into a state through keyDown alone. The effect is dropped, and with it the
// hold's id, so tests that complete a hold press the key themselves and keep the id.
Gesture make(State state, double started = 10) {
    Gesture gesture;
    switch (state) {
    case State::idle:
        break;
    case State::pressed:
        // The arguments are repeated, eligible, requireHold and the time. An eligible press
        // without a hold confirms at once and leaves the key pressed.
        gesture.keyDown(false, true, false, started);
        break;
    case State::holding:
        gesture.keyDown(false, true, true, started);
        break;
    }
    EXPECT_EQ(stateOf(gesture), state);
    return gesture;
}

// Uses EXPECT because the fatal ASSERT macros need a function that returns void. With the wrong
// effect the caller carries on with a value-initialised id, after the failure has been recorded.
boost::uuids::uuid beginHoldID(const Gesture::Effect& effect) {
    const auto* begin = std::get_if<Gesture::BeginHold>(&effect);
    EXPECT_NE(begin, nullptr) << "expected beginHold";
    return begin ? begin->id : boost::uuids::uuid{};
}

TEST(ConfirmationGestureTests, CompletionLimitIsTheBinarySumOfTheTwoDurations) {
    // EXPECT_EQ compares doubles exactly. In binary 0.7 + 0.35 lands just below 1.05, so a limit
    // written as the literal 1.05 would accept a check that the sum turns away.
    EXPECT_EQ(Gesture::holdDuration + Gesture::completionGrace, 1.0499999999999998);
    EXPECT_LT(Gesture::holdDuration + Gesture::completionGrace, 1.05);
}

// Every key-down row of the state table: from a state, the event, the state after and the effect.
TEST(ConfirmationGestureTests, KeyDownFollowsTheStateTable) {
    // The table names the kind of effect instead of holding an Effect, since the id inside a
    // BeginHold is not known in advance.
    enum class Result { none, confirm, beginHold };
    struct Case {
        std::string name;
        State from;
        bool repeated, eligible, requireHold;
        double now;
        State to;
        Result result;
    };
    // A fresh press from idle acts only if it is eligible and its time is finite and not negative.
    // A refused press still moves to pressed, so it is used up until the key is released. From
    // pressed or holding, no key-down has an effect.
    const Case cases[] = {
        {"idle, repeated", State::idle, true, true, true, 20, State::pressed, Result::none},
        {"idle, repeated without hold", State::idle, true, true, false, 20, State::pressed, Result::none},
        {"idle, not eligible", State::idle, false, false, true, 20, State::pressed, Result::none},
        {"idle, not eligible, no hold", State::idle, false, false, false, 20, State::pressed, Result::none},
        {"idle, NaN time", State::idle, false, true, true, gestureNaN, State::pressed, Result::none},
        {"idle, infinite time", State::idle, false, true, false, gestureInf, State::pressed, Result::none},
        {"idle, negative time", State::idle, false, true, true, -0.001, State::pressed, Result::none},
        {"idle, time zero holds", State::idle, false, true, true, 0, State::holding, Result::beginHold},
        {"idle, eligible, hold", State::idle, false, true, true, 20, State::holding, Result::beginHold},
        {"idle, eligible, no hold", State::idle, false, true, false, 20, State::pressed, Result::confirm},
        {"pressed, fresh eligible", State::pressed, false, true, false, 20, State::pressed, Result::none},
        {"pressed, fresh hold", State::pressed, false, true, true, 20, State::pressed, Result::none},
        {"pressed, repeated", State::pressed, true, true, true, 20, State::pressed, Result::none},
        {"holding, fresh", State::holding, false, true, true, 20, State::holding, Result::none},
        {"holding, fresh no hold", State::holding, false, true, false, 20, State::holding, Result::none},
        {"holding, repeated", State::holding, true, true, true, 20, State::holding, Result::none},
    };
    for (const auto& c : cases) {
        Gesture gesture = make(c.from);
        const auto startedBefore = gesture.startedAt();
        const auto effect = gesture.keyDown(c.repeated, c.eligible, c.requireHold, c.now);
        EXPECT_EQ(stateOf(gesture), c.to) << c.name;
        switch (c.result) {
        case Result::none:
            EXPECT_EQ(effect, Gesture::Effect{Gesture::None{}}) << c.name;
            break;
        case Result::confirm:
            EXPECT_EQ(effect, Gesture::Effect{Gesture::Confirm{}}) << c.name;
            break;
        case Result::beginHold:
            // Only the alternative is checked, as the id differs from run to run. A failed ASSERT
            // leaves the whole test, so the rows after it do not run.
            ASSERT_TRUE(std::holds_alternative<Gesture::BeginHold>(effect)) << c.name;
            EXPECT_EQ(gesture.startedAt(), c.now) << c.name;
            break;
        }
        // make() begins the hold at 10 and the event arrives at 20, so a restarted hold would show
        // 20 here.
        if (c.from == State::holding) {
            EXPECT_EQ(gesture.startedAt(), startedBefore) << c.name << ": the hold must stay the same";
        }
    }
}

TEST(ConfirmationGestureTests, KeyUpAndCancelReturnToIdleFromEveryState) {
    for (State from : {State::idle, State::pressed, State::holding}) {
        Gesture up = make(from);
        up.keyUp();
        EXPECT_EQ(stateOf(up), State::idle);
        Gesture cancelled = make(from);
        cancelled.cancel();
        EXPECT_EQ(stateOf(cancelled), State::idle);
        // Compares the gestures themselves as well as their state, so releasing the key and
        // cancelling have to be interchangeable.
        EXPECT_EQ(up, cancelled);
    }
}

// The completion rows, with the hold begun at time 0 so that elapsed equals now exactly.
TEST(ConfirmationGestureTests, CompleteFollowsTheStateTable) {
    struct Case {
        std::string name;
        double now;
        bool eligible;
        State to;
        bool confirms;
    };
    // An early check keeps the hold; a check at 0.7 s or later ends it, whether or not it
    // confirms. Eligibility counts only once the hold is long enough: not eligible at 0.5 s still
    // holds, at 0.8 s the hold is lost. An ended hold goes to pressed, not idle, because the key
    // is still down.
    const Case cases[] = {
        {"0.69 s keeps the hold", 0.69, true, State::holding, false},
        {"just under 0.7 s keeps the hold", 0.6999999999999, true, State::holding, false},
        {"exactly 0.7 s confirms", 0.7, true, State::pressed, true},
        {"0.7 + 0.35 confirms", 0.7 + 0.35, true, State::pressed, true},
        {"1.0499999999999998 confirms", 1.0499999999999998, true, State::pressed, true},
        {"1.05 is too late", 1.05, true, State::pressed, false},
        {"far too late", 30, true, State::pressed, false},
        {"in time but not eligible", 0.8, false, State::pressed, false},
        {"not eligible and early keeps the hold", 0.5, false, State::holding, false},
        {"negative elapsed ends the hold", -0.1, true, State::pressed, false},
        {"NaN ends the hold", gestureNaN, true, State::pressed, false},
        {"infinity ends the hold", gestureInf, true, State::pressed, false},
        {"minus infinity ends the hold", -gestureInf, true, State::pressed, false},
    };
    for (const auto& c : cases) {
        Gesture gesture;
        const auto id = beginHoldID(gesture.keyDown(false, true, true, 0));
        EXPECT_EQ(gesture.complete(id, c.now, c.eligible), c.confirms) << c.name;
        EXPECT_EQ(stateOf(gesture), c.to) << c.name;
    }
}

TEST(ConfirmationGestureTests, AnEarlyCheckLeavesTheHoldForALaterCheck) {
    Gesture gesture;
    const auto id = beginHoldID(gesture.keyDown(false, true, true, 100));
    // The times stay clear of the edge, because 100.7 - 100 is not exactly 0.7 in binary. Here
    // 0.69 s is too early and 0.75 s is inside the window.
    EXPECT_FALSE(gesture.complete(id, 100.69, true));
    EXPECT_EQ(gesture.startedAt(), 100);
    EXPECT_TRUE(gesture.complete(id, 100.75, true));
    EXPECT_EQ(stateOf(gesture), State::pressed);
    // The hold is spent: a second check confirms nothing.
    EXPECT_FALSE(gesture.complete(id, 100.8, true));
}

TEST(ConfirmationGestureTests, AnEarlierHoldsIDDoesNotTouchTheCurrentHold) {
    Gesture gesture;
    const auto first = beginHoldID(gesture.keyDown(false, true, true, 1));
    gesture.keyUp();
    const auto second = beginHoldID(gesture.keyDown(false, true, true, 2));
    ASSERT_NE(first, second);
    // At 2.8 the current hold is 0.8 s old and would confirm, so only the id can turn this call
    // down. The refusal must also leave the hold in place, or a late check for a released press
    // would end the next one.
    EXPECT_FALSE(gesture.complete(first, 2.8, true));
    EXPECT_EQ(gesture.startedAt(), 2);
    EXPECT_TRUE(gesture.complete(second, 2.8, true));
}

TEST(ConfirmationGestureTests, IdleOrPressedCompleteChangesNothing) {
    for (State from : {State::idle, State::pressed}) {
        Gesture gesture = make(from);
        const Gesture before = gesture;
        // 11 is one second after make()'s default start of 10, a time that would be inside the
        // window if a hold existed.
        EXPECT_FALSE(gesture.complete(boost::uuids::uuid{}, 11, true));
        EXPECT_EQ(gesture, before);
    }
    // After the key went up there is no hold to complete.
    Gesture gesture;
    const auto id = beginHoldID(gesture.keyDown(false, true, true, 0));
    gesture.keyUp();
    EXPECT_FALSE(gesture.complete(id, 0.8, true));
    EXPECT_EQ(stateOf(gesture), State::idle);
}

TEST(ConfirmationGestureTests, RepeatsWhileHoldingNeitherRestartNorConfirm) {
    Gesture gesture;
    const auto id = beginHoldID(gesture.keyDown(false, true, true, 5));
    // Key repeats arrive as further key-downs with the repeated flag set. They must leave the
    // start at 5, or a key kept down would never reach the full duration.
    for (double t : {5.1, 5.3, 5.6, 5.9}) {
        EXPECT_EQ(gesture.keyDown(true, true, true, t), Gesture::Effect{Gesture::None{}});
        EXPECT_EQ(gesture.startedAt(), 5);
    }
    // 5.7 - 5 comes to slightly more than 0.7 in binary, so this is just in time. Had a repeat
    // moved the start to 5.9, the elapsed time would be negative and the check would fail.
    EXPECT_TRUE(gesture.complete(id, 5.7, true));
}

TEST(ConfirmationGestureTests, WithoutHoldOnePressConfirmsOnceUntilReleased) {
    Gesture gesture;
    EXPECT_EQ(gesture.keyDown(false, true, false, 1), Gesture::Effect{Gesture::Confirm{}});
    // A second key-down that is not marked as a repeat still counts as the same press, since no
    // key-up came between.
    EXPECT_EQ(gesture.keyDown(false, true, false, 2), Gesture::Effect{Gesture::None{}});
    EXPECT_EQ(gesture.keyDown(true, true, false, 3), Gesture::Effect{Gesture::None{}});
    gesture.keyUp();
    EXPECT_EQ(gesture.keyDown(false, true, false, 4), Gesture::Effect{Gesture::Confirm{}});
}

// Eligibility is read at the moment the key goes down from idle. A press refused then cannot be
// rescued by a later key-down.
TEST(ConfirmationGestureTests, BecomingEligibleWhileTheKeyStaysDownDoesNotConfirm) {
    Gesture gesture;
    EXPECT_EQ(gesture.keyDown(false, false, false, 1), Gesture::Effect{Gesture::None{}});
    EXPECT_EQ(gesture.keyDown(false, true, false, 2), Gesture::Effect{Gesture::None{}});
    // A key already down when the gesture first hears of it (repeats only) needs a fresh press.
    Gesture late;
    EXPECT_EQ(late.keyDown(true, true, false, 1), Gesture::Effect{Gesture::None{}});
    EXPECT_EQ(late.keyDown(false, true, false, 2), Gesture::Effect{Gesture::None{}});
    late.keyUp();
    EXPECT_EQ(late.keyDown(false, true, false, 3), Gesture::Effect{Gesture::Confirm{}});
}

TEST(ConfirmationGestureTests, ProgressRunsFromZeroToOneOverTheHold) {
    struct Case {
        double now;
        double progress;
    };
    Gesture gesture;
    EXPECT_EQ(gesture.progress(0.35), 0) << "no hold";
    gesture.keyDown(false, true, true, 0);
    // Progress is elapsed time over 0.7, clamped to 0...1, so 0.35 gives exactly 0.5. Infinity
    // gives 0 and not 1, unlike a large finite time such as 100. All rows read one gesture, and
    // asking for progress far past the limit does not end its hold.
    const Case cases[] = {{0, 0}, {0.35, 0.5}, {0.7, 1}, {0.9, 1}, {100, 1}, {-0.2, 0}, {gestureNaN, 0}, {gestureInf, 0}, {-gestureInf, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(gesture.progress(c.now), c.progress) << c.now;
    }
    Gesture later;
    later.keyDown(false, true, true, 50);
    // 50.35 - 50 is not exactly 0.35 in binary, hence the tolerance here and the exact comparison
    // for a hold begun at 0.
    EXPECT_NEAR(later.progress(50.35), 0.5, 1e-12);
}

} // namespace
} // namespace veltrane
