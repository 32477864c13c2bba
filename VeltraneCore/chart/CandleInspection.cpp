/*
 * Finds candles again by open time and steps from one usable candle to another. Each lookup runs a
 * binary search over the series, so the public functions first require strict time order and
 * return none without it. Movement starts from the given inspection if it matches the coin and
 * interval, else from the newest usable candle in the window, and then scans the whole series.
 */
#include "VeltraneCore/chart/CandleInspection.h"

#include <algorithm>

#include "VeltraneCore/marketdata/CandleChartSeries.h"

namespace veltrane {

bool isUsableCandle(const CandleChartSeries& series, std::int64_t i, std::string_view coin,
                    std::string_view interval) noexcept {
    const auto& candles = series.candles();
    // Comes first because callers pass indices one past the end, as insertionIndex does when each
    // candle is older.
    if (i < 0 || i >= static_cast<std::int64_t>(candles.size())) return false;
    const auto index = static_cast<std::size_t>(i);
    return series.samples()[index].has_value() && candles[index].s == coin && candles[index].i == interval;
}

std::int64_t CandleInspection::insertionIndex(const CandleChartSeries& series) const noexcept {
    const auto& candles = series.candles();
    const auto found = std::lower_bound(candles.begin(), candles.end(), time,
                                        [](const Candle& candle, std::int64_t t) { return candle.t < t; });
    return found - candles.begin();
}

std::optional<std::int64_t> CandleInspection::index(const CandleChartSeries& series) const noexcept {
    if (!series.hasStrictTimeOrder()) return std::nullopt;
    const std::int64_t i = insertionIndex(series);
    if (!isUsableCandle(series, i, coin, interval)) return std::nullopt;
    // If the inspected candle is gone, the insertion index points at the next later one, which
    // must not be taken for it.
    if (series.candles()[static_cast<std::size_t>(i)].t != time) return std::nullopt;
    return i;
}

std::optional<CandleInspection> CandleInspection::latest(const CandleChartSeries& series, const ChartWindow& window,
                                                         std::string_view coin, std::string_view interval) {
    if (!series.hasStrictTimeOrder()) return std::nullopt;
    for (std::int64_t i = window.indices.upper - 1; i >= window.indices.lower; --i) {
        if (isUsableCandle(series, i, coin, interval)) return of(series.candles()[static_cast<std::size_t>(i)]);
    }
    return std::nullopt;
}

std::optional<CandleInspection> CandleInspection::move(Movement movement, const std::optional<CandleInspection>& from,
                                                       const CandleChartSeries& series, const ChartWindow& window,
                                                       std::string_view coin, std::string_view interval) {
    if (!series.hasStrictTimeOrder()) return std::nullopt;
    std::optional<CandleInspection> start;
    if (from && from->coin == coin && from->interval == interval) {
        start = from;
    } else {
        start = latest(series, window, coin, interval);
    }
    const auto count = static_cast<std::int64_t>(series.candles().size());
    // These defaults serve the oldest movement: scan forward from index 0, regardless of the
    // window.
    std::int64_t index = 0;
    std::int64_t step = 1;
    switch (movement) {
    case Movement::oldest:
        break;
    case Movement::newest:
        index = count - 1;
        step = -1;
        break;
    case Movement::previous:
        if (!start) return std::nullopt;
        // With opens 10, 20, 30 and a start at 20, the insertion index is 1 and the scan begins at
        // 0. A start at 25, no longer present, has insertion index 2 and begins at 1.
        index = start->insertionIndex(series) - 1;
        step = -1;
        break;
    case Movement::next:
        if (!start) return std::nullopt;
        index = start->insertionIndex(series);
        // The insertion index is the start itself when it is still present, so it is stepped over.
        // When it is gone, the index already names the next later candle.
        if (index < count && series.candles()[static_cast<std::size_t>(index)].t == start->time) ++index;
        break;
    }
    // Unusable candles are passed over; an index that begins outside the series ends the loop at
    // once.
    for (; index >= 0 && index < count; index += step) {
        if (isUsableCandle(series, index, coin, interval)) return of(series.candles()[static_cast<std::size_t>(index)]);
    }
    return std::nullopt;
}

} // namespace veltrane
