#include "VeltraneApp/marketdata/MarketCandles.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "VeltraneCore/support/JSONValue.h"

namespace veltrane {

namespace {

// The newest `limit` candles of the merge, ascending by open time.
std::vector<Candle> newest(const std::map<std::int64_t, const Candle*>& merged, std::size_t limit) {
    auto from = merged.begin();
    if (merged.size() > limit) std::advance(from, static_cast<std::ptrdiff_t>(merged.size() - limit));
    std::vector<Candle> candles;
    candles.reserve(std::min(merged.size(), limit));
    for (auto it = from; it != merged.end(); ++it) candles.push_back(*it->second);
    return candles;
}

} // namespace

MarketCandles::MarketCandles(ChangeNotifier& notifier)
    : notifier_(notifier),
      chartSeries_(notifier, {}),
      chartLoading_(notifier, false),
      chartError_(notifier, std::nullopt),
      previousPresentation_(notifier, std::nullopt, Announce::always),
      visualTransition_(notifier, {}),
      transitionKind_(notifier, MarketVisualTransition::Kind::market),
      historyLoading_(notifier, false),
      historyError_(notifier, std::nullopt),
      hasOlderCandles_(notifier, true),
      timeframe_(notifier, Timeframe::m15) {}

// MARK: - Stream intake and frame

void MarketCandles::ingestCandles(const JSONValue& data, const std::string& coin, Timeframe interval) {
    std::vector<Candle> candles;
    if (data.kind() == JSONValue::Kind::array && !data.array().empty()) {
        candles.reserve(data.array().size());
        for (const JSONValue& element : data.array()) candles.push_back(element.decode<Candle>());
    } else {
        candles.push_back(data.decode<Candle>());
    }
    const std::string_view raw = rawValue(interval);
    for (Candle& candle : candles) {
        if (candle.s != coin || candle.i != raw) continue;
        pendingCandles_.insert_or_assign(candle.t, candle);
        streamedCandles_.insert_or_assign(candle.t, std::move(candle));
    }
    if (streamedCandles_.size() > kMaximumStreamedCandles) {
        std::vector<std::int64_t> times;
        times.reserve(streamedCandles_.size());
        for (const auto& entry : streamedCandles_) times.push_back(entry.first);
        const auto cut = times.end() - static_cast<std::ptrdiff_t>(kMaximumStreamedCandles);
        std::nth_element(times.begin(), cut, times.end());
        // Everything before the cut is older than the newest 5,000.
        for (auto it = times.begin(); it != cut; ++it) streamedCandles_.erase(*it);
    }
}

bool MarketCandles::replaceShownCandles() {
    const std::vector<Candle>& shown = chartSeries_->candles();
    if (!chartSeries_->hasStrictTimeOrder() || shown.size() > kMaximumCandles) return false;
    std::vector<std::pair<std::size_t, const Candle*>> replacements;
    for (const auto& [time, candle] : pendingCandles_) {
        const auto found = std::lower_bound(shown.begin(), shown.end(), time,
                                            [](const Candle& shownCandle, std::int64_t t) { return shownCandle.t < t; });
        if (found == shown.end() || found->t != time) return false;
        if (!(*found == candle)) replacements.emplace_back(static_cast<std::size_t>(found - shown.begin()), &candle);
    }
    if (replacements.empty()) return true;
    if (!chartSeries_->ownsStorageAlone()) return false;
    std::sort(replacements.begin(), replacements.end());
    // The pending candles are copied in before they are cleared.
    chartSeries_.modify([&](CandleChartSeries& series) { series.replaceInPlace(replacements); });
    return true;
}

void MarketCandles::publishCandles(double now) {
    // The live candle mostly replaces the newest one: that needs no pass over the whole series.
    if (replaceShownCandles()) {
        clearPendingCandles();
        lastCandlePublication_ = now;
        return;
    }
    const std::vector<Candle>& shown = chartSeries_->candles();
    std::vector<const Candle*> pending;
    pending.reserve(pendingCandles_.size());
    for (const auto& entry : pendingCandles_) pending.push_back(&entry.second);
    std::sort(pending.begin(), pending.end(), [](const Candle* a, const Candle* b) { return a->t < b->t; });

    // The shown series in open-time order, one candle per open time (a later one wins), with the pending
    // candles merged in, a pending one replacing the shown one of its open time. Each kept candle
    // remembers the shown candle it equals, whose sample the new series takes unparsed.
    struct Entry {
        const Candle* candle;
        std::ptrdiff_t lender;  // index in `shown` of an equal candle, or -1
    };
    std::vector<Entry> ordered;
    ordered.reserve(shown.size());
    for (std::size_t index = 0; index < shown.size(); ++index) {
        ordered.push_back({&shown[index], static_cast<std::ptrdiff_t>(index)});
    }
    const bool strict = chartSeries_->hasStrictTimeOrder();
    if (!strict) {
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const Entry& a, const Entry& b) { return a.candle->t < b.candle->t; });
        std::vector<Entry> unique;
        unique.reserve(ordered.size());
        for (const Entry& entry : ordered) {
            if (!unique.empty() && unique.back().candle->t == entry.candle->t) {
                unique.back() = entry;
            } else {
                unique.push_back(entry);
            }
        }
        ordered = std::move(unique);
    }
    std::vector<Entry> merged;
    merged.reserve(ordered.size() + pending.size());
    bool changed = !strict;
    auto a = ordered.begin();
    auto b = pending.begin();
    while (a != ordered.end() || b != pending.end()) {
        if (b == pending.end() || (a != ordered.end() && a->candle->t < (*b)->t)) {
            merged.push_back(*a++);
            continue;
        }
        std::ptrdiff_t lender = -1;
        if (a != ordered.end() && a->candle->t == (*b)->t) {
            if (*a->candle == **b) lender = a->lender;
            ++a;
        }
        if (lender < 0) changed = true;
        merged.push_back({*b++, lender});
    }
    const std::size_t from = merged.size() > kMaximumCandles ? merged.size() - kMaximumCandles : 0;
    if (from > 0) changed = true;
    if (!strict) {
        changed = merged.size() - from != shown.size() ||
                  !std::equal(merged.begin() + static_cast<std::ptrdiff_t>(from), merged.end(), shown.begin(),
                              [](const Entry& x, const Candle& y) { return *x.candle == y; });
    }
    if (changed && strict && from == 0 && merged.size() == shown.size() && chartSeries_->ownsStorageAlone()) {
        // Only candles of open times already shown changed, and nobody else holds the series: replace
        // them where they are instead of building the series again.
        std::vector<std::pair<std::size_t, const Candle*>> replacements;
        for (std::size_t index = 0; index < merged.size(); ++index) {
            if (merged[index].lender < 0) replacements.emplace_back(index, merged[index].candle);
        }
        // The pending candles are copied in before they are cleared below.
        chartSeries_.modify([&](CandleChartSeries& series) { series.replaceInPlace(replacements); });
        changed = false;
    }
    if (changed) {
        std::vector<Candle> candles;
        std::vector<std::ptrdiff_t> lenders;
        candles.reserve(merged.size() - from);
        lenders.reserve(merged.size() - from);
        for (std::size_t index = from; index < merged.size(); ++index) {
            candles.push_back(*merged[index].candle);
            lenders.push_back(merged[index].lender);
        }
        const CandleChartSeries previous = *chartSeries_;
        chartSeries_.setChanged(strict ? CandleChartSeries::lending(std::move(candles), previous, lenders)
                                : CandleChartSeries(std::move(candles), &previous));
    }
    clearPendingCandles();
    lastCandlePublication_ = now;
}

void MarketCandles::clearPendingCandles() {
    // A chart snapshot passes through here whole; clearing keeps its buckets, which every later frame
    // would then clear again one by one. A few live candles need far fewer.
    if (pendingCandles_.bucket_count() > 64) {
        std::unordered_map<std::int64_t, Candle>().swap(pendingCandles_);
    } else {
        pendingCandles_.clear();
    }
}

// MARK: - Chart and history loads

void MarketCandles::applyChartSnapshot(const std::vector<Candle>& candles, const std::string& coin,
                                       Timeframe timeframe) {
    const std::vector<Candle>& shown = chartSeries_->candles();
    // Later writes win: the chart's candles, then the snapshot's of this market and interval, then the
    // stream's.
    std::map<std::int64_t, const Candle*> merged;
    for (const Candle& candle : shown) merged.insert_or_assign(candle.t, &candle);
    const std::string_view interval = rawValue(timeframe);
    for (const Candle& candle : candles) {
        if (candle.s == coin && candle.i == interval) merged.insert_or_assign(candle.t, &candle);
    }
    for (const auto& [time, candle] : streamedCandles_) merged.insert_or_assign(time, &candle);

    std::vector<Candle> sorted = newest(merged, kMaximumCandles);
    if (sorted != shown) {
        CandleChartSeries next(std::move(sorted), &chartSeries_.get());
        chartSeries_.setChanged(std::move(next));
    }
    chartError_.set(std::nullopt);
    chartLoading_.set(false);
}

void MarketCandles::beginChartLoad() {
    chartLoading_.set(true);
    chartError_.set(std::nullopt);
}

void MarketCandles::failChartLoad(std::string error) {
    chartError_.set(std::move(error));
    chartLoading_.set(false);
}

void MarketCandles::restartLoads() {
    chartError_.set(std::nullopt);
    chartLoading_.set(true);
    historyLoading_.set(false);
    historyError_.set(std::nullopt);
    hasOlderCandles_.set(chartSeries_->candles().size() < kMaximumCandles);
}

void MarketCandles::reloadChart() {
    historyLoading_.set(false);
    chartLoading_.set(true);
    chartError_.set(std::nullopt);
}

void MarketCandles::forgetIntake() {
    streamedCandles_.clear();
    pendingCandles_.clear();
    lastCandlePublication_.reset();
}

std::optional<std::int64_t> MarketCandles::olderCandlesFrom() const {
    const std::vector<Candle>& candles = chartSeries_->candles();
    if (*historyLoading_ || *chartLoading_ || !*hasOlderCandles_) return std::nullopt;
    if (candles.size() >= kMaximumCandles || candles.empty()) return std::nullopt;
    return candles.front().t;
}

void MarketCandles::beginHistoryLoad() {
    historyLoading_.set(true);
    historyError_.set(std::nullopt);
}

void MarketCandles::endHistoryLoad(std::optional<std::string> error) {
    if (error) historyError_.set(std::move(error));
    historyLoading_.set(false);
}

void MarketCandles::applyOlderPage(const std::vector<Candle>& page, std::int64_t firstTime) {
    // One candle per open time: of two in the page the later wins, and the chart's wins over the page's.
    std::map<std::int64_t, const Candle*> merged;
    for (const Candle& candle : page) {
        if (candle.t < firstTime) merged.insert_or_assign(candle.t, &candle);
    }
    if (merged.empty()) {
        hasOlderCandles_.set(false);
    } else {
        const std::vector<Candle>& shown = chartSeries_->candles();
        for (const Candle& candle : shown) merged.insert_or_assign(candle.t, &candle);
        std::vector<Candle> sorted = newest(merged, kMaximumCandles);
        if (sorted != shown) {
            CandleChartSeries next(std::move(sorted), &chartSeries_.get());
            chartSeries_.setChanged(std::move(next));
        }
        hasOlderCandles_.set(chartSeries_->candles().size() < kMaximumCandles);
    }
    historyLoading_.set(false);
}

// MARK: - Switches and the reveal

void MarketCandles::setTimeframe(Timeframe timeframe) { timeframe_.set(timeframe); }

void MarketCandles::showSeries(CandleChartSeries series) { chartSeries_.set(std::move(series)); }

void MarketCandles::capturePresentation(MarketVisualTransition::Kind kind,
                                        std::optional<MarketPresentationSnapshot> outgoing) {
    transitionKind_.set(kind);
    previousPresentation_.set(std::move(outgoing));
}

void MarketCandles::beginTransition(double now, bool hasBook, bool hasTrades) {
    if (!*previousPresentation_) {
        // Nothing to fade from: the new view shows at once.
        transitionClock_.finish();
    } else {
        transitionClock_.begin(*transitionKind_, now, chartSeries_->hasValidSamples(), hasBook, hasTrades);
    }
    publishTransition();
}

void MarketCandles::tickTransition(double now, bool hasBook, bool hasTrades) {
    transitionClock_.tick(now, chartSeries_->hasValidSamples(), hasBook, hasTrades);
    publishTransition();
    if (transitionClock_.outgoingProgress() == 1 && *previousPresentation_) previousPresentation_.set(std::nullopt);
}

void MarketCandles::publishTransition() {
    visualTransition_.setIfDifferent(transitionClock_.presentation());
}

} // namespace veltrane
