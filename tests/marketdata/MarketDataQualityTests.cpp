/*
 * Drives a MarketDataQuality by hand through begin, markSyncing and applied, and checks the state,
 * fault, last stamp and baseline it keeps. A message must match the stream and arrive after
 * markSyncing, or it raises a contract error and leaves the object as it was. One that breaks
 * ordinal, clock or baseline rules raises an engine error, and the stream then needs a snapshot to
 * recover. Time enters only through message stamps and the argument of state(now), so the tests
 * set every age exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "VeltraneCore/marketdata/MarketDataContractError.h"
#include "VeltraneCore/marketdata/MarketDataQuality.h"
#include "VeltraneCore/support/Clock.h"
#include "tests/marketdata/MarketDataEngineTestSupport.h"
#include "tests/marketdata/MarketDataTestSupport.h"

using namespace veltrane;
using namespace veltrane::mdtest;

namespace {

using State = MarketDataQuality::State;
using Fault = MarketDataQuality::Fault;

// One stream's quality, with messages stamped on a manual receipt clock.
struct QualityFixture {
    MarketDataSubscription subscription = subscriptionOf(MarketDataSourceID::webIncrementalL2);
    boost::uuids::uuid connection = randomUUID();
    // The second value is where monotonicSeconds() starts, so a snapshot applied before any
    // advance has a baseline receipt of 1000.0.
    ManualClock clock{1'700'000'000'000, 1000.0};
    MarketDataQuality quality{MarketDataQuality::kEnginePolicy};

    // The order matters: begin alone leaves the quality connecting, where applied refuses
    // messages. After markSyncing it can take its first one.
    QualityFixture() {
        quality.begin(subscription, connection);
        quality.markSyncing();
    }

    // Stamps the receipt time from the manual clock as it stands now, so call advance first to
    // make a message arrive later. The fixed default exchange time passes the clock check because
    // equal times are allowed.
    MarketBookProvenance provenance(std::uint64_t ordinal, bool snapshot, std::int64_t exchange = 1000) const {
        return MarketBookProvenance{subscription.market, subscription.source,
                                    MarketDataStamp(exchange, clock.monotonicSeconds(), connection, ordinal),
                                    subscription.grouping, snapshot};
    }

    // The fault the message leaves, or absent when it is accepted.
    std::optional<Fault> apply(std::uint64_t ordinal, bool snapshot, std::int64_t exchange = 1000) {
        // Only engine errors are expected here. Refusals for a wrong stream or state are contract
        // errors and are tested with contractErrorOf instead.
        const auto error = engineErrorOf([&] { quality.applied(provenance(ordinal, snapshot, exchange)); });
        if (!error) {
            EXPECT_EQ(quality.state(), State::live);
            EXPECT_FALSE(quality.fault());
            return std::nullopt;
        }
        EXPECT_EQ(*error, MarketDataEngineError::Case::resynchronizationRequired);
        EXPECT_EQ(quality.state(), State::resynchronizationRequired);
        // A broken stream drops both its last stamp and its baseline, which is why the next
        // message faces no continuity test and has to be a snapshot.
        EXPECT_FALSE(quality.lastStamp());
        EXPECT_FALSE(quality.baselineReceipt());
        return quality.fault();
    }

    // Converts fractional seconds to whole nanoseconds, so steps such as 0.001 are not lost.
    void advance(double seconds) { clock.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds))); }
};

TEST(MarketDataQuality, StatesBeforeAnyMessageDoNotAge) {
    MarketDataQuality fresh(MarketDataQuality::kEnginePolicy);
    QualityFixture syncing;
    for (const double now : {0.0, 1e9, std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(fresh.state(now), State::offline);
        EXPECT_EQ(syncing.quality.state(now), State::syncing);
    }
    MarketDataQuality begun(MarketDataQuality::kEnginePolicy);
    begun.begin(syncing.subscription, syncing.connection);
    EXPECT_EQ(begun.state(), State::connecting);
    // Not yet syncing: a message is refused and changes nothing.
    const MarketDataQuality before = begun;
    EXPECT_EQ(contractErrorOf([&] { begun.applied(syncing.provenance(1, true)); }),
              MarketDataContractError::Case::invalidEnvelope);
    EXPECT_EQ(begun, before);
}

TEST(MarketDataQuality, FirstMessageMustBeOrdinalOneAndASnapshot) {
    QualityFixture second;
    // Being a snapshot does not excuse a wrong ordinal: a newly begun stream has to start at 1.
    EXPECT_EQ(second.apply(2, true), Fault::localContinuity);
    QualityFixture delta;
    EXPECT_EQ(delta.apply(1, false), Fault::baselineExpired);
    QualityFixture snapshot;
    EXPECT_EQ(snapshot.apply(1, true), std::nullopt);
    EXPECT_EQ(snapshot.quality.baselineReceipt(), 1000.0);
    // Syncing again changes nothing once live.
    snapshot.quality.markSyncing();
    EXPECT_EQ(snapshot.quality.state(), State::live);
}

TEST(MarketDataQuality, ContinuityAndClockRules) {
    QualityFixture f;
    EXPECT_EQ(f.apply(1, true), std::nullopt);
    EXPECT_EQ(f.apply(2, false), std::nullopt);
    EXPECT_EQ(f.apply(3, false), std::nullopt);
    // The last accepted ordinal is 3, so 4 is due and 5 leaves a gap.
    EXPECT_EQ(f.apply(5, false), Fault::localContinuity);

    QualityFixture clock;
    EXPECT_EQ(clock.apply(1, true, 5000), std::nullopt);
    // Equal receipt and exchange times pass; an exchange time 1 ms earlier does not.
    EXPECT_EQ(clock.apply(2, false, 5000), std::nullopt);
    EXPECT_EQ(clock.apply(3, false, 4999), Fault::clockRegression);

    QualityFixture receipt;
    EXPECT_EQ(receipt.apply(1, true), std::nullopt);
    // Built by hand because the fixture stamps from its own clock. Ordinal 2 and exchange time
    // 1000 are both acceptable, so only the receipt, 999.0 after 1000.0, can cause the fault.
    const MarketDataStamp earlier(1000, 999.0, receipt.connection, 2);
    EXPECT_TRUE(engineErrorOf([&] {
        receipt.quality.applied({receipt.subscription.market, receipt.subscription.source, earlier,
                                 receipt.subscription.grouping, false});
    }));
    EXPECT_EQ(receipt.quality.fault(), Fault::clockRegression);
}

TEST(MarketDataQuality, ExhaustedOrdinalBreaksContinuity) {
    QualityFixture f;
    const std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
    // A stream that resynchronised at the last ordinal: no continuity test for its first message.
    f.quality.requireResynchronization(Fault::transport);
    EXPECT_EQ(f.apply(last, true), std::nullopt);
    // Nothing follows the largest 64-bit ordinal: adding one would wrap to 0, and restarting at 1
    // is a gap even for a snapshot.
    EXPECT_EQ(f.apply(1, true), Fault::localContinuity);
}

TEST(MarketDataQuality, BaselineAgeIsInclusive) {
    QualityFixture f;
    EXPECT_EQ(f.apply(1, true), std::nullopt);
    f.advance(300);
    // The baseline was received at 1000 and this delta at 1300, an age of exactly 300 seconds,
    // which still passes. The long silence alone does not refuse it.
    EXPECT_EQ(f.apply(2, false), std::nullopt);
    f.advance(0.001);
    // At 300.001 seconds the baseline is too old. The delta accepted just before did not renew it.
    EXPECT_EQ(f.apply(3, false), Fault::baselineExpired);
}

TEST(MarketDataQuality, ResynchronisationEndsOnlyWithASnapshot) {
    QualityFixture f;
    EXPECT_EQ(f.apply(1, true), std::nullopt);
    f.quality.requireResynchronization(Fault::bufferOverflow);
    EXPECT_EQ(f.quality.fault(), Fault::bufferOverflow);
    // No last stamp: the next message is not tested for continuity, but a delta has no baseline.
    EXPECT_EQ(f.apply(7, false), Fault::baselineExpired);
    // The refused delta left no last stamp either, so 9 need not follow 7. Once this snapshot is
    // accepted, continuity applies again and 10 is next.
    EXPECT_EQ(f.apply(9, true), std::nullopt);
    EXPECT_EQ(f.apply(10, false), std::nullopt);
}

TEST(MarketDataQuality, MessagesOfAnotherStreamAreRefusedUnchanged) {
    QualityFixture f;
    EXPECT_EQ(f.apply(1, true), std::nullopt);
    const MarketDataQuality before = f.quality;
    const MarketDataStamp stamp(1000, f.clock.monotonicSeconds(), f.connection, 2);
    const MarketDataStamp otherConnection(1000, f.clock.monotonicSeconds(), randomUUID(), 2);
    const auto& s = f.subscription;
    // Each row differs from an acceptable second message in one field: connection, market, source
    // or grouping. Ordinal and times are valid, so the mismatch alone causes the refusal.
    const MarketBookProvenance refused[] = {
        {s.market, s.source, otherConnection, s.grouping, false},
        {eth(), s.source, stamp, s.grouping, false},
        {s.market, {MarketDataSourceID::publicL2, NetworkEnvironment::mainnet, std::nullopt}, stamp, s.grouping, false},
        {s.market, s.source, stamp, BookGrouping::five, false},
    };
    for (const MarketBookProvenance& provenance : refused) {
        EXPECT_EQ(contractErrorOf([&] { f.quality.applied(provenance); }), MarketDataContractError::Case::invalidEnvelope);
        EXPECT_EQ(f.quality, before);
    }
}

TEST(MarketDataQuality, StateAtAgesALiveStream) {
    QualityFixture f;
    EXPECT_EQ(f.apply(1, true), std::nullopt);
    const double last = f.clock.monotonicSeconds();
    // With the last receipt at 1000, 1015 is still live and 1015.001 is stale: the limit of 15
    // seconds is inclusive.
    EXPECT_EQ(f.quality.state(last + 15), State::live);
    EXPECT_EQ(f.quality.state(last + 15.001), State::stale);
    // A time before the last receipt gives a negative age, which must not read as fresh.
    EXPECT_EQ(f.quality.state(last - 0.001), State::stale);
    // The baseline is past its limit here too, yet the answer is stale: silence takes precedence
    // over an expired baseline.
    EXPECT_EQ(f.quality.state(std::numeric_limits<double>::infinity()), State::stale);
    // Comparisons with NaN are false, so a plain test for age above 15 would wrongly report live.
    EXPECT_EQ(f.quality.state(std::numeric_limits<double>::quiet_NaN()), State::stale);
    // Deltas keep it fresh, but the baseline still ages.
    for (std::uint64_t ordinal = 2; ordinal <= 31; ++ordinal) {
        f.advance(10);
        EXPECT_EQ(f.apply(ordinal, false), std::nullopt);
    }
    f.advance(0.5);
    // The last message is only 0.5 seconds old but the baseline is 300.5, so the baseline decides
    // the state.
    EXPECT_EQ(f.quality.state(f.clock.monotonicSeconds()), State::resynchronizationRequired);
    // A message read stale is live again once accepted.
    QualityFixture g;
    EXPECT_EQ(g.apply(1, true), std::nullopt);
    g.advance(20);
    EXPECT_EQ(g.quality.state(g.clock.monotonicSeconds()), State::stale);
    EXPECT_EQ(g.apply(2, false), std::nullopt);
    EXPECT_EQ(g.quality.state(g.clock.monotonicSeconds()), State::live);
}

TEST(MarketDataQuality, EqualityCoversTheBaseline) {
    const auto subscription = subscriptionOf(MarketDataSourceID::webIncrementalL2);
    // Both runs share this one connection. A new random one per run would make the results differ
    // for the wrong reason.
    const auto connection = randomUUID();
    const auto run = [&](double snapshotReceipt) {
        MarketDataQuality quality(MarketDataQuality::kEnginePolicy);
        quality.begin(subscription, connection);
        quality.markSyncing();
        quality.applied({subscription.market, subscription.source, MarketDataStamp(1, snapshotReceipt, connection, 1),
                         subscription.grouping, true});
        // The receipt is fixed at 50.0, so the last stamp is the same whatever the snapshot time.
        // Baselines from 10.0 and 20.0 are then 40 and 30 seconds old, both within the limit.
        quality.applied({subscription.market, subscription.source, MarketDataStamp(1, 50.0, connection, 2),
                         subscription.grouping, false});
        return quality;
    };
    // Same last stamp, state and fault; only the baseline differs.
    EXPECT_EQ(run(10.0), run(10.0));
    EXPECT_EQ(run(10.0).lastStamp(), run(20.0).lastStamp());
    EXPECT_NE(run(10.0), run(20.0));
}

} // namespace
