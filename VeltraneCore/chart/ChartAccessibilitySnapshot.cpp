/*
 * Builds the label, position and spoken description of the chart. make() first settles which
 * candle to describe, then either speaks it through candleText or picks a sentence that says why
 * no candle is described. Candle lookup goes through CandleInspection, so the snapshot follows the
 * same usability rules as keyboard movement.
 */
#include "VeltraneCore/chart/ChartAccessibilitySnapshot.h"

#include <array>

#include "VeltraneCore/design/ChartDateFormat.h"
#include "VeltraneCore/design/TimeframeTitles.h"
#include "VeltraneCore/marketdata/CandleChartSeries.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/text/L10nLookup.h"
#include "VeltraneCore/text/l10n/ChartAccessibility.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/TextCatalog.h"

namespace veltrane {

namespace {

// Works from the candle's own text rather than the sample's double, so the figure does not pass
// through binary rounding. Text that does not parse, or parses to NaN, becomes the unavailable
// figure.
std::string exactFigure(const std::string& text, const NumberDisplay& numbers) {
    const auto value = ReviewDecimal::parseIfValid(text);
    if (!value || value->isNaN()) return std::string(kUnavailableFigure);
    return numbers.significant(*value, {1, 38});
}

// Scans the whole series, not the window; make() calls it only when no candle is described.
bool hasUsableCandle(const CandleChartSeries& series, std::string_view coin, std::string_view interval) {
    const auto count = static_cast<std::int64_t>(series.candles().size());
    for (std::int64_t i = 0; i < count; ++i) {
        if (isUsableCandle(series, i, coin, interval)) return true;
    }
    return false;
}

} // namespace

std::string ChartAccessibilitySnapshot::candleText(const Candle& candle, double open, double close, std::int64_t index,
                                                   std::int64_t count, const NumberDisplay& numbers,
                                                   const ChartDateFormat& dates) {
    const std::string date = dates.format(candle.t, ChartDateFormat::kSpoken);
    // The doubles serve only this comparison; the spoken figures come from the candle's texts.
    const std::string direction = close > open   ? L10n::Common::upCandle()
                                  : close < open ? L10n::Common::downCandle()
                                                 : L10n::Common::unchangedCandle();
    const std::string position = std::to_string(index + 1);
    const std::string total = std::to_string(count);
    const std::array<std::string, 5> figures = {exactFigure(candle.o, numbers), exactFigure(candle.h, numbers),
                                                exactFigure(candle.l, numbers), exactFigure(candle.c, numbers),
                                                exactFigure(candle.v, numbers)};
    // Arguments are passed by position: place, total, date, zone, direction, then open, high, low,
    // close and volume. Reordering them would put figures under the wrong words.
    const std::array<TextArgument, 10> arguments = {position,   total,      date,       dates.zone(), direction,
                                                    figures[0], figures[1], figures[2], figures[3],   figures[4]};
    const TextEntry* entry = L10n::findEntry("chartAccessibility.candleOfOpenHighLowCloseVolume");
    // Without the text entry the description stays empty, while make() still reports the position.
    if (entry == nullptr) return {};
    return TextCatalog::shared().formatted(*entry, arguments);
}

ChartAccessibilitySnapshot ChartAccessibilitySnapshot::make(const CandleChartSeries& series, const ChartWindow& window,
                                                            const std::optional<CandleInspection>& selection,
                                                            std::string_view coin, std::string_view title,
                                                            Timeframe timeframe,
                                                            std::optional<std::int64_t> hoveredIndex,
                                                            const NumberDisplay& numbers,
                                                            const ChartDateFormat& dates) {
    ChartAccessibilitySnapshot snapshot;
    snapshot.label = L10n::ChartAccessibility::candlestickChart(title, accessibilityTitle(timeframe));
    const auto& candles = series.candles();
    snapshot.count = static_cast<std::int64_t>(candles.size());
    const std::string_view interval = rawValue(timeframe);
    const bool possible = series.hasStrictTimeOrder() && series.hasValidSamples() && !coin.empty();

    std::optional<std::int64_t> described;
    if (selection) {
        // A selection for another coin or interval leaves described empty. There is no fallback to
        // the hovered or newest candle, so the text below reports the selection as unavailable.
        if (selection->coin == coin && selection->interval == interval) described = selection->index(series);
    } else {
        if (hoveredIndex && window.indices.contains(*hoveredIndex) &&
            isUsableCandle(series, *hoveredIndex, coin, interval)) {
            // Going through index() rather than using the hovered index directly adds the strict
            // time order check.
            described = CandleInspection::of(candles[static_cast<std::size_t>(*hoveredIndex)]).index(series);
        }
        // Also reached when a hovered index was given but lies outside the window or is unusable.
        if (!described) {
            if (const auto newest = CandleInspection::latest(series, window, coin, interval)) {
                described = newest->index(series);
            }
        }
    }

    // A described index comes from index(), which has checked that the sample exists, so the
    // dereference below has a value.
    if (possible && described) {
        const auto k = *described;
        const auto& sample = *series.samples()[static_cast<std::size_t>(k)];
        // Index 0 of 200 candles is reported as value 1 with count 200.
        snapshot.value = k + 1;
        snapshot.canExplore = true;
        snapshot.description = candleText(candles[static_cast<std::size_t>(k)], sample.open, sample.close, k,
                                          snapshot.count, numbers, dates);
        return snapshot;
    }
    // The selection is tested first, so its message wins even when the series is out of time
    // order.
    if (selection) {
        snapshot.description =
            L10n::ChartAccessibility::selectedCandleUnavailableChooseAnotherCandleOrClearInspection();
    } else if (series.hasStrictTimeOrder()) {
        snapshot.description = L10n::ChartAccessibility::noValidCandlesVisibleUseOldestCandleOrNewestCandle();
    } else {
        snapshot.description = L10n::ChartAccessibility::candleHistoryIsNotInChronologicalOrderExplorationUnavailable();
    }
    // The value stays empty here, but exploring can remain possible: with no usable candle in the
    // window, the oldest and newest movements still reach usable ones elsewhere in the series.
    snapshot.canExplore = possible && hasUsableCandle(series, coin, interval);
    return snapshot;
}

} // namespace veltrane
