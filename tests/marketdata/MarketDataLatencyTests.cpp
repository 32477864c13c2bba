/*
 * Checks the ring of processing durations: which samples it accepts, which it overwrites when
 * full, and how its summary picks percentiles from them. Tests record start and end readings and
 * then compare either the summary or the ring's own fields, which are read and even preset
 * directly. Where exact equality is expected, the durations are chosen so that the subtraction has
 * no rounding error.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "VeltraneCore/marketdata/MarketDataLatency.h"
#include "VeltraneCore/support/JSONValue.h"

using namespace veltrane;

namespace {

// A ring holding the given durations, recorded from a start of 1 s in the given order.
MarketDataLatency ringOf(const std::vector<double>& durations, std::int64_t capacity = 2048) {
    // The capacity must be at least the number of durations if the summary is to cover all of
    // them.
    MarketDataLatency ring(capacity);
    for (const double d : durations) {
        ring.record(1.0, 1.0 + d);
    }
    return ring;
}

// The fixed seed makes a run repeatable. The mixed order matters, because a summary that forgot to
// sort would pass on ascending input.
std::vector<double> shuffledOneTo(int n) {
    std::vector<double> values(static_cast<std::size_t>(n));
    std::iota(values.begin(), values.end(), 1.0);
    std::mt19937 random(7);
    std::shuffle(values.begin(), values.end(), random);
    return values;
}

TEST(MarketDataLatency, NewRingSummarisesToCountsOnly) {
    const MarketDataLatency::Summary summary = MarketDataLatency().summary();
    EXPECT_EQ(summary, MarketDataLatency::Summary{});
    // With no samples the percentiles and the maximum are absent from the JSON, not written as
    // zero or null.
    EXPECT_EQ(summary.toJSON(), JSONValue::parse(R"({"retainedSamples":0,"acceptedSamples":0,"rejectedSamples":0})"));
}

TEST(MarketDataLatency, NearestRankPercentiles) {
    struct Row {
        std::vector<double> samples;
        double p50, p95, p99, maximum;
    };
    // The rank is the share times the count, rounded up. For ten samples p95 is 9.5, so rank 10
    // and the value 10; for two samples p50 is rank 1, the smaller one.
    const Row rows[] = {
        {{0.004}, 0.004, 0.004, 0.004, 0.004},
        {{2, 1}, 1, 2, 2, 2},
        {shuffledOneTo(10), 5, 10, 10, 10},
        {shuffledOneTo(100), 50, 95, 99, 100},
    };
    for (const Row& row : rows) {
        const MarketDataLatency::Summary summary = ringOf(row.samples).summary();
        // The durations are differences of two readings; compare within a rounding of the subtraction.
        EXPECT_NEAR(*summary.p50Seconds, row.p50, 1e-9) << row.samples.size();
        EXPECT_NEAR(*summary.p95Seconds, row.p95, 1e-9) << row.samples.size();
        EXPECT_NEAR(*summary.p99Seconds, row.p99, 1e-9) << row.samples.size();
        EXPECT_NEAR(*summary.maximumSeconds, row.maximum, 1e-9) << row.samples.size();
        EXPECT_EQ(summary.retainedSamples, static_cast<std::int64_t>(row.samples.size()));
        EXPECT_EQ(summary.acceptedSamples, row.samples.size());
    }
}

TEST(MarketDataLatency, FullRingReadsIndexes1023And1945And2027) {
    // Durations k/1024 (exact in binary) for k = 1...2048, shuffled; sorted index i holds (i+1)/1024.
    std::vector<double> durations = shuffledOneTo(2048);
    // Dividing by a power of two is exact. For 2048 samples p95 gives 1945.6, rounded up to rank
    // 1946, which is index 1945; p99 gives 2027.52, so rank 2028.
    for (double& d : durations) d /= 1024;
    MarketDataLatency ring(2048);
    for (const double d : durations) ring.record(0, d);
    const MarketDataLatency::Summary summary = ring.summary();
    EXPECT_EQ(summary.retainedSamples, 2048);
    EXPECT_EQ(*summary.p50Seconds, 1024.0 / 1024);
    EXPECT_EQ(*summary.p95Seconds, 1946.0 / 1024);
    EXPECT_EQ(*summary.p99Seconds, 2028.0 / 1024);
    EXPECT_EQ(*summary.maximumSeconds, 2.0);
}

TEST(MarketDataLatency, RingKeepsTheNewestCapacitySamples) {
    MarketDataLatency ring(2048);
    // The sample after the 2048th goes to index 0 and moves nextIndex to 1, while the accepted
    // count keeps growing past the capacity.
    for (int i = 0; i < 2049; ++i) ring.record(0, i == 0 ? 1000.0 : 1.0);
    EXPECT_EQ(ring.samples.size(), 2048u);
    EXPECT_EQ(ring.nextIndex, 1);
    EXPECT_EQ(ring.accepted, 2049u);
    // The first (largest) sample has been replaced by the newest.
    EXPECT_EQ(*ring.summary().maximumSeconds, 1.0);
}

TEST(MarketDataLatency, InvalidSamplesOnlyCountRefusals) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A negative start, an infinite or NaN reading on either side, and an end before its start.
    const std::pair<double, double> invalid[] = {{-1, 2}, {inf, inf}, {1, inf}, {nan, 1}, {1, nan}, {2, 1}};
    MarketDataLatency ring(4);
    for (const auto& [start, end] : invalid) ring.record(start, end);
    EXPECT_TRUE(ring.samples.empty());
    EXPECT_EQ(ring.nextIndex, 0);
    EXPECT_EQ(ring.accepted, 0u);
    EXPECT_EQ(ring.rejected, std::size(invalid));
    // Equal readings are valid and store a duration of zero.
    ring.record(3, 3);
    EXPECT_EQ(ring.samples, std::vector<double>{0.0});
}

TEST(MarketDataLatency, CountersSaturate) {
    MarketDataLatency ring(2);
    // Presets the counters at their maximum, since recording that many samples is not practical.
    ring.accepted = std::numeric_limits<std::uint64_t>::max();
    ring.rejected = std::numeric_limits<std::uint64_t>::max();
    ring.record(0, 1);
    ring.record(1, 0);
    EXPECT_EQ(ring.accepted, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(ring.rejected, std::numeric_limits<std::uint64_t>::max());
    // The accepted sample is stored even though its counter can no longer rise.
    EXPECT_EQ(ring.samples.size(), 1u);
}

TEST(MarketDataLatency, SummaryJSON) {
    const MarketDataLatency::Summary summary = ringOf({0.5, 0.25}).summary();
    EXPECT_EQ(MarketDataLatency::Summary::fromJSON(summary.toJSON()), summary);
    // An explicit null reads the same as an absent percentile.
    const auto withoutP99 = MarketDataLatency::Summary::fromJSON(JSONValue::parse(
        R"({"retainedSamples":1,"acceptedSamples":1,"rejectedSamples":0,"p50Seconds":0.5,"p95Seconds":0.5,"maximumSeconds":0.5,"p99Seconds":null})"));
    EXPECT_FALSE(withoutP99.p99Seconds.has_value());
    EXPECT_EQ(withoutP99.p50Seconds, 0.5);
    // The counts are not optional: without acceptedSamples the summary is refused.
    EXPECT_THROW(MarketDataLatency::Summary::fromJSON(JSONValue::parse(R"({"retainedSamples":0,"rejectedSamples":0})")),
                 JSONError);
}

} // namespace
