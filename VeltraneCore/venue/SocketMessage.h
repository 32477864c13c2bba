#pragma once

#include <optional>
#include <span>
#include <string>

#include "VeltraneCore/support/JSONValue.h"

namespace veltrane {

// One message the venue pushes over its WebSocket: the channel it belongs to and its payload.
// Read only, never written.
struct SocketMessage {
    std::string channel;
    // Absent when the "data" key is missing or null.
    std::optional<JSONValue> data;

    bool operator==(const SocketMessage&) const = default;

    // An object with a text "channel" and an optional "data" (keys matched exactly; others
    // ignored). Throws JSONError otherwise.
    static SocketMessage fromJSON(const JSONValue& value);

    // Reads the bytes of one WebSocket message. Throws JSONError for text that is not JSON or not
    // a socket message.
    static SocketMessage decode(std::span<const std::uint8_t> bytes);
};

} // namespace veltrane
