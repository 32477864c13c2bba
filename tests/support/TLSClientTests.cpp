#include "support/Error.h"
#include "support/TLSClient.h"
#include "tests/support/TestCertificates.h"

#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Handshakes once against a one-shot TLS server on 127.0.0.1 and reports whether the client accepted it.
bool handshake(const std::optional<std::string>& anchor, const std::string& host, const test::TestCertificate& cert) {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    auto serverContext = test::makeServerTLSContext(cert);
    std::thread server([&] {
        boost::system::error_code ec;
        asio::ssl::stream<tcp::socket> stream(acceptor.accept(), *serverContext);
        stream.handshake(asio::ssl::stream_base::server, ec);
    });
    auto clientContext = makeClientTLSContext(anchor);
    asio::ssl::stream<tcp::socket> client(io, *clientContext);
    client.next_layer().connect(acceptor.local_endpoint());
    EXPECT_TRUE(prepareClientTLS(client.native_handle(), host));
    boost::system::error_code ec;
    client.handshake(asio::ssl::stream_base::client, ec);
    client.next_layer().close();
    server.join();
    return !ec;
}

TEST(TLSClient, VerifiesTheAnchorAndTheHostName) {
    const auto& ca = test::TestCertificateAuthority::shared();
    const auto cert = ca.issue({"localhost"}, {"127.0.0.1"});
    EXPECT_TRUE(handshake(ca.certificatePEM(), "localhost", cert));
    EXPECT_TRUE(handshake(ca.certificatePEM(), "127.0.0.1", cert));
    EXPECT_FALSE(handshake(ca.certificatePEM(), "api.example.invalid", cert));
    EXPECT_FALSE(handshake(std::nullopt, "localhost", cert));
    const auto otherName = ca.issue({"other.test"}, {});
    EXPECT_FALSE(handshake(ca.certificatePEM(), "127.0.0.1", otherName));
}

TEST(TLSClient, RefusesAnUnreadableAnchor) {
    try {
        makeClientTLSContext(std::string("not a certificate"));
        ADD_FAILURE() << "an unreadable trust anchor was accepted";
    } catch (const TLSClientError& error) {
        EXPECT_EQ(error.errorCase(), TLSClientError::Case::unreadableTrustAnchor);
        EXPECT_STREQ(error.what(), "The extra TLS trust anchor could not be read");
    }
}

} // namespace
} // namespace veltrane
