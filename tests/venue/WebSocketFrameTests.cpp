/*
 * Drives appendWebSocketFrame, makeClientWebSocketFrame and WebSocketFrameReader against each
 * other and against headers written by hand. Bytes go in through append() in pieces of any size,
 * and next() hands back a frame once it is complete, or an empty optional while bytes are still
 * missing. The size limit is judged on the header, so a refusal comes as an APIError before the
 * payload has to be buffered.
 */
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/venue/WebSocketFrame.h"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(WebSocketFrame, RoundTripsEveryLengthFormMaskedAndUnmasked) {
    // The sizes sit on both sides of the points where the length field changes form: 125 is the
    // last length that fits the second header byte, and 65535 is the last that fits 16 bits.
    for (std::size_t size : {0u, 5u, 125u, 126u, 65535u, 65536u, 200000u}) {
        for (bool masked : {false, true}) {
            SCOPED_TRACE(testing::Message() << size << (masked ? " masked" : ""));
            Bytes payload(size);
            for (std::size_t i = 0; i < size; ++i) {
                // The pattern changes from byte to byte, so a payload that is shifted or unmasked
                // with the wrong key byte does not compare equal.
                payload[i] = static_cast<std::uint8_t>(i * 7);
            }
            Bytes wire;
            std::optional<std::array<std::uint8_t, 4>> key;
            if (masked) {
                key = std::array<std::uint8_t, 4>{0x12, 0x34, 0x56, 0x78};
            }
            appendWebSocketFrame(wire, false, 2, payload, key);
            // Two bytes, plus 2 or 8 for an extended length, plus 4 for a key: a masked payload of
            // 126 bytes gets 4 + 4 = 8 header bytes.
            const std::size_t header = (size < 126 ? 2 : size <= 0xFFFF ? 4 : 10) + (masked ? 4 : 0);
            ASSERT_EQ(wire.size(), header + size);

            // Fed one byte at a time, the frame appears only when its last byte has arrived.
            WebSocketFrameReader reader;
            std::optional<WebSocketFrame> frame;
            for (std::size_t i = 0; i < wire.size(); ++i) {
                ASSERT_FALSE(frame.has_value());
                reader.append(std::span<const std::uint8_t>(&wire[i], 1));
                frame = reader.next();
            }
            ASSERT_TRUE(frame.has_value());
            EXPECT_FALSE(frame->fin);
            EXPECT_EQ(frame->opcode, 2);
            EXPECT_EQ(frame->masked, masked);
            EXPECT_TRUE(std::equal(frame->payload.begin(), frame->payload.end(), payload.begin(), payload.end()));
            EXPECT_EQ(reader.buffered(), 0u);
        }
    }
}

TEST(WebSocketFrame, ReadsSeveralFramesFromOneChunkAndTheReservedBits) {
    Bytes wire;
    appendWebSocketFrame(wire, true, 1, bytesOf("one"), std::nullopt);
    appendWebSocketFrame(wire, true, 9, bytesOf("p"), std::nullopt);
    // Written by hand because the arguments of appendWebSocketFrame carry no reserved bits. The
    // zero length byte that follows completes the frame, so it must be returned with an empty
    // payload instead of waiting for more input.
    wire.push_back(0xF1);  // FIN + RSV1..3, text
    wire.push_back(0x00);
    WebSocketFrameReader reader;
    reader.append(wire);
    auto a = reader.next();
    ASSERT_TRUE(a);
    EXPECT_EQ(std::string(a->payload.begin(), a->payload.end()), "one");
    auto b = reader.next();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->opcode, 9);
    auto c = reader.next();
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->rsv1 && c->rsv2 && c->rsv3 && c->fin);
    EXPECT_TRUE(c->payload.empty());
    EXPECT_FALSE(reader.next());
}

TEST(WebSocketFrame, RefusesAFrameOverTheLimitFromItsHeader) {
    // The length marker 126 announces a 16-bit length, here 0x0401 = 1025, one more than this
    // limit.
    WebSocketFrameReader reader(1024);
    // Only the header of a 1025-byte frame: refused before any payload arrives.
    reader.append(Bytes{0x82, 126, 0x04, 0x01});
    try {
        reader.next();
        FAIL() << "expected a refusal";
    } catch (const APIError& e) {
        EXPECT_STREQ(e.what(), "WebSocket frame exceeds the size limit");
    }
    // A 64-bit length with the top bit set is refused the same way, never turned into an allocation.
    WebSocketFrameReader huge;
    huge.append(Bytes{0x82, 127, 0x80, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_THROW(huge.next(), APIError);
}

TEST(WebSocketFrame, ClientFramesAreMaskedWithFreshKeys) {
    const Bytes payload = bytesOf("{\"method\":\"ping\"}");
    const Bytes a = makeClientWebSocketFrame(WebSocketOpcode::text, payload);
    const Bytes b = makeClientWebSocketFrame(WebSocketOpcode::text, payload);
    // The payload is 17 bytes long, so the frame takes 23 and its second byte is 0x80 | 17 = 0x91,
    // with the mask bit set.
    ASSERT_EQ(a.size(), 2 + 4 + payload.size());
    EXPECT_EQ(a[0], 0x81);
    EXPECT_EQ(a[1], 0x80 | payload.size());
    EXPECT_NE(a, b);  // 2^-32 chance of a false failure
    WebSocketFrameReader reader;
    reader.append(a);
    auto frame = reader.next();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->masked);
    // Equality with the original payload shows that the reader has already removed the mask; the
    // masked flag just records how the frame arrived.
    EXPECT_TRUE(std::equal(frame->payload.begin(), frame->payload.end(), payload.begin(), payload.end()));
}

} // namespace
} // namespace veltrane
