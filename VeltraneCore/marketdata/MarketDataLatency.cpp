/*
 * Pairs of start and completion times become durations in a bounded ring, and the ring is turned
 * into percentile figures on request. Recording either counts a refusal or stores one duration and
 * moves the write position on, so its cost does not grow with the number of samples. A summary
 * works from a sorted copy and leaves the ring as it was. Counters and ring are plain fields with
 * no lock, so calls that record and calls that summarise the same object must not overlap.
 */
#include "VeltraneCore/marketdata/MarketDataLatency.h"

#include "VeltraneCore/support/JSONFields.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace veltrane {

namespace {

void saturatingIncrement(std::uint64_t& counter) {
    if (counter != std::numeric_limits<std::uint64_t>::max()) {
        ++counter;
    }
}

// The nearest-rank percentile of sorted samples: rank ceil(n * q), clamped into the samples.
double nearestRank(const std::vector<double>& sorted, double q) {
    // Needs at least one sample: with n = 0 the upper bound of the clamp below would be -1, under
    // its lower bound, which std::clamp does not allow.
    const auto n = static_cast<double>(sorted.size());
    // The rank counts from 1. With 10 samples, q = 0.5 gives rank 5 and index 4, and q = 0.95
    // gives ceil(9.5) = 10 and index 9, the largest sample.
    const double rank = std::ceil(n * q);
    const double index = std::clamp(rank - 1.0, 0.0, n - 1.0);
    return sorted[static_cast<std::size_t>(index)];
}

// A count written as a JSON integer: 0 or more, up to the unsigned 64-bit range (a value above the
// signed range arrives as a whole floating-point number).
std::uint64_t requireCount(const JSONValue& object, std::string_view key) {
    const JSONValue& member = json::requireMember(object, key);
    if (member.kind() == JSONValue::Kind::integer) {
        const auto value = member.int64();
        if (value && *value >= 0) {
            return static_cast<std::uint64_t>(*value);
        }
        throw JSONError::dataCorrupted("\"" + std::string(key) + "\" must not be negative");
    }
    if (member.kind() == JSONValue::Kind::number) {
        // The range test must come before the cast, because converting a double that does not fit
        // the integer type is undefined. NaN fails the comparisons, and 1.5 fails the whole-number
        // test; both end in the type mismatch. Between 2^63 and 2^64 doubles lie 2048 apart, so a
        // count that large is only that exact.
        const double value = *member.double_();
        // 2^64 is the first value that does not fit.
        if (value >= 0 && value < 18446744073709551616.0 && std::floor(value) == value) {
            return static_cast<std::uint64_t>(value);
        }
    }
    throw JSONError::typeMismatch("an unsigned integer for \"" + std::string(key) + "\"", member);
}

std::optional<double> optionalSeconds(const JSONValue& object, std::string_view key) {
    const JSONValue& member = object[key];
    if (member.isNull()) {
        return std::nullopt;
    }
    if (member.kind() != JSONValue::Kind::number && member.kind() != JSONValue::Kind::integer) {
        throw JSONError::typeMismatch("a number for \"" + std::string(key) + "\"", member);
    }
    return member.double_();
}

} // namespace

// The lower bound of 1 keeps the modulo in record from dividing by zero. No memory is reserved;
// the ring grows as samples arrive.
MarketDataLatency::MarketDataLatency(std::int64_t capacity) : capacity(std::max<std::int64_t>(capacity, 1)) {}

void MarketDataLatency::record(double startedAt, double completedAt) {
    // A negative completedAt needs no test of its own, since it cannot be at or after a start of 0
    // or more. Equal times pass and give a duration of 0.
    const bool valid = std::isfinite(startedAt) && startedAt >= 0 && std::isfinite(completedAt) &&
                       startedAt <= completedAt;
    if (!valid) {
        saturatingIncrement(rejected);
        return;
    }
    // The difference of two finite, non-negative times in this order is itself finite, so no NaN
    // gets in here to upset the sort in summary.
    const double duration = completedAt - startedAt;
    // A record changed by hand may carry an index outside the ring; the ring's own bound wins.
    const std::int64_t ring = std::max<std::int64_t>(capacity, 1);
    if (nextIndex < 0 || nextIndex >= ring) {
        nextIndex = 0;
    }
    // While the ring fills, samples are appended and nextIndex keeps pace with the size. With
    // capacity 3, the third sample brings nextIndex back to 0, so the fourth replaces slot 0, the
    // oldest.
    if (static_cast<std::int64_t>(samples.size()) < ring) {
        samples.push_back(duration);
    } else {
        samples[static_cast<std::size_t>(nextIndex)] = duration;
    }
    nextIndex = (nextIndex + 1) % ring;
    saturatingIncrement(accepted);
}

MarketDataLatency::Summary MarketDataLatency::summary() const {
    Summary result;
    result.retainedSamples = static_cast<std::int64_t>(samples.size());
    result.acceptedSamples = accepted;
    result.rejectedSamples = rejected;
    if (samples.empty()) {
        return result;
    }
    // Sorting the ring itself would lose the order of arrival, and nextIndex would no longer point
    // at the oldest sample.
    std::vector<double> sorted = samples;
    std::sort(sorted.begin(), sorted.end());
    result.p50Seconds = nearestRank(sorted, 0.5);
    result.p95Seconds = nearestRank(sorted, 0.95);
    result.p99Seconds = nearestRank(sorted, 0.99);
    result.maximumSeconds = sorted.back();
    return result;
}

MarketDataLatency::Summary MarketDataLatency::Summary::fromJSON(const JSONValue& value) {
    json::requireObject(value, "a latency summary");
    Summary result;
    result.retainedSamples = json::requireInt64(value, "retainedSamples");
    result.acceptedSamples = requireCount(value, "acceptedSamples");
    result.rejectedSamples = requireCount(value, "rejectedSamples");
    result.p50Seconds = optionalSeconds(value, "p50Seconds");
    result.p95Seconds = optionalSeconds(value, "p95Seconds");
    result.p99Seconds = optionalSeconds(value, "p99Seconds");
    result.maximumSeconds = optionalSeconds(value, "maximumSeconds");
    return result;
}

JSONValue MarketDataLatency::Summary::toJSON() const {
    json::ObjectBuilder b;
    b.set("retainedSamples", retainedSamples)
        .set("acceptedSamples", acceptedSamples)
        .set("rejectedSamples", rejectedSamples)
        .setOptional("p50Seconds", p50Seconds)
        .setOptional("p95Seconds", p95Seconds)
        .setOptional("p99Seconds", p99Seconds)
        .setOptional("maximumSeconds", maximumSeconds);
    return b.build();
}

} // namespace veltrane
