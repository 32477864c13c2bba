#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "VeltraneCore/venue/Candle.h"

namespace veltrane {

// One-minute realized volatility and price change over completed candles. The calculation validates
// strictly and fails with a fixed sentence (OrderValidationError) rather than report a number built on
// bad data.
struct CandleVolatility {
    std::int64_t candleCount = 0;
    std::int64_t returnCount = 0;
    std::int64_t startTime = 0;
    std::int64_t endTime = 0;
    std::int64_t gapCount = 0;
    // 100 x the square root of the plain sum of squared one-minute log returns (no scaling).
    double realizedPercent = 0;
    double changePercent = 0;

    // Considers only the coin's "1m" candles that closed before `now` (milliseconds since 1970); a
    // later candle with the same open time replaces an earlier one.
    static CandleVolatility calculate(std::span<const Candle> candles, std::string_view coin, std::int64_t now);

    bool operator==(const CandleVolatility&) const = default;
};

}  // namespace veltrane
