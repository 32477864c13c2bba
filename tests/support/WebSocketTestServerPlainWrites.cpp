// The plain (no TLS) variant of the WebSocket test server session's writes.

#include <boost/beast/core/tcp_stream.hpp>

#include "tests/support/WebSocketTestServerWrites.h"

namespace veltrane::test::detail {

template struct SessionWrites<beast::tcp_stream>;

} // namespace veltrane::test::detail
