/*
 * Divides a row's width into gaps and weighted columns. The gap is settled first, the remaining
 * width is shared by weight, and a running x turns the widths into leading edges. For width 100,
 * spacing 10 and weights 2, 1, 1, the widths are 40, 20, 20 and the starts 0, 50, 80.
 */
#include "VeltraneCore/design/PositionTableColumns.h"

#include <algorithm>
#include <cmath>

namespace veltrane {
namespace {

double nonNegative(double value) noexcept { return std::isfinite(value) ? std::max(value, 0.0) : 0.0; }

} // namespace

PositionTableColumns PositionTableColumns::compute(double spacing, std::span<const double> weights, double width,
                                                   std::size_t count) {
    PositionTableColumns columns;
    if (count == 0) {
        return columns;
    }
    const double rowWidth = nonNegative(width);
    const double gaps = static_cast<double>(count - 1);
    // A single cell has no gaps, so the divisor is raised to 1 to avoid dividing by zero. Three
    // cells in a width of 10 with spacing 8 get a gap of 5, leaving nothing for the columns.
    columns.gap = std::min(rowWidth / std::max(gaps, 1.0), nonNegative(spacing));
    const double available = std::max(rowWidth - gaps * columns.gap, 0.0);

    const auto weight = [&](std::size_t i) { return i < weights.size() ? weights[i] : 1.0; };
    double total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        total += weight(i);
    }
    // Weights 0.25 and 0.25 over 100 points therefore give 25 each, with half the row empty.
    const double divisor = std::max(total, 1.0);

    columns.widths.reserve(count);
    columns.starts.reserve(count);
    double x = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double columnWidth = weight(i) * available / divisor;
        columns.starts.push_back(x);
        columns.widths.push_back(columnWidth);
        x += columnWidth + columns.gap;
    }
    return columns;
}

double PositionTableColumns::rowWidth(std::optional<double> offered) noexcept {
    if (!offered) {
        return defaultWidth;
    }
    return nonNegative(*offered);
}

} // namespace veltrane
