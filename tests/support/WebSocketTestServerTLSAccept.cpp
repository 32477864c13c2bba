// The TLS variant of the WebSocket test server's handshake completion.

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "tests/support/WebSocketTestServerSession.h"

namespace veltrane::test::detail {

using Next = boost::asio::ssl::stream<beast::tcp_stream>;

template Task<boost::system::error_code> acceptUpgrade<Next>(websocket::stream<Next>& ws,
                                                              const http::request<http::string_body>& request);

} // namespace veltrane::test::detail
