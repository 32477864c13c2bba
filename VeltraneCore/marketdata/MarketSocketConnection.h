#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "VeltraneCore/support/Bytes.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

// One open WebSocket connection as the market stream socket uses it.
class MarketSocketConnection {
public:
    using MessageConsumer = std::function<void(std::span<const std::uint8_t>)>;

    virtual ~MarketSocketConnection() = default;

    // Sends one text message; returns once it has been written.
    virtual Task<void> send(std::string text) = 0;
    // The bytes of the next whole inbound message.
    virtual Task<Bytes> receive() = 0;
    // Every inbound message handed to `consumer` (its bytes lent for the call) as it arrives, in order,
    // until the connection ends; then fails as receive() would, and the consumer is not called again.
    // A consumer that throws ends the connection with its error. A WebSocket calls it where it reads
    // (WebSocketConnection::receiveEach); by default each message comes from receive() in turn.
    virtual Task<void> receiveEach(MessageConsumer consumer) {
        for (;;) {
            auto receiving = receive();
            const Bytes bytes = co_await std::move(receiving);
            try {
                consumer(bytes);
            } catch (...) {
                close();
                throw;
            }
        }
    }
    // Starts closing; the pending and later receives then fail. Never fails.
    virtual void close() = 0;
};

} // namespace veltrane
