// The WebSocket frame reader over the received byte stream, fed in pieces whose sizes the input
// chooses. Every frame it returns must respect the size limit, and a frame written back in server
// form must read as the same frame.

#include "VeltraneCore/venue/WebSocketFrame.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

constexpr std::size_t kMaximumFrameBytes = 4096;

void checkRewrite(const veltrane::WebSocketFrame& frame) {
    using namespace veltrane;
    Bytes rewritten;
    appendWebSocketFrame(rewritten, frame.fin, frame.opcode, frame.payload, std::nullopt);
    WebSocketFrameReader reader(kMaximumFrameBytes);
    reader.append(rewritten);
    const std::optional<WebSocketFrame> again = reader.next();
    fuzz::check(again.has_value(), "a rewritten frame does not read back");
    fuzz::check(again->fin == frame.fin && again->opcode == frame.opcode && !again->masked,
                "a rewritten frame reads back with other header bits");
    fuzz::check(std::equal(again->payload.begin(), again->payload.end(), frame.payload.begin(), frame.payload.end()),
                "a rewritten frame reads back with another payload");
    fuzz::check(reader.buffered() == 0, "a rewritten frame leaves bytes behind");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    if (size == 0) return 0;
    // The first byte sets the size of the pieces the stream arrives in (1 to 256 bytes).
    const std::size_t piece = static_cast<std::size_t>(data[0]) + 1;
    const std::span<const std::uint8_t> stream = fuzz::bytes(data + 1, size - 1);

    WebSocketFrameReader reader(kMaximumFrameBytes);
    std::size_t offset = 0;
    fuzz::refusedOnlyByDocumentedErrors([&] {
        while (offset < stream.size()) {
            const std::size_t count = std::min(piece, stream.size() - offset);
            // Alternate between the two ways bytes come in: copied, and received into prepared room.
            if ((offset / piece) % 2 == 0) {
                reader.append(stream.subspan(offset, count));
            } else {
                const std::span<std::uint8_t> room = reader.prepare(count);
                fuzz::check(room.size() >= count, "prepare gives less room than asked");
                std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(offset), count, room.begin());
                reader.commit(count);
            }
            offset += count;
            while (const std::optional<WebSocketFrame> frame = reader.next()) {
                fuzz::check(frame->payload.size() <= kMaximumFrameBytes, "a frame exceeds the size limit");
                checkRewrite(*frame);
            }
            fuzz::check(reader.buffered() <= offset, "more bytes buffered than received");
        }
    });
    return 0;
}
