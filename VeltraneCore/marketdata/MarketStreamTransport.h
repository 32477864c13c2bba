#pragma once

#include <functional>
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
    // Every inbound message handed to `sink` as it arrives, decoded as receiveBookOrPacketOnCaller()
    // (`readsBooks`) or receivePacketOnCaller() decodes it, one at a time and in order: for a reader
    // that takes each message where it lands, so that a frame goes from its bytes to the reader's
    // state in one pass, without a hand-off per message. The sink runs on the transport's own thread
    // and must not block; one that throws ends this with its error (a socket ends its connection
    // first, as a failed receive does). Never
    // returns: it fails as a receive would once the connection has ended, and the sink is not called
    // after it has ended. By default each message comes from the matching receive in turn, on the
    // caller's executor.
    using MessageSink = std::function<void(ReceivedMarketMessage&&)>;
    virtual Task<void> receiveEach(MessageSink sink, bool readsBooks) {
        for (;;) {
            auto receiving = readsBooks ? receiveBookOrPacketOnCaller() : receivePacketOnCaller();
            ReceivedMarketMessage received = co_await std::move(receiving);
            sink(std::move(received));
        }
    }
    // Ends the connection and returns what it held. Never fails.
    virtual Task<void> disconnect() = 0;
};

} // namespace veltrane
