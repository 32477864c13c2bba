/*
 * Pins down the HTTP parser and response writer of the bridge by exact texts and sizes. Request
 * texts go through parseText, which gives a request, nothing while bytes are still missing, or a
 * WalletError. The outcome helper folds these three results into one string, so a table can list
 * input and expected result side by side. The size tests build their input with headerBlockOf,
 * whose exact lengths put a request right on a limit or one byte past it. The last test compares
 * whole responses byte for byte.
 */
#include "VeltraneCore/signing/BridgeHTTPRequest.h"
#include "VeltraneCore/signing/WalletError.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace veltrane;

namespace {

std::vector<std::uint8_t> requestBytes(std::string_view text) { return {text.begin(), text.end()}; }

// An empty optional means the bytes so far are a possible start of a request; malformed input is
// reported by a thrown WalletError instead.
std::optional<BridgeHTTPRequest> parseText(std::string_view text) { return BridgeHTTPRequest::parse(requestBytes(text)); }

// The parser's failure text, "" when it returns a request and "wait" when it needs more bytes.
std::string outcome(std::string_view text) {
    try {
        return parseText(text) ? "" : "wait";
    } catch (const WalletError& e) {
        // Checked here for each failure, so the callers need to compare the text alone.
        EXPECT_EQ(e.errorCase(), WalletError::Case::invalid);
        return e.text();
    }
}

// A request whose header block (everything before CR LF CR LF) is exactly `headerBytes` long.
std::string headerBlockOf(std::size_t headerBytes, std::string_view extraHeader = "") {
    std::string head = "POST /result HTTP/1.1\r\n";
    // The extra header must bring its own CR LF, otherwise X-Fill would become part of its value.
    head += extraHeader;
    head += "X-Fill: ";
    // headerBytes must be at least the length of what is already in head, because the unsigned
    // subtraction would wrap round. With no extra header that is 23 + 8 = 31 bytes, so a block of
    // 16384 gets 16353 fill characters.
    head.append(headerBytes - head.size(), 'a');
    return head;
}

} // namespace

TEST(BridgeHTTPRequest, ParsesTheSmallestRequestAndWaitsWithoutTheBlankLine) {
    const auto request = parseText("GET / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "GET");
    EXPECT_EQ(request->path, "/");
    EXPECT_TRUE(request->headers.empty());
    EXPECT_TRUE(request->body.empty());
    EXPECT_FALSE(parseText("GET / HTTP/1.1\r\n"));
    EXPECT_FALSE(parseText(""));
}

TEST(BridgeHTTPRequest, ReadsHeadersAndBody) {
    // Covers the lenient side of the parser: runs of spaces between the words of the request line
    // count as one separator, the query stays in the path, and tabs and spaces around a value are
    // dropped. X-Time shows that a header is split at its first colon, since the later ones stay
    // in the value.
    const auto request = parseText(
        "POST  /result?x=1   HTTP/1.1\r\nHost: 127.0.0.1:80\r\nContent-Type:\t application/json \r\n"
        "X-Time: 10:20:30\r\nName : v\r\nContent-Length: 2\r\n\r\n{}");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->path, "/result?x=1");
    EXPECT_EQ(request->headers.at("host"), "127.0.0.1:80");
    EXPECT_EQ(request->headers.at("content-type"), "application/json");
    EXPECT_EQ(request->headers.at("x-time"), "10:20:30");
    EXPECT_EQ(request->headers.at("name "), "v");  // a space before the colon stays in the name
    EXPECT_FALSE(request->headers.contains("name"));
    EXPECT_EQ(request->body, requestBytes("{}"));
}

TEST(BridgeHTTPRequest, TrimsUnicodeSpaceSeparatorsAndLowerCasesNamesFully) {
    // The value is surrounded by multi-byte UTF-8 spaces and the name holds an upper-case letter
    // outside ASCII, so trimming and lower-casing that work on ASCII alone would fail here.
    const auto request = parseText("GET / HTTP/1.1\r\nX-\xC3\x84: \xE2\x80\x83value\xC2\xA0\r\n\r\n");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->headers.at("x-\xC3\xA4"), "value");
}

TEST(BridgeHTTPRequest, Outcomes) {
    // Breaks two rules at once, being one byte over the limit and having no valid request line,
    // which shows that the size is checked first.
    const std::string tooLargeButMalformed(BridgeHTTPRequest::maximumRequestBytes + 1, 'x');
    struct Case {
        std::string name;
        std::string text;
        std::string expected;
    };
    // The limits fit together: 16384 header bytes plus 114688 body bytes make 131072, but the four
    // bytes of CR LF CR LF count too. A full header block with a full body is therefore 131076
    // bytes and too large, while a block of 16380 lands exactly on 131072. The 16385-byte cases
    // differ in text: without the blank line the headers are too large, with it they are invalid.
    const std::vector<Case> cases = {
        {"request line with two words", "GET /\r\n\r\n", "Invalid request line"},
        {"request line with four words", "GET / x HTTP/1.1\r\n\r\n", "Invalid request line"},
        {"HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", "Invalid request line"},
        {"lower-case version", "GET / http/1.1\r\n\r\n", "Invalid request line"},
        {"tab is no separator", "GET\t/ HTTP/1.1\r\n\r\n", "Invalid request line"},
        {"header without colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", "Invalid header"},
        {"duplicate differing in case", "GET / HTTP/1.1\r\nHost: a\r\nHOST: a\r\n\r\n", "Duplicate header"},
        {"not UTF-8", "GET / HTTP/1.1\r\nX: \xFF\r\n\r\n", "Invalid headers"},
        {"chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "Chunked requests are not accepted"},
        {"any transfer-encoding", "POST / HTTP/1.1\r\nTransfer-Encoding: identity\r\n\r\n",
         "Chunked requests are not accepted"},
        {"chunked wins over bad length", "POST / HTTP/1.1\r\nContent-Length: x\r\nTransfer-Encoding: a\r\n\r\n",
         "Chunked requests are not accepted"},
        {"length 114688 waits", "POST / HTTP/1.1\r\nContent-Length: 114688\r\n\r\n", "wait"},
        {"length with plus", "POST / HTTP/1.1\r\nContent-Length: +1\r\n\r\nx", ""},
        {"minus zero", "POST / HTTP/1.1\r\nContent-Length: -0\r\n\r\n", ""},
        {"length 114689", "POST / HTTP/1.1\r\nContent-Length: 114689\r\n\r\n", "Invalid content length"},
        {"negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", "Invalid content length"},
        {"exponent", "POST / HTTP/1.1\r\nContent-Length: 1e2\r\n\r\n", "Invalid content length"},
        {"hexadecimal", "POST / HTTP/1.1\r\nContent-Length: 0x10\r\n\r\n", "Invalid content length"},
        {"empty after trimming", "POST / HTTP/1.1\r\nContent-Length:   \r\n\r\n", "Invalid content length"},
        {"huge length", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", "Invalid content length"},
        {"three of five body bytes", "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nabc", "wait"},
        {"five of five body bytes", "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcde", ""},
        {"six of five body bytes", "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcdef", "Pipelining is not accepted"},
        {"second request behind the first", "GET / HTTP/1.1\r\n\r\nGET / HTTP/1.1\r\n\r\n", "Pipelining is not accepted"},
        {"too large wins over malformed", tooLargeButMalformed, "Request too large"},
        {"16384 bytes without end waits", std::string(BridgeHTTPRequest::maximumHeaderBytes, 'x'), "wait"},
        {"16385 bytes without end", std::string(BridgeHTTPRequest::maximumHeaderBytes + 1, 'x'), "Headers too large"},
        {"header block of 16384", headerBlockOf(16384) + "\r\n\r\n", ""},
        {"header block of 16385", headerBlockOf(16385) + "\r\n\r\n", "Invalid headers"},
        {"16384 header and 114688 body is too large",
         headerBlockOf(16384, "Content-Length: 114688\r\n") + "\r\n\r\n" + std::string(114688, 'b'), "Request too large"},
        {"largest whole request",
         headerBlockOf(16380, "Content-Length: 114688\r\n") + "\r\n\r\n" + std::string(114688, 'b'), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(c.text), c.expected) << c.name;
    }
}

TEST(BridgeHTTPRequest, WholeRequestLimitIsExactly131072Bytes) {
    auto request = headerBlockOf(16380, "Content-Length: 114688\r\n") + "\r\n\r\n" + std::string(114688, 'b');
    ASSERT_EQ(request.size(), 131072u);
    EXPECT_EQ(outcome(request), "");
    // The extra byte also lies behind the declared body, so this shows the size limit being
    // reported ahead of pipelining.
    EXPECT_EQ(outcome(request + "b"), "Request too large");
}

TEST(BridgeHTTPRequest, RequestArrivingByteByByteIsWaitedForUntilComplete) {
    const std::string text = "POST /connect HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc";
    // Tries each proper prefix, including the empty one, those that end inside a CR LF pair and
    // those with a complete header block but 0, 1 or 2 of the 3 body bytes. None may throw, or a
    // slow sender would be refused halfway.
    for (std::size_t n = 0; n < text.size(); ++n) {
        EXPECT_FALSE(parseText(text.substr(0, n))) << n;
    }
    EXPECT_TRUE(parseText(text));
}

TEST(BridgeResponse, WritesTheExactHeaderBlock) {
    const std::string csp =
        "Content-Security-Policy: default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
        "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'\r\n";
    // The last CR LF is the blank line that ends the header block, so a body can be appended
    // directly to this text.
    const std::string fixed = "Connection: close\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n"
                              "Referrer-Policy: no-referrer\r\n" + csp + "\r\n";
    // An empty body still gets a Content-Length of 0.
    const auto refused = bridgeResponse(403, "application/json", "");
    EXPECT_EQ(std::string(refused.begin(), refused.end()),
              "HTTP/1.1 403 Rejected\r\nContent-Type: application/json\r\nContent-Length: 0\r\n" + fixed);
    const auto ok = bridgeResponse(200, "application/json", "{}");
    EXPECT_EQ(std::string(ok.begin(), ok.end()),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n" + fixed + "{}");
    for (int status : {400, 404, 409}) {
        const auto answer = bridgeResponse(status, "text/plain", "x");
        // The status line is 23 bytes long: 9 for the version and space, 3 for the status, 9 for
        // the space and reason, 2 for CR LF.
        EXPECT_EQ(std::string(answer.begin(), answer.begin() + 23), "HTTP/1.1 " + std::to_string(status) + " Rejected\r\n");
    }
}
