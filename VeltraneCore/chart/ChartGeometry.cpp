/*
 * Splits the chart's size into price, volume and time bands and maps a height back to a price.
 * make() rejects sizes that leave no usable plot, so the mappings can divide by the band's height.
 */
#include "VeltraneCore/chart/ChartGeometry.h"

#include <algorithm>
#include <cmath>

namespace veltrane {

std::optional<ChartGeometry> ChartGeometry::make(double width, double height, std::optional<double> axisWidth,
                                                 double s) noexcept {
    if (!std::isfinite(s) || s < 1 || s > 2) return std::nullopt;
    const double a = axisWidth.value_or(82 * s);
    if (!std::isfinite(width) || !std::isfinite(height) || !std::isfinite(a) || a < 82 * s) return std::nullopt;
    // At the smallest height, 100 × s, the price band is still 14.4 × s high.
    if (width < std::max(120 * s, 38 * s + a) || height < 100 * s) return std::nullopt;
    ChartGeometry g;
    g.width = width;
    g.height = height;
    g.plotWidth = width - a;
    g.priceTop = 40 * s;
    g.volumeBottom = height - 30 * s;
    // At height 300 and s 1, volumeBottom is 270, priceBottom 40 + 0.8 × 218 = 214.4 and volumeTop
    // 226.4.
    g.priceBottom = g.priceTop + 0.8 * (g.volumeBottom - g.priceTop - 12 * s);
    g.volumeTop = g.priceBottom + 12 * s;
    g.timeY = height - 15 * s;
    return g;
}

bool ChartGeometry::containsPlot(double x, double y) const noexcept {
    return std::isfinite(x) && std::isfinite(y) && x >= 0 && x <= plotWidth && y >= priceTop && y <= volumeBottom;
}

std::optional<double> ChartGeometry::price(double y, ChartPriceBounds range) const noexcept {
    const auto [lower, upper] = range;
    if (!std::isfinite(y) || y < priceTop || y > priceBottom) return std::nullopt;
    if (!std::isfinite(lower) || !std::isfinite(upper) || !(lower < upper)) return std::nullopt;
    // Inverse of y(): with that band and range 100 to 200, y 127.2 gives 150.
    const double p = lower + (upper - lower) * (priceBottom - y) / (priceBottom - priceTop);
    if (!std::isfinite(p)) return std::nullopt;
    return p;
}

} // namespace veltrane
