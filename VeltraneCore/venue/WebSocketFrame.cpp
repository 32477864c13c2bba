/*
 * Turns a byte stream into WebSocket frames and builds outgoing ones. Received bytes enter the
 * reader's buffer through prepare() and commit(), or through append(), and next() then takes one
 * complete frame at a time from the front. The unread bytes lie between start_ and end_, which all
 * four methods share. A frame's payload points into that buffer, so it must be used or copied
 * before the reader is called again. Outgoing frames are appended to a byte string, and client
 * frames get a fresh random masking key.
 */
#include "VeltraneCore/venue/WebSocketFrame.h"

#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "VeltraneCore/support/APIError.h"

namespace veltrane {

namespace {

// Largest header: 2 bytes, 8 bytes of extended length, 4 bytes of masking key.
constexpr std::size_t maximumHeaderBytes = 14;

// XOR undoes itself, so this one routine both masks and unmasks, in place. Loading key and data
// with memcpy avoids alignment trouble and gives the same result in either byte order.
void unmask(std::uint8_t* data, std::size_t size, const std::uint8_t* key) {
    std::size_t i = 0;
    // Word at a time for the bulk; the key pattern repeats every four bytes.
    std::uint32_t word;
    std::memcpy(&word, key, 4);
    for (; i + 4 <= size; i += 4) {
        std::uint32_t chunk;
        std::memcpy(&chunk, data + i, 4);
        chunk ^= word;
        std::memcpy(data + i, &chunk, 4);
    }
    // Here i is a multiple of four, so the tail starts at key[0] again: with 6 bytes, the last two
    // use key[0] and key[1].
    for (; i < size; ++i) {
        data[i] ^= key[i % 4];
    }
}

} // namespace

WebSocketFrameReader::WebSocketFrameReader(std::size_t maximumFrameBytes) : maximumFrameBytes_(maximumFrameBytes) {}

// Returns all the free space, which may exceed the minimum. With a 100-byte buffer, start_ 60,
// end_ 90 and a minimum of 40, only 10 bytes are free; moving the 30 unread bytes to the front
// frees 70, so nothing is allocated.
std::span<std::uint8_t> WebSocketFrameReader::prepare(std::size_t minimum) {
    if (start_ == end_) {
        start_ = end_ = 0;
    }
    if (buffer_.size() - end_ < minimum) {
        // Move what is left to the front first; grow only when that is not enough.
        if (start_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
            end_ -= start_;
            start_ = 0;
        }
        if (buffer_.size() - end_ < minimum) {
            buffer_.resize(end_ + minimum);
        }
    }
    return std::span<std::uint8_t>(buffer_.data() + end_, buffer_.size() - end_);
}

// The clamp keeps end_ inside the buffer even if the count exceeds the space prepare() gave.
void WebSocketFrameReader::commit(std::size_t count) { end_ = std::min(end_ + count, buffer_.size()); }

void WebSocketFrameReader::append(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return;
    }
    auto room = prepare(bytes.size());
    std::memcpy(room.data(), bytes.data(), bytes.size());
    commit(bytes.size());
}

// Returns nothing until a whole frame is there, and start_ then still marks its header, so the
// next call parses it again from the beginning.
std::optional<WebSocketFrame> WebSocketFrameReader::next() {
    const std::size_t available = end_ - start_;
    if (available < 2) {
        return std::nullopt;
    }
    std::uint8_t* p = buffer_.data() + start_;
    WebSocketFrame frame;
    frame.fin = (p[0] & 0x80) != 0;
    frame.rsv1 = (p[0] & 0x40) != 0;
    frame.rsv2 = (p[0] & 0x20) != 0;
    frame.rsv3 = (p[0] & 0x10) != 0;
    frame.opcode = p[0] & 0x0F;
    frame.masked = (p[1] & 0x80) != 0;
    std::uint64_t length = p[1] & 0x7F;
    std::size_t header = 2;
    if (length == 126) {
        header += 2;
        if (available < header) {
            return std::nullopt;
        }
        // Extended lengths are big-endian: bytes 0x01 0x00 give 256.
        length = (std::uint64_t(p[2]) << 8) | p[3];
    } else if (length == 127) {
        header += 8;
        if (available < header) {
            return std::nullopt;
        }
        length = 0;
        for (int i = 0; i < 8; ++i) {
            length = (length << 8) | p[2 + i];
        }
    }
    // Checked before any payload is buffered, so a peer cannot make us hold more than one frame.
    if (length > maximumFrameBytes_) {
        // The frame is not consumed, so calling again throws again.
        throw APIError::malformed(std::string(kFrameTooLarge));
    }
    const std::uint8_t* key = nullptr;
    if (frame.masked) {
        key = p + header;
        header += 4;
    }
    const std::size_t total = header + static_cast<std::size_t>(length);
    if (available < total) {
        // Make sure the whole frame will fit once it has arrived.
        if (buffer_.size() - start_ < total) {
            // The move makes p and key stale, which is harmless only because the function returns
            // without using them again.
            const std::size_t keep = available;
            std::memmove(buffer_.data(), buffer_.data() + start_, keep);
            start_ = 0;
            end_ = keep;
            if (buffer_.size() < total) {
                buffer_.resize(total);
            }
        }
        return std::nullopt;
    }
    std::uint8_t* payload = p + header;
    if (key != nullptr) {
        std::uint8_t k[4];
        std::memcpy(k, key, 4);
        unmask(payload, static_cast<std::size_t>(length), k);
    }
    frame.payload = std::span<const std::uint8_t>(payload, static_cast<std::size_t>(length));
    start_ += total;
    return frame;
}

// Adds to what out already holds, so several frames can share one buffer. The payload must not
// point into out, because reserve may move its storage. Masking works on the copy and leaves the
// caller's bytes unchanged.
void appendWebSocketFrame(Bytes& out, bool fin, std::uint8_t opcode, std::span<const std::uint8_t> payload,
                          const std::optional<std::array<std::uint8_t, 4>>& maskingKey) {
    const std::size_t size = payload.size();
    const std::size_t offset = out.size();
    out.reserve(offset + maximumHeaderBytes + size);
    out.push_back(static_cast<std::uint8_t>((fin ? 0x80 : 0x00) | (opcode & 0x0F)));
    const std::uint8_t maskBit = maskingKey ? 0x80 : 0x00;
    if (size < 126) {
        out.push_back(static_cast<std::uint8_t>(maskBit | size));
    } else if (size <= 0xFFFF) {
        // A masked payload of 300 bytes writes 254 (0x80 | 126), then 0x01 0x2C.
        out.push_back(maskBit | 126);
        out.push_back(static_cast<std::uint8_t>(size >> 8));
        out.push_back(static_cast<std::uint8_t>(size));
    } else {
        out.push_back(maskBit | 127);
        for (int shift = 56; shift >= 0; shift -= 8) {
            // Widened to 64 bits first, since shifting a 32-bit size by 56 would be undefined.
            out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(size) >> shift));
        }
    }
    if (maskingKey) {
        out.insert(out.end(), maskingKey->begin(), maskingKey->end());
    }
    const std::size_t payloadStart = out.size();
    out.insert(out.end(), payload.begin(), payload.end());
    if (maskingKey) {
        unmask(out.data() + payloadStart, size, maskingKey->data());
    }
}

namespace {
std::atomic<std::uint64_t> maskingKeysDrawn{0};
}

std::uint64_t webSocketMaskingKeysDrawn() noexcept { return maskingKeysDrawn.load(std::memory_order_relaxed); }

std::array<std::uint8_t, 4> randomWebSocketMaskingKey() {
    // Counted before the draw, so a failed one counts too. Relaxed order is enough because the
    // counter guards no other data.
    maskingKeysDrawn.fetch_add(1, std::memory_order_relaxed);
    std::array<std::uint8_t, 4> key{};
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
        // The secure source failing is not something to paper over with a weak key.
        throw APIError::malformed("Secure random bytes are unavailable");
    }
    return key;
}

// Sets fin, so each call yields one unfragmented message or control frame.
Bytes makeClientWebSocketFrame(WebSocketOpcode opcode, std::span<const std::uint8_t> payload) {
    Bytes frame;
    appendWebSocketFrame(frame, true, static_cast<std::uint8_t>(opcode), payload, randomWebSocketMaskingKey());
    return frame;
}

} // namespace veltrane
