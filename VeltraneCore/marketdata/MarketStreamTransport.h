#pragma once

#include <vector>

#include "VeltraneCore/marketdata/ReceivedMarketMessage.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

// A budgeted venue WebSocket with one reader: connect with subscriptions, then receive one message
// at a time, then disconnect. A conformer is an actor; nothing reconnects by itself.
class MarketStreamTransport {
public:
    virtual ~MarketStreamTransport() = default;

    // Replaces any previous connection and subscribes. `incremental`: the subscriptions ask for the
    // incremental book feed.
    virtual Task<void> connect(NetworkEnvironment environment, std::vector<JSONValue::Object> subscriptions,
                               bool incremental) = 0;
    // The next inbound message.
    virtual Task<ReceivedMarketMessage> receivePacket() = 0;
    // The same, with the wait and the decoding on the caller's own executor rather than the
    // transport's: for a reader that runs on a strand of its own, off the main thread, so that a frame
    // reaches it in one hand-off. By default receivePacket().
    virtual Task<ReceivedMarketMessage> receivePacketOnCaller() { return receivePacket(); }
    // The same, but an "l2Book" message whose book reads straight from the text
    // (OrderBook::fromL2BookMessage) comes with `book` set and no `data`, so that it is read once,
    // without a tree; any other message comes as from receivePacketOnCaller(). For a reader of the
    // sources that send whole books. By default receivePacketOnCaller().
    virtual Task<ReceivedMarketMessage> receiveBookOrPacketOnCaller() { return receivePacketOnCaller(); }
    // Ends the connection and returns what it held. Never fails.
    virtual Task<void> disconnect() = 0;
};

} // namespace veltrane
