// The TLS variant of the WebSocket test server session's writes.

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "tests/support/WebSocketTestServerWrites.h"

namespace veltrane::test::detail {

using Next = boost::asio::ssl::stream<beast::tcp_stream>;

template struct SessionWrites<Next>;

} // namespace veltrane::test::detail
