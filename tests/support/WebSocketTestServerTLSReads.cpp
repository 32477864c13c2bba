// The TLS variant of the WebSocket test server session's reading side.

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "tests/support/WebSocketTestServerReads.h"

namespace veltrane::test::detail {

using Next = boost::asio::ssl::stream<beast::tcp_stream>;

template Task<void> BeastSession<Next>::readLoop(std::shared_ptr<BeastSession<Next>> self);

} // namespace veltrane::test::detail
