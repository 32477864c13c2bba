#pragma once

#include <cstdint>

#include "VeltraneCore/chart/ChartWindow.h"

namespace veltrane {

// The user's zoom and pan of the candle chart: view state of the chart pane, normalised only when a
// window is derived from it.
struct ChartViewport {
    double count = ChartWindow::kDefaultCount;  // candle slots across the plot
    double offset = 0;                          // slots scrolled back from the newest candle

    ChartWindow window(std::int64_t available) const noexcept { return ChartWindow(count, offset, available); }

    // Positive delta zooms in (count × e^−delta, the exponent within ±4); the anchor (fraction of the
    // plot width, clamped to 0 ... 1) keeps its candle coordinate. Non-finite input changes nothing.
    void zoom(double delta, double anchor, std::int64_t available) noexcept;
    // Positive points move the content right (older candles come into view); one plot width moves by
    // one screen of candles. Only the offset changes.
    void pan(double points, double width, std::int64_t available) noexcept;
    // The least scroll that shows candle `index` whole.
    void reveal(std::int64_t index, std::int64_t available) noexcept;

    bool operator==(const ChartViewport&) const = default;
};

} // namespace veltrane
