#include "VeltraneCore/support/Clock.h"

#include "VeltraneCore/support/NetworkRuntime.h"

#include <time.h>

#include <algorithm>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace veltrane {

namespace {

class SystemClock final : public Clock {
public:
    std::int64_t wallMilliseconds() const override {
        // Qualified: veltrane::milliseconds (a timeframe's length, venue/Candle.h) would hide the
        // duration of a using-directive in a unit that also reads that header.
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    double monotonicSeconds() const override {
        timespec ts{};
        clock_gettime(CLOCK_BOOTTIME, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    }

    Task<void> sleep(std::chrono::nanoseconds duration) override {
        co_await throwIfCancelled();
        if (duration.count() <= 0) {
            co_return;
        }
        // The timer lives on a strand of the network runtime: the caller's executor may be one that
        // cannot host timers (the UI's main executor). The caller waits on a OneShot, which resumes it
        // on its own executor; its cancellation cancels the timer.
        auto timer = std::make_shared<boost::asio::steady_timer>(
            boost::asio::make_strand(NetworkRuntime::shared().executor()), duration);
        OneShot<Unit> done;
        // The handler holds no reference to the timer: the sleeping task owns it and waits for this
        // handler (also after a cancellation), so the timer outlives its one wait. A handler dropped
        // without running (the runtime abandons its pending waits when it stops at exit) ends the sleep
        // as cancelled: a sleeper nobody completes would stay suspended for good, its frames and its
        // OneShot holding one another.
        timer->async_wait([done, abandoned = std::make_shared<EndsWhenDropped<Unit>>(done)](
                              const boost::system::error_code& ec) mutable {
            if (ec) {
                done.fail(CancellationError());
            } else {
                done.complete(Unit{});
            }
        });
        std::weak_ptr<boost::asio::steady_timer> weak = timer;
        auto stop = [weak](boost::asio::cancellation_type) {
            if (auto t = weak.lock()) {
                boost::asio::post(t->get_executor(), [t] { t->cancel(); });
            }
        };
        auto waiting = done.waitHandlingCancellation(std::move(stop));
        co_await std::move(waiting);
        // A cancellation that arrived as the time came still ends the sleep: it is never lost.
        co_await throwIfCancelled();
    }
};

} // namespace

std::shared_ptr<Clock> Clock::system() {
    static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

namespace {

// How long a test may take to reach a synchronisation point before it is treated as broken.
constexpr auto kSettleBound = std::chrono::seconds(20);

std::int64_t wholeMilliseconds(std::chrono::nanoseconds elapsed) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

} // namespace

ManualClock::ManualClock(std::int64_t wallMilliseconds, double monotonicSeconds)
    : wallAtStart_(wallMilliseconds), monotonicStart_(monotonicSeconds) {}

std::int64_t ManualClock::wallMilliseconds() const {
    std::lock_guard lock(mutex_);
    return wallAtStart_ + wholeMilliseconds(elapsed_);
}

double ManualClock::monotonicSeconds() const {
    std::lock_guard lock(mutex_);
    return monotonicStart_ + std::chrono::duration<double>(elapsed_).count();
}

Task<void> ManualClock::sleep(std::chrono::nanoseconds duration) {
    co_await throwIfCancelled();
    if (duration.count() <= 0) {
        co_return;
    }
    OneShot<Unit> wake;
    std::uint64_t id;
    {
        std::lock_guard lock(mutex_);
        id = nextSleeper_++;
        sleepers_.emplace(elapsed_ + duration, Sleeper{id, wake});
    }
    changed_.notify_all();
    std::exception_ptr failure;
    try {
        co_await wake.wait();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Cancelled: leave the queue at once, so pendingSleepers() and waiters see it.
        {
            std::lock_guard lock(mutex_);
            for (auto it = sleepers_.begin(); it != sleepers_.end(); ++it) {
                if (it->second.id == id) {
                    sleepers_.erase(it);
                    break;
                }
            }
        }
        changed_.notify_all();
        std::rethrow_exception(failure);
    }
    co_await throwIfCancelled();
}

void ManualClock::advance(std::chrono::nanoseconds duration) { step(duration, nullptr); }

void ManualClock::advance(std::chrono::nanoseconds duration, const std::function<void()>& drain) {
    step(duration, &drain);
}

void ManualClock::step(std::chrono::nanoseconds duration, const std::function<void()>* drain) {
    std::chrono::nanoseconds target;
    {
        std::lock_guard lock(mutex_);
        target = elapsed_ + std::max(duration, std::chrono::nanoseconds(0));
    }
    for (;;) {
        OneShot<Unit> wake;
        {
            std::lock_guard lock(mutex_);
            auto due = sleepers_.begin();
            while (due != sleepers_.end() && due->first <= target && due->second.wake.isCompleted()) {
                due = sleepers_.erase(due);  // cancelled, leaving
            }
            if (due == sleepers_.end() || due->first > target) {
                elapsed_ = target;
                break;
            }
            elapsed_ = std::max(elapsed_, due->first);
            wake = due->second.wake;
            sleepers_.erase(due);
        }
        changed_.notify_all();
        auto settled = std::make_shared<std::pair<std::mutex, bool>>();
        auto settledSignal = std::make_shared<std::condition_variable>();
        const bool woke = wake.completeThen(Unit{}, [settled, settledSignal] {
            {
                std::lock_guard lock(settled->first);
                settled->second = true;
            }
            settledSignal->notify_all();
        });
        if (!woke) {
            continue;  // cancelled in the meantime
        }
        if (drain) {
            (*drain)();
            continue;
        }
        std::unique_lock lock(settled->first);
        if (!settledSignal->wait_for(lock, kSettleBound, [&] { return settled->second; })) {
            throw AsyncKitError::clockStalled();
        }
    }
    changed_.notify_all();
}

void ManualClock::setWallMilliseconds(std::int64_t value) {
    std::lock_guard lock(mutex_);
    wallAtStart_ = value - wholeMilliseconds(elapsed_);
}

std::size_t ManualClock::pendingLocked() const {
    std::size_t count = 0;
    for (const auto& entry : sleepers_) {
        count += entry.second.wake.isCompleted() ? 0 : 1;
    }
    return count;
}

std::size_t ManualClock::pendingSleepers() const {
    std::lock_guard lock(mutex_);
    return pendingLocked();
}

bool ManualClock::waitForSleepers(std::size_t count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kSettleBound, [&] { return pendingLocked() >= count; });
}

bool ManualClock::waitForNoSleepers() const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kSettleBound, [&] { return pendingLocked() == 0; });
}

} // namespace veltrane
