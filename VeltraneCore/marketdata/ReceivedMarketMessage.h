#pragma once

#include <cstdint>
#include <optional>

#include "VeltraneCore/venue/OrderBook.h"
#include "VeltraneCore/venue/SocketMessage.h"

namespace veltrane {

// One inbound venue frame other than a book, as a stream hands it on: the decoded message, when it
// arrived and its size on the wire.
struct ReceivedMarketMessage {
    SocketMessage message;
    // Receipt-clock seconds, read as soon as the frame arrived and before it was decoded, so decoding
    // never counts as transport latency.
    double receivedAt = 0;
    // Bytes of the frame's payload as it arrived: the unit in which message queues are budgeted.
    std::int64_t wireBytes = 0;
    // The book of an "l2Book" message read straight from its text, for a reader that asked for books
    // so (MarketStreamTransport::receiveBookOrPacketOnCaller); `message.data` is then absent.
    std::optional<OrderBook> book;

    bool operator==(const ReceivedMarketMessage&) const = default;
};

} // namespace veltrane
