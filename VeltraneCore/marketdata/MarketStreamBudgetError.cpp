/*
 * Builds each refusal from its case, a user text chosen by describe() and a wait in seconds. The
 * constructor is private, so other code goes through the named factories, which keep the case and
 * the wait consistent. Several cases share a text, so code that must tell them apart needs
 * errorCase().
 */
#include "VeltraneCore/marketdata/MarketStreamBudgetError.h"

#include "VeltraneCore/text/l10n/MarketData.h"

#include <string>

namespace veltrane {

namespace {

const std::string& describe(MarketStreamBudgetError::Case c) {
    using Case = MarketStreamBudgetError::Case;
    // Has no default, so compilers that check enum switches can warn when a new case lacks a text;
    // the return after it covers values outside the enumeration.
    switch (c) {
    case Case::connectionRateLimit:
    case Case::messageRateLimit: return L10n::MarketData::Budget::rateLimit();
    case Case::connectionCapacity: return L10n::MarketData::Budget::connectionCapacity();
    case Case::subscriptionCapacity: return L10n::MarketData::Budget::subscriptionCapacity();
    case Case::userCapacity: return L10n::MarketData::Budget::userCapacity();
    // These three share one general text that does not tell the user which of them occurred.
    case Case::inactiveLease:
    case Case::invalidSubscription:
    case Case::invalidClock: return L10n::MarketData::Budget::unavailable();
    }
    return L10n::MarketData::Budget::unavailable();
}

} // namespace

MarketStreamBudgetError::MarketStreamBudgetError(Case c, double retryAfter)
    : Error(describe(c)), case_(c), retryAfter_(retryAfter) {}

// The budget passes the wait it computed from its oldest attempt, for example 30 when that attempt
// is 30 seconds old.
MarketStreamBudgetError MarketStreamBudgetError::connectionRateLimit(double retryAfter) {
    return MarketStreamBudgetError(Case::connectionRateLimit, retryAfter);
}
MarketStreamBudgetError MarketStreamBudgetError::messageRateLimit(double retryAfter) {
    return MarketStreamBudgetError(Case::messageRateLimit, retryAfter);
}
// Capacity is freed by releasing a lease, not by time passing, so there is no wait to report.
MarketStreamBudgetError MarketStreamBudgetError::connectionCapacity() { return MarketStreamBudgetError(Case::connectionCapacity, 0); }
MarketStreamBudgetError MarketStreamBudgetError::subscriptionCapacity() {
    return MarketStreamBudgetError(Case::subscriptionCapacity, 0);
}
MarketStreamBudgetError MarketStreamBudgetError::userCapacity() { return MarketStreamBudgetError(Case::userCapacity, 0); }
MarketStreamBudgetError MarketStreamBudgetError::inactiveLease() { return MarketStreamBudgetError(Case::inactiveLease, 0); }
MarketStreamBudgetError MarketStreamBudgetError::invalidSubscription() {
    return MarketStreamBudgetError(Case::invalidSubscription, 0);
}
MarketStreamBudgetError MarketStreamBudgetError::invalidClock() { return MarketStreamBudgetError(Case::invalidClock, 0); }

} // namespace veltrane
