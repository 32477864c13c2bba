#include "support/Clock.h"
#include "support/NetworkRuntime.h"
#include "support/TaskHandle.h"
#include "support/APIError.h"
#include "venue/WebSocketConnection.h"
#include "venue/WebSocketEndpoint.h"
#include "venue/WebSocketFrame.h"
#include "tests/support/TestTasks.h"
#include "tests/support/WebSocketTestServer.h"

#include <chrono>
#include <future>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

namespace asio = boost::asio;
using test::errorOf;
using test::runTask;
using test::WebSocketTestServer;
using namespace std::chrono_literals;

asio::any_io_executor executor() { return NetworkRuntime::shared().executor(); }



std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

WebSocketOptions trusting(const WebSocketTestServer& server) {
    WebSocketOptions options;
    options.extraTrustAnchorPEM = server.trustAnchorPEM();
    return options;
}

WebSocketConnection openTo(const WebSocketTestServer& server, WebSocketHeaders headers = {}) {
    return runTask(WebSocketConnection::open(server.url(), std::move(headers), trusting(server)));
}

Bytes serverFrame(std::uint8_t firstByte, const Bytes& payload) {
    Bytes out;
    appendWebSocketFrame(out, (firstByte & 0x80) != 0, firstByte & 0x0F, payload, std::nullopt);
    out[0] = firstByte;
    return out;
}

TEST(WebSocketEndpoint, SchemesHostsPortsAndTargets) {
    auto e = WebSocketEndpoint::parse("ws://127.0.0.1:8080/stream");
    EXPECT_EQ(e, (WebSocketEndpoint{false, "127.0.0.1", 8080, "127.0.0.1:8080", "/stream"}));
    e = WebSocketEndpoint::parse("wss://api.example.test/ws");
    EXPECT_EQ(e, (WebSocketEndpoint{true, "api.example.test", 443, "api.example.test", "/ws"}));
    e = WebSocketEndpoint::parse("wss://api.example.test:8443");
    EXPECT_EQ(e, (WebSocketEndpoint{true, "api.example.test", 8443, "api.example.test:8443", "/"}));
    e = WebSocketEndpoint::parse("wss://h.test/a%20b/c?x=1&y=%2F#frag");
    EXPECT_EQ(e.target, "/a%20b/c?x=1&y=%2F");
    e = WebSocketEndpoint::parse("wss://[::1]:9000/");
    EXPECT_EQ(e.host, "::1");
    EXPECT_EQ(e.hostHeader, "[::1]:9000");

    for (const char* url : {"ws://localhost:8080/", "ws://127.0.0.2/", "ws://[::1]/", "wss:///ws", "wss:/ws",
                            "http://127.0.0.1/", "https://api.example.test/", "wss://user@api.example.test/",
                            "wss://user:pw@api.example.test/", "wss://api.example.test:0/",
                            "wss://api.example.test:70000/", "not a url", ""}) {
        SCOPED_TRACE(url);
        try {
            WebSocketEndpoint::parse(url);
            ADD_FAILURE() << "accepted";
        } catch (const APIError& error) {
            EXPECT_STREQ(error.what(), "Invalid WebSocket endpoint");
        }
    }
}

TEST(WebSocketConnection, RefusesBadEndpointsAndHeadersBeforeConnecting) {
    WebSocketTestServer server;
    const std::string url = server.url();
    EXPECT_EQ(errorOf(WebSocketConnection::open("ws://localhost:1/", {}, trusting(server))), "Invalid WebSocket endpoint");
    const std::vector<WebSocketHeaders> refused = {
        {{"Origin", "https://evil.test"}},
        {{"Cookie", "a=b"}},
        {{"User-Agent", std::string(8193, 'a')}},
        {{"Authorization", "Bearer x\nHost: other"}},
        {{"Authorization", "Bearer x\r"}},
        {{"User-Agent", "ok"}, {"X-Extra", "1"}},
    };
    for (const auto& headers : refused) {
        EXPECT_EQ(errorOf(WebSocketConnection::open(url, headers, trusting(server))), "Unsupported WebSocket headers");
    }
    EXPECT_EQ(server.connectionCount(), 0u);
}

TEST(WebSocketConnection, UpgradeRequestCarriesHostTargetAndTheCallersHeadersAsWritten) {
    WebSocketTestServer server;
    const std::string agent(8192, 'u');
    auto connection = runTask(WebSocketConnection::open(server.url("/ws?feed=1#not-sent"),
                                                      {{"AUTHORIZATION", "Bearer t"}, {"user-agent", agent}},
                                                      trusting(server)));
    auto session = server.nextSession();
    ASSERT_TRUE(session);
    const auto& request = session->request();
    EXPECT_EQ(request.target, "/ws?feed=1");
    ASSERT_GE(request.headers.size(), 3u);
    EXPECT_EQ(request.headers[0], (std::pair<std::string, std::string>("Host", "127.0.0.1:" + std::to_string(server.port()))));
    EXPECT_EQ(request.headers[1], (std::pair<std::string, std::string>("AUTHORIZATION", "Bearer t")));
    EXPECT_EQ(request.headers[2], (std::pair<std::string, std::string>("user-agent", agent)));
    EXPECT_EQ(request.header("Sec-WebSocket-Version"), "13");
    connection.close();
    EXPECT_TRUE(session->waitUntilDisconnected());
}

TEST(WebSocketConnection, SubscribesAndReceivesWholeAndFragmentedMessagesOverTLS) {
    WebSocketTestServer server;
    auto connection = openTo(server);
    auto session = server.nextSession();
    ASSERT_TRUE(session);

    runTask(connection.send(R"({"method":"subscribe","subscription":{"type":"trades","coin":"BTC"}})"));
    EXPECT_EQ(session->nextText(), R"({"method":"subscribe","subscription":{"type":"trades","coin":"BTC"}})");

    session->sendText("{\"channel\":\"trades\"}");
    EXPECT_EQ(textOf(runTask(connection.receive())), "{\"channel\":\"trades\"}");

    session->sendFragmented(true, {"{\"chan", "nel\":\"l2", "Book\"}"}, /*pingBetween=*/true);
    EXPECT_EQ(textOf(runTask(connection.receive())), "{\"channel\":\"l2Book\"}");
    // One ping between each pair of fragments, each answered.
    EXPECT_EQ(session->nextPong(), "mid");
    EXPECT_EQ(session->nextPong(), "mid");

    session->sendBinary(Bytes{0x00, 0xFF, 0x10});
    EXPECT_EQ(runTask(connection.receive()), (Bytes{0x00, 0xFF, 0x10}));

    // A ping is answered with its payload and never reaches the consumer.
    session->ping("abc");
    EXPECT_EQ(session->nextPong(), "abc");
    session->sendText("after ping");
    EXPECT_EQ(textOf(runTask(connection.receive())), "after ping");
}

TEST(WebSocketConnection, TLSVerifiesTheServerAgainstTheTrustAnchorAndTheHostName) {
    WebSocketTestServer server;
    // The name in the certificate works as well as the address.
    const std::string byName = "wss://localhost:" + std::to_string(server.port()) + "/ws";
    auto connection = runTask(WebSocketConnection::open(byName, {}, trusting(server)));
    connection.close();
    // Without the test authority the system roots do not know the server.
    const std::string error = errorOf(WebSocketConnection::open(server.url(), {}, WebSocketOptions{}));
    EXPECT_NE(error, "");
    EXPECT_NE(error.find("certificate"), std::string::npos) << error;
}

TEST(WebSocketConnection, ServerCloseIsEchoedAndEndsTheConnection) {
    WebSocketTestServer server;
    auto connection = openTo(server);
    auto session = server.nextSession();
    session->close(1000, "bye");
    auto echoed = session->clientClose();
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->code, 1000);
    EXPECT_EQ(echoed->reason, "bye");
    EXPECT_EQ(errorOf(connection.receive()), "WebSocket connection closed");
    EXPECT_EQ(errorOf(connection.receive()), "WebSocket connection ended");
    EXPECT_NE(errorOf(connection.send("late")), "");
}

TEST(WebSocketConnection, RefusedUpgrades) {
    for (auto [upgrade, status] : {std::pair{WebSocketTestServer::Upgrade::refuse, 403u},
                                   std::pair{WebSocketTestServer::Upgrade::refuse, 200u},
                                   std::pair{WebSocketTestServer::Upgrade::wrongAccept, 101u}}) {
        SCOPED_TRACE(status);
        WebSocketTestServer server(WebSocketTestServer::Options{true, upgrade, status});
        EXPECT_EQ(errorOf(WebSocketConnection::open(server.url(), {}, trusting(server))), "WebSocket upgrade was rejected");
    }
}

TEST(WebSocketConnection, PlainConnectionToTheLoopbackAddress) {
    WebSocketTestServer server(WebSocketTestServer::Options{false});
    auto connection = runTask(WebSocketConnection::open(server.url("/plain"), {}, WebSocketOptions{}));
    auto session = server.nextSession();
    EXPECT_EQ(session->request().header("Host"), "127.0.0.1:" + std::to_string(server.port()));
    session->sendText("hi");
    EXPECT_EQ(textOf(runTask(connection.receive())), "hi");
}

TEST(WebSocketConnection, MalformedServerFramesEndTheConnectionWithTheirText) {
    const Bytes bigHeader{0x81, 127, 0, 0, 0, 0, 0, 0x10, 0, 1};  // 1 MiB + 1 declared
    Bytes masked{0x81, 0x82, 1, 2, 3, 4, 'a' ^ 1, 'b' ^ 2};
    const Bytes fiveHundredInClose{0x03, 0xED, 'x'};  // code 1005 is never sent on the wire
    struct Case {
        Bytes raw;
        const char* error;
    };
    const std::vector<Case> cases = {
        {masked, "Invalid server WebSocket frame"},
        {serverFrame(0xC1, {'a'}), "Invalid server WebSocket frame"},  // RSV1 without an extension
        {serverFrame(0x80, {'a'}), "Unexpected WebSocket continuation"},
        {serverFrame(0x83, {}), "Unsupported WebSocket opcode"},
        {serverFrame(0x81, {'o', 0xFF}), "Invalid WebSocket text encoding"},
        {serverFrame(0x09, {}), "Invalid WebSocket control frame"},
        {serverFrame(0x89, Bytes(126, 'p')), "Invalid WebSocket control frame"},
        {serverFrame(0x88, fiveHundredInClose), "Invalid WebSocket close reason"},
        {bigHeader, "WebSocket frame exceeds the size limit"},
    };
    WebSocketTestServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        auto connection = openTo(server);
        auto session = server.nextSession();
        session->sendText("before");
        session->sendRaw(c.raw);
        EXPECT_TRUE(session->waitUntilDisconnected());
        // The message queued before the bad frame is dropped now that the channel is gone.
        EXPECT_EQ(errorOf(connection.receive()), "WebSocket connection ended; refresh required");
        EXPECT_EQ(errorOf(connection.receive()), c.error);
        EXPECT_EQ(errorOf(connection.receive()), "WebSocket connection ended");
    }
}

TEST(WebSocketConnection, MessageQueueOverflowEndsTheConnectionInOrder) {
    WebSocketTestServer server;
    auto connection = openTo(server);
    auto session = server.nextSession();
    session->sendTextMessages(300, "{\"channel\":\"trades\"}");
    ASSERT_TRUE(session->waitUntilDisconnected());
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(errorOf(connection.receive()), "WebSocket connection ended; refresh required") << i;
    }
    EXPECT_EQ(errorOf(connection.receive()), "WebSocket consumer fell behind; reconnecting for a fresh snapshot");
    EXPECT_EQ(errorOf(connection.receive()), "WebSocket connection ended");
}

TEST(WebSocketConnection, ByteBudgetOverflowComesFirstAndReceivingReleasesBytes) {
    const std::string mebibyte(1'048'576, 'm');
    WebSocketTestServer server;
    {
        auto connection = openTo(server);
        auto session = server.nextSession();
        // Eight whole MiB fit exactly; a message taken out makes room for one more.
        session->sendTextMessages(8, mebibyte);
        EXPECT_EQ(runTask(connection.receive()).size(), mebibyte.size());
        session->sendTextMessages(1, mebibyte);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(runTask(connection.receive()).size(), mebibyte.size()) << i;
        }
        connection.close();
    }
    auto connection = openTo(server);
    auto session = server.nextSession();
    ASSERT_TRUE(session);
    session->sendTextMessages(9, mebibyte);
    ASSERT_TRUE(session->waitUntilDisconnected());
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(errorOf(connection.receive()), "WebSocket connection ended; refresh required");
    }
    EXPECT_EQ(errorOf(connection.receive()), "WebSocket buffer exceeds the size limit; reconnecting");
}

TEST(WebSocketConnection, AServerThatNeverAnswersTheUpgradeMeetsTheDeadline) {
    WebSocketTestServer server(WebSocketTestServer::Options{true, WebSocketTestServer::Upgrade::stall});
    WebSocketOptions options = trusting(server);
    options.openDeadline = 300ms;
    const auto start = std::chrono::steady_clock::now();
    try {
        runTask(WebSocketConnection::open(server.url(), {}, options));
        FAIL() << "opened";
    } catch (const boost::system::system_error& error) {
        EXPECT_EQ(error.code(), boost::asio::error::timed_out);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    auto session = server.nextSession();
    ASSERT_TRUE(session);  // the request had arrived: the deadline covered the upgrade itself
}

TEST(WebSocketConnection, CancellingOpenClosesTheHalfOpenChannel) {
    WebSocketTestServer server(WebSocketTestServer::Options{true, WebSocketTestServer::Upgrade::stall});
    std::promise<std::string> outcome;
    const std::string url = server.url();
    const WebSocketOptions options = trusting(server);
    auto handle = TaskHandle::spawn(executor(), [&outcome, url, options]() -> Task<void> {
        try {
            auto opening = WebSocketConnection::open(url, {}, options);
            co_await std::move(opening);
            outcome.set_value("opened");
        } catch (const CancellationError&) {
            outcome.set_value("cancelled");
        } catch (const std::exception& e) {
            outcome.set_value(e.what());
        }
    });
    auto session = server.nextSession();
    ASSERT_TRUE(session);  // the upgrade request is waiting for an answer
    handle.cancel();
    auto result = outcome.get_future();
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(result.get(), "cancelled");
    EXPECT_TRUE(session->waitUntilDisconnected());
}

TEST(WebSocketConnection, CancelledWhileWaitingInReceiveEndsTheConnection) {
    WebSocketTestServer server;
    auto connection = openTo(server);
    auto session = server.nextSession();
    std::promise<std::string> outcome;
    std::promise<void> started;
    auto handle = TaskHandle::spawn(executor(), [&outcome, &started, connection]() -> Task<void> {
        started.set_value();
        try {
            co_await connection.receive();
            outcome.set_value("received");
        } catch (const std::exception& e) {
            outcome.set_value(e.what());
        }
    });
    started.get_future().wait();
    std::this_thread::sleep_for(50ms);  // let it reach the wait
    handle.cancel();
    EXPECT_EQ(outcome.get_future().get(), "WebSocket connection ended");
    EXPECT_TRUE(session->waitUntilDisconnected());
    EXPECT_EQ(errorOf(connection.receive()), "WebSocket connection ended");
}

TEST(WebSocketConnection, AlreadyCancelledReceiveLeavesTheConnectionOpen) {
    WebSocketTestServer server;
    auto connection = openTo(server);
    auto session = server.nextSession();
    std::promise<std::string> outcome;
    auto handle = TaskHandle::spawn(executor(), [&outcome, connection]() -> Task<void> {
        const auto clock = Clock::system();
        try {
            co_await clock->sleep(std::chrono::hours(1));
        } catch (const CancellationError&) {
        }
        try {
            co_await connection.receive();
            outcome.set_value("received");
        } catch (const CancellationError&) {
            outcome.set_value("cancelled");
        } catch (const std::exception& e) {
            outcome.set_value(e.what());
        }
    });
    handle.cancel();
    EXPECT_EQ(outcome.get_future().get(), "cancelled");
    session->sendText("still open");
    EXPECT_EQ(textOf(runTask(connection.receive())), "still open");
    EXPECT_FALSE(session->waitUntilDisconnected(50ms));
}

TEST(WebSocketConnection, CloseDropAndLastCopy) {
    WebSocketTestServer server;
    {
        auto connection = openTo(server);
        auto session = server.nextSession();
        connection.close();
        connection.close();
        EXPECT_EQ(errorOf(connection.receive()), "WebSocket connection ended");
        EXPECT_NE(errorOf(connection.send("x")), "");
        EXPECT_TRUE(session->waitUntilDisconnected());
    }
    {
        auto connection = openTo(server);
        auto session = server.nextSession();
        session->dropConnection();
        EXPECT_EQ(errorOf(connection.receive()), "WebSocket connection ended");
    }
    {
        std::shared_ptr<WebSocketTestServer::Session> session;
        {
            auto connection = openTo(server);
            session = server.nextSession();
        }
        // Nobody holds the connection any more: it closes by itself.
        EXPECT_TRUE(session->waitUntilDisconnected());
    }
}

} // namespace
} // namespace veltrane
