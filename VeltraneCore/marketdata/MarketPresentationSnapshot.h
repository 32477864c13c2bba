#pragma once

#include <optional>
#include <vector>

#include "VeltraneCore/marketdata/CandleChartSeries.h"
#include "VeltraneCore/support/SharedList.h"
#include "VeltraneCore/venue/AssetContext.h"
#include "VeltraneCore/venue/Candle.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/OrderBook.h"
#include "VeltraneCore/venue/Trade.h"

namespace veltrane {

// What the outgoing market or timeframe showed, held while a switch fades it out.
struct MarketPresentationSnapshot {
    Market market;
    Timeframe timeframe = Timeframe::m15;
    CandleChartSeries series;
    // The published book when it was of the market's coin.
    std::optional<OrderBook> book;
    // The book was fresh and the market's stream live.
    bool bookWasFresh = false;
    // The published trades of the market's coin, in their order.
    SharedList<Trade> trades;
    std::optional<double> mark;
    std::optional<AssetContext> context;

    bool operator==(const MarketPresentationSnapshot&) const = default;
};

// One recently shown view (market, timeframe and grouping) as it was left.
struct CachedMarket {
    std::optional<OrderBook> book;
    SharedList<Trade> trades;
    CandleChartSeries series;

    bool operator==(const CachedMarket&) const = default;
};

} // namespace veltrane
