#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "VeltraneCore/chart/CandleInspection.h"
#include "VeltraneCore/chart/ChartWindow.h"
#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/venue/Candle.h"

namespace veltrane {

class CandleChartSeries;
class ChartDateFormat;

// The chart's state as a screen reader hears it: a slider whose value walks through the candles.
struct ChartAccessibilitySnapshot {
    std::string label;
    std::optional<std::int64_t> value;  // 1-based position of the described candle
    std::int64_t count = 0;             // loaded candles
    std::string description;
    bool canExplore = false;

    // The described candle is the inspected one (of this coin and timeframe), else the hovered one
    // inside the window, else the newest usable visible one. Numbers are shown in `numbers`, the open
    // time in `dates` (its locale and zone).
    static ChartAccessibilitySnapshot make(const CandleChartSeries& series, const ChartWindow& window,
                                           const std::optional<CandleInspection>& selection, std::string_view coin,
                                           std::string_view title, Timeframe timeframe,
                                           std::optional<std::int64_t> hoveredIndex, const NumberDisplay& numbers,
                                           const ChartDateFormat& dates);

    // The spoken text of candle `index` of `count`.
    static std::string candleText(const Candle& candle, double open, double close, std::int64_t index,
                                  std::int64_t count, const NumberDisplay& numbers, const ChartDateFormat& dates);

    bool operator==(const ChartAccessibilitySnapshot&) const = default;
};

} // namespace veltrane
