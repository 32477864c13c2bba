// The TLS variant of the WebSocket test server session's writes.

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "tests/support/WebSocketTestServerWrites.h"

namespace veltrane::test::detail {

using Next = beast::ssl_stream<beast::tcp_stream>;

template struct SessionWrites<Next>;

} // namespace veltrane::test::detail
