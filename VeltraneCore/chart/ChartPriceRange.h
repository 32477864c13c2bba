#pragma once

#include <optional>
#include <span>

#include "VeltraneCore/chart/ChartGeometry.h"
#include "VeltraneCore/venue/Candle.h"

namespace veltrane {

// Price-range helpers over plain candle lists.
struct ChartPriceRange {
    ChartPriceRange() = delete;

    // Whether the candle's numbers are usable for drawing.
    static bool valid(const Candle& candle) noexcept;
    // The padded range of all usable candles, parsed afresh.
    static std::optional<ChartPriceBounds> calculate(std::span<const Candle> candles);
};

} // namespace veltrane
