/*
 * The constructor turns any requested count and offset into a consistent slice, and index maps a
 * plot position back to a candle of that slice. The count is settled first because the offset's
 * limits depend on it.
 */
#include "VeltraneCore/chart/ChartWindow.h"

#include <algorithm>
#include <cmath>

namespace veltrane {

namespace {

// floor/ceil of a candle coordinate as an index; a value outside the integer range becomes `fallback`.
std::int64_t wholeIndex(double value, std::int64_t fallback) noexcept {
    // Just below 2^63: casting a double outside the integer range is undefined behaviour, so such
    // values must be caught before the cast.
    constexpr double kLimit = 9.2e18;
    if (!std::isfinite(value) || value >= kLimit || value <= -kLimit) return fallback;
    return static_cast<std::int64_t>(value);
}

} // namespace

ChartWindow::ChartWindow(double requestedCount, double requestedOffset, std::int64_t requestedAvailable) noexcept {
    double c = std::isfinite(requestedCount) ? requestedCount : kDefaultCount;
    const double most = std::max(static_cast<double>(requestedAvailable), kMinimumCount);
    c = std::min(std::max(c, kMinimumCount), most);
    const std::int64_t a = std::max<std::int64_t>(requestedAvailable, 0);
    // With 200 candles and count 90 the offset runs from −89, where left is 199 and only the
    // newest candle shows, to 110, where left is 0.
    const double lowest = requestedAvailable <= 0 ? 0 : 1 - c;
    const double highest = std::max(static_cast<double>(a) - c, 0.0);
    double o = std::isfinite(requestedOffset) ? requestedOffset : 0;
    o = std::min(highest, std::max(lowest, o));

    count = c;
    offset = o;
    available = a;
    right = static_cast<double>(a) - o;
    left = right - c;
    const std::int64_t lower = std::clamp<std::int64_t>(wholeIndex(std::floor(left), a), 0, a);
    std::int64_t upper = std::max(wholeIndex(std::ceil(right), a), lower);
    upper = std::min(upper, a);
    indices = {lower, upper};
}

std::optional<std::int64_t> ChartWindow::index(double x, double width) const noexcept {
    if (!std::isfinite(x) || x < 0 || !std::isfinite(width) || width <= 0 || x > width || indices.empty()) {
        return std::nullopt;
    }
    const double raw = x / width * count + left;
    if (raw < 0) return std::nullopt;
    // The exact right edge still belongs to the newest candle when the window ends there; raw then
    // equals available, and the clamp below brings it back to the last index.
    if (raw >= static_cast<double>(available) && !(x == width && right == static_cast<double>(available))) {
        return std::nullopt;
    }
    const std::int64_t whole = wholeIndex(std::floor(raw), available);
    return std::clamp(whole, indices.lower, indices.upper - 1);
}

} // namespace veltrane
