/*
 * Feeds sequences of frames to WebSocketMessageAssembler and compares the resulting events and
 * error texts with the expected ones. Compact F descriptions become frames through frameOf(), and
 * run() passes them in order to a fresh assembler, collecting one entry for each accepted frame
 * until the first refusal. The assembler keeps state between frames, so whether a data frame or a
 * continuation is acceptable depends on what came before it. acceptWhole() is compared with
 * accept() on a twin assembler, because it must lend a finished message without altering that
 * state. The UTF-8 check used on text is also tested by itself.
 */
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/venue/WebSocketMessageAssembler.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace veltrane {
namespace {

Bytes textBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The defaults describe an ordinary server frame: final, unmasked and with no reserved bit. The
// tables fill it by position, so the member order matters: {1, payload, true, false, true} is a
// final, unmasked text frame with rsv1 set.
struct F {
    std::uint8_t opcode;
    Bytes payload;
    bool fin = true;
    bool masked = false;
    bool rsv1 = false;
    bool rsv2 = false;
    bool rsv3 = false;
};

WebSocketFrame frameOf(const F& f) {
    WebSocketFrame frame;
    frame.fin = f.fin;
    frame.opcode = f.opcode;
    frame.masked = f.masked;
    frame.rsv1 = f.rsv1;
    frame.rsv2 = f.rsv2;
    frame.rsv3 = f.rsv3;
    frame.payload = f.payload;
    return frame;
}

// Builds a close payload with the code in network byte order: 1000 = 0x03E8 becomes 03 E8,
// followed by the reason. Codes outside the permitted ranges are encoded just the same, which the
// refusal tests rely on.
Bytes closePayload(unsigned code, Bytes reason = {}) {
    // The code goes in front of the reason rather than the reason after a two-byte vector: GCC 12 at
    // -O2 takes that append's reallocation for a write past the old buffer (a false -Warray-bounds,
    // "offset 2 is out of the bounds [0, 2]") and no pragma at this line silences it, as the warning
    // is reported inside the inlined library code.
    reason.insert(reason.begin(), {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)});
    return reason;
}

// What a sequence of frames leads to: the events of the accepted frames (nothing for a frame that
// gives no event), then the error text of the first refused frame, if any.
struct Outcome {
    // The index of an entry equals the index of its frame, since frames that give no event still
    // leave a std::nullopt here.
    std::vector<std::optional<WebSocketEvent>> events;
    std::string error;
};

// Uses a new assembler for each call, so no half-built message leaks from one sequence into the
// next. It stops at the first refusal, and frames after that one are never offered.
Outcome run(const std::vector<F>& frames, std::int64_t limit = 1'048'576) {
    WebSocketMessageAssembler assembler(limit);
    Outcome outcome;
    for (const F& f : frames) {
        try {
            // When accept() throws, push_back is not reached, so the refused frame adds no entry
            // and events.size() is its index.
            outcome.events.push_back(assembler.accept(frameOf(f)));
        } catch (const APIError& e) {
            // Checked here so that every refusal in these sequences must carry the malformed case,
            // while the callers compare just the text.
            EXPECT_EQ(e.errorCase(), APIError::Case::malformed);
            outcome.error = e.what();
            break;
        }
    }
    return outcome;
}

// Returns the optional type stored in Outcome, so that a test can compare an entry directly
// without first checking that it holds a value.
std::optional<WebSocketEvent> message(std::string_view text) { return WebSocketMessageEvent{textBytes(text)}; }

TEST(WebSocketMessageAssembler, WholeAndFragmentedMessages) {
    auto o = run({{1, textBytes("hello")}});
    EXPECT_EQ(o.error, "");
    ASSERT_EQ(o.events.size(), 1u);
    EXPECT_EQ(o.events[0], message("hello"));

    // Binary is never checked as UTF-8.
    o = run({{2, Bytes{0xFF, 0x00, 0xFE}}});
    ASSERT_EQ(o.events.size(), 1u);
    EXPECT_EQ(o.events[0], std::optional<WebSocketEvent>(WebSocketMessageEvent{Bytes{0xFF, 0x00, 0xFE}}));

    // Fragments with fin unset give no event; the message comes out with the final continuation
    // and holds the pieces in order.
    o = run({{1, textBytes("ab"), false}, {0, textBytes("cd"), false}, {0, textBytes("ef"), true}});
    ASSERT_EQ(o.events.size(), 3u);
    EXPECT_EQ(o.events[0], std::nullopt);
    EXPECT_EQ(o.events[1], std::nullopt);
    EXPECT_EQ(o.events[2], message("abcdef"));

    // A ping between fragments is answered without disturbing the message in progress.
    o = run({{1, textBytes("ab"), false}, {9, textBytes("xyz")}, {10, textBytes("p")}, {0, textBytes("cd"), true}});
    ASSERT_EQ(o.events.size(), 4u);
    EXPECT_EQ(o.events[1], std::optional<WebSocketEvent>(WebSocketPingEvent{textBytes("xyz")}));
    EXPECT_EQ(o.events[2], std::nullopt);
    EXPECT_EQ(o.events[3], message("abcd"));

    // A multi-byte character cut between fragments is valid once whole ("é" = C3 A9).
    o = run({{1, Bytes{'a', 0xC3}, false}, {0, Bytes{0xA9}, true}});
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.events.back(), std::optional<WebSocketEvent>(WebSocketMessageEvent{Bytes{'a', 0xC3, 0xA9}}));

    // The buffer is reused: a second fragmented message does not carry the first one's bytes.
    o = run({{2, textBytes("1"), false}, {0, textBytes("2")}, {1, textBytes("3"), false}, {0, textBytes("4")}});
    // Entries 1 and 3 belong to the final fragments; entries 0 and 2 are the empty results of the
    // opening ones.
    EXPECT_EQ(o.events[1], message("12"));
    EXPECT_EQ(o.events[3], message("34"));
}

// In every row the last frame is the one to be refused and the frames before it are valid. Some
// rows break two rules at once and so fix the order of the checks.
TEST(WebSocketMessageAssembler, RefusedFrames) {
    const Bytes big126(126, 'x');
    struct Case {
        const char* name;
        std::vector<F> frames;
        const char* error;
    };
    // A reserved bit on opcode 3 must give the invalid frame error, so the bits are looked at
    // before the opcode. Likewise the 126-byte close starts with 'xx', which is no valid code
    // either, but its length is reported first. The two-frame rows leave a message open to reach
    // the overlap error.
    const std::vector<Case> cases = {
        {"masked text", {{1, textBytes("a"), true, true}}, "Invalid server WebSocket frame"},
        {"masked ping", {{9, {}, true, true}}, "Invalid server WebSocket frame"},
        {"rsv1", {{1, textBytes("a"), true, false, true}}, "Invalid server WebSocket frame"},
        {"rsv2 on close", {{8, {}, true, false, false, true}}, "Invalid server WebSocket frame"},
        {"rsv3 on bad opcode", {{3, {}, true, false, false, false, true}}, "Invalid server WebSocket frame"},
        {"continuation while idle", {{0, textBytes("a")}}, "Unexpected WebSocket continuation"},
        {"text while assembling", {{1, textBytes("a"), false}, {1, textBytes("b")}}, "Overlapping WebSocket messages"},
        {"binary while assembling", {{1, textBytes("a"), false}, {2, textBytes("b")}}, "Overlapping WebSocket messages"},
        {"opcode 3", {{3, {}}}, "Unsupported WebSocket opcode"},
        {"opcode 7", {{7, {}}}, "Unsupported WebSocket opcode"},
        {"opcode 11", {{11, {}}}, "Unsupported WebSocket opcode"},
        {"opcode 15", {{15, {}}}, "Unsupported WebSocket opcode"},
        {"text with 0xFF", {{1, Bytes{'a', 0xFF}}}, "Invalid WebSocket text encoding"},
        {"overlong slash", {{1, Bytes{0xC0, 0xAF}}}, "Invalid WebSocket text encoding"},
        {"surrogate", {{1, Bytes{0xED, 0xA0, 0x80}}}, "Invalid WebSocket text encoding"},
        {"above U+10FFFF", {{1, Bytes{0xF4, 0x90, 0x80, 0x80}}}, "Invalid WebSocket text encoding"},
        {"cut character at the end", {{1, Bytes{'a', 0xE2, 0x82}}}, "Invalid WebSocket text encoding"},
        {"ping of 126 bytes", {{9, big126}}, "Invalid WebSocket control frame"},
        {"ping without FIN", {{9, {}, false}}, "Invalid WebSocket control frame"},
        {"pong without FIN", {{10, {}, false}}, "Invalid WebSocket control frame"},
        {"close of 126 bytes", {{8, big126}}, "Invalid WebSocket control frame"},
        {"close of one byte", {{8, Bytes{0x03}}}, "Invalid WebSocket control frame"},
        {"close 1004", {{8, closePayload(1004)}}, "Invalid WebSocket close reason"},
        {"close 1005", {{8, closePayload(1005)}}, "Invalid WebSocket close reason"},
        {"close 1006", {{8, closePayload(1006)}}, "Invalid WebSocket close reason"},
        {"close 1015", {{8, closePayload(1015)}}, "Invalid WebSocket close reason"},
        {"close 999", {{8, closePayload(999)}}, "Invalid WebSocket close reason"},
        {"close 2000", {{8, closePayload(2000)}}, "Invalid WebSocket close reason"},
        {"close 5000", {{8, closePayload(5000)}}, "Invalid WebSocket close reason"},
        {"close reason 0xFF", {{8, closePayload(1000, Bytes{0xFF})}}, "Invalid WebSocket close reason"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = run(c.frames);
        EXPECT_EQ(o.error, c.error);
        // Guards against a refusal that comes too early: a two-frame row must show one accepted
        // frame before the error.
        EXPECT_EQ(o.events.size(), c.frames.size() - 1);
    }
}

TEST(WebSocketMessageAssembler, ControlFramesAndCloseCodes) {
    // 125 bytes is the longest payload a control frame may carry; the refusal table holds the
    // neighbouring 126.
    const Bytes max125(125, 'p');
    auto o = run({{9, max125}});
    // at() throws when the frame was refused and events is empty, so the test fails cleanly where
    // operator[] would read out of bounds.
    EXPECT_EQ(o.events.at(0), std::optional<WebSocketEvent>(WebSocketPingEvent{max125}));
    o = run({{10, textBytes("late")}});
    EXPECT_EQ(o.events.at(0), std::nullopt);
    o = run({{8, {}}});
    // A close frame may have no payload at all, and it still produces a close event. A payload of
    // one byte is refused, because a code needs two.
    EXPECT_EQ(o.events.at(0), std::optional<WebSocketEvent>(WebSocketCloseEvent{}));
    // Together with the refused codes these mark the edges: 1014 passes and 1015 does not, while
    // 3000 and 4999 are accepted and 5000 is refused.
    for (unsigned code : {1000u, 1001u, 1003u, 1007u, 1014u, 3000u, 4999u}) {
        SCOPED_TRACE(code);
        const Bytes payload = closePayload(code, textBytes("bye"));
        o = run({{8, payload}});
        EXPECT_EQ(o.error, "");
        // The event carries the payload as received, so the two code bytes are still in front of
        // "bye".
        EXPECT_EQ(o.events.at(0), std::optional<WebSocketEvent>(WebSocketCloseEvent{payload}));
    }
    // An empty reason after a valid code is fine.
    o = run({{8, closePayload(1000)}});
    EXPECT_EQ(o.error, "");
}

// The limit applies to the sum of the fragments and includes its own value: 524,288 + 524,288 =
// 1,048,576 is accepted, and one byte more is refused. A message in a single frame is held to the
// same limit.
TEST(WebSocketMessageAssembler, SizeLimitIsCheckedBeforeAppending) {
    constexpr std::int64_t limit = 1'048'576;
    const Bytes half(limit / 2, 'a');
    auto o = run({{2, half, false}, {0, half, true}}, limit);
    EXPECT_EQ(o.error, "");
    ASSERT_EQ(o.events.size(), 2u);
    EXPECT_EQ(std::get<WebSocketMessageEvent>(*o.events[1]).bytes.size(), static_cast<std::size_t>(limit));

    // The first two fragments fill the limit exactly and pass; the third, of a single byte, is the
    // one refused.
    o = run({{2, half, false}, {0, half, false}, {0, Bytes{'x'}, true}}, limit);
    EXPECT_EQ(o.error, "WebSocket message exceeds the size limit");

    o = run({{1, Bytes(static_cast<std::size_t>(limit) + 1, 'a')}}, limit);
    EXPECT_EQ(o.error, "WebSocket message exceeds the size limit");
}

// A frame that is a whole message by itself is lent as it lies; anything else (fragments, control
// frames, refusals, a frame while another message is under way) is left to accept(), which says why.
TEST(WebSocketMessageAssembler, LendsOnlyWholeMessagesAcceptTakesAsTheyStand) {
    struct Case {
        const char* name;
        std::vector<F> before;  // given to accept() first
        F frame;
        // Whether acceptWhole() is expected to return a view of the payload. False does not mean
        // that the frame is bad: a ping or a last fragment is valid, but has to go through
        // accept().
        bool lent;
    };
    // The 16 and 17 byte rows match the limit given to the assemblers below. In the row after a
    // fragmented message the earlier one is already complete, so the assembler is idle again and
    // may lend; the rows with an open fragment must not.
    const std::vector<Case> cases{
        {"text", {}, {1, textBytes("{\"a\":1}")}, true},
        {"empty text", {}, {1, {}}, true},
        {"binary, not UTF-8", {}, {2, Bytes{0xFF, 0x00}}, true},
        {"text at the size limit", {}, {1, Bytes(16, 'a')}, true},
        {"after a fragmented message", {{1, textBytes("a"), false}, {0, textBytes("b")}}, {1, textBytes("c")}, true},
        {"text over the size limit", {}, {1, Bytes(17, 'a')}, false},
        {"text that is not UTF-8", {}, {1, Bytes{'a', 0xC3}}, false},
        {"first fragment", {}, {1, textBytes("ab"), false}, false},
        {"last fragment", {{1, textBytes("a"), false}}, {0, textBytes("b")}, false},
        {"a message during another", {{1, textBytes("a"), false}}, {1, textBytes("b")}, false},
        {"continuation alone", {}, {0, textBytes("b")}, false},
        {"masked", {}, {1, textBytes("a"), true, true}, false},
        {"rsv1", {}, {1, textBytes("a"), true, false, true}, false},
        {"rsv3", {}, {2, textBytes("a"), true, false, false, false, true}, false},
        {"ping", {}, {9, textBytes("p")}, false},
        {"close", {}, {8, {}}, false},
        {"unknown opcode", {}, {3, textBytes("a")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WebSocketMessageAssembler lending(16);
        // The twin receives the same frames but never a call to acceptWhole(), so any difference
        // between the two afterwards is caused by lending.
        WebSocketMessageAssembler plain(16);
        for (const F& f : c.before) {
            // These frames must be accepted. They stand outside any try block, so an exception
            // here ends the test instead of being compared.
            lending.accept(frameOf(f));
            plain.accept(frameOf(f));
        }
        // Kept in a variable because the lent view points into this frame's payload; it must stay
        // alive and unmodified for as long as the view is used.
        const WebSocketFrame frame = frameOf(c.frame);
        const auto lent = lending.acceptWhole(frame);
        ASSERT_EQ(lent.has_value(), c.lent);
        if (lent) {
            // The frame's own bytes, not a copy.
            EXPECT_EQ(lent->data(), frame.payload.data());
            EXPECT_EQ(lent->size(), frame.payload.size());
        }
        // Lending changes nothing: accept() then answers as on an assembler that lent nothing.
        std::string lendingError;
        std::string plainError;
        std::optional<WebSocketEvent> lendingEvent;
        std::optional<WebSocketEvent> plainEvent;
        try {
            // The same frame is given again after the lending attempt. Had acceptWhole() changed
            // the state, this call could answer differently from the twin, for instance with an
            // overlap error.
            lendingEvent = lending.accept(frame);
        } catch (const APIError& e) {
            lendingError = e.what();
        }
        try {
            plainEvent = plain.accept(frame);
        } catch (const APIError& e) {
            plainError = e.what();
        }
        EXPECT_EQ(lendingError, plainError);
        EXPECT_EQ(lendingEvent, plainEvent);
        // Compares what is left behind too: after a refusal or a first fragment, both must agree
        // on whether a message is still open.
        EXPECT_EQ(lending.isAssembling(), plain.isAssembling());
        if (lent) {
            // Ties the two paths together: the bytes lent must be those that accept() would have
            // delivered as a message.
            EXPECT_EQ(plainEvent, std::optional<WebSocketEvent>(WebSocketMessageEvent{Bytes(frame.payload.begin(), frame.payload.end())}));
        }
    }
}

TEST(UTF8, AcceptsWellFormedText) {
    EXPECT_TRUE(isValidUTF8(textBytes("")));
    EXPECT_TRUE(isValidUTF8(textBytes("plain ascii text that is longer than eight bytes")));
    // Covers three-byte and four-byte sequences up to F4 8F BF BF, which is U+10FFFF, the highest
    // code point.
    EXPECT_TRUE(isValidUTF8(textBytes("\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 \xEF\xBF\xBF \xF4\x8F\xBF\xBF")));
    // The refusals are, in order, a continuation byte with no lead, an overlong three-byte form, a
    // lead byte beyond the Unicode range, and a lead byte followed by a plain letter.
    EXPECT_FALSE(isValidUTF8(Bytes{0x80}));
    EXPECT_FALSE(isValidUTF8(Bytes{0xE0, 0x80, 0x80}));
    EXPECT_FALSE(isValidUTF8(Bytes{0xF5, 0x80, 0x80, 0x80}));
    EXPECT_FALSE(isValidUTF8(Bytes{0xC3, 'a'}));
}

} // namespace
} // namespace veltrane
