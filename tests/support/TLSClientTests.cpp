#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/support/TLSClient.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestCertificates.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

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

// The system roots are read once per version of the roots file, and each context still trusts what
// the file holds when the context is made: the file SSL_CERT_FILE names, a replaced file's new roots
// and not its old ones, a file named afresh, and no roots at all when the file is missing.
TEST(TLSClient, EachContextTrustsTheRootsFileAsItIsWhenTheContextIsMade) {
    const test::TestCertificateAuthority first;
    const test::TestCertificateAuthority second;
    const auto byFirst = first.issue({"localhost"}, {"127.0.0.1"});
    const auto bySecond = second.issue({"localhost"}, {"127.0.0.1"});
    char folderName[] = "/tmp/vt-tls-roots-XXXXXX";
    ASSERT_NE(::mkdtemp(folderName), nullptr);
    const std::string folder = folderName;
    const std::string roots = folder + "/roots.pem";
    const std::string other = folder + "/other.pem";
    // Written beside and renamed over, as a package replaces the file.
    const auto write = [&](const std::string& path, const std::string& pem) {
        const std::string staged = path + ".new";
        std::ofstream(staged, std::ios::binary) << pem;
        ASSERT_EQ(std::rename(staged.c_str(), path.c_str()), 0);
    };
    write(roots, first.certificatePEM());
    write(other, second.certificatePEM());

    struct Case {
        const char* what;
        std::string file;
        std::string replaceWith;
        bool trustsFirst;
        bool trustsSecond;
    };
    const std::vector<Case> cases = {
        {"the named file", roots, "", true, false},
        {"the same file again", roots, "", true, false},
        {"the file replaced by another's roots", roots, second.certificatePEM(), false, true},
        {"another file", other, "", false, true},
        {"the first file again, both roots in it", roots, first.certificatePEM() + second.certificatePEM(), true, true},
        {"a missing file", folder + "/missing.pem", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.replaceWith.empty()) write(c.file, c.replaceWith);
        const test::ScopedVariable named("SSL_CERT_FILE", c.file.c_str());
        const test::ScopedVariable noDirectory("SSL_CERT_DIR", folder.c_str());
        const auto context = makeClientTLSContext();
        EXPECT_EQ(handshake(context, "localhost", byFirst), c.trustsFirst);
        EXPECT_EQ(handshake(context, "localhost", bySecond), c.trustsSecond);
        // An extra anchor adds to the file's roots.
        EXPECT_TRUE(handshake(makeClientTLSContext(first.certificatePEM()), "localhost", byFirst));
        EXPECT_EQ(handshake(makeClientTLSContext(first.certificatePEM()), "localhost", bySecond), c.trustsSecond);
    }
    std::remove(roots.c_str());
    std::remove(other.c_str());
    ::rmdir(folder.c_str());
}

} // namespace
} // namespace veltrane
