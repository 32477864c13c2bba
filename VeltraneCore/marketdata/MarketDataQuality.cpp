/*
 * Accepts or refuses the messages of one stream and keeps the last accepted stamp and the receipt
 * time of the last snapshot. A stream goes through begin, then markSyncing, then applied once per
 * message. The checks in applied run from identity over continuity to baseline age, and the fields
 * are written only when all have passed. A failed continuity, clock or baseline check goes through
 * fail, which clears stamp and baseline before it throws, so only a snapshot makes the record live
 * again.
 */
#include "VeltraneCore/marketdata/MarketDataQuality.h"

#include "VeltraneCore/marketdata/MarketDataContractError.h"

#include <cmath>
#include <limits>

namespace veltrane {

MarketDataQuality::MarketDataQuality(Policy policy) : policy_(policy) {}

void MarketDataQuality::begin(MarketDataSubscription subscription, boost::uuids::uuid connectionID) {
    subscription_ = std::move(subscription);
    connectionID_ = connectionID;
    state_ = State::connecting;
    fault_.reset();
    lastStamp_.reset();
    baselineReceipt_.reset();
}

void MarketDataQuality::markSyncing() noexcept {
    if (state_ == State::connecting) {
        state_ = State::syncing;
    }
}

void MarketDataQuality::fail(Fault fault) {
    requireResynchronization(fault);
    throw MarketDataEngineError(MarketDataEngineError::Case::resynchronizationRequired);
}

void MarketDataQuality::applied(const MarketBookProvenance& provenance) {
    if (!subscription_ || provenance.market != subscription_->market || provenance.source != subscription_->source ||
        provenance.grouping != subscription_->grouping) {
        throw MarketDataContractError::invalidEnvelope();
    }
    const MarketDataStamp& stamp = provenance.stamp;
    if (!connectionID_ || stamp.connectionID() != *connectionID_) {
        throw MarketDataContractError::invalidEnvelope();
    }
    // A message that arrives between begin and markSyncing is refused here, so the caller must
    // mark the stream syncing first.
    if (state_ == State::offline || state_ == State::connecting) {
        throw MarketDataContractError::invalidEnvelope();
    }
    // After a forced resynchronisation there is no last stamp either, but the state is not
    // syncing, so any ordinal may follow.
    if (!lastStamp_) {
        // The first message after the stream opened must be the connection's first.
        if (state_ == State::syncing && stamp.receiptOrdinal() != 1) {
            fail(Fault::localContinuity);
        }
    } else {
        const std::uint64_t last = lastStamp_->receiptOrdinal();
        // At the maximum, last + 1 would wrap to 0, so the limit is tested first.
        if (last == std::numeric_limits<std::uint64_t>::max() || stamp.receiptOrdinal() != last + 1) {
            fail(Fault::localContinuity);
        }
        // Written so that a non-number fails too.
        if (!(stamp.receiptUptime() >= lastStamp_->receiptUptime()) ||
            stamp.exchangeMilliseconds() < lastStamp_->exchangeMilliseconds()) {
            fail(Fault::clockRegression);
        }
    }
    std::optional<double> baseline = baselineReceipt_;
    if (provenance.resetsState) {
        baseline = stamp.receiptUptime();
    } else if (state_ == State::resynchronizationRequired || !baseline ||
               !(policy_.maximumBaselineAge >= stamp.receiptUptime() - *baseline)) {
        fail(Fault::baselineExpired);
    }
    baselineReceipt_ = baseline;
    lastStamp_ = stamp;
    state_ = State::live;
    fault_.reset();
}

MarketDataQuality::State MarketDataQuality::state(double now) const noexcept {
    if (state_ != State::live && state_ != State::stale) {
        return state_;
    }
    if (!std::isfinite(now) || !lastStamp_ || now < lastStamp_->receiptUptime()) {
        return State::stale;
    }
    // Tested before silence: with a baseline at 100 s, a receipt at 395 s and now at 401 s, the
    // silence is only 6 s but the baseline is 301 s old.
    if (baselineReceipt_ && now - *baselineReceipt_ > policy_.maximumBaselineAge) {
        return State::resynchronizationRequired;
    }
    return now - lastStamp_->receiptUptime() > policy_.maximumSilence ? State::stale : State::live;
}

void MarketDataQuality::requireResynchronization(Fault fault) noexcept {
    state_ = State::resynchronizationRequired;
    fault_ = fault;
    lastStamp_.reset();
    baselineReceipt_.reset();
}

} // namespace veltrane
