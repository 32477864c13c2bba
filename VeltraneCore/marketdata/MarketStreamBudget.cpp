/*
 * Enforces the stream limits by running each public call as one synchronous step on the actor's
 * strand. Acquiring and sending both start in advance(), which ages the two timestamp queues, so
 * the queue sizes compared with the limits cover the current window. Leases live in reservations_,
 * whose entries are mirrored by the totals in userReferences_ and subscriptionCount_; acquireNow
 * raises the three together and releaseNow lowers them together. The queues shrink by age alone,
 * so releasing a lease gives back capacity but no rate allowance.
 */
#include "VeltraneCore/marketdata/MarketStreamBudget.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Address.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/venue/ReceiptClock.h"

namespace veltrane {

namespace {

constexpr double windowSeconds = 60.0;

// A limit clamped to 0 leaves no room: with connections at 0, the size check in acquireNow holds
// even when no lease exists.
std::int64_t clamp(std::int64_t value, std::int64_t upper) { return std::clamp<std::int64_t>(value, 0, upper); }

// Seconds until the oldest entry of a full window leaves it; a window that is empty (a limit of 0)
// frees nothing, so the caller waits a whole window.
double retryAfter(const std::deque<double>& window, double t) {
    const double oldest = window.empty() ? t : window.front();
    // With the oldest entry at 100 and t at 130, the wait is (100 - 130) + 60 = 30 seconds; an
    // empty window gives 60.
    const double wait = (oldest - t) + windowSeconds;
    return wait >= 0 ? wait : 0;
}

// Stops at the first entry still inside the window, which is enough because advance() refuses
// earlier times and so keeps the queue in ascending order. At t = 160 an entry from 100 is dropped
// and one from 100.5 stays.
void age(std::deque<double>& window, double t) {
    while (!window.empty() && t - window.front() >= windowSeconds) {
        window.pop_front();
    }
}

} // namespace

MarketStreamBudget::Limits::Limits(std::int64_t connections, std::int64_t connectionsPerMinute,
                                   std::int64_t subscriptions, std::int64_t uniqueUsers,
                                   std::int64_t messagesPerMinute)
    : connections(clamp(connections, 10'000)),
      connectionsPerMinute(clamp(connectionsPerMinute, 100'000)),
      subscriptions(clamp(subscriptions, 100'000)),
      uniqueUsers(clamp(uniqueUsers, 10'000)),
      messagesPerMinute(clamp(messagesPerMinute, 100'000)) {}

// The static initialiser runs once even when several threads call this first, and the static keeps
// its own reference, so the budget outlives the sockets that use it.
const std::shared_ptr<MarketStreamBudget>& MarketStreamBudget::shared() {
    static const std::shared_ptr<MarketStreamBudget> budget = make();
    return budget;
}

std::shared_ptr<MarketStreamBudget> MarketStreamBudget::make() { return make(Limits()); }

std::shared_ptr<MarketStreamBudget> MarketStreamBudget::make(Limits limits, TimeSource clock,
                                                             std::optional<boost::asio::any_io_executor> executor) {
    // An empty std::function tests false; calling it in advance() would throw
    // std::bad_function_call.
    if (!clock) {
        clock = [] { return ReceiptClock::now(); };
    }
    const boost::asio::any_io_executor on = executor ? *executor : NetworkRuntime::shared().executor();
    // Values set on the fields after construction are clamped here as well.
    const Limits clamped(limits.connections, limits.connectionsPerMinute, limits.subscriptions, limits.uniqueUsers,
                         limits.messagesPerMinute);
    // The constructor is private, so std::make_shared cannot reach it. The budget must be owned by
    // a shared_ptr because the public calls use shared_from_this().
    return std::shared_ptr<MarketStreamBudget>(new MarketStreamBudget(on, clamped, std::move(clock)));
}

MarketStreamBudget::MarketStreamBudget(const boost::asio::any_io_executor& executor, Limits limits, TimeSource clock)
    : Actor(executor), limits_(limits), clock_(std::move(clock)) {}

Task<MarketStreamBudget::Lease> MarketStreamBudget::acquire(std::vector<JSONValue::Object> subscriptions,
                                                            std::optional<double> now) {
    // The callable owns the budget and the request until the step has run. An absent `now` is
    // passed on as absent, so the clock is read on the strand; reading it here could deliver times
    // out of order and have them refused.
    return isolated([self = shared_from_this(), subscriptions = std::move(subscriptions), now]() -> Task<Lease> {
        co_return self->acquireNow(subscriptions, now);
    });
}

Task<void> MarketStreamBudget::willSend(Lease lease, std::optional<double> now) {
    return isolated([self = shared_from_this(), lease = std::move(lease), now]() -> Task<void> {
        self->willSendNow(lease, now);
        co_return;
    });
}

Task<void> MarketStreamBudget::release(Lease lease) {
    return isolated([self = shared_from_this(), lease = std::move(lease)]() -> Task<void> {
        self->releaseNow(lease);
        co_return;
    });
}

double MarketStreamBudget::advance(std::optional<double> now) {
    const double t = now ? *now : clock_();
    // A refused time changes nothing, neither the last time nor the windows.
    if (!std::isfinite(t) || t < 0 || (lastClock_ && t < *lastClock_)) {
        // After a reading of 50, another 50 is accepted and 49.9 is refused. Accepting an earlier
        // time would break the ascending order that age() and retryAfter() depend on.
        throw MarketStreamBudgetError::invalidClock();
    }
    lastClock_ = t;
    age(attempts_, t);
    age(messages_, t);
    return t;
}

MarketStreamBudget::Normalized MarketStreamBudget::normalize(const std::vector<JSONValue::Object>& subscriptions) {
    if (subscriptions.size() > maximumRequestSubscriptions) {
        throw MarketStreamBudgetError::subscriptionCapacity();
    }
    Normalized result;
    std::set<std::string> seen;
    for (const JSONValue::Object& members : subscriptions) {
        // Building the value settles repeated keys (the last wins) and sorts the members.
        const JSONValue subscription(members);
        const std::optional<std::string_view> type = subscription["type"].string();
        if (!type || type->empty()) {
            throw MarketStreamBudgetError::invalidSubscription();
        }
        JSONValue::Object normalized;
        normalized.reserve(subscription.object().size());
        // Only the top-level "user" member is rewritten. Entries whose other texts differ merely
        // in letter case stay distinct and are both counted.
        for (const JSONValue::Member& member : subscription.object()) {
            if (member.first != "user") {
                normalized.emplace_back(member);
                continue;
            }
            const std::optional<std::string_view> user = member.second.string();
            if (!user || !Address::isValid(*user)) {
                throw MarketStreamBudgetError::invalidSubscription();
            }
            std::string lowered = asciiLowercased(*user);
            // Copies the address into the set before the next statement moves the string away.
            result.users.insert(lowered);
            normalized.emplace_back(member.first, JSONValue(std::move(lowered)));
        }
        // Object members are written sorted by key: equal requests give equal text.
        std::string canonical = JSONValue(normalized).write();
        if (seen.insert(std::move(canonical)).second) {
            result.subscriptions.push_back(std::move(normalized));
        }
    }
    return result;
}

MarketStreamBudget::Lease MarketStreamBudget::acquireNow(const std::vector<JSONValue::Object>& subscriptions,
                                                         std::optional<double> now) {
    // Runs before the checks, so even a refused request moves lastClock_ forward and drops aged
    // entries.
    const double t = advance(now);
    // Tested ahead of normalising, so a full budget reports connectionCapacity even for a
    // malformed request.
    if (static_cast<std::int64_t>(reservations_.size()) >= limits_.connections) {
        throw MarketStreamBudgetError::connectionCapacity();
    }
    // normalize() refuses an oversized request before looking at any subscription.
    Normalized normalized = normalize(subscriptions);
    // Counts what is left after duplicates are removed, and is taken before the list is moved into
    // the lease.
    const auto count = static_cast<std::int64_t>(normalized.subscriptions.size());
    // Compares against the room left: with a limit of 1000 and 998 held, 2 more fit and 3 are
    // refused.
    if (limits_.subscriptions - subscriptionCount_ < count) {
        throw MarketStreamBudgetError::subscriptionCapacity();
    }
    // Addresses that other leases already name cost nothing.
    const auto newUsers = static_cast<std::int64_t>(std::count_if(
        normalized.users.begin(), normalized.users.end(),
        [this](const std::string& user) { return !userReferences_.contains(user); }));
    // With a limit of 10 and 9 addresses held, a request naming one held and one new address has
    // newUsers = 1 and still fits.
    if (limits_.uniqueUsers - static_cast<std::int64_t>(userReferences_.size()) < newUsers) {
        throw MarketStreamBudgetError::userCapacity();
    }
    if (static_cast<std::int64_t>(attempts_.size()) >= limits_.connectionsPerMinute) {
        throw MarketStreamBudgetError::connectionRateLimit(retryAfter(attempts_, t));
    }
    // The checks are all behind this point. A new refusal must go above it, or it would leave a
    // partial reservation.
    Lease lease{randomUUID(), std::move(normalized.subscriptions)};
    attempts_.push_back(t);
    for (const std::string& user : normalized.users) {
        // A new address starts at 0 and becomes 1. The set holds each address once, so a lease
        // adds one reference however many of its subscriptions name it.
        ++userReferences_[user];
    }
    subscriptionCount_ += count;
    // Keeps the budget's own record of what was charged; releaseNow uses this, not the contents of
    // the lease handed back.
    reservations_.emplace(lease.id, Reservation{count, std::move(normalized.users)});
    return lease;
}

void MarketStreamBudget::willSendNow(const Lease& lease, std::optional<double> now) {
    const double t = advance(now);
    if (!reservations_.contains(lease.id)) {
        throw MarketStreamBudgetError::inactiveLease();
    }
    // The queue is shared by all leases, so one busy connection can use up the allowance of the
    // others.
    if (static_cast<std::int64_t>(messages_.size()) >= limits_.messagesPerMinute) {
        throw MarketStreamBudgetError::messageRateLimit(retryAfter(messages_, t));
    }
    messages_.push_back(t);
}

void MarketStreamBudget::releaseNow(const Lease& lease) {
    const auto found = reservations_.find(lease.id);
    if (found == reservations_.end()) {
        // Makes a second release harmless: without this return the totals would be lowered twice.
        return;
    }
    subscriptionCount_ -= found->second.subscriptions;
    for (const std::string& user : found->second.users) {
        const auto reference = userReferences_.find(user);
        // The last reference removes the entry instead of leaving it at 0, because acquireNow
        // takes the map's size as the number of addresses in use. Two leases naming one address
        // give 2, then 1, then no entry.
        if (reference == userReferences_.end() || reference->second <= 1) {
            if (reference != userReferences_.end()) {
                userReferences_.erase(reference);
            }
        } else {
            --reference->second;
        }
    }
    // Comes last because the loop above still reads the users through `found`.
    reservations_.erase(found);
}

} // namespace veltrane
