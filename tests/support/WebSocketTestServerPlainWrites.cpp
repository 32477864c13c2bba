// The plain (no TLS) variant of the WebSocket test server session's writes.

#include <boost/beast/core/tcp_stream.hpp>

#include "tests/support/WebSocketTestServerWrites.h"

namespace veltrane::test::detail {

using Next = beast::tcp_stream;

template struct SessionWrites<Next>;

} // namespace veltrane::test::detail
