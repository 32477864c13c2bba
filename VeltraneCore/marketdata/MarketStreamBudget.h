#pragma once

// Keeps every venue WebSocket of the process within the venue's limits: connections held at once,
// connections opened per minute, subscriptions and distinct user addresses held by all connections
// together, and frames sent per minute. A socket takes a lease before it opens a connection, reports
// each frame before sending it and returns the lease when the connection ends. Each decision is one
// step on the budget's strand that never suspends, so two sockets can never both take the last slot.
//
// Times are seconds on the receipt clock. The rate windows cover the last 60 s: an entry exactly 60 s
// old no longer counts.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/uuid/uuid.hpp>

#include "VeltraneCore/marketdata/MarketStreamBudgetError.h"
#include "VeltraneCore/support/Actor.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

class MarketStreamBudget final : public Actor, public std::enable_shared_from_this<MarketStreamBudget> {
public:
    struct Limits {
        // The venue's own limits, which the shared budget keeps.
        Limits() = default;
        // Each value is clamped: below 0 becomes 0; above the bound becomes the bound (10,000 for
        // connections and unique users, 100,000 for the others).
        Limits(std::int64_t connections, std::int64_t connectionsPerMinute, std::int64_t subscriptions,
               std::int64_t uniqueUsers, std::int64_t messagesPerMinute);

        std::int64_t connections = 10;
        std::int64_t connectionsPerMinute = 30;
        std::int64_t subscriptions = 1000;
        std::int64_t uniqueUsers = 10;
        std::int64_t messagesPerMinute = 2000;

        bool operator==(const Limits&) const = default;
    };

    // One granted connection and the normalised subscriptions it may send, exactly these.
    struct Lease {
        boost::uuids::uuid id{};
        std::vector<JSONValue::Object> subscriptions;

        bool operator==(const Lease&) const = default;
    };

    // Subscriptions with duplicates removed (first one kept, in request order, "user" lower-cased) and
    // the lower-cased user addresses they name.
    struct Normalized {
        std::vector<JSONValue::Object> subscriptions;
        std::set<std::string> users;
    };

    // Seconds on the receipt clock.
    using TimeSource = std::function<double()>;

    // Most subscriptions one request may carry.
    static constexpr std::size_t maximumRequestSubscriptions = 4096;

    // The process-wide budget with the venue's limits on the receipt clock, created on first use.
    static const std::shared_ptr<MarketStreamBudget>& shared();

    // A budget of its own (tests). `clock` defaults to the receipt clock, `executor` to the shared
    // network runtime.
    static std::shared_ptr<MarketStreamBudget> make();
    static std::shared_ptr<MarketStreamBudget> make(Limits limits, TimeSource clock = {},
                                                    std::optional<boost::asio::any_io_executor> executor = {});

    const Limits& limits() const noexcept { return limits_; }

    // Reserves a connection with its normalised subscriptions and user addresses, at `now` or the
    // clock's reading. Throws MarketStreamBudgetError (or the JSON writer's error from normalising);
    // a refusal reserves nothing.
    Task<Lease> acquire(std::vector<JSONValue::Object> subscriptions, std::optional<double> now = std::nullopt);

    // Counts one outgoing frame of a live lease. Throws MarketStreamBudgetError (inactiveLease,
    // messageRateLimit, invalidClock); a refused frame is not counted.
    Task<void> willSend(Lease lease, std::optional<double> now = std::nullopt);

    // Returns a lease's connection, subscriptions and user addresses. A released or unknown lease is
    // ignored. The lease's connection attempt and frames stay in their windows until they age out.
    Task<void> release(Lease lease);

    // Normalises a subscription request: at most 4096 entries (else subscriptionCapacity); each needs a
    // non-empty text "type" and, when it names a "user", a "0x" address of 40 hex digits (else
    // invalidSubscription). Entries equal once keys are sorted and the user is lower-cased count once.
    static Normalized normalize(const std::vector<JSONValue::Object>& subscriptions);

private:
    struct Reservation {
        std::int64_t subscriptions = 0;
        std::set<std::string> users;
    };

    MarketStreamBudget(const boost::asio::any_io_executor& executor, Limits limits, TimeSource clock);

    // The synchronous steps, on the strand only.
    double advance(std::optional<double> now);
    Lease acquireNow(const std::vector<JSONValue::Object>& subscriptions, std::optional<double> now);
    void willSendNow(const Lease& lease, std::optional<double> now);
    void releaseNow(const Lease& lease);

    const Limits limits_;
    const TimeSource clock_;

    // State, on the strand only.
    std::map<boost::uuids::uuid, Reservation> reservations_;
    std::map<std::string, std::int64_t> userReferences_;
    std::int64_t subscriptionCount_ = 0;
    std::deque<double> attempts_;
    std::deque<double> messages_;
    std::optional<double> lastClock_;
};

} // namespace veltrane
