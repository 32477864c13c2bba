#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/support/TLSClient.h"
#include "tests/support/TestCertificates.h"

#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Handshakes once against a one-shot TLS server on 127.0.0.1 and reports whether the client accepted it.
bool handshake(const std::shared_ptr<asio::ssl::context>& clientContext, const std::string& host,
               const test::TestCertificate& cert) {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    auto serverContext = test::makeServerTLSContext(cert);
    std::thread server([&] {
        boost::system::error_code ec;
        asio::ssl::stream<tcp::socket> stream(acceptor.accept(), *serverContext);
        stream.handshake(asio::ssl::stream_base::server, ec);
    });
    asio::ssl::stream<tcp::socket> client(io, *clientContext);
    client.next_layer().connect(acceptor.local_endpoint());
    EXPECT_TRUE(prepareClientTLS(client.native_handle(), host));
    boost::system::error_code ec;
    client.handshake(asio::ssl::stream_base::client, ec);
    client.next_layer().close();
    server.join();
    return !ec;
}

bool handshake(const std::optional<std::string>& anchor, const std::string& host, const test::TestCertificate& cert) {
    return handshake(makeClientTLSContext(anchor), host, cert);
}

// The process's system-roots context is one, whichever thread asks first and however many ask at
// once, and it trusts the system's roots only: a peer certified by the tests' own authority fails.
TEST(TLSClient, TheSystemRootsContextIsOneForEveryThreadAndTrustsNoOtherAnchor) {
    std::vector<std::shared_ptr<asio::ssl::context>> made(4);
    std::vector<std::thread> askers;
    for (auto& slot : made) askers.emplace_back([&slot] { slot = systemTLSContext(); });
    for (auto& asker : askers) asker.join();
    ASSERT_NE(made[0], nullptr);
    for (const auto& context : made) EXPECT_EQ(context, made[0]);
    EXPECT_EQ(systemTLSContext(), made[0]);
    EXPECT_NE(SSL_CTX_get_verify_mode(made[0]->native_handle()) & SSL_VERIFY_PEER, 0);

    const auto& ca = test::TestCertificateAuthority::shared();
    const auto cert = ca.issue({"localhost"}, {"127.0.0.1"});
    EXPECT_FALSE(handshake(made[0], "localhost", cert));
    EXPECT_TRUE(handshake(makeClientTLSContext(ca.certificatePEM()), "localhost", cert));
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
