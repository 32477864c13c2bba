#pragma once

// Keeps the whole process within the L4 provider's limits: at most a few provider streams open at once
// and at most so many new streams granted within any 60 s. A pump takes a lease before it opens its
// engine stream and its provider stream and returns it when that stream ends. Each decision is one step
// on the budget's strand that never suspends, so two pumps can never both take the last slot.
//
// Times are seconds on the receipt clock. The rate window covers the last 60 s: a grant exactly 60 s old
// no longer counts. Refusals are not counted, and releasing a lease never gives back a rate slot.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include <boost/asio/any_io_executor.hpp>
#include <boost/uuid/uuid.hpp>

#include "VeltraneCore/support/Actor.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

class L4StreamBudget final : public Actor, public std::enable_shared_from_this<L4StreamBudget> {
public:
    // One granted provider stream.
    struct Lease {
        boost::uuids::uuid id{};

        bool operator==(const Lease&) const = default;
    };

    // Seconds on the receipt clock; called on the budget's strand, possibly from any thread.
    using TimeSource = std::function<double()>;

    static constexpr std::int64_t kSharedMaximumStreams = 4;
    static constexpr std::int64_t kSharedAttemptsPerMinute = 30;

    // The process-wide budget (4 streams, 30 grants a minute, the receipt clock), created on first use.
    static const std::shared_ptr<L4StreamBudget>& shared();

    // A budget of its own. `clock` defaults to the receipt clock, `executor` to the shared network runtime.
    static std::shared_ptr<L4StreamBudget> make(std::int64_t maximumStreams, std::int64_t attemptsPerMinute,
                                                TimeSource clock = {},
                                                std::optional<boost::asio::any_io_executor> executor = {});

    std::int64_t maximumStreams() const noexcept { return maximumStreams_; }
    std::int64_t attemptsPerMinute() const noexcept { return attemptsPerMinute_; }

    // Grants a lease, or throws: MarketStreamBudgetError invalidClock for a reading that is not finite,
    // negative or earlier than the previous one (nothing changes); L4MarketDataSourceError
    // connectionCapacity while `maximumStreams` leases are outstanding, else rateLimited once
    // `attemptsPerMinute` leases were granted within the last 60 s.
    Task<Lease> acquire();

    // Returns a lease's stream slot. A lease that is not outstanding (released before, or of another
    // budget) changes nothing.
    Task<void> release(Lease lease);

private:
    L4StreamBudget(const boost::asio::any_io_executor& executor, std::int64_t maximumStreams,
                   std::int64_t attemptsPerMinute, TimeSource clock);

    // The synchronous step, on the strand only.
    Lease acquireNow();

    const std::int64_t maximumStreams_;
    const std::int64_t attemptsPerMinute_;
    const TimeSource clock_;

    // State, on the strand only.
    std::set<boost::uuids::uuid> active_;
    std::deque<double> attempts_;
    std::optional<double> lastClock_;
};

} // namespace veltrane
