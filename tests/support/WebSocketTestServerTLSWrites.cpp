// The TLS variant of the WebSocket test server session's writes.

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "tests/support/WebSocketTestServerWrites.h"

namespace veltrane::test::detail {

template struct SessionWrites<beast::ssl_stream<beast::tcp_stream>>;

} // namespace veltrane::test::detail
