#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "VeltraneCore/venue/Candle.h"

namespace veltrane {

// The chart data of one market and timeframe: the candles as received and, index for index, their
// prices parsed into numbers (none for a candle whose numbers are unusable). A shared immutable value:
// copies share one storage, and two series that share it compare equal without looking at a candle.
// Two series are equal when their candles are; the samples are derived.
//
// Because the series is rebuilt whenever a live candle changes, building one takes the parsed samples
// of an earlier series for every candle that did not change.
class CandleChartSeries {
public:
    struct Sample {
        double open = 0;
        double high = 0;
        double low = 0;
        double close = 0;
        double volume = 0;

        // None for a candle with a price that is not a positive finite number, prices outside the
        // candle's own low and high, a negative volume or trade count, or times out of order.
        static std::optional<Sample> of(const Candle& candle) noexcept;

        bool operator==(const Sample&) const = default;
    };

    // The empty series.
    CandleChartSeries() = default;
    // The candles in the given order (nothing is sorted or removed). A candle equal in every field to
    // one of `reusing` with the same coin, interval and open time takes that one's sample unparsed.
    explicit CandleChartSeries(std::vector<Candle> candles, const CandleChartSeries* reusing = nullptr);
    // The same series, for a caller that already knows where each candle came from: `lenders[i]` is the
    // index of a candle of `previous` equal in every field to candle i, or -1. `previous` must be in
    // strict time order (so no identity occurs twice in it); the result is what the constructor gives.
    static CandleChartSeries lending(std::vector<Candle> candles, const CandleChartSeries& previous,
                                     std::span<const std::ptrdiff_t> lenders);

    const std::vector<Candle>& candles() const noexcept { return storage_ ? storage_->candles : noCandles(); }
    const std::vector<std::optional<Sample>>& samples() const noexcept {
        return storage_ ? storage_->samples : noSamples();
    }
    bool empty() const noexcept { return candles().empty(); }
    bool hasValidSamples() const noexcept { return storage_ && storage_->hasValidSamples; }
    // Every open time is greater than the one before it.
    bool hasStrictTimeOrder() const noexcept { return !storage_ || storage_->hasStrictTimeOrder; }
    // Candles parsed (not reused) when this series was built.
    std::int64_t parsedSampleCount() const noexcept { return storage_ ? storage_->parsedSampleCount : 0; }

    // The padded price range of the valid samples at indices [begin, end) within the series.
    std::optional<std::pair<double, double>> priceRange(std::size_t begin, std::size_t end) const noexcept;
    // The largest volume at indices [begin, end) within the series; 0 when there is none.
    double maximumVolume(std::size_t begin, std::size_t end) const noexcept;

    // Replaces candles at their own indices (each keeps the open time of the candle it replaces) and
    // parses their samples, in place: only while no copy shares this series' storage, so that what a
    // holder sees never changes. False, with nothing changed, otherwise.
    bool replaceInPlace(std::span<const std::pair<std::size_t, const Candle*>> replacements);
    // No copy shares this series' storage.
    bool ownsStorageAlone() const noexcept { return storage_ && storage_.use_count() == 1; }

    bool sharesStorageWith(const CandleChartSeries& other) const noexcept { return storage_ == other.storage_; }

    friend bool operator==(const CandleChartSeries& a, const CandleChartSeries& b) {
        return a.sharesStorageWith(b) || a.candles() == b.candles();
    }

private:
    struct Storage {
        std::vector<Candle> candles;
        std::vector<std::optional<Sample>> samples;
        bool hasValidSamples = false;
        bool hasStrictTimeOrder = true;
        std::int64_t parsedSampleCount = 0;
    };

    // Appends the sample of `candle`: the lent one, or parsed.
    static void takeSample(Storage& storage, const Candle& candle, const std::optional<Sample>* lent);
    static const std::vector<Candle>& noCandles() noexcept;
    static const std::vector<std::optional<Sample>>& noSamples() noexcept;

    // Null for the empty series.
    std::shared_ptr<Storage> storage_;
};

} // namespace veltrane
