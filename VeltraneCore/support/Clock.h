#pragma once

// Injectable time. Code that reads the wall clock, measures elapsed time or sleeps takes a Clock, so
// tests run in virtual time: with ManualClock a task sleeping 60 s finishes as soon as the test
// advances the clock, without real waiting.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds since 1970 on the wall clock (nonces, expiries, creation times).
    virtual std::int64_t wallMilliseconds() const = 0;

    // Seconds on a continuous monotonic clock that keeps counting during sleep; only differences of
    // two readings mean anything.
    virtual double monotonicSeconds() const = 0;

    // Suspends the calling task for `duration` (nothing for zero or less). Throws CancellationError
    // when the task is cancelled while sleeping (or was cancelled before, or as it woke). The caller
    // resumes on its own executor, whatever kind it is: the system clock arms its timer on the network
    // runtime, so a task on the UI's main executor sleeps like any other.
    virtual Task<void> sleep(std::chrono::nanoseconds duration) = 0;

    // The real clocks: system wall clock, CLOCK_BOOTTIME, and Asio timers on the task's executor.
    static std::shared_ptr<Clock> system();
};

// Like any clock, it must outlive the tasks that sleep on it.
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::int64_t wallMilliseconds = 1'700'000'000'000, double monotonicSeconds = 0.0);

    std::int64_t wallMilliseconds() const override;
    double monotonicSeconds() const override;
    Task<void> sleep(std::chrono::nanoseconds duration) override;

    // Moves both clocks forward by `duration` in steps: every sleeper that falls due within it is woken
    // at its own deadline, earliest first (the clocks read that deadline meanwhile), and the clock waits
    // until the woken task has run up to its next suspension before the next step. So a sleep made by a
    // woken task that falls inside the advance is woken too, and a loop of sleeps advances as virtual
    // time passes. The woken task's executor must be run by another thread (a network runtime); throws
    // AsyncKitError::clockStalled when it does not run within a generous real-time bound.
    void advance(std::chrono::nanoseconds duration);

    // The same for tasks whose executor the calling thread drives: `drain()` runs after each wake and
    // must run the woken task (for example io.poll() on the test's io_context).
    void advance(std::chrono::nanoseconds duration, const std::function<void()>& drain);

    // Sets the wall clock alone (a user changing the system time); sleepers are not affected.
    void setWallMilliseconds(std::int64_t value);

    // Sleepers still waiting.
    std::size_t pendingSleepers() const;

    // A synchronisation point for tests: blocks until at least `count` sleepers wait (true), or until a
    // generous real-time bound has passed (false) so that a broken test fails instead of hanging.
    bool waitForSleepers(std::size_t count) const;
    // The other way round: blocks until every sleeper has left (a cancelled one leaves as it resumes).
    bool waitForNoSleepers() const;

private:
    struct Sleeper {
        std::uint64_t id;
        OneShot<Unit> wake;
    };

    void step(std::chrono::nanoseconds duration, const std::function<void()>* drain);
    std::size_t pendingLocked() const;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::int64_t wallAtStart_;
    std::chrono::nanoseconds elapsed_{0};
    double monotonicStart_;
    std::uint64_t nextSleeper_ = 0;
    std::multimap<std::chrono::nanoseconds, Sleeper> sleepers_;
};

} // namespace veltrane
