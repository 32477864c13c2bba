#pragma once

#include <cmath>
#include <optional>
#include <utility>

namespace veltrane {

// A closed price range (lower, upper).
using ChartPriceBounds = std::pair<double, double>;

// The chart's vertical bands and its price mapping for one size and text scale, in view points with
// y growing downward. The plot spans x 0 ... plotWidth; the price axis takes the rest on the right.
struct ChartGeometry {
    double width = 0;
    double height = 0;
    double plotWidth = 0;
    double priceTop = 0;
    double priceBottom = 0;
    double volumeTop = 0;
    double volumeBottom = 0;
    double timeY = 0;  // baseline of the time axis

    // None when the text scale lies outside 1 ... 2, a size is not finite, the axis is narrower than
    // 82 × scale, or the chart is smaller than max(120 × s, 38 × s + axis) by 100 × s. Without an
    // axis width the axis takes its minimum.
    static std::optional<ChartGeometry> make(double width, double height, std::optional<double> axisWidth,
                                             double textScale) noexcept;

    // The point lies over the plot: the price and volume bands and the gap between them.
    bool containsPlot(double x, double y) const noexcept;
    // The price at y within the price band; none outside it or for an unusable range.
    std::optional<double> price(double y, ChartPriceBounds range) const noexcept;
    // The y of a price; prices outside the range map outside the band (the caller clips).
    std::optional<double> y(double price, ChartPriceBounds range) const noexcept;

    bool operator==(const ChartGeometry&) const = default;
};

// Inline: the chart's plan calls it several times per candle.
inline std::optional<double> ChartGeometry::y(double price, ChartPriceBounds range) const noexcept {
    const auto [lower, upper] = range;
    if (!std::isfinite(price) || !std::isfinite(lower) || !std::isfinite(upper) || !(lower < upper)) {
        return std::nullopt;
    }
    const double v = priceTop + (priceBottom - priceTop) * (upper - price) / (upper - lower);
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

} // namespace veltrane
