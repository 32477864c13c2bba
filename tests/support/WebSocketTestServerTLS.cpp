// The TLS variant of the WebSocket test server's sessions.

#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "tests/support/WebSocketTestServerSession.h"

namespace veltrane::test::detail {

using Next = boost::asio::ssl::stream<beast::tcp_stream>;

// Instantiated in WebSocketTestServerTLSReads.cpp, WebSocketTestServerTLSWrites.cpp and
// WebSocketTestServerTLSUpgrade.cpp.
extern template Task<void> BeastSession<Next>::readLoop(std::shared_ptr<BeastSession<Next>> self);
extern template struct SessionWrites<Next>;
extern template Task<void> serveWebSocket<Next>(WebSocketServerHost& host, std::shared_ptr<BeastSession<Next>> session);

namespace {

// The TLS handshake comes first because the upgrade and the frames after it travel through the
// encrypted layer. The completion yields its error as a value, so a failed handshake ends the
// session here without an exception and serveWebSocket is not called.
Task<void> handshakeThenServe(WebSocketServerHost& host, std::shared_ptr<BeastSession<Next>> session) {
    auto [ec] = co_await session->stream().next_layer().async_handshake(asio::ssl::stream_base::server,
                                                                       asio::as_tuple(asio::use_awaitable));
    if (ec) {
        co_return;
    }
    auto serving = serveWebSocket<Next>(host, session);
    co_await std::move(serving);
}

} // namespace

void serveTLSWebSocket(WebSocketServerHost& host, tcp::socket socket, asio::ssl::context& tls) {
    // The options go onto the socket before it is moved into the stream below.
    applyReadingOptions(host.options(), socket);
    auto session =
        std::make_shared<BeastSession<Next>>(host.io(), Next(beast::tcp_stream(std::move(socket)), tls), host.options().readsClient);
    host.keep(session);
    // The coroutine holds its own shared_ptr, so the session lives while it runs; host is a
    // reference and must outlive it. An exception leaving it is dropped.
    asio::co_spawn(host.io(), handshakeThenServe(host, session), asio::detached);
}

} // namespace veltrane::test::detail
