/*
 * Both helpers defer to CandleChartSeries, so a plain candle list is judged by the same parsing as
 * a charted one; calculate copies the whole span first.
 */
#include "VeltraneCore/chart/ChartPriceRange.h"

#include <vector>

#include "VeltraneCore/marketdata/CandleChartSeries.h"

namespace veltrane {

bool ChartPriceRange::valid(const Candle& candle) noexcept {
    return CandleChartSeries::Sample::of(candle).has_value();
}

std::optional<ChartPriceBounds> ChartPriceRange::calculate(std::span<const Candle> candles) {
    const CandleChartSeries series(std::vector<Candle>(candles.begin(), candles.end()));
    return series.priceRange(0, candles.size());
}

} // namespace veltrane
