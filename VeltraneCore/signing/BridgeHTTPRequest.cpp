/*
 * Parsing works from the outside in: total size, end of the header block, text encoding, request
 * line, headers, and last the declared body length against the bytes that arrived. It starts again
 * from the first byte on each call and keeps nothing in between, so a caller can repeat it with a
 * longer buffer until a request comes back. Lines and words are views into the received buffer and
 * are copied into the request before it is returned. Answers are built as a text head followed by
 * the raw body bytes.
 */
#include "VeltraneCore/signing/BridgeHTTPRequest.h"

#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Unicode.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace veltrane {

namespace {

// CR LF CR LF: the end of the last header line followed by the empty line.
constexpr std::array<std::uint8_t, 4> headerEnd{13, 10, 13, 10};

// Header names are lower-cased with the full Unicode mapping, whatever the user's locale.
std::string lowercasedFull(std::string_view text) {
    if (isASCII(text)) return asciiLowercased(text);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

// Tab is a control character in Unicode, not a space separator, so it is tested by itself. The
// sign test keeps out the negative value ICU yields for ill-formed bytes.
bool isSpace(UChar32 c) { return c == '\t' || (c >= 0 && u_charType(c) == U_SPACE_SEPARATOR); }

// Removes spaces, tabs and the other Unicode space separators from both ends (valid UTF-8 input).
std::string_view trimmingSpaces(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        // Steps over a whole code point, so a multi-byte space such as U+00A0 is removed entirely
        // or not at all.
        U8_NEXT(bytes, next, length, c);
        if (!isSpace(c)) break;
        start = next;
    }
    int32_t end = length;
    // Stopping at start makes a text of nothing but spaces come out empty.
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, 0, previous, c);
        if (!isSpace(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// An optional sign, then one or more ASCII digits, nothing else; accepted from 0 to the body limit.
std::optional<std::size_t> contentLength(std::string_view text) {
    bool negative = false;
    // "+5" gives 5 and "-0" gives 0, while "-5" and a sign alone are refused.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Testing after each digit keeps the value at 114688 or less before the next
        // multiplication, so a long run of digits cannot overflow.
        if (value > BridgeHTTPRequest::maximumBodyBytes) return std::nullopt;
    }
    if (negative && value != 0) return std::nullopt;
    return static_cast<std::size_t>(value);
}

// Without dropEmpty there is at least one piece, even for empty text, which lets the parser take
// the first line unasked. With it, repeated separators count as one. The separator must not be
// empty, or the search would not advance.
std::vector<std::string_view> split(std::string_view text, std::string_view separator, bool dropEmpty) {
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    while (true) {
        const auto at = text.find(separator, from);
        const auto piece = text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
        if (!dropEmpty || !piece.empty()) pieces.push_back(piece);
        if (at == std::string_view::npos) break;
        from = at + separator.size();
    }
    return pieces;
}

} // namespace

std::optional<BridgeHTTPRequest> BridgeHTTPRequest::parse(std::span<const std::uint8_t> received) {
    if (received.size() > maximumRequestBytes) throw WalletError::invalid("Request too large");
    const auto found = std::search(received.begin(), received.end(), headerEnd.begin(), headerEnd.end());
    if (found == received.end()) {
        // The end may still arrive while the buffer is within the header limit; beyond it, waiting
        // stops.
        if (received.size() <= maximumHeaderBytes) return std::nullopt;
        throw WalletError::invalid("Headers too large");
    }
    const auto headerLength = static_cast<std::size_t>(found - received.begin());
    // A large buffer can contain the end marker beyond the limit, so the length found is tested
    // too.
    if (headerLength > maximumHeaderBytes) throw WalletError::invalid("Invalid headers");
    const std::string_view block(reinterpret_cast<const char*>(received.data()), headerLength);
    // Must come before the header loop, because the trimming and case mapping expect valid UTF-8.
    // Body bytes are not covered.
    if (!isValidUTF8(block)) throw WalletError::invalid("Invalid headers");

    const auto lines = split(block, "\r\n", false);
    const auto words = split(lines.front(), " ", true);
    if (words.size() != 3 || words[2] != "HTTP/1.1") throw WalletError::invalid("Invalid request line");

    BridgeHTTPRequest request;
    request.method = std::string(words[0]);
    request.path = std::string(words[1]);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto line = lines[i];
        // Only the first colon separates, so "host: a:1" has the value "a:1".
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) throw WalletError::invalid("Invalid header");
        auto name = lowercasedFull(line.substr(0, colon));
        // Names are compared after lower-casing, so "Host" and "HOST" count as duplicates.
        if (request.headers.contains(name)) throw WalletError::invalid("Duplicate header");
        request.headers.emplace(std::move(name), std::string(trimmingSpaces(line.substr(colon + 1))));
    }
    if (request.headers.contains("transfer-encoding")) {
        throw WalletError::invalid("Chunked requests are not accepted");
    }
    // Without a declared length the body is empty, and a single byte after the header block is
    // then refused as pipelining.
    std::size_t bodyLength = 0;
    if (const auto* declared = request.header("content-length")) {
        const auto length = contentLength(*declared);
        if (!length) throw WalletError::invalid("Invalid content length");
        bodyLength = *length;
    }
    const std::size_t bodyStart = headerLength + headerEnd.size();
    // At most 16384 + 4 + 114688 = 131076, so the sum cannot overflow.
    const std::size_t end = bodyStart + bodyLength;
    if (received.size() < end) return std::nullopt;
    if (received.size() > end) throw WalletError::invalid("Pipelining is not accepted");
    request.body.assign(received.begin() + static_cast<std::ptrdiff_t>(bodyStart), received.end());
    return request;
}

// The name is matched exactly, so one with capitals finds nothing. The pointer refers into the map
// and lasts as long as that entry.
const std::string* BridgeHTTPRequest::header(std::string_view name) const {
    const auto it = headers.find(std::string(name));
    return it == headers.end() ? nullptr : &it->second;
}

std::vector<std::uint8_t> bridgeResponse(int status, std::string_view contentType, std::span<const std::uint8_t> body) {
    std::string head;
    head.reserve(324 + contentType.size());
    head += "HTTP/1.1 ";
    head += std::to_string(status);
    // Every status other than 200 gets the same reason phrase, so callers tell failures apart by
    // the number or the body.
    head += status == 200 ? " OK\r\n" : " Rejected\r\n";
    head += "Content-Type: ";
    head += contentType;
    head += "\r\nContent-Length: ";
    // Counts bytes, not characters, and must match the body appended below.
    head += std::to_string(body.size());
    head += "\r\nConnection: close\r\n"
            "Cache-Control: no-store\r\n"
            "X-Content-Type-Options: nosniff\r\n"
            "Referrer-Policy: no-referrer\r\n"
            "Content-Security-Policy: default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
            "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'\r\n"
            "\r\n";
    std::vector<std::uint8_t> out;
    out.reserve(head.size() + body.size());
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<std::uint8_t> bridgeResponse(int status, std::string_view contentType, std::string_view body) {
    return bridgeResponse(status, contentType,
                          std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
}

} // namespace veltrane
