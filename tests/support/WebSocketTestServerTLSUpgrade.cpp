// The TLS variant of the WebSocket test server's answer to the upgrade request.

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "tests/support/WebSocketTestServerSession.h"

namespace veltrane::test::detail {

using Next = boost::asio::ssl::stream<beast::tcp_stream>;

// Instantiated in WebSocketTestServerTLSReads.cpp, WebSocketTestServerTLSWrites.cpp and
// WebSocketTestServerTLSAccept.cpp.
extern template Task<void> BeastSession<Next>::readLoop(std::shared_ptr<BeastSession<Next>> self);
extern template struct SessionWrites<Next>;
extern template Task<boost::system::error_code> acceptUpgrade<Next>(websocket::stream<Next>& ws,
                                                                     const http::request<http::string_body>& request);

template Task<void> serveWebSocket<Next>(WebSocketServerHost& host, std::shared_ptr<BeastSession<Next>> session);

} // namespace veltrane::test::detail
