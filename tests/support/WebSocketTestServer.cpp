#include "tests/support/WebSocketTestServer.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "support/Task.h"
#include "tests/support/TestCertificates.h"

namespace veltrane::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

} // namespace

// What the client sent, filled on the server thread and read by the test thread.
struct WebSocketTestServer::Session::Inbox {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> texts;
    std::deque<std::string> pongs;
    std::optional<CloseFrame> close;
    std::size_t textCount = 0;
    bool disconnected = false;

    template <class Predicate>
    bool waitFor(std::chrono::milliseconds timeout, Predicate ready) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, ready);
    }
};

WebSocketTestServer::Session::Session() : inbox_(std::make_shared<Inbox>()) {}

std::optional<std::string> WebSocketTestServer::Session::nextText(std::chrono::milliseconds timeout) {
    std::unique_lock lock(inbox_->mutex);
    if (!inbox_->changed.wait_for(lock, timeout, [&] { return !inbox_->texts.empty(); })) {
        return std::nullopt;
    }
    std::string text = std::move(inbox_->texts.front());
    inbox_->texts.pop_front();
    return text;
}

std::optional<std::string> WebSocketTestServer::Session::nextPong(std::chrono::milliseconds timeout) {
    std::unique_lock lock(inbox_->mutex);
    if (!inbox_->changed.wait_for(lock, timeout, [&] { return !inbox_->pongs.empty(); })) {
        return std::nullopt;
    }
    std::string pong = std::move(inbox_->pongs.front());
    inbox_->pongs.pop_front();
    return pong;
}

std::optional<WebSocketTestServer::CloseFrame> WebSocketTestServer::Session::clientClose(std::chrono::milliseconds timeout) {
    std::unique_lock lock(inbox_->mutex);
    inbox_->changed.wait_for(lock, timeout, [&] { return inbox_->disconnected; });
    return inbox_->close;
}

bool WebSocketTestServer::Session::waitUntilDisconnected(std::chrono::milliseconds timeout) {
    std::unique_lock lock(inbox_->mutex);
    return inbox_->changed.wait_for(lock, timeout, [&] { return inbox_->disconnected; });
}

std::size_t WebSocketTestServer::Session::textsReceived() const {
    std::lock_guard lock(inbox_->mutex);
    return inbox_->textCount;
}

std::optional<std::string> WebSocketTestServer::Request::header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        if (equalsIgnoringCase(n, name)) {
            return v;
        }
    }
    return std::nullopt;
}

namespace {

// A session over one Beast WebSocket stream type (TLS or plain). Every operation runs on the server's
// io_context thread; the test thread waits for it.
template <class Next>
class BeastSession final : public WebSocketTestServer::Session,
                           public std::enable_shared_from_this<BeastSession<Next>> {
public:
    using Stream = websocket::stream<Next>;

    BeastSession(asio::io_context& io, Next next) : io_(io), ws_(std::move(next)) {}

    Stream& stream() { return ws_; }

    void markDisconnected() {
        std::lock_guard lock(inbox_->mutex);
        inbox_->disconnected = true;
        inbox_->changed.notify_all();
    }
    void setRequest(WebSocketTestServer::Request request) { request_ = std::move(request); }

    void sendText(std::string_view text) override {
        std::string copy(text);
        execute([this, copy]() -> Task<void> {
            ws_.text(true);
            co_await ws_.async_write(asio::buffer(copy), asio::use_awaitable);
        });
    }

    void sendBinary(const Bytes& bytes) override {
        Bytes copy = bytes;
        execute([this, copy]() -> Task<void> {
            ws_.binary(true);
            co_await ws_.async_write(asio::buffer(copy), asio::use_awaitable);
        });
    }

    void sendFragmented(bool text, const std::vector<std::string>& parts, bool pingBetween) override {
        std::vector<std::string> copy = parts;
        execute([this, text, copy, pingBetween]() -> Task<void> {
            ws_.auto_fragment(false);
            ws_.text(text);
            for (std::size_t i = 0; i < copy.size(); ++i) {
                const bool last = i + 1 == copy.size();
                co_await ws_.async_write_some(last, asio::buffer(copy[i]), asio::use_awaitable);
                if (pingBetween && !last) {
                    co_await ws_.async_ping(websocket::ping_data("mid"), asio::use_awaitable);
                }
            }
            ws_.auto_fragment(true);
        });
    }

    void sendTextMessages(std::size_t count, const std::string& text) override {
        execute([this, count, text]() -> Task<void> {
            ws_.text(true);
            for (std::size_t i = 0; i < count; ++i) {
                auto [ec, n] = co_await ws_.async_write(asio::buffer(text), asio::as_tuple(asio::use_awaitable));
                (void)n;
                if (ec) {
                    co_return;  // the client went away (a flood test ends it on purpose)
                }
            }
        });
    }

    void ping(const std::string& payload) override {
        execute([this, payload]() -> Task<void> {
            co_await ws_.async_ping(websocket::ping_data(payload.c_str(), payload.size()), asio::use_awaitable);
        });
    }

    void close(std::uint16_t code, const std::string& reason) override {
        execute([this, code, reason]() -> Task<void> {
            websocket::close_reason cr(static_cast<websocket::close_code>(code), reason);
            auto [ec] = co_await ws_.async_close(cr, asio::as_tuple(asio::use_awaitable));
            (void)ec;
        });
    }

    void sendRaw(const Bytes& bytes) override {
        Bytes copy = bytes;
        execute([this, copy]() -> Task<void> {
            auto [ec, n] = co_await asio::async_write(ws_.next_layer(), asio::buffer(copy),
                                                      asio::as_tuple(asio::use_awaitable));
            (void)ec;
            (void)n;
        });
    }

    void dropConnection() override {
        execute([this]() -> Task<void> {
            beast::error_code ignored;
            beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
            beast::get_lowest_layer(ws_).socket().close(ignored);
            co_return;
        });
    }

    // Reads whatever the client sends until it goes away.
    static Task<void> readLoop(std::shared_ptr<BeastSession> self) {
        self->ws_.control_callback([inbox = self->inbox_](websocket::frame_type kind, beast::string_view payload) {
            if (kind == websocket::frame_type::pong) {
                std::lock_guard lock(inbox->mutex);
                inbox->pongs.emplace_back(payload);
                inbox->changed.notify_all();
            }
        });
        beast::flat_buffer buffer;
        for (;;) {
            auto [ec, n] = co_await self->ws_.async_read(buffer, asio::as_tuple(asio::use_awaitable));
            std::lock_guard lock(self->inbox_->mutex);
            if (ec) {
                const auto& reason = self->ws_.reason();
                if (reason.code != websocket::close_code::none) {
                    self->inbox_->close = WebSocketTestServer::CloseFrame{static_cast<std::uint16_t>(reason.code),
                                                                          std::string(reason.reason.data(), reason.reason.size())};
                }
                self->inbox_->disconnected = true;
                self->inbox_->changed.notify_all();
                co_return;
            }
            self->inbox_->texts.emplace_back(beast::buffers_to_string(buffer.data()));
            ++self->inbox_->textCount;
            buffer.consume(n);
            self->inbox_->changed.notify_all();
        }
    }

private:
    template <class F>
    void execute(F f) {
        asio::co_spawn(io_, std::move(f), asio::use_future).get();
    }

    asio::io_context& io_;
    Stream ws_;
};

std::string acceptFor(std::string_view key) {
    const std::string input = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
    std::string out(28, '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, SHA_DIGEST_LENGTH);
    return out;
}

} // namespace

struct WebSocketTestServer::Impl {
    explicit Impl(Options o) : options(o), acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        if (options.tls) {
            const auto& ca = TestCertificateAuthority::shared();
            tlsContext = makeServerTLSContext(ca.issue({"localhost"}, {"127.0.0.1"}));
        }
    }

    Options options;
    asio::io_context io;
    tcp::acceptor acceptor;
    std::shared_ptr<asio::ssl::context> tlsContext;
    std::thread thread;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Session>> ready;
    std::vector<std::shared_ptr<void>> keepAlive;  // every stream, until the server stops
    std::size_t connections = 0;

    void publish(std::shared_ptr<Session> session) {
        std::lock_guard lock(mutex);
        ready.push_back(std::move(session));
        changed.notify_all();
    }

    template <class Next>
    static Task<void> serve(Impl* impl, std::shared_ptr<BeastSession<Next>> session) {
        auto& ws = session->stream();
        beast::flat_buffer buffer;
        http::request_parser<http::string_body> parser;
        parser.header_limit(64 * 1024);
        auto [ec, n] = co_await http::async_read(ws.next_layer(), buffer, parser, asio::as_tuple(asio::use_awaitable));
        (void)n;
        if (ec) {
            co_return;
        }
        http::request<http::string_body> request = parser.release();
        Request recorded;
        recorded.target = std::string(request.target());
        for (const auto& field : request) {
            recorded.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        }
        session->setRequest(recorded);
        switch (impl->options.upgrade) {
        case Upgrade::stall: {
            impl->publish(session);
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
        case Upgrade::refuse: {
            http::response<http::string_body> response{static_cast<http::status>(impl->options.refuseStatus), 11};
            response.body() = "not here";
            response.prepare_payload();
            auto [wec, wn] = co_await http::async_write(ws.next_layer(), response, asio::as_tuple(asio::use_awaitable));
            (void)wec;
            (void)wn;
            impl->publish(session);
            co_return;
        }
        case Upgrade::wrongAccept: {
            http::response<http::empty_body> response{http::status::switching_protocols, 11};
            response.set(http::field::upgrade, "websocket");
            response.set(http::field::connection, "Upgrade");
            response.set(http::field::sec_websocket_accept, acceptFor("not the client's key"));
            auto [wec, wn] = co_await http::async_write(ws.next_layer(), response, asio::as_tuple(asio::use_awaitable));
            (void)wec;
            (void)wn;
            impl->publish(session);
            co_return;
        }
        case Upgrade::accept:
            break;
        }
        auto [aec] = co_await ws.async_accept(request, asio::as_tuple(asio::use_awaitable));
        if (aec) {
            impl->publish(session);  // the test can still see the request Beast refused
            co_return;
        }
        impl->publish(session);
        auto reading = BeastSession<Next>::readLoop(session);
        co_await std::move(reading);
    }

    static Task<void> acceptLoop(Impl* impl) {
        for (;;) {
            auto [ec, socket] = co_await impl->acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
            if (ec) {
                co_return;
            }
            {
                std::lock_guard lock(impl->mutex);
                ++impl->connections;
            }
            socket.set_option(tcp::no_delay(true));
            if (impl->tlsContext) {
                using Next = beast::ssl_stream<beast::tcp_stream>;
                auto session = std::make_shared<BeastSession<Next>>(impl->io, Next(beast::tcp_stream(std::move(socket)), *impl->tlsContext));
                {
                    std::lock_guard lock(impl->mutex);
                    impl->keepAlive.push_back(session);
                }
                asio::co_spawn(impl->io, handshakeThenServe(impl, session), asio::detached);
            } else {
                using Next = beast::tcp_stream;
                auto session = std::make_shared<BeastSession<Next>>(impl->io, Next(std::move(socket)));
                {
                    std::lock_guard lock(impl->mutex);
                    impl->keepAlive.push_back(session);
                }
                asio::co_spawn(impl->io, serve<Next>(impl, session), asio::detached);
            }
        }
    }

    static Task<void> handshakeThenServe(Impl* impl, std::shared_ptr<BeastSession<beast::ssl_stream<beast::tcp_stream>>> session) {
        auto [ec] = co_await session->stream().next_layer().async_handshake(asio::ssl::stream_base::server,
                                                                           asio::as_tuple(asio::use_awaitable));
        if (ec) {
            co_return;
        }
        auto serving = serve<beast::ssl_stream<beast::tcp_stream>>(impl, session);
        co_await std::move(serving);
    }
};

WebSocketTestServer::WebSocketTestServer() : WebSocketTestServer(Options{}) {}

WebSocketTestServer::WebSocketTestServer(Options options) : impl_(std::make_unique<Impl>(options)) {
    asio::co_spawn(impl_->io, Impl::acceptLoop(impl_.get()), asio::detached);
    impl_->thread = std::thread([this] { impl_->io.run(); });
}

WebSocketTestServer::~WebSocketTestServer() {
    impl_->io.stop();
    impl_->thread.join();
    std::lock_guard lock(impl_->mutex);
    impl_->ready.clear();
}

std::uint16_t WebSocketTestServer::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string WebSocketTestServer::url(std::string_view path) const {
    return std::string(impl_->options.tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port()) + std::string(path);
}

const std::string& WebSocketTestServer::trustAnchorPEM() const { return TestCertificateAuthority::shared().certificatePEM(); }

std::shared_ptr<WebSocketTestServer::Session> WebSocketTestServer::nextSession(std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    if (!impl_->changed.wait_for(lock, timeout, [&] { return !impl_->ready.empty(); })) {
        return nullptr;
    }
    auto session = impl_->ready.front();
    impl_->ready.pop_front();
    return session;
}

std::size_t WebSocketTestServer::connectionCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->connections;
}

} // namespace veltrane::test
