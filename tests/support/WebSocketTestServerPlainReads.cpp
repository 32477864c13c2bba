// The plain (no TLS) variant of the WebSocket test server session's reading side.

#include <boost/beast/core/tcp_stream.hpp>

#include "tests/support/WebSocketTestServerReads.h"

namespace veltrane::test::detail {

using Next = beast::tcp_stream;

template Task<void> BeastSession<Next>::readLoop(std::shared_ptr<BeastSession<Next>> self);

} // namespace veltrane::test::detail
