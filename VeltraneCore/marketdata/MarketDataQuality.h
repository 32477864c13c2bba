#pragma once

#include "VeltraneCore/marketdata/MarketDataEnvelope.h"
#include "VeltraneCore/marketdata/MarketDataSource.h"
#include "VeltraneCore/marketdata/MarketDataStageErrors.h"

#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <optional>

namespace veltrane {

// The feed-quality state machine of one book stream: message by message it decides whether the stream
// is continuous, whether its clocks only move forward and whether its baseline (the last snapshot) is
// young enough; asked at a given time it turns silence into staleness. A plain value: each engine keeps
// its streams' records inside its actor, everyone else holds copies. Times are receipt-clock seconds.
class MarketDataQuality {
public:
    using Fault = MarketDataQualityFault;

    struct Policy {
        double maximumSilence = 15;      // a live stream without an accepted message for longer reads stale
        double maximumBaselineAge = 300; // how long a snapshot stays a valid baseline

        bool operator==(const Policy&) const = default;
    };

    // The policy of every engine stream: 15 s of silence, 300 s of baseline age.
    static constexpr Policy kEnginePolicy{15, 300};

    enum class State : std::uint8_t { offline, connecting, syncing, live, stale, resynchronizationRequired };

    // Offline, nothing known.
    explicit MarketDataQuality(Policy policy);

    // A stream opens or a new connection starts: connecting, no fault, no last stamp, no baseline.
    void begin(MarketDataSubscription subscription, boost::uuids::uuid connectionID);
    // Connecting becomes syncing; any other state stays.
    void markSyncing() noexcept;

    // Accounts for one message that the engine validated and is about to apply; afterwards the record is
    // live. A provenance of another stream (market, source, grouping, connection) or a record that has
    // not begun throws MarketDataContractError invalidEnvelope and changes nothing. A gap in the receipt
    // ordinals (the first message of a syncing stream must be 1), a receipt or exchange time that goes
    // back, or a non-snapshot message without a valid baseline leaves the record resynchronizationRequired
    // with the fault (localContinuity, clockRegression, baselineExpired), without last stamp and baseline,
    // and throws MarketDataEngineError resynchronizationRequired.
    void applied(const MarketBookProvenance& provenance);

    // The state as it reads at `now`: only a live (or stale) record ages; a non-finite time, a time before
    // the last receipt or a silence beyond the policy reads stale, a baseline beyond its age reads
    // resynchronizationRequired. Changes nothing.
    State state(double now) const noexcept;

    // Resynchronisation with the caller's fault, whatever the state; last stamp and baseline cleared.
    void requireResynchronization(Fault fault) noexcept;

    const Policy& policy() const noexcept { return policy_; }
    // The stored state (never stale: staleness is only read, by state(now)).
    State state() const noexcept { return state_; }
    // Present only while the stored state is resynchronizationRequired.
    const std::optional<Fault>& fault() const noexcept { return fault_; }
    const std::optional<MarketDataSubscription>& subscription() const noexcept { return subscription_; }
    const std::optional<boost::uuids::uuid>& connectionID() const noexcept { return connectionID_; }
    const std::optional<MarketDataStamp>& lastStamp() const noexcept { return lastStamp_; }
    const std::optional<double>& baselineReceipt() const noexcept { return baselineReceipt_; }

    bool operator==(const MarketDataQuality&) const = default;

private:
    [[noreturn]] void fail(Fault fault);

    Policy policy_;
    State state_ = State::offline;
    std::optional<Fault> fault_;
    std::optional<MarketDataSubscription> subscription_;
    std::optional<boost::uuids::uuid> connectionID_;
    std::optional<MarketDataStamp> lastStamp_;
    std::optional<double> baselineReceipt_;
};

} // namespace veltrane
