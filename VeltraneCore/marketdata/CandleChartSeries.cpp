/*
 * Builds a chart series from candles by parsing their texts into numeric samples, one per candle
 * at the same index, with an empty sample where a candle is unusable. Parsing is the cost being
 * avoided: a new series borrows samples from an earlier one, found by comparison in the
 * constructor or named by the caller in `lending`, while `replaceInPlace` parses just the replaced
 * candles. The range and volume queries then read the samples and skip the empty ones.
 */
#include "VeltraneCore/marketdata/CandleChartSeries.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>

#include "VeltraneCore/support/JSONValue.h"

namespace veltrane {

namespace {

// The key under which parsed samples are lent from one series to the next.
struct Identity {
    // Borrowed pointers: the map's keys point into the previous series' candles, which must stay
    // in place while the map is used. Equality compares the texts, so candles of two different
    // series can match.
    const std::string* coin;
    const std::string* interval;
    std::int64_t time;

    bool operator==(const Identity& other) const noexcept {
        return time == other.time && *coin == *other.coin && *interval == *other.interval;
    }
};

struct IdentityHash {
    std::size_t operator()(const Identity& identity) const noexcept {
        const std::size_t a = std::hash<std::string>{}(*identity.coin);
        const std::size_t b = std::hash<std::string>{}(*identity.interval);
        const std::size_t c = std::hash<std::int64_t>{}(identity.time);
        return a ^ (b * 0x9e3779b97f4a7c15ULL) ^ (c + 0x7f4a7c159e3779b9ULL + (a << 6) + (a >> 2));
    }
};

Identity identityOf(const Candle& candle) noexcept { return {&candle.s, &candle.i, candle.t}; }

bool sameIdentity(const Candle& a, const Candle& b) noexcept {
    return a.t == b.t && a.s == b.s && a.i == b.i;
}

} // namespace

// Gives a sample only if all five texts parse and the numbers form a possible candle; otherwise
// the caller stores the empty result, which keeps the indexes aligned.
std::optional<CandleChartSeries::Sample> CandleChartSeries::Sample::of(const Candle& candle) noexcept {
    const auto open = parseDouble(candle.o);
    const auto high = parseDouble(candle.h);
    const auto low = parseDouble(candle.l);
    const auto close = parseDouble(candle.c);
    const auto volume = parseDouble(candle.v);
    if (!open || !high || !low || !close || !volume) return std::nullopt;
    for (const double price : {*open, *high, *low, *close}) {
        if (!std::isfinite(price) || price <= 0) return std::nullopt;
    }
    // With this check low <= open, close <= high, so low <= high follows and `priceRange` can rely
    // on those two fields alone.
    if (std::min(*open, *close) < *low || std::max(*open, *close) > *high) return std::nullopt;
    if (!std::isfinite(*volume) || *volume < 0) return std::nullopt;
    if (candle.n < 0) return std::nullopt;
    if (candle.t < 0 || candle.T < candle.t) return std::nullopt;
    return Sample{*open, *high, *low, *close, *volume};
}

// A null `lent` means parse; a pointer to an empty optional is a known failure and is reused as
// such. `parsedSampleCount` therefore counts parses, not candles.
void CandleChartSeries::takeSample(Storage& storage, const Candle& candle, const std::optional<Sample>* lent) {
    if (lent) {
        storage.samples.push_back(*lent);
    } else {
        storage.samples.push_back(Sample::of(candle));
        ++storage.parsedSampleCount;
    }
    if (storage.samples.back()) storage.hasValidSamples = true;
}

CandleChartSeries::CandleChartSeries(std::vector<Candle> candles, const CandleChartSeries* reusing) {
    if (candles.empty()) return;
    auto storage = std::make_shared<Storage>();
    storage->samples.reserve(candles.size());
    const std::vector<Candle>* previous = reusing ? &reusing->candles() : nullptr;
    const std::vector<std::optional<Sample>>* previousSamples = reusing ? &reusing->samples() : nullptr;

    // Position of each identity in the previous series, built on first need; -1 marks an identity that
    // occurs there more than once, which lends no sample away from its own index.
    std::unordered_map<Identity, std::ptrdiff_t, IdentityHash> positions;
    bool indexed = false;

    for (std::size_t index = 0; index < candles.size(); ++index) {
        const Candle& candle = candles[index];
        // Equal neighbours break the order too: times 10, 20, 20 clear the flag.
        if (index > 0 && !(candles[index - 1].t < candle.t)) storage->hasStrictTimeOrder = false;

        std::optional<std::size_t> lender;
        if (previous) {
            if (index < previous->size() && sameIdentity((*previous)[index], candle)) {
                // The same candle with changed values, such as a last candle still trading, is
                // parsed anew without building the map.
                if ((*previous)[index] == candle) lender = index;
            } else {
                if (!indexed) {
                    positions.reserve(previous->size());
                    for (std::size_t p = 0; p < previous->size(); ++p) {
                        auto [entry, inserted] = positions.try_emplace(identityOf((*previous)[p]), p);
                        if (!inserted) entry->second = -1;
                    }
                    indexed = true;
                }
                // Covers shifted series: when the oldest candle has dropped off, the new index 0
                // is found at the previous position 1. The full comparison that follows is needed
                // because an equal identity does not mean equal prices.
                const auto found = positions.find(identityOf(candle));
                if (found != positions.end() && found->second >= 0) {
                    const auto p = static_cast<std::size_t>(found->second);
                    if ((*previous)[p] == candle) lender = p;
                }
            }
        }
        takeSample(*storage, candle, lender ? &(*previousSamples)[*lender] : nullptr);
    }
    storage->candles = std::move(candles);
    storage_ = std::move(storage);
}

// The caller vouches for each lender: the sample is taken without comparing candles, so a lender
// must name a position in `previous` holding an equal candle. A negative, missing or out-of-range
// lender means the candle is parsed.
CandleChartSeries CandleChartSeries::lending(std::vector<Candle> candles, const CandleChartSeries& previous,
                                             std::span<const std::ptrdiff_t> lenders) {
    CandleChartSeries series;
    if (candles.empty()) return series;
    auto storage = std::make_shared<Storage>();
    storage->samples.reserve(candles.size());
    const auto& previousSamples = previous.samples();
    for (std::size_t index = 0; index < candles.size(); ++index) {
        if (index > 0 && !(candles[index - 1].t < candles[index].t)) storage->hasStrictTimeOrder = false;
        const std::ptrdiff_t lender = index < lenders.size() ? lenders[index] : -1;
        const bool lent = lender >= 0 && static_cast<std::size_t>(lender) < previousSamples.size();
        takeSample(*storage, candles[index], lent ? &previousSamples[static_cast<std::size_t>(lender)] : nullptr);
    }
    storage->candles = std::move(candles);
    series.storage_ = std::move(storage);
    return series;
}

bool CandleChartSeries::replaceInPlace(std::span<const std::pair<std::size_t, const Candle*>> replacements) {
    // Writing to shared storage would change the other series that hold it, so the replacement is
    // refused.
    if (!ownsStorageAlone()) return false;
    Storage& storage = *storage_;
    for (const auto& [index, candle] : replacements) {
        // All replacements are checked before the first write, so a refusal leaves the series
        // untouched. Requiring the same time also keeps `hasStrictTimeOrder` true to the candles
        // without a recount.
        if (index >= storage.candles.size() || storage.candles[index].t != candle->t) return false;
    }
    storage.parsedSampleCount = 0;
    bool lostSample = false;
    for (const auto& [index, candle] : replacements) {
        storage.candles[index] = *candle;
        std::optional<Sample> sample = Sample::of(*candle);
        // Only a valid sample turning empty can make `hasValidSamples` false, so the full scan
        // below is kept for that case.
        if (!sample && storage.samples[index]) lostSample = true;
        if (sample) storage.hasValidSamples = true;
        storage.samples[index] = sample;
        ++storage.parsedSampleCount;
    }
    if (lostSample) {
        storage.hasValidSamples = std::any_of(storage.samples.begin(), storage.samples.end(),
                                              [](const std::optional<Sample>& sample) { return sample.has_value(); });
    }
    return true;
}

// Takes the half-open range [begin, end), with `end` cut to the series, and gives nothing when no
// valid sample lies in it.
std::optional<std::pair<double, double>> CandleChartSeries::priceRange(std::size_t begin,
                                                                       std::size_t end) const noexcept {
    const auto& all = samples();
    end = std::min(end, all.size());
    std::optional<double> low;
    std::optional<double> high;
    for (std::size_t index = begin; index < end; ++index) {
        if (!all[index]) continue;
        low = low ? std::min(*low, all[index]->low) : all[index]->low;
        high = high ? std::max(*high, all[index]->high) : all[index]->high;
    }
    if (!low || !high) return std::nullopt;
    const double ulp = std::nextafter(*high, std::numeric_limits<double>::infinity()) - *high;
    // Lows of 90 and highs of 110 give a pad of 2.4, so 87.6 to 112.4. A flat 100 has no spread
    // and gets 0.1 from the second term; the ulp keeps the range open for prices so tiny that the
    // other terms round to zero.
    const double pad = std::max({0.12 * (*high - *low), 0.001 * *high, ulp});
    const double lower = std::max(*low - pad, 0.0);
    double upper = *high + pad;
    // Near the largest double the sum overflows to infinity, so the upper bound falls back to the
    // largest finite value.
    if (!std::isfinite(upper)) upper = std::numeric_limits<double>::max();
    if (!(lower < upper)) return std::nullopt;
    return std::pair{lower, upper};
}

// Gives 0 for an empty range or one without valid samples, the same as for samples that all have
// zero volume.
double CandleChartSeries::maximumVolume(std::size_t begin, std::size_t end) const noexcept {
    const auto& all = samples();
    end = std::min(end, all.size());
    double largest = 0;
    for (std::size_t index = begin; index < end; ++index) {
        if (all[index]) largest = std::max(largest, all[index]->volume);
    }
    return largest;
}

// A function-local static outlives the call, so a reference to an empty list can be returned.
const std::vector<Candle>& CandleChartSeries::noCandles() noexcept {
    static const std::vector<Candle> none;
    return none;
}

const std::vector<std::optional<CandleChartSeries::Sample>>& CandleChartSeries::noSamples() noexcept {
    static const std::vector<std::optional<Sample>> none;
    return none;
}

} // namespace veltrane
