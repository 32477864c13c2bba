#include "venue/WebSocketMessageAssembler.h"

#include <cstring>

#include "support/APIError.h"

namespace veltrane {

namespace {

constexpr std::size_t maximumControlPayload = 125;

bool isValidCloseCode(unsigned code) {
    if (code >= 1000 && code <= 1014) {
        return code != 1004 && code != 1005 && code != 1006;
    }
    return code >= 3000 && code <= 4999;
}

} // namespace

bool isValidUTF8(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* end = p + bytes.size();
    while (p < end) {
        // ASCII runs, eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t chunk;
            std::memcpy(&chunk, p, 8);
            if ((chunk & 0x8080808080808080ULL) != 0) {
                break;
            }
            p += 8;
        }
        if (p == end) {
            break;
        }
        const std::uint8_t c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        std::size_t need;
        std::uint8_t low = 0x80;
        std::uint8_t high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0) {
                low = 0xA0;  // no overlong three-byte forms
            } else if (c == 0xED) {
                high = 0x9F;  // no UTF-16 surrogates
            }
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0) {
                low = 0x90;  // no overlong four-byte forms
            } else if (c == 0xF4) {
                high = 0x8F;  // nothing above U+10FFFF
            }
        } else {
            return false;
        }
        if (static_cast<std::size_t>(end - p) <= need) {
            return false;
        }
        if (p[1] < low || p[1] > high) {
            return false;
        }
        for (std::size_t i = 2; i <= need; ++i) {
            if ((p[i] & 0xC0) != 0x80) {
                return false;
            }
        }
        p += need + 1;
    }
    return true;
}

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
        if (frame.opcode == 10) {
            return std::nullopt;
        }
        if (payload.size() == 1) {
            throw APIError::malformed("Invalid WebSocket control frame");
        }
        if (!payload.empty()) {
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

    const auto held = static_cast<std::int64_t>(bytes_.size());
    if (maximumBytes_ - held < static_cast<std::int64_t>(frame.payload.size())) {
        throw APIError::malformed("WebSocket message exceeds the size limit");
    }
    if (!frame.fin) {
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
    if (messageOpcode == 1 && !isValidUTF8(message)) {
        throw APIError::malformed("Invalid WebSocket text encoding");
    }
    return WebSocketMessageEvent{std::move(message)};
}

} // namespace veltrane
