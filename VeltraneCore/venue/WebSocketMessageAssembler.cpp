/*
 * Turns decoded server frames into events, one frame per call. Control frames are handled from the
 * frame alone and leave a half-joined message untouched, so a ping may arrive between two
 * fragments. Data frames work through opcode_ and bytes_, which hold the type and the content of a
 * message still waiting for its last fragment. acceptWhole() covers the message that fits in one
 * frame without copying it, and a frame it declines can go to accept() unchanged.
 */
#include "VeltraneCore/venue/WebSocketMessageAssembler.h"

#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/Unicode.h"

#include <string>
#include <string_view>

namespace veltrane {

namespace {

constexpr std::size_t maximumControlPayload = 125;
constexpr std::string_view kMessageTooLarge = "WebSocket message exceeds the size limit";

// RFC 6455 reserves 1005 and 1006 for local reporting, so they must not arrive in a close frame.
// 1015 is refused because it falls just outside the first range, as is everything from there up to
// 2999.
bool isValidCloseCode(unsigned code) {
    if (code >= 1000 && code <= 1014) {
        return code != 1004 && code != 1005 && code != 1006;
    }
    return code >= 3000 && code <= 4999;
}

} // namespace

WebSocketMessageAssembler::WebSocketMessageAssembler(std::int64_t maximumBytes) : maximumBytes_(maximumBytes) {}

std::optional<WebSocketEvent> WebSocketMessageAssembler::accept(const WebSocketFrame& frame) {
    if (frame.masked || frame.rsv1 || frame.rsv2 || frame.rsv3) {
        throw APIError::malformed("Invalid server WebSocket frame");
    }
    std::uint8_t messageOpcode;
    switch (frame.opcode) {
    case 0:
        if (!opcode_) {
            throw APIError::malformed("Unexpected WebSocket continuation");
        }
        messageOpcode = *opcode_;
        break;
    case 1:
    case 2:
        if (opcode_) {
            throw APIError::malformed("Overlapping WebSocket messages");
        }
        messageOpcode = frame.opcode;
        break;
    case 8:
    case 9:
    case 10: {
        if (!frame.fin || frame.payload.size() > maximumControlPayload) {
            throw APIError::malformed("Invalid WebSocket control frame");
        }
        Bytes payload(frame.payload.begin(), frame.payload.end());
        if (frame.opcode == 9) {
            return WebSocketPingEvent{std::move(payload)};
        }
        // A pong causes no event, but it has already passed the FIN and length checks above.
        if (frame.opcode == 10) {
            return std::nullopt;
        }
        if (payload.size() == 1) {
            throw APIError::malformed("Invalid WebSocket control frame");
        }
        if (!payload.empty()) {
            // The bytes 0x03 0xE8 give 3 * 256 + 232 = 1000. The refusal of one-byte payloads
            // above is what makes payload[1] present here.
            const unsigned code = (unsigned(payload[0]) << 8) | payload[1];
            if (!isValidCloseCode(code) ||
                !isValidUTF8(std::span<const std::uint8_t>(payload).subspan(2))) {
                throw APIError::malformed("Invalid WebSocket close reason");
            }
        }
        return WebSocketCloseEvent{std::move(payload)};
    }
    default:
        throw APIError::malformed("Unsupported WebSocket opcode");
    }

    // The limit applies to the joined message, not to one fragment: with a limit of 100 and 60
    // bytes held, 40 more are taken and 41 are refused.
    const auto held = static_cast<std::int64_t>(bytes_.size());
    if (maximumBytes_ - held < static_cast<std::int64_t>(frame.payload.size())) {
        throw APIError::malformed(std::string(kMessageTooLarge));
    }
    if (!frame.fin) {
        // An empty first fragment leaves bytes_ empty, so opcode_ and not bytes_ tells whether a
        // message is open.
        opcode_ = messageOpcode;
        bytes_.insert(bytes_.end(), frame.payload.begin(), frame.payload.end());
        return std::nullopt;
    }
    Bytes message;
    if (bytes_.empty()) {
        // Unfragmented: the one copy goes straight from the frame into the message.
        message.assign(frame.payload.begin(), frame.payload.end());
    } else {
        message.reserve(bytes_.size() + frame.payload.size());
        message.assign(bytes_.begin(), bytes_.end());
        message.insert(message.end(), frame.payload.begin(), frame.payload.end());
    }
    opcode_.reset();
    bytes_.clear();  // capacity kept for the next fragmented message
    // Text is checked only once it is whole, because a fragment may end in the middle of a
    // multi-byte character.
    if (messageOpcode == 1 && !isValidUTF8(message)) {
        throw APIError::malformed("Invalid WebSocket text encoding");
    }
    return WebSocketMessageEvent{std::move(message)};
}

std::optional<std::span<const std::uint8_t>> WebSocketMessageAssembler::acceptWhole(const WebSocketFrame& frame) const {
    // Every refusal is left to accept(), which says why.
    const bool dataFrame = frame.opcode == 1 || frame.opcode == 2;
    if (!dataFrame || !frame.fin || opcode_ || frame.masked || frame.rsv1 || frame.rsv2 || frame.rsv3 ||
        !bytes_.empty() || maximumBytes_ < static_cast<std::int64_t>(frame.payload.size()) ||
        (frame.opcode == 1 && !isValidUTF8(frame.payload))) {
        return std::nullopt;
    }
    return frame.payload;
}

bool isWebSocketSizeRefusal(const std::exception_ptr& failure) noexcept {
    if (!failure) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const APIError& e) {
        // Size refusals share their error case with the protocol violations, so the text alone
        // tells them apart and must stay the same where it is thrown and compared.
        return e.errorCase() == APIError::Case::malformed &&
               (e.text() == kMessageTooLarge || e.text() == WebSocketFrameReader::kFrameTooLarge);
    } catch (...) {
        return false;
    }
}

} // namespace veltrane
