// The WebSocket test server's listener and the test thread's view of a session. The Beast sessions
// themselves are built in WebSocketTestServer{TLS,Plain}{,Reads,Writes}.cpp.

#include "tests/support/WebSocketTestServer.h"

#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Task.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/WebSocketTestServerHost.h"

namespace veltrane::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// get() blocks the calling thread until the io thread has finished the coroutine, so calling this
// on the io thread would wait for itself forever.
void detail::runOnServer(asio::io_context& io, std::function<Task<void>()> work) {
    asio::co_spawn(io, std::move(work), asio::use_future).get();
}

WebSocketTestServer::Session::Session() : inbox_(std::make_shared<Inbox>()) {}

// A queued text is returned without waiting, oldest first, and handed out once. Only a text ends
// the wait: after a disconnect with an empty queue the full timeout still passes.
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
    // readLoop() stores the close frame and sets disconnected under one lock, so waiting for the
    // flag is enough. On a timeout, or when the connection ended without a close frame, close is
    // still empty and is returned so.
    inbox_->changed.wait_for(lock, timeout, [&] { return inbox_->disconnected; });
    return inbox_->close;
}

bool WebSocketTestServer::Session::waitUntilDisconnected(std::chrono::milliseconds timeout) {
    std::unique_lock lock(inbox_->mutex);
    return inbox_->changed.wait_for(lock, timeout, [&] { return inbox_->disconnected; });
}

// A running total that nextText() does not lower: after three arrivals and one nextText() it is
// still 3.
std::size_t WebSocketTestServer::Session::textsReceived() const {
    std::lock_guard lock(inbox_->mutex);
    return inbox_->textCount;
}

std::size_t WebSocketTestServer::Session::pongsReceived() const {
    std::lock_guard lock(inbox_->mutex);
    return inbox_->pongCount;
}

std::vector<std::string> WebSocketTestServer::Session::arrivalOrder() const {
    std::lock_guard lock(inbox_->mutex);
    return inbox_->order;
}

std::optional<std::string> WebSocketTestServer::Request::header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        if (asciiEqualsIgnoringCase(n, name)) {
            return v;
        }
    }
    return std::nullopt;
}

// The server thread accepts and publishes, the test thread takes sessions; mutex guards ready,
// keepAlive and connections. Member order matters: acceptor is built from options_ and io_, and
// keepAlive, declared after io_, is destroyed before it, since the streams' sockets and timers
// need a living io_context.
struct WebSocketTestServer::Impl final : detail::WebSocketServerHost {
    explicit Impl(Options o)
        : options_(std::move(o)), acceptor(io_, tcp::endpoint(asio::ip::make_address(options_.address), options_.port)) {
        if (options_.tls) {
            tlsContext = makeServerTLSContext(options_.certificate
                                                  ? *options_.certificate
                                                  : TestCertificateAuthority::shared().issue({"localhost"}, {"127.0.0.1"}));
        }
    }

    const Options& options() const override { return options_; }
    asio::io_context& io() override { return io_; }

    void publish(std::shared_ptr<Session> session) override {
        std::lock_guard lock(mutex);
        ready.push_back(std::move(session));
        changed.notify_all();
    }

    void keep(std::shared_ptr<void> stream) override {
        std::lock_guard lock(mutex);
        keepAlive.push_back(std::move(stream));
    }

    Options options_;
    asio::io_context io_;
    tcp::acceptor acceptor;
    std::shared_ptr<asio::ssl::context> tlsContext;
    std::thread thread;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Session>> ready;
    std::vector<std::shared_ptr<void>> keepAlive;  // every stream, until the server stops
    std::size_t connections = 0;

    static Task<void> acceptLoop(Impl* impl) {
        for (;;) {
            auto [ec, socket] = co_await impl->acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
            // as_tuple delivers the error as a value instead of an exception; any error ends
            // accepting for good.
            if (ec) {
                co_return;
            }
            {
                // Counted before any handshake, so connections that never become a session are
                // included. The block must release the mutex before serving: servePlainWebSocket()
                // calls keep(), which locks it again and would deadlock.
                std::lock_guard lock(impl->mutex);
                ++impl->connections;
            }
            socket.set_option(tcp::no_delay(true));
            if (impl->tlsContext) {
                detail::serveTLSWebSocket(*impl, std::move(socket), *impl->tlsContext);
            } else {
                detail::servePlainWebSocket(*impl, std::move(socket));
            }
        }
    }
};

WebSocketTestServer::WebSocketTestServer() : WebSocketTestServer(Options{}) {}

// The acceptor listens once Impl is built, so port() works and clients can connect as soon as this
// returns. The accept loop is queued before the thread starts because run() returns at once when
// it has no work.
WebSocketTestServer::WebSocketTestServer(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
    asio::co_spawn(impl_->io_, Impl::acceptLoop(impl_.get()), asio::detached);
    impl_->thread = std::thread([this] { impl_->io_.run(); });
}

// stop() makes run() return without finishing suspended coroutines. The join comes next because
// the server thread uses Impl until then. The lock ends with the body, before impl_ and its mutex
// are destroyed.
WebSocketTestServer::~WebSocketTestServer() {
    impl_->io_.stop();
    impl_->thread.join();
    std::lock_guard lock(impl_->mutex);
    impl_->ready.clear();
}

// Read from the socket, not the options: with port 0 the system picks the number.
std::uint16_t WebSocketTestServer::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string WebSocketTestServer::url(std::string_view path) const {
    return std::string(impl_->options_.tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port()) + std::string(path);
}

const std::string& WebSocketTestServer::trustAnchorPEM() const { return TestCertificateAuthority::shared().certificatePEM(); }

// Sessions come in order of publishing, not of connecting: a client slow to send its upgrade
// request comes later.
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
