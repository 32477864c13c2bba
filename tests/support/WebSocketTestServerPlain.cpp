// The plain (no TLS) variant of the WebSocket test server's sessions.

#include <boost/beast/core/tcp_stream.hpp>

#include "tests/support/WebSocketTestServerSession.h"

namespace veltrane::test::detail {

using Next = beast::tcp_stream;

// Instantiated in WebSocketTestServerPlainReads.cpp and WebSocketTestServerPlainWrites.cpp.
extern template Task<void> BeastSession<Next>::readLoop(std::shared_ptr<BeastSession<Next>> self);
extern template struct SessionWrites<Next>;

void servePlainWebSocket(WebSocketServerHost& host, tcp::socket socket) {
    applyReadingOptions(host.options(), socket);
    auto session = std::make_shared<BeastSession<Next>>(host.io(), Next(std::move(socket)), host.options().readsClient);
    host.keep(session);
    asio::co_spawn(host.io(), serveWebSocket<Next>(host, session), asio::detached);
}

} // namespace veltrane::test::detail
