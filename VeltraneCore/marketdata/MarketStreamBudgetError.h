#pragma once

// Why the stream budget refused a connection, a subscription set or an outgoing frame. The
// description is the catalog text the user sees; a rate limit also says when a slot frees up.

#include "VeltraneCore/support/Error.h"

namespace veltrane {

class MarketStreamBudgetError final : public Error {
public:
    enum class Case {
        connectionRateLimit,
        messageRateLimit,
        connectionCapacity,
        subscriptionCapacity,
        userCapacity,
        inactiveLease,
        invalidSubscription,
        invalidClock,
    };

    // Too many connections opened within the last minute; a slot frees up after `retryAfter` seconds.
    static MarketStreamBudgetError connectionRateLimit(double retryAfter);
    // Too many frames sent within the last minute; a slot frees up after `retryAfter` seconds.
    static MarketStreamBudgetError messageRateLimit(double retryAfter);
    static MarketStreamBudgetError connectionCapacity();
    static MarketStreamBudgetError subscriptionCapacity();
    static MarketStreamBudgetError userCapacity();
    static MarketStreamBudgetError inactiveLease();
    static MarketStreamBudgetError invalidSubscription();
    static MarketStreamBudgetError invalidClock();

    Case errorCase() const noexcept { return case_; }
    // Seconds until the rate window has room again; 0 for the other cases.
    double retryAfter() const noexcept { return retryAfter_; }

    bool operator==(const MarketStreamBudgetError& other) const noexcept {
        return case_ == other.case_ && retryAfter_ == other.retryAfter_;
    }

private:
    MarketStreamBudgetError(Case c, double retryAfter);

    Case case_;
    double retryAfter_;
};

} // namespace veltrane
