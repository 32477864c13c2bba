#include "tests/support/RawHTTP2TestServer.h"

#include <sys/socket.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>
#include <openssl/ssl.h>

#include "tests/support/TestCertificates.h"

namespace veltrane::test {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kData = 0x0, kHeaders = 0x1, kSettings = 0x4, kPing = 0x6, kContinuation = 0x9;
constexpr std::uint8_t kEndStream = 0x1, kAck = 0x1, kEndHeaders = 0x4;
// The frame size every HTTP/2 peer takes (SETTINGS_MAX_FRAME_SIZE's initial value).
constexpr std::size_t kFrameBytes = 16'384;
constexpr std::string_view kClientPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

Bytes frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream, const Bytes& payload) {
    Bytes out;
    out.reserve(9 + payload.size());
    const auto length = static_cast<std::uint32_t>(payload.size());
    out.push_back(static_cast<std::uint8_t>(length >> 16));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length));
    out.push_back(type);
    out.push_back(flags);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(stream >> shift));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// An HPACK integer (RFC 7541, 5.1) with a prefix of `bits` bits below the `flags` bits of its first byte.
void appendInteger(Bytes& out, std::uint8_t flags, int bits, std::uint64_t value) {
    const std::uint64_t limit = (std::uint64_t{1} << bits) - 1;
    if (value < limit) {
        out.push_back(static_cast<std::uint8_t>(flags | value));
        return;
    }
    out.push_back(static_cast<std::uint8_t>(flags | limit));
    value -= limit;
    while (value >= 128) {
        out.push_back(static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

// A literal header field without indexing and with a literal name (RFC 7541, 6.2.2).
void appendField(Bytes& out, std::string_view name, std::string_view value) {
    out.push_back(0x00);
    appendInteger(out, 0x00, 7, name.size());
    out.insert(out.end(), name.begin(), name.end());
    appendInteger(out, 0x00, 7, value.size());
    out.insert(out.end(), value.begin(), value.end());
}

Bytes responseHeaders() {
    Bytes block{0x88};  // ":status: 200", static table entry 8
    // "content-type" (static entry 31) as a literal without indexing: "application/grpc".
    appendInteger(block, 0x00, 4, 31);
    const std::string_view type = "application/grpc";
    appendInteger(block, 0x00, 7, type.size());
    block.insert(block.end(), type.begin(), type.end());
    return block;
}

Bytes messageFrame(const std::string& message) {
    Bytes payload{0x00};
    const auto length = static_cast<std::uint32_t>(message.size());
    for (int shift = 24; shift >= 0; shift -= 8) payload.push_back(static_cast<std::uint8_t>(length >> shift));
    payload.insert(payload.end(), message.begin(), message.end());
    return payload;
}

// The first fragment of the endless trailers, and the fragment every CONTINUATION frame carries.
std::pair<Bytes, Bytes> endlessBlock(RawHTTP2TestServer::Script script) {
    using Script = RawHTTP2TestServer::Script;
    Bytes first;
    Bytes next;
    switch (script) {
    case Script::endlessHeaderValue:
        first.push_back(0x00);
        appendInteger(first, 0x00, 7, 1);
        first.push_back('x');
        appendInteger(first, 0x00, 7, std::uint64_t{1} << 31);
        next.assign(kFrameBytes, 'a');
        break;
    case Script::endlessHeaderFields:
        // One small field a frame: every frame alone stays far within any header limit.
        appendField(first, "x-f", "vvvvvvvv");
        next = first;
        break;
    case Script::fullHeaderFrames:
        appendField(first, "x-f", "vvvvvvvv");
        while (next.size() + first.size() <= kFrameBytes) next.insert(next.end(), first.begin(), first.end());
        first = next;
        break;
    case Script::endlessHeaderInteger:
        first.push_back(0xFF);  // an indexed field whose index goes on in the bytes after
        next.assign(kFrameBytes, 0x80);
        break;
    case Script::hugeMessagePrefix:
        break;
    }
    return {first, next};
}

} // namespace

struct RawHTTP2TestServer::Impl {
    Impl(std::string hostName, Options o)
        : options(std::move(o)), authority(TestCertificateAuthority::shared()),
          tls(makeServerTLSContext(authority.issue({std::move(hostName)}))), acceptor(io) {
        // gRPC speaks to a server only when it chose "h2".
        SSL_CTX_set_alpn_select_cb(
            tls->native_handle(),
            [](SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in, unsigned int inLength,
               void*) {
                static const unsigned char h2[] = {2, 'h', '2'};
                unsigned char* chosen = nullptr;
                if (SSL_select_next_proto(&chosen, outLength, h2, sizeof h2, in, inLength) != OPENSSL_NPN_NEGOTIATED) {
                    return SSL_TLSEXT_ERR_ALERT_FATAL;
                }
                *out = chosen;
                return SSL_TLSEXT_ERR_OK;
            },
            nullptr);
        const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
        acceptor.open(endpoint.protocol());
        acceptor.set_option(tcp::acceptor::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen();
        port = acceptor.local_endpoint().port();
    }

    void acceptLoop() {
        for (;;) {
            auto socket = std::make_shared<tcp::socket>(io);
            boost::system::error_code ec;
            acceptor.accept(*socket, ec);
            if (ec || stopping) return;
            std::lock_guard lock(mutex);
            // Kept open until the server goes, so that its descriptor is never another's when the
            // server's end shuts it down.
            sockets.push_back(socket);
            connections.emplace_back([this, socket] {
                serve(*socket);
                boost::system::error_code ignored;
                socket->shutdown(tcp::socket::shutdown_both, ignored);
            });
        }
    }

    void serve(tcp::socket& socket) {
        asio::ssl::stream<tcp::socket&> stream(socket, *tls);
        bool limitReached = false;
        try {
            stream.handshake(asio::ssl::stream_base::server);
            write(stream, frame(kSettings, 0, 0, {}));
            std::string preface(kClientPreface.size(), '\0');
            asio::read(stream, asio::buffer(preface));
            if (preface != kClientPreface) return;
            // Up to the request's end (the client's half closes with its one message).
            std::uint32_t requestStream = 0;
            while (requestStream == 0) {
                requestStream = readFrame(stream);
            }
            ++requestCount;
            write(stream, frame(kHeaders, kEndHeaders, requestStream, responseHeaders()));
            if (!options.leadingMessage.empty()) {
                write(stream, frame(kData, 0, requestStream, messageFrame(options.leadingMessage)));
            }
            if (options.script == Script::hugeMessagePrefix) {
                const Bytes prefix{0x00, 0xFF, 0xFF, 0xFF, 0xFF};
                write(stream, frame(kData, 0, requestStream, prefix));
                written += prefix.size();
                progressed();
            } else {
                const auto [first, next] = endlessBlock(options.script);
                // Trailers (END_STREAM) whose block is never ended (no END_HEADERS, ever).
                write(stream, frame(kHeaders, kEndStream, requestStream, first));
                written += first.size();
                progressed();
                const Bytes continuation = frame(kContinuation, 0, requestStream, next);
                while (!stopping) {
                    if (written.load() >= options.floodLimitBytes) {
                        limitReached = true;
                        break;
                    }
                    write(stream, continuation);
                    written += next.size();
                    progressed();
                }
            }
            // Holds the connection, answering what keeps it alive, until the client goes.
            while (!stopping) readFrame(stream);
        } catch (const boost::system::system_error&) {
            // The client went (or the server is ending).
        }
        if (!stopping && !limitReached) ++endedByClient;
        progressed();
    }

    template <class Stream>
    void write(Stream& stream, const Bytes& bytes) {
        asio::write(stream, asio::buffer(bytes));
    }

    // Reads one frame and answers it where HTTP/2 asks for an answer. The stream whose request ended
    // with it, else 0.
    template <class Stream>
    std::uint32_t readFrame(Stream& stream) {
        std::array<std::uint8_t, 9> header{};
        asio::read(stream, asio::buffer(header));
        const std::size_t length = (std::size_t{header[0]} << 16) | (std::size_t{header[1]} << 8) | header[2];
        const std::uint8_t type = header[3];
        const std::uint8_t flags = header[4];
        const std::uint32_t id = ((std::uint32_t{header[5]} & 0x7F) << 24) | (std::uint32_t{header[6]} << 16) |
                                 (std::uint32_t{header[7]} << 8) | header[8];
        Bytes payload(length);
        asio::read(stream, asio::buffer(payload));
        if (type == kSettings && !(flags & kAck)) write(stream, frame(kSettings, kAck, 0, {}));
        if (type == kPing && !(flags & kAck)) write(stream, frame(kPing, kAck, 0, payload));
        if ((type == kData || type == kHeaders) && (flags & kEndStream) && id != 0) return id;
        return 0;
    }

    Options options;
    const TestCertificateAuthority& authority;
    std::shared_ptr<asio::ssl::context> tls;
    asio::io_context io;
    tcp::acceptor acceptor;
    std::uint16_t port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int> requestCount{0};
    std::atomic<int> endedByClient{0};
    std::atomic<std::uint64_t> written{0};
    // Wakes the test's waits at each write of the script and each connection's end.
    std::mutex progressMutex;
    std::condition_variable progress;
    void progressed() {
        std::lock_guard lock(progressMutex);
        progress.notify_all();
    }
    std::mutex mutex;
    std::vector<std::shared_ptr<tcp::socket>> sockets;
    std::vector<std::thread> connections;
    std::thread acceptor_thread;
};

RawHTTP2TestServer::RawHTTP2TestServer(std::string hostName, Options options)
    : impl_(std::make_shared<Impl>(std::move(hostName), std::move(options))) {
    impl_->acceptor_thread = std::thread([impl = impl_.get()] { impl->acceptLoop(); });
}

RawHTTP2TestServer::~RawHTTP2TestServer() {
    impl_->stopping = true;
    // Shutting the sockets down ends the blocking accept, reads and writes of the server's threads.
    ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);
    impl_->acceptor_thread.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(impl_->mutex);
        for (const auto& socket : impl_->sockets) ::shutdown(socket->native_handle(), SHUT_RDWR);
        connections.swap(impl_->connections);
    }
    for (std::thread& connection : connections) connection.join();
}

std::string RawHTTP2TestServer::address() const { return "127.0.0.1:" + std::to_string(impl_->port); }

const std::string& RawHTTP2TestServer::trustAnchorPEM() const { return impl_->authority.certificatePEM(); }

int RawHTTP2TestServer::requests() const { return impl_->requestCount; }

std::uint64_t RawHTTP2TestServer::scriptBytesWritten() const { return impl_->written; }

int RawHTTP2TestServer::connectionsEndedByClient() const { return impl_->endedByClient; }

bool RawHTTP2TestServer::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) const {
    std::unique_lock lock(impl_->progressMutex);
    return impl_->progress.wait_for(lock, limit, done);
}

} // namespace veltrane::test
