#pragma once

// The strict receiving half of the client WebSocket protocol: checks each server frame, joins
// fragments into whole messages under a size limit, validates text and close payloads as UTF-8, and
// says what the connection must do next. Owned by one connection and used on its strand only.

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <variant>

#include "VeltraneCore/support/Bytes.h"
#include "VeltraneCore/support/Unicode.h"  // isValidUTF8, the UTF-8 check of text messages and close reasons
#include "VeltraneCore/venue/WebSocketFrame.h"

namespace veltrane {

struct WebSocketMessageEvent {
    Bytes bytes;  // a whole text or binary message
    bool operator==(const WebSocketMessageEvent&) const = default;
};

struct WebSocketPingEvent {
    Bytes payload;  // 0 to 125 bytes, to be echoed in a pong
    bool operator==(const WebSocketPingEvent&) const = default;
};

struct WebSocketCloseEvent {
    Bytes payload;  // empty, or a big-endian status code followed by a UTF-8 reason
    bool operator==(const WebSocketCloseEvent&) const = default;
};

using WebSocketEvent = std::variant<WebSocketMessageEvent, WebSocketPingEvent, WebSocketCloseEvent>;

class WebSocketMessageAssembler {
public:
    explicit WebSocketMessageAssembler(std::int64_t maximumBytes = 1'048'576);

    // Takes one frame; gives the event it causes, or nothing. Throws APIError::malformed on any
    // protocol violation, after which the assembler is discarded with its connection.
    std::optional<WebSocketEvent> accept(const WebSocketFrame& frame);

    // The message of a frame that is a whole text or binary message by itself and that accept() would
    // take as it stands: its payload, not copied (valid as long as the frame's). Nothing for any other
    // frame, which accept() then takes or refuses; the assembler is unchanged either way.
    std::optional<std::span<const std::uint8_t>> acceptWhole(const WebSocketFrame& frame) const;

    std::int64_t maximumBytes() const noexcept { return maximumBytes_; }
    bool isAssembling() const noexcept { return opcode_.has_value(); }

private:
    std::int64_t maximumBytes_;
    std::optional<std::uint8_t> opcode_;
    Bytes bytes_;
};

// True for the failure a frame or a message over its connection's size limit ends the connection
// with: the peer sent more than the limit allows, so connecting again as such would only meet it again.
bool isWebSocketSizeRefusal(const std::exception_ptr& failure) noexcept;

} // namespace veltrane
