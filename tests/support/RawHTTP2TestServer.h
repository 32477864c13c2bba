#pragma once

// A loopback HTTP/2 server over TLS (ALPN "h2", a certificate of the run-time test authority for the
// given host name) that writes its frames by hand: for the faults a well-behaved gRPC server never
// makes. It answers the first request of each connection with response headers and then its script:
// trailers whose header block never ends (a HEADERS frame without END_HEADERS, then CONTINUATION frames
// without end, as fast as the client takes them), or a message prefix that claims more bytes than any
// limit and no payload behind it. It writes until the client goes, or until `floodLimitBytes` (a last
// guard), then holds the connection open until the client or the server's end closes it.

#include <cstddef>
#include <cstdint>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace veltrane::test {

class RawHTTP2TestServer {
public:
    enum class Script {
        // Trailers with one header field whose value claims 2 GiB; the CONTINUATION frames carry it.
        endlessHeaderValue,
        // Trailers of ever more small header fields, one to a frame.
        endlessHeaderFields,
        // Trailers of ever more small header fields, each frame full of them.
        fullHeaderFrames,
        // Trailers that open a header index whose integer never ends (continuation bytes of zero).
        endlessHeaderInteger,
        // One DATA frame holding only a message prefix of 4 GiB - 1 bytes; then nothing.
        hugeMessagePrefix,
    };

    struct Options {
        Script script = Script::endlessHeaderValue;
        // The serialised bytes of one message sent before the script (none when empty).
        std::string leadingMessage;
        std::uint64_t floodLimitBytes = std::uint64_t{1} << 30;
    };

    RawHTTP2TestServer(std::string hostName, Options options);
    ~RawHTTP2TestServer();
    RawHTTP2TestServer(const RawHTTP2TestServer&) = delete;
    RawHTTP2TestServer& operator=(const RawHTTP2TestServer&) = delete;

    // "127.0.0.1:<port>".
    std::string address() const;
    const std::string& trustAnchorPEM() const;

    // Requests answered so far, and bytes of the script written to all of them.
    int requests() const;
    std::uint64_t scriptBytesWritten() const;
    // Connections the client closed (the server saw its end) before the flood limit was reached.
    int connectionsEndedByClient() const;
    // Waits until `done` (about the counts above) holds, looked at again at each write of the script and
    // each connection's end; false when `limit` passes first.
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace veltrane::test
