#pragma once

#include <cstdint>
#include <cmath>
#include <optional>

namespace veltrane {

// A half-open range of candle indices [lower, upper).
struct ChartIndexRange {
    std::int64_t lower = 0;
    std::int64_t upper = 0;

    bool empty() const noexcept { return upper <= lower; }
    bool contains(std::int64_t index) const noexcept { return index >= lower && index < upper; }
    bool operator==(const ChartIndexRange&) const = default;
};

// The normalised slice of the loaded candles that a viewport shows. Candle i occupies [i, i + 1) in
// candle units, 0 the oldest loaded candle. Every drawing and gesture derives a fresh window, so a
// stored viewport never needs repair when the history grows or shrinks.
struct ChartWindow {
    static constexpr double kMinimumCount = 15;
    static constexpr double kDefaultCount = 90;

    double count = kMinimumCount;   // slots across the plot, 15 ... max(available, 15)
    double offset = 0;              // slots between the plot's right edge and the newest candle's right end
    std::int64_t available = 0;     // loaded candles, never below 0
    double left = -kMinimumCount;   // candle coordinate of the plot's left edge
    double right = 0;               // candle coordinate of the plot's right edge
    ChartIndexRange indices;        // candles at least partly inside [left, right]

    // Never fails: a count that is not finite becomes 90, an offset that is not finite 0, and both are
    // clamped so that at least the newest candle stays in view and the oldest never leaves the left edge.
    ChartWindow(double count, double offset, std::int64_t available) noexcept;
    ChartWindow() noexcept : ChartWindow(kDefaultCount, 0, 0) {}

    // The centre of candle `index` in plot coordinates; none for a width that is not positive and
    // finite or an index outside `indices`.
    std::optional<double> x(std::int64_t index, double width) const noexcept;
    // The candle under x (0 ... width); none over the empty slots at either end.
    std::optional<std::int64_t> index(double x, double width) const noexcept;

    bool operator==(const ChartWindow&) const = default;
};

// Inline: the chart's plan calls it several times per candle.
inline std::optional<double> ChartWindow::x(std::int64_t index, double width) const noexcept {
    if (!std::isfinite(width) || width <= 0 || !indices.contains(index)) return std::nullopt;
    return (static_cast<double>(index) + 0.5 - left) / count * width;
}

} // namespace veltrane
