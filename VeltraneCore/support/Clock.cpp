#include "support/Clock.h"

#include <time.h>

#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace veltrane {

namespace {

class SystemClock final : public Clock {
public:
    std::int64_t wallMilliseconds() const override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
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
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, duration);
        auto [ec] = co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
        if (ec) {
            throw CancellationError();
        }
        co_await throwIfCancelled();
    }
};

} // namespace

std::shared_ptr<Clock> Clock::system() {
    static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

ManualClock::ManualClock(std::int64_t wallMilliseconds, double monotonicSeconds)
    : wallMilliseconds_(wallMilliseconds), monotonicStart_(monotonicSeconds) {}

std::int64_t ManualClock::wallMilliseconds() const {
    std::lock_guard lock(mutex_);
    return wallMilliseconds_;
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
    {
        std::lock_guard lock(mutex_);
        sleepers_.emplace(elapsed_ + duration, wake);
    }
    co_await wake.wait();
}

void ManualClock::advance(std::chrono::nanoseconds duration) {
    std::vector<OneShot<Unit>> due;
    {
        std::lock_guard lock(mutex_);
        elapsed_ += duration;
        wallMilliseconds_ += std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
        auto end = sleepers_.upper_bound(elapsed_);
        for (auto it = sleepers_.begin(); it != end; ++it) {
            due.push_back(it->second);
        }
        sleepers_.erase(sleepers_.begin(), end);
        // Cancelled sleepers have completed their OneShot already; drop them here.
        for (auto it = sleepers_.begin(); it != sleepers_.end();) {
            it = it->second.isCompleted() ? sleepers_.erase(it) : std::next(it);
        }
    }
    for (auto& wake : due) {
        wake.complete(Unit{});
    }
}

void ManualClock::setWallMilliseconds(std::int64_t value) {
    std::lock_guard lock(mutex_);
    wallMilliseconds_ = value;
}

std::size_t ManualClock::pendingSleepers() const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& entry : sleepers_) {
        count += entry.second.isCompleted() ? 0 : 1;
    }
    return count;
}

} // namespace veltrane
