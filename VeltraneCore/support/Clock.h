#pragma once

// Injectable time. Code that reads the wall clock, measures elapsed time or sleeps takes a Clock, so
// tests run in virtual time: with ManualClock a task sleeping 60 s finishes as soon as the test
// advances the clock, without real waiting.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "support/OneShot.h"
#include "support/Task.h"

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
    // when the task is cancelled while sleeping.
    virtual Task<void> sleep(std::chrono::nanoseconds duration) = 0;

    // The real clocks: system wall clock, CLOCK_BOOTTIME, and Asio timers on the task's executor.
    static std::shared_ptr<Clock> system();
};

class ManualClock final : public Clock {
public:
    explicit ManualClock(std::int64_t wallMilliseconds = 1'700'000'000'000, double monotonicSeconds = 0.0);

    std::int64_t wallMilliseconds() const override;
    double monotonicSeconds() const override;
    Task<void> sleep(std::chrono::nanoseconds duration) override;

    // Moves both clocks forward and wakes every sleeper whose deadline has come, earliest first.
    void advance(std::chrono::nanoseconds duration);

    // Sets the wall clock alone (a user changing the system time); sleepers are not affected.
    void setWallMilliseconds(std::int64_t value);

    // Sleepers still waiting (cancelled ones are dropped at the next advance).
    std::size_t pendingSleepers() const;

private:
    mutable std::mutex mutex_;
    std::int64_t wallMilliseconds_;
    std::chrono::nanoseconds elapsed_{0};
    double monotonicStart_;
    std::multimap<std::chrono::nanoseconds, OneShot<Unit>> sleepers_;
};

} // namespace veltrane
