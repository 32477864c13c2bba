#pragma once

#include "VeltraneCore/support/JSONValue.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace veltrane {

// How long an engine stream takes to turn one received message into a prepared book: a ring of the
// most recent processing durations (seconds on the receipt clock) with refusal and acceptance counts.
// Memory is bounded by the capacity however long the stream runs; sorting happens only for a summary,
// on a copy.
struct MarketDataLatency {
    // The capacity of every engine stream's ring.
    static constexpr std::int64_t kStreamCapacity = 2048;

    // Nearest-rank percentiles of the kept samples; the four durations are absent exactly when the
    // ring is empty.
    struct Summary {
        std::int64_t retainedSamples = 0;
        std::uint64_t acceptedSamples = 0;
        std::uint64_t rejectedSamples = 0;
        std::optional<double> p50Seconds;
        std::optional<double> p95Seconds;
        std::optional<double> p99Seconds;
        std::optional<double> maximumSeconds;

        // Keys are the field names; the three counts are required, each duration is written only when
        // present and read as absent when missing or null.
        static Summary fromJSON(const JSONValue& value);
        JSONValue toJSON() const;

        bool operator==(const Summary&) const = default;
    };

    std::int64_t capacity = kStreamCapacity; // at least 1
    std::vector<double> samples;             // ring order, not sorted
    std::int64_t nextIndex = 0;              // the slot the next sample overwrites once full
    std::uint64_t accepted = 0;              // saturates instead of wrapping
    std::uint64_t rejected = 0;              // saturates instead of wrapping

    // A capacity below 1 is taken as 1.
    explicit MarketDataLatency(std::int64_t capacity = kStreamCapacity);

    // Keeps `completedAt - startedAt` when `startedAt` is finite and not negative, `completedAt` is
    // finite and not earlier; anything else only counts a refusal. Constant time.
    void record(double startedAt, double completedAt);

    Summary summary() const;

    bool operator==(const MarketDataLatency&) const = default;
};

} // namespace veltrane
