// A relay socket its owner lets go of without disconnecting, while the relay goes away or stays: once
// the connection has ended, nothing of it may be left, neither work on the executor nor memory held only
// by itself (the leak checker of the sanitizer build looks at the latter).

#include "VeltraneCore/walletconnect/WalletConnectSocket.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "tests/support/WebSocketTestServer.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VT_LEAK_CHECKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VT_LEAK_CHECKS 1
#endif
#ifdef VT_LEAK_CHECKS
#include <sanitizer/lsan_interface.h>
#endif

namespace veltrane {
namespace {

using test::WebSocketTestServer;
using namespace std::chrono_literals;

struct Case {
    const char* name;
    bool serverReads;
    // What the socket does before its owner lets go of it.
    std::function<void(WalletConnectSocket&)> before;
    // How the relay goes away.
    std::function<void(WebSocketTestServer::Session&)> goAway;
};

TEST(WalletConnectSocketLifetime, ADroppedSocketLeavesNothingOnceTheRelayHasGone) {
    const Case cases[] = {
        {"idle, connection dropped", true, [](WalletConnectSocket&) {},
         [](WebSocketTestServer::Session& s) { s.dropConnection(); }},
        {"frames written", true,
         [](WalletConnectSocket& socket) {
             for (int i = 0; i < 8; ++i) socket.write("{\"id\":" + std::to_string(i) + "}");
         },
         [](WebSocketTestServer::Session& s) { s.dropConnection(); }},
        {"frames waiting on a relay that stopped reading", false,
         [](WalletConnectSocket& socket) {
             const std::string large(200'000, 'x');
             for (int i = 0; i < 16; ++i) socket.write(large);
         },
         [](WebSocketTestServer::Session& s) { s.dropConnection(); }},
        // Nobody is left to read what it would receive: the socket closes its connection itself.
        {"the relay stays", true, [](WalletConnectSocket&) {}, [](WebSocketTestServer::Session&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WebSocketTestServer::Options serverOptions;
        serverOptions.readsClient = c.serverReads;
        WebSocketTestServer server(serverOptions);
        // A context of this case alone: once nothing of the connection is left, it runs out of work.
        auto io = std::make_unique<boost::asio::io_context>();
        std::weak_ptr<WalletConnectSocket> weak;
        bool connected = false;
        {
            WalletConnectSocketOptions options;
            options.reports = io->get_executor();
            options.network = io->get_executor();
            options.webSocket.extraTrustAnchorPEM = server.trustAnchorPEM();
            auto socket = WalletConnectSocket::make(server.url("/relay"), options);
            weak = socket;
            socket->setOnConnect([&connected] { connected = true; });
            socket->connect();
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (!connected && std::chrono::steady_clock::now() < deadline) io->run_one_for(20ms);
            ASSERT_TRUE(connected);
            c.before(*socket);
            io->poll();
        }
        EXPECT_TRUE(weak.expired());
        auto session = server.nextSession();
        ASSERT_TRUE(session);
        c.goAway(*session);
        // Runs until the context has no work left at all.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!io->stopped() && std::chrono::steady_clock::now() < deadline) io->run_one_for(20ms);
        EXPECT_TRUE(io->stopped()) << "the dropped socket's connection still has work";
        io.reset();
#ifdef VT_LEAK_CHECKS
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the dropped socket's connection leaked";
#endif
    }
}

} // namespace
} // namespace veltrane
