/*
 * Filters one coin's finished minute candles into a map of closes keyed by open time, then walks
 * neighbouring entries once to sum squared log returns. The map sorts the input and removes
 * duplicates, so input order matters only between candles with the same open time.
 */
#include "VeltraneCore/assistant/CandleVolatility.h"

#include <cmath>
#include <map>

#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/venue/Market.h"

namespace veltrane {

CandleVolatility CandleVolatility::calculate(std::span<const Candle> candles, std::string_view coin, std::int64_t now) {
    std::map<std::int64_t, double> closes;
    for (const auto& candle : candles) {
        // Skipping comes before validation, so a bad price in another coin's or an unfinished
        // candle does not throw.
        if (candle.s != coin || candle.i != "1m" || !(candle.T < now)) continue;
        const double close = decimalTextValue(candle.c);
        if (candle.t < 0 || candle.T < candle.t || !std::isfinite(close) || !(close > 0)) {
            throw OrderValidationError::invalid("波动率数据包含无效价格。");
        }
        closes[candle.t] = close;
    }
    if (closes.size() < 2) throw OrderValidationError::invalid("已完成的一分钟 K 线不足，无法计算波动率。");

    CandleVolatility result;
    double sumOfSquares = 0;
    auto previous = closes.begin();
    for (auto current = std::next(previous); current != closes.end(); previous = current++) {
        // Opens at 0, 60000 and 180000 give one return and one gap.
        if (current->first - previous->first == 60'000) {
            const double r = std::log(current->second / previous->second);
            if (!std::isfinite(r)) throw OrderValidationError::invalid("无法计算价格收益率。");
            sumOfSquares += r * r;
            ++result.returnCount;
        } else {
            ++result.gapCount;
        }
    }
    if (result.returnCount == 0) throw OrderValidationError::invalid("没有连续的一分钟 K 线，无法计算波动率。");
    result.candleCount = static_cast<std::int64_t>(closes.size());
    result.startTime = closes.begin()->first;
    result.endTime = closes.rbegin()->first;
    result.realizedPercent = 100 * std::sqrt(sumOfSquares);
    // Unlike the realized figure, this spans gaps: closes 100 and 110 at the ends give 10.
    result.changePercent = 100 * (closes.rbegin()->second / closes.begin()->second - 1);
    return result;
}

}  // namespace veltrane
