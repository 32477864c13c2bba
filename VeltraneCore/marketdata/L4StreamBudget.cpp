/*
 * Grants and takes back leases under two limits: open streams, and grants within the last 60 s.
 * acquire and release each run one step on the actor's strand, so active_, attempts_ and
 * lastClock_ need no lock. acquireNow checks the clock reading, then capacity, then rate, and
 * records a grant only after all three pass.
 */
#include "VeltraneCore/marketdata/L4StreamBudget.h"

#include <cmath>
#include <utility>

#include "VeltraneCore/marketdata/MarketDataStageErrors.h"
#include "VeltraneCore/marketdata/MarketStreamBudgetError.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/venue/ReceiptClock.h"

namespace veltrane {

namespace {

constexpr double windowSeconds = 60.0;

} // namespace

const std::shared_ptr<L4StreamBudget>& L4StreamBudget::shared() {
    static const std::shared_ptr<L4StreamBudget> budget = make(kSharedMaximumStreams, kSharedAttemptsPerMinute);
    return budget;
}

std::shared_ptr<L4StreamBudget> L4StreamBudget::make(std::int64_t maximumStreams, std::int64_t attemptsPerMinute,
                                                     TimeSource clock,
                                                     std::optional<boost::asio::any_io_executor> executor) {
    if (!clock) {
        clock = [] { return ReceiptClock::now(); };
    }
    const boost::asio::any_io_executor on = executor ? *executor : NetworkRuntime::shared().executor();
    return std::shared_ptr<L4StreamBudget>(
        new L4StreamBudget(on, maximumStreams, attemptsPerMinute, std::move(clock)));
}

L4StreamBudget::L4StreamBudget(const boost::asio::any_io_executor& executor, std::int64_t maximumStreams,
                               std::int64_t attemptsPerMinute, TimeSource clock)
    : Actor(executor),
      maximumStreams_(maximumStreams),
      attemptsPerMinute_(attemptsPerMinute),
      clock_(std::move(clock)) {}

Task<L4StreamBudget::Lease> L4StreamBudget::acquire() {
    // The captured self keeps the budget alive until the step has run on the strand.
    return isolated([self = shared_from_this()]() -> Task<Lease> { co_return self->acquireNow(); });
}

Task<void> L4StreamBudget::release(Lease lease) {
    return isolated([self = shared_from_this(), lease]() -> Task<void> {
        self->active_.erase(lease.id);
        co_return;
    });
}

L4StreamBudget::Lease L4StreamBudget::acquireNow() {
    const double now = clock_();
    // A refused reading changes nothing, neither the last reading nor the window.
    if (!std::isfinite(now) || now < 0 || (lastClock_ && now < *lastClock_)) {
        throw MarketStreamBudgetError::invalidClock();
    }
    // The reading and the window's ageing stand even when the grant is refused below.
    lastClock_ = now;
    // Accepted readings never go back, so the oldest grant is at the front and the loop can stop
    // at the first young one. With grants at 10 and 40 and a reading of 70, 70 - 10 = 60 drops the
    // first and 30 keeps the second.
    while (!attempts_.empty() && now - attempts_.front() >= windowSeconds) {
        attempts_.pop_front();
    }
    // Capacity first: a process at its stream limit says so even when its rate is spent too.
    if (static_cast<std::int64_t>(active_.size()) >= maximumStreams_) {
        throw L4MarketDataSourceError(L4MarketDataSourceError::Case::connectionCapacity);
    }
    if (static_cast<std::int64_t>(attempts_.size()) >= attemptsPerMinute_) {
        throw L4MarketDataSourceError(L4MarketDataSourceError::Case::rateLimited);
    }
    // The two records end differently: release removes the id, while the time stays until it ages
    // out.
    attempts_.push_back(now);
    Lease lease{randomUUID()};
    active_.insert(lease.id);
    return lease;
}

} // namespace veltrane
