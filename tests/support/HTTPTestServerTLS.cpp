// The TLS sessions of HTTPTestServer (a translation unit of their own: see the header).

#include <openssl/ssl.h>

#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>

#include "tests/support/HTTPTestServerSession.h"

namespace veltrane::test::detail {

namespace {

using TLSStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket&>;

// Sends close_notify without waiting for the client's: marking the client's as already received lets
// the shutdown end once ours is written, as a server closing an idle connection does.
Task<void> sendCloseNotify(TLSStream& stream) {
    SSL_set_shutdown(stream.native_handle(), SSL_RECEIVED_SHUTDOWN);
    boost::system::error_code ec;
    co_await stream.async_shutdown(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
}

} // namespace

Task<void> serveTLSHTTP(HTTPTestServerCore& server, boost::asio::ip::tcp::socket socket, std::size_t index) {
    TLSStream stream(socket, *server.tls);
    boost::system::error_code ec;
    co_await stream.async_handshake(boost::asio::ssl::stream_base::server,
                                    boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    if (ec) {
        co_return;
    }
    co_await serveHTTP(server, stream, socket, index, &sendCloseNotify);
}

} // namespace veltrane::test::detail
