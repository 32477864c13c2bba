#pragma once

// The WebSocket test server's session over one Beast WebSocket stream type. Included only by the
// sources that instantiate it, three per stream type, as each part's Beast code is costly to compile:
// WebSocketTestServer{TLS,Plain}.cpp the upgrade (for TLS, the handshake there and the answer to the
// upgrade request in WebSocketTestServerTLSUpgrade.cpp and WebSocketTestServerTLSAccept.cpp),
// WebSocketTestServer{TLS,Plain}Reads.cpp the reading side (WebSocketTestServerReads.h),
// WebSocketTestServer{TLS,Plain}Writes.cpp the writes (WebSocketTestServerWrites.h).

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <functional>
#include <future>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "VeltraneCore/support/Task.h"
#include "tests/support/WebSocketTestServerHost.h"

namespace veltrane::test::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;

// What the session writes to the client, as coroutines on the server's io_context thread. Declared
// here, defined in WebSocketTestServerWrites.h and instantiated for each stream type in a source of
// its own.
template <class Next>
struct SessionWrites {
    using Stream = websocket::stream<Next>;
    static Task<void> text(Stream& ws, std::string text);
    static Task<void> binary(Stream& ws, Bytes bytes);
    static Task<void> fragmented(Stream& ws, bool text, std::vector<std::string> parts, bool pingBetween);
    static Task<void> textMessages(Stream& ws, std::size_t count, std::string text);
    static Task<void> ping(Stream& ws, std::string payload);
    static Task<void> close(Stream& ws, std::uint16_t code, std::string reason);
    static Task<void> raw(Stream& ws, Bytes bytes);
    // Answers to an upgrade request that are not an upgrade: an ordinary HTTP reply, and a 101 reply
    // whose Sec-WebSocket-Accept does not match the key.
    static Task<void> refusal(Stream& ws, unsigned status);
    static Task<void> wrongAccept(Stream& ws);
};

// Every operation runs on the server's io_context thread; the test thread waits for it.
template <class Next>
class BeastSession final : public WebSocketTestServer::Session, public std::enable_shared_from_this<BeastSession<Next>> {
public:
    using Stream = websocket::stream<Next>;

    BeastSession(asio::io_context& io, Next next, bool reading)
        : io_(io), ws_(std::move(next)), reading_(reading), gate_(io, asio::steady_timer::time_point::max()) {}

    Stream& stream() { return ws_; }

    void markDisconnected() {
        std::lock_guard lock(inbox_->mutex);
        inbox_->disconnected = true;
        inbox_->changed.notify_all();
    }
    void setRequest(WebSocketTestServer::Request request) { request_ = std::move(request); }

    void sendText(std::string_view text) override {
        execute([this, copy = std::string(text)] { return Writes::text(ws_, copy); });
    }

    void sendBinary(const Bytes& bytes) override {
        execute([this, copy = bytes] { return Writes::binary(ws_, copy); });
    }

    void sendFragmented(bool text, const std::vector<std::string>& parts, bool pingBetween) override {
        execute([this, text, copy = parts, pingBetween] { return Writes::fragmented(ws_, text, copy, pingBetween); });
    }

    void sendTextMessages(std::size_t count, const std::string& text) override {
        execute([this, count, text] { return Writes::textMessages(ws_, count, text); });
    }

    void ping(const std::string& payload) override {
        execute([this, payload] { return Writes::ping(ws_, payload); });
    }

    void close(std::uint16_t code, const std::string& reason) override {
        execute([this, code, reason] { return Writes::close(ws_, code, reason); });
    }

    void sendRaw(const Bytes& bytes) override {
        execute([this, copy = bytes] { return Writes::raw(ws_, copy); });
    }

    void dropConnection() override {
        // A plain function posted to the server thread: nothing here waits.
        std::promise<void> dropped;
        asio::post(io_, [this, &dropped] {
            beast::error_code ignored;
            beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
            beast::get_lowest_layer(ws_).socket().close(ignored);
            dropped.set_value();
        });
        dropped.get_future().get();
    }

    void resumeReading() override {
        asio::post(io_, [self = this->shared_from_this()] {
            self->reading_ = true;
            self->gate_.cancel();
        });
    }

    // Reads whatever the client sends until it goes away; waits first while reading is stopped.
    // Defined in WebSocketTestServerReads.h.
    static Task<void> readLoop(std::shared_ptr<BeastSession> self);

private:
    using Writes = SessionWrites<Next>;

    void execute(std::function<Task<void>()> work) { runOnServer(io_, std::move(work)); }

    asio::io_context& io_;
    Stream ws_;
    bool reading_;  // io thread only
    asio::steady_timer gate_;
};

inline std::string acceptFor(std::string_view key) {
    const std::string input = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
    std::string out(28, '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, SHA_DIGEST_LENGTH);
    return out;
}

// Completes the WebSocket handshake of an upgrade request already read. A template of its own so that
// the TLS variant can instantiate it apart (its Beast code is the costliest part of the upgrade).
template <class Next>
Task<boost::system::error_code> acceptUpgrade(websocket::stream<Next>& ws, const http::request<http::string_body>& request) {
    auto [ec] = co_await ws.async_accept(request, asio::as_tuple(asio::use_awaitable));
    co_return ec;
}

// Reads the upgrade request and answers it as the server's options say.
template <class Next>
Task<void> serveWebSocket(WebSocketServerHost& host, std::shared_ptr<BeastSession<Next>> session) {
    auto& ws = session->stream();
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    WebSocketTestServer::Request recorded;
    for (;;) {
        http::request_parser<http::string_body> parser;
        parser.header_limit(64 * 1024);
        parser.body_limit(1024 * 1024);
        auto [ec, n] = co_await http::async_read(ws.next_layer(), buffer, parser, asio::as_tuple(asio::use_awaitable));
        (void)n;
        if (ec) {
            co_return;
        }
        request = parser.release();
        recorded = WebSocketTestServer::Request{};
        recorded.method = std::string(request.method_string());
        recorded.target = std::string(request.target());
        for (const auto& field : request) {
            recorded.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        }
        const auto& plain = host.options().plainRequests;
        if (!plain || websocket::is_upgrade(request)) {
            break;
        }
        const WebSocketTestServer::Options::PlainReply reply = plain(recorded, request.body());
        if (reply.hold) {
            // Reading on only to notice when the client gives up.
            char sink[512];
            for (;;) {
                auto [rec, rn] =
                    co_await ws.next_layer().async_read_some(asio::buffer(sink), asio::as_tuple(asio::use_awaitable));
                (void)rn;
                if (rec) co_return;
            }
        }
        if (reply.delay.count() > 0) {
            asio::steady_timer late(ws.get_executor(), reply.delay);
            auto [tec] = co_await late.async_wait(asio::as_tuple(asio::use_awaitable));
            (void)tec;
        }
        if (reply.drop) {
            // A reply lost on its way: the connection ends with nothing written.
            beast::error_code ignored;
            beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
            beast::get_lowest_layer(ws).socket().close(ignored);
            co_return;
        }
        http::response<http::string_body> response(static_cast<http::status>(reply.status), 11);
        response.set(http::field::content_type, "application/json");
        response.body() = reply.body;
        response.keep_alive(request.keep_alive());
        response.prepare_payload();
        auto [wec, wn] = co_await http::async_write(ws.next_layer(), response, asio::as_tuple(asio::use_awaitable));
        (void)wn;
        if (wec || !response.keep_alive()) {
            beast::error_code ignored;
            beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_send, ignored);
            beast::get_lowest_layer(ws).socket().close(ignored);
            co_return;
        }
    }
    session->setRequest(recorded);
    switch (host.options().upgrade) {
    case WebSocketTestServer::Upgrade::stall: {
        host.publish(session);
        // Never answered; reading on only to notice when the client gives up.
        char sink[512];
        for (;;) {
            auto [rec, rn] = co_await ws.next_layer().async_read_some(asio::buffer(sink), asio::as_tuple(asio::use_awaitable));
            (void)rn;
            if (rec) {
                break;
            }
        }
        session->markDisconnected();
        co_return;
    }
    case WebSocketTestServer::Upgrade::refuse: {
        auto answering = SessionWrites<Next>::refusal(ws, host.options().refuseStatus);
        co_await std::move(answering);
        host.publish(session);
        co_return;
    }
    case WebSocketTestServer::Upgrade::wrongAccept: {
        auto answering = SessionWrites<Next>::wrongAccept(ws);
        co_await std::move(answering);
        host.publish(session);
        co_return;
    }
    case WebSocketTestServer::Upgrade::accept:
        break;
    }
    auto accepting = acceptUpgrade<Next>(ws, request);
    const boost::system::error_code aec = co_await std::move(accepting);
    if (aec) {
        host.publish(session);  // the test can still see the request Beast refused
        co_return;
    }
    host.publish(session);
    auto reading = BeastSession<Next>::readLoop(session);
    co_await std::move(reading);
}

// A server that will not read fixes its receive buffer (the kernel would grow it as the application
// reads, up to tens of MiB with some settings), so what a client can write before it stalls does not
// depend on the machine. Large enough that reading it out again after resumeReading() is quick.
inline void applyReadingOptions(const WebSocketTestServer::Options& options, tcp::socket& socket) {
    if (!options.readsClient) {
        boost::system::error_code ignored;
        socket.set_option(asio::socket_base::receive_buffer_size(256 * 1024), ignored);
    }
}

} // namespace veltrane::test::detail
