/*
 * Each gesture first derives a normalised ChartWindow from the stored values, computes a new
 * offset from it, and passes that through a second window so the stored offset is already clamped.
 */
#include "VeltraneCore/chart/ChartViewport.h"

#include <algorithm>
#include <cmath>

namespace veltrane {

void ChartViewport::zoom(double delta, double anchor, std::int64_t available) noexcept {
    if (!std::isfinite(delta) || !std::isfinite(anchor) || available <= 0) return;
    const ChartWindow w = window(available);
    const double e = std::exp(-std::clamp(delta, -4.0, 4.0));
    const double newCount = std::min(std::max(w.count * e, ChartWindow::kMinimumCount),
                                     std::max(static_cast<double>(available), ChartWindow::kMinimumCount));
    // The anchor's coordinate is available − offset − (1 − anchor) × count, so the offset must
    // absorb that share of the count change. From 90 to 45 slots at anchor 0.5, offset 0 becomes
    // 22.5.
    const double factor = anchor >= 0 ? 1 - std::min(anchor, 1.0) : 1;
    offset = ChartWindow(newCount, w.offset + factor * (w.count - newCount), available).offset;
    count = newCount;
}

void ChartViewport::pan(double points, double width, std::int64_t available) noexcept {
    if (!std::isfinite(points) || available <= 0 || !std::isfinite(width) || width <= 0) return;
    const ChartWindow w = window(available);
    offset = ChartWindow(w.count, w.offset + points * w.count / width, available).offset;
}

void ChartViewport::reveal(std::int64_t index, std::int64_t available) noexcept {
    if (index < 0 || index >= available) return;
    const ChartWindow w = window(available);
    count = w.count;
    const double i = static_cast<double>(index);
    const double a = static_cast<double>(available);
    double target = w.offset;
    if (w.left + 0.5 > i + 0.5) {
        // Puts the candle's left end on the plot's left edge: with 200 candles, count 90 and index
        // 50, offset 60 gives left 50.
        target = a - w.count - i;
    } else if (i + 0.5 > w.right - 0.5) {
        target = a - i - 1;
    }
    offset = ChartWindow(w.count, target, available).offset;
}

} // namespace veltrane
