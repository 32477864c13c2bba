// The plain-HTTP sessions of HTTPTestServer (a translation unit of their own: see the header).

#include "tests/support/HTTPTestServerSession.h"

namespace veltrane::test::detail {

Task<void> servePlainHTTP(HTTPTestServerCore& server, boost::asio::ip::tcp::socket socket, std::size_t index) {
    co_await serveHTTP<boost::asio::ip::tcp::socket>(server, socket, socket, index, nullptr);
}

} // namespace veltrane::test::detail
