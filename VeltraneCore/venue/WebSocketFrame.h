#pragma once

// The RFC 6455 frame layer: a reader that cuts frames out of the received byte stream and a writer
// that builds (masked) client frames. Message-level rules live in WebSocketMessageAssembler.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "VeltraneCore/support/Bytes.h"

namespace veltrane {

enum class WebSocketOpcode : std::uint8_t {
    continuation = 0,
    text = 1,
    binary = 2,
    close = 8,
    ping = 9,
    pong = 10,
};

// One decoded frame. `opcode` holds the raw 4-bit value, so unknown opcodes reach the assembler.
// The payload is unmasked when the frame was masked; it points into the reader's buffer and stays
// valid until the reader is used again.
struct WebSocketFrame {
    bool fin = true;
    bool rsv1 = false;
    bool rsv2 = false;
    bool rsv3 = false;
    std::uint8_t opcode = 0;
    bool masked = false;
    std::span<const std::uint8_t> payload;
};

class WebSocketFrameReader {
public:
    static constexpr std::size_t defaultMaximumFrameBytes = 1'048'576;
    // The text of the refusal of a frame over the limit.
    static constexpr std::string_view kFrameTooLarge = "WebSocket frame exceeds the size limit";

    explicit WebSocketFrameReader(std::size_t maximumFrameBytes = defaultMaximumFrameBytes);

    // Room for at least `minimum` more received bytes; fill a prefix of it, then call commit().
    std::span<std::uint8_t> prepare(std::size_t minimum);
    void commit(std::size_t count);

    // Copies received bytes in (tests, and bytes left over from the HTTP upgrade).
    void append(std::span<const std::uint8_t> bytes);

    // The next whole frame, or nothing until more bytes arrive. Throws APIError::malformed
    // ("WebSocket frame exceeds the size limit") for a frame whose declared payload is larger than
    // the limit; nothing of such a frame is buffered.
    std::optional<WebSocketFrame> next();

    // Bytes received and not yet returned as frames.
    std::size_t buffered() const noexcept { return end_ - start_; }

private:
    std::size_t maximumFrameBytes_;
    Bytes buffer_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
};

// Appends one frame to `out`. With a masking key the frame is masked (every client frame is);
// without one it is written as a server would.
void appendWebSocketFrame(Bytes& out, bool fin, std::uint8_t opcode, std::span<const std::uint8_t> payload,
                          const std::optional<std::array<std::uint8_t, 4>>& maskingKey);

// A fresh masking key from the system's secure random source.
std::array<std::uint8_t, 4> randomWebSocketMaskingKey();

// How many masking keys the process has drawn so far (one per client frame built): a measure of the
// work spent on outbound frames, for diagnostics and tests.
std::uint64_t webSocketMaskingKeysDrawn() noexcept;

// A client frame: FIN set, masked with a fresh random key.
Bytes makeClientWebSocketFrame(WebSocketOpcode opcode, std::span<const std::uint8_t> payload);

} // namespace veltrane
