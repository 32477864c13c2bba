/*
 * Converts an execution of the account to and from JSON and derives its identifier and direction
 * label. Amounts pass through as texts without being checked as numbers. The label prefers the
 * venue's own wording, trimmed with ICU so that multi-byte white space is handled, and falls back
 * on the side.
 */
#include "VeltraneCore/venue/Fill.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "VeltraneCore/support/JSONFields.h"

namespace veltrane {

namespace {

// The explicit values are the line breaks next line (U+0085), line separator (U+2028) and
// paragraph separator (U+2029).
bool isWhitespaceOrNewline(UChar32 c) {
    return u_isUWhiteSpace(c) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Removes Unicode white space and line breaks from both ends.
std::string trimmed(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        // U8_NEXT moves next past one whole code point and sets c negative on malformed UTF-8.
        // Trimming then stops, so broken bytes are kept, and start only moves past confirmed white
        // space.
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !isWhitespaceOrNewline(c)) {
            break;
        }
        start = next;
    }
    int32_t end = length;
    // Bounded by start, so a text of white space alone, where start has already reached the end,
    // gives an empty string and not a negative length.
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, 0, previous, c);
        if (c < 0 || !isWhitespaceOrNewline(c)) {
            break;
        }
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

} // namespace

// Joins all three parts, so fills that share a time still differ by coin or tid. Time 1000, coin
// "BTC" and tid 42 give "1000:BTC:42".
std::string Fill::id() const { return std::to_string(time) + ":" + coin + ":" + std::to_string(tid); }

std::string Fill::directionLabel() const {
    if (dir) {
        std::string label = trimmed(*dir);
        // A direction of white space alone counts as absent and falls through to the side, so the
        // label is never empty.
        if (!label.empty()) {
            return label;
        }
    }
    return side == "B" ? "Buy" : "Sell";
}

Fill Fill::fromJSON(const JSONValue& value) {
    json::requireObject(value, "a fill");
    Fill f;
    f.oid = json::optionalInt64(value, "oid");
    f.coin = json::requireString(value, "coin");
    f.px = json::requireString(value, "px");
    f.sz = json::requireString(value, "sz");
    f.side = json::requireString(value, "side");
    f.dir = json::optionalString(value, "dir");
    f.time = json::requireInt64(value, "time");
    f.tid = json::requireInt64(value, "tid");
    f.fee = json::requireString(value, "fee");
    f.feeToken = json::optionalString(value, "feeToken");
    f.closedPnl = json::requireString(value, "closedPnl");
    return f;
}

JSONValue Fill::toJSON() const {
    json::ObjectBuilder b;
    b.setOptional("oid", oid)
        .set("coin", coin)
        .set("px", px)
        .set("sz", sz)
        .set("side", side)
        .setOptional("dir", dir)
        .set("time", time)
        .set("tid", tid)
        .set("fee", fee)
        .setOptional("feeToken", feeToken)
        .set("closedPnl", closedPnl);
    return b.build();
}

} // namespace veltrane
