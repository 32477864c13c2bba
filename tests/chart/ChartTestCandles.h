#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VeltraneCore/marketdata/CandleChartSeries.h"
#include "VeltraneCore/venue/Candle.h"

namespace veltrane::chart_test {

inline Candle candle(std::int64_t t, std::string open = "100", std::string close = "101", std::string coin = "BTC",
                     std::string interval = "15m") {
    Candle c;
    c.t = t;
    c.T = t + 899'999;
    c.s = std::move(coin);
    c.i = std::move(interval);
    c.o = std::move(open);
    c.c = std::move(close);
    c.h = "102";
    c.l = "99";
    c.v = "5";
    c.n = 3;
    return c;
}

// `count` valid 15-minute BTC candles opening at `start` + k × 15 min.
inline std::vector<Candle> candles(std::int64_t count, std::int64_t start = 1'709'600'400'000) {
    std::vector<Candle> out;
    out.reserve(static_cast<std::size_t>(count));
    for (std::int64_t k = 0; k < count; ++k) out.push_back(candle(start + k * 900'000));
    return out;
}

} // namespace veltrane::chart_test
