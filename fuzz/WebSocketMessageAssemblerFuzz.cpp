// The WebSocket message assembler behind the frame reader: the input is the byte stream a server
// sends. Every event must respect the protocol's limits, and a message lent whole from its frame must be
// the one accept() then gives for that frame.

#include "VeltraneCore/venue/WebSocketFrame.h"
#include "VeltraneCore/venue/WebSocketMessageAssembler.h"
#include "fuzz/FuzzSupport.h"

#include <optional>
#include <span>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    constexpr std::int64_t kMaximumMessageBytes = 8192;
    WebSocketFrameReader reader(4096);
    WebSocketMessageAssembler assembler(kMaximumMessageBytes);
    fuzz::refusedOnlyByDocumentedErrors([&] {
        reader.append(fuzz::bytes(data, size));
        std::uint8_t messageOpcode = 0; // of the message being received: text 1, binary 2
        while (const std::optional<WebSocketFrame> frame = reader.next()) {
            if (frame->opcode == 1 || frame->opcode == 2) messageOpcode = frame->opcode;
            const std::optional<std::span<const std::uint8_t>> lent = assembler.acceptWhole(*frame);
            const Bytes lentBytes = lent ? Bytes(lent->begin(), lent->end()) : Bytes();
            const std::optional<WebSocketEvent> event = assembler.accept(*frame);
            const auto* taken = event ? std::get_if<WebSocketMessageEvent>(&*event) : nullptr;
            fuzz::check(!lent || (taken && taken->bytes == lentBytes), "a lent message accept() does not give");
            fuzz::check(lent || !taken || !frame->fin || frame->opcode == 0,
                        "a whole message in one frame that is not lent");
            if (!event) continue;
            if (const auto* message = std::get_if<WebSocketMessageEvent>(&*event)) {
                fuzz::check(static_cast<std::int64_t>(message->bytes.size()) <= kMaximumMessageBytes,
                            "a message exceeds the size limit");
                fuzz::check(!assembler.isAssembling(), "a whole message leaves the assembler assembling");
                fuzz::check(messageOpcode != 1 || isValidUTF8(message->bytes), "a text message that is not UTF-8");
            } else if (const auto* ping = std::get_if<WebSocketPingEvent>(&*event)) {
                fuzz::check(ping->payload.size() <= 125, "a ping payload over 125 bytes");
            } else if (const auto* close = std::get_if<WebSocketCloseEvent>(&*event)) {
                fuzz::check(close->payload.size() <= 125 && close->payload.size() != 1, "a malformed close payload");
                if (close->payload.size() > 2) {
                    fuzz::check(isValidUTF8(std::span(close->payload).subspan(2)), "a close reason that is not UTF-8");
                }
                break; // nothing is read after a close
            }
        }
    });
    return 0;
}
