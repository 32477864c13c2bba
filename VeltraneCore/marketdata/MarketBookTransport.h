#pragma once

#include <optional>
#include <vector>

#include "VeltraneCore/marketdata/L4OrderQueries.h"
#include "VeltraneCore/marketdata/MarketDataBatch.h"
#include "VeltraneCore/marketdata/MarketDataContractError.h"
#include "VeltraneCore/marketdata/MarketDataQuality.h"
#include "VeltraneCore/marketdata/MarketDataSource.h"
#include "VeltraneCore/marketdata/MarketDataSubscriptionRejection.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

// The one interface through which the market data service drives every source of an order book. A
// conformer is an actor: each operation runs on its own strand and may be called from any executor.
//
// Calling order: connect, then receiveBatch again and again (one call at a time), quality at any time,
// and disconnect at the end. A second connect replaces the previous connection. A connect or
// receiveBatch overtaken by a later connect or by disconnect ends with CancellationError, which never
// means a fault of the feed. Nothing reconnects by itself: after a stream failure every receiveBatch
// throws that failure until the next connect.
class MarketBookTransport {
public:
    virtual ~MarketBookTransport() = default;

    // Tears down whatever the transport had, then opens the book stream `subscription` (market,
    // grouping, source) and sends `subscriptions` (the book subscription and the market's other
    // channels) on the socket. `incremental`: the subscriptions ask for incremental book messages.
    // Throws MarketDataContractError invalidSubscription when the arguments do not describe one
    // consistent book stream, the socket's or the engine's error when opening fails, and
    // CancellationError when overtaken.
    virtual Task<void> connect(NetworkEnvironment environment, std::vector<JSONValue::Object> subscriptions,
                               bool incremental, MarketDataSubscription subscription) = 0;

    // The next batch; waits while there is neither a book nor a message nor a failure. Throws the
    // stream's failure (a MarketDataSubscriptionRejection for a venue reply on "error", or the
    // engine's, the contract's or the socket's error), and CancellationError without a connection.
    virtual Task<MarketDataBatch> receiveBatch() = 0;

    // The stream's current feed quality; absent when no stream is open. Never fails.
    virtual Task<std::optional<MarketDataQuality>> quality() = 0;

    // Questions about individual orders; a transport of L2 books throws L4OrderInspectionError
    // unsupportedSource at once.
    virtual Task<L4OrderInspectionPage> inspectOrders(L4OrderInspectionRequest request) = 0;
    virtual Task<L4VisibleOrdersSnapshot> visibleOrders(L4VisibleOrdersRequest request) = 0;

    // Closes the stream and drops everything held. Never fails; may be called any number of times.
    virtual Task<void> disconnect() = 0;
};

} // namespace veltrane
