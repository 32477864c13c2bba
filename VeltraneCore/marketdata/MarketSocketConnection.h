#pragma once

#include <string>

#include "VeltraneCore/support/Bytes.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

// One open WebSocket connection as the market stream socket uses it.
class MarketSocketConnection {
public:
    virtual ~MarketSocketConnection() = default;

    // Sends one text message; returns once it has been written.
    virtual Task<void> send(std::string text) = 0;
    // The bytes of the next whole inbound message.
    virtual Task<Bytes> receive() = 0;
    // Starts closing; the pending and later receives then fail. Never fails.
    virtual void close() = 0;
};

} // namespace veltrane
