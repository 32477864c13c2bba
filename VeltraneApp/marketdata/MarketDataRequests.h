#pragma once

// What a market-data view may ask of the service beyond reading its pieces: the catalog loaded again, a
// book grouping, the chart loaded again or one page further back, and the individual orders of the
// published L4 book. Each one involves the selected market's streams or loads, which only the service
// runs.

#include <optional>
#include <string>

#include "VeltraneCore/marketdata/BookGrouping.h"
#include "VeltraneCore/marketdata/L4OrderQueries.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

class MarketDataRequests {
public:
    virtual ~MarketDataRequests() = default;

    // Loads and applies the catalog again, selecting `preferredCoin`'s market (or keeping the selection);
    // only the latest reload applies. Run on the main thread.
    virtual Task<void> reloadCatalog(std::optional<std::string> preferredCoin) = 0;

    // Regroups the book and reopens the streams; the chart stays. Ignored when equal, and for any
    // grouping but full while a provider profile supplies the book.
    virtual void setBookGrouping(BookGrouping grouping) = 0;

    // Loads the chart snapshot again once no load is expected.
    virtual void retryChart() = 0;
    // Loads one page of 500 candles before the chart's first, while the chart holds fewer than 5,000.
    virtual void loadOlderCandles() = 0;

    // Individual orders of the published L4 book, from the stream's transport. Throw
    // L4OrderInspectionError changedContext when the question no longer describes the book on screen
    // (before asking, or once the answer is in), unavailable while the book may not be quoted,
    // CancellationError when the caller was cancelled, and the transport's or the validation's error.
    // Run on the main thread.
    virtual Task<L4VisibleOrdersSnapshot> visibleOrders(L4VisibleOrdersRequest request) = 0;
    virtual Task<L4OrderInspectionPage> inspectOrders(L4OrderInspectionRequest request) = 0;

protected:
    MarketDataRequests() = default;
    MarketDataRequests(const MarketDataRequests&) = default;
    MarketDataRequests& operator=(const MarketDataRequests&) = default;
};

} // namespace veltrane
