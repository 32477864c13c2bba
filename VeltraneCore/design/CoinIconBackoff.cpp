/*
 * Keeps one retry time per symbol: a failure writes it, a success removes it, and the waiting
 * check only compares it with the clock, so asking never changes the map.
 */
#include "VeltraneCore/design/CoinIconBackoff.h"

#include <utility>

#include "VeltraneCore/support/Clock.h"

namespace veltrane {

CoinIconBackoff::CoinIconBackoff(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

bool CoinIconBackoff::isWaiting(std::string_view symbol) const {
    const auto found = retryAfter_.find(symbol);
    // Strictly later: after a failure at 100 s the stored time is 160, and at exactly 160 the
    // symbol no longer waits.
    return found != retryAfter_.end() && found->second > clock_->monotonicSeconds();
}

void CoinIconBackoff::recordFailure(std::string_view symbol) {
    const double now = clock_->monotonicSeconds();
    std::erase_if(retryAfter_, [now](const auto& entry) { return entry.second <= now; });
    retryAfter_.insert_or_assign(std::string(symbol), now + std::chrono::duration<double>(kDelay).count());
}

void CoinIconBackoff::recordSuccess(std::string_view symbol) {
    const auto found = retryAfter_.find(symbol);
    if (found != retryAfter_.end()) {
        retryAfter_.erase(found);
    }
}

} // namespace veltrane
