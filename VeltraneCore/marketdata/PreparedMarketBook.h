#pragma once

#include "VeltraneCore/marketdata/DepthPresentation.h"
#include "VeltraneCore/marketdata/MarketDataEnvelope.h"
#include "VeltraneCore/marketdata/MarketDataQuality.h"
#include "VeltraneCore/venue/OrderBook.h"

namespace veltrane {

// One processed book, the common book value of both engines and everything downstream of them: where it
// came from, the book after the message, its display rows (at most 20 per side), the stream's feed
// quality after the message, and the receipt-clock times at which the engine started and finished.
struct PreparedMarketBook {
    MarketBookProvenance provenance;
    OrderBook book;
    DepthPresentation depth;
    MarketDataQuality quality;
    double processingStartedAt = 0;
    double processingCompletedAt = 0;

    bool operator==(const PreparedMarketBook&) const = default;
};

} // namespace veltrane
