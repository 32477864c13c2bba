/*
 * Exercises SocketMessage decoding and the life of a VeltraneSocket: connect, subscribe, receive,
 * heartbeat and disconnect, all against a local WebSocket server. Some tests run the socket on the
 * shared runtime, while those that depend on exact ordering put it on a DrivenContext and advance
 * that themselves. A receive is started in the background and settled before the next step, so
 * that a second receive, a replacement connection or a disconnect meets one that is really
 * waiting.
 */
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/venue/VeltraneSocket.h"
#include "tests/support/DrivenContext.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestTasks.h"
#include "tests/support/WebSocketTestServer.h"

#include <chrono>
#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

namespace asio = boost::asio;
using test::errorOf;
using test::runTask;
using test::DrivenContext;
using test::WebSocketTestServer;
using namespace std::chrono_literals;



Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The server's trust anchor is added so that its certificate can be verified, and the endpoint
// override sends every connection to it, whichever network environment a test names. A test that
// needs control over time or scheduling passes its own clock or executor.
std::shared_ptr<VeltraneSocket> socketFor(const WebSocketTestServer& server, std::shared_ptr<Clock> clock = nullptr,
                                          std::optional<asio::any_io_executor> executor = std::nullopt) {
    VeltraneSocket::Options options;
    options.webSocket.extraTrustAnchorPEM = server.trustAnchorPEM();
    options.endpointOverride = server.url();
    options.clock = std::move(clock);
    options.executor = std::move(executor);
    return VeltraneSocket::make(std::move(options));
}

// The members are given as type and then coin, but the frames checked below contain coin first, so
// the order on the wire does not follow the order here.
JSONValue::Object subscription(std::string type, std::string coin) {
    return JSONValue::Object{{"type", JSONValue(type)}, {"coin", JSONValue(coin)}};
}

// Runs a receive in the background and hands its outcome over: the channel, or the error text.
std::future<std::string> receiveInBackground(const std::shared_ptr<VeltraneSocket>& socket,
                                             const asio::any_io_executor& on) {
    // Shared because the task outlives this function and still has to deliver its outcome. Each
    // path through the task sets the promise once.
    auto promise = std::make_shared<std::promise<std::string>>();
    auto future = promise->get_future();
    // The returned handle is dropped and the task keeps running; callers learn about its end only
    // through the future.
    TaskHandle::spawn(on, [socket, promise]() -> Task<void> {
        try {
            SocketMessage message = co_await socket->receive();
            promise->set_value("channel " + message.channel);
        } catch (const CancellationError&) {
            promise->set_value("cancelled");
        } catch (const std::exception& e) {
            promise->set_value(e.what());
        }
    });
    return future;
}

TEST(SocketMessage, DecodesEveryMessageFormFromFixtures) {
    struct Case {
        const char* file;
        const char* channel;  // null when decoding must fail
        std::optional<JSONValue::Kind> data;
    };
    // Absent data and null data both decode to no data at all, while a plain string or integer is
    // kept as it is. Additional keys are ignored, but the channel key must be present, spelled in
    // the right case and hold a string.
    const std::vector<Case> cases = {
        {"trades.json", "trades", JSONValue::Kind::array},
        {"l2Book.json", "l2Book", JSONValue::Kind::object},
        {"subscriptionResponse.json", "subscriptionResponse", JSONValue::Kind::object},
        {"pong.json", "pong", std::nullopt},
        {"nullData.json", "allMids", std::nullopt},
        {"errorWithExtraKey.json", "error", JSONValue::Kind::string},
        {"scalarData.json", "candle", JSONValue::Kind::integer},
        {"missingChannel.json", nullptr, std::nullopt},
        {"numericChannel.json", nullptr, std::nullopt},
        {"wrongCaseKey.json", nullptr, std::nullopt},
        {"notAnObject.json", nullptr, std::nullopt},
        {"truncated.json", nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string text = test::readFixture(std::string("ws/") + c.file);
        if (c.channel == nullptr) {
            EXPECT_THROW(SocketMessage::decode(bytesOf(text)), JSONError);
            continue;
        }
        const SocketMessage message = SocketMessage::decode(bytesOf(text));
        EXPECT_EQ(message.channel, c.channel);
        // Stops the case here on a difference, because the check below would otherwise read data
        // that is not there.
        ASSERT_EQ(message.data.has_value(), c.data.has_value());
        if (c.data) {
            EXPECT_EQ(message.data->kind(), *c.data);
        }
    }
    const SocketMessage trades = SocketMessage::decode(bytesOf(test::readFixture("ws/trades.json")));
    // The price stays a string after decoding, so no digits are lost to a floating-point
    // conversion.
    EXPECT_EQ((*trades.data).array()[0]["px"].string(), "97012.5");
}

TEST(VeltraneSocket, ReceiveNeedsAConnectionAndOneReceiver) {
    // Never connected, which gives the same message as a second receiver further down.
    auto idle = VeltraneSocket::make();
    EXPECT_EQ(errorOf(idle->receive()), "WebSocket is not connected or already has a receiver");

    WebSocketTestServer server;
    DrivenContext driven;
    auto socket = socketFor(server, std::make_shared<ManualClock>(), driven.executor());
    driven.run(socket->connect(NetworkEnvironment::mainnet, {subscription("trades", "BTC"), subscription("l2Book", "ETH")}));
    auto session = server.nextSession();
    ASSERT_TRUE(session);
    // Both subscribe frames went out, in order, before connect returned.
    EXPECT_EQ(session->nextText(), R"({"method":"subscribe","subscription":{"coin":"BTC","type":"trades"}})");
    EXPECT_EQ(session->nextText(), R"({"method":"subscribe","subscription":{"coin":"ETH","type":"l2Book"}})");

    auto first = receiveInBackground(socket, driven.executor());
    // Lets the background receive get as far as waiting. Without this step the receive on the next
    // line could become the first one and wait instead of being refused.
    driven.settle();
    EXPECT_EQ(driven.errorOf(socket->receive()), "WebSocket is not connected or already has a receiver");
    session->sendText(test::readFixture("ws/trades.json"));
    // The context moves only when the test drives it, so calling get straight away would block for
    // good.
    driven.waitFor(first);
    EXPECT_EQ(first.get(), "channel trades");

    // A message that is not a socket message fails that receive only.
    session->sendText("{\"data\":1}");
    // Only this call fails: the connection stays open, and the pong sent next is received as
    // usual.
    EXPECT_THROW(driven.run(socket->receive()), JSONError);
    session->sendText(test::readFixture("ws/pong.json"));
    const SocketMessage pong = driven.run(socket->receive());
    EXPECT_EQ(pong, (SocketMessage{"pong", std::nullopt}));

    // The server ending the connection reaches the receiver.
    session->close(1000, "");
    // The text differs from that of an unconnected socket, so a caller can tell a close by the
    // server from a receive without a connection.
    EXPECT_EQ(driven.errorOf(socket->receive()), "WebSocket connection closed");
    // The server has already closed, and disconnect still has to complete. Settling then lets
    // remaining work finish before the locals it uses are destroyed.
    driven.run(socket->disconnect());
    driven.settle();
}

TEST(VeltraneSocket, HeartbeatPingsEveryTwentyFiveSecondsAndNothingElse) {
    WebSocketTestServer server;
    auto clock = std::make_shared<ManualClock>();
    auto socket = socketFor(server, clock);
    runTask(socket->connect(NetworkEnvironment::testnet, {}));
    auto session = server.nextSession();
    ASSERT_TRUE(session);
    // Sixty idle seconds: pings at 25 and 50, none at 60. A ping is sent by the woken heartbeat
    // before it sleeps again, so each wait for the next sleeper follows the ping before it.
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(24s);
    // At 24 seconds the heartbeat is one second short of its interval and must still be asleep.
    EXPECT_EQ(clock->pendingSleepers(), 1u);  // not woken: nothing was sent
    clock->advance(1s);
    EXPECT_EQ(session->nextText(), R"({"method":"ping"})");
    // The next advance must wait until the heartbeat sleeps again. If the clock moved to 50
    // seconds first, the new sleep could count from there and end at 75, and the second ping would
    // not come.
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(25s);
    EXPECT_EQ(session->nextText(), R"({"method":"ping"})");
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(10s);
    EXPECT_EQ(clock->pendingSleepers(), 1u);
    // Sixty seconds have passed by now, 24 + 1 + 25 + 10, with pings at 25 and 50 as the only
    // texts.
    EXPECT_EQ(session->textsReceived(), 2u);

    // Disconnecting stops the heartbeat and closes the connection; time passing sends nothing more.
    runTask(socket->disconnect());
    EXPECT_TRUE(session->waitUntilDisconnected());
    // Long enough for two more pings if the heartbeat had survived the disconnect.
    clock->advance(60s);
    EXPECT_EQ(session->textsReceived(), 2u);
}

TEST(VeltraneSocket, DisconnectWhileOpeningCancelsTheOpen) {
    // The server accepts the connection but does not answer the upgrade, which holds connect in
    // the middle of opening.
    WebSocketTestServer server(WebSocketTestServer::Options{true, WebSocketTestServer::Upgrade::stall});
    auto socket = socketFor(server);
    // Runs on a thread of its own because errorOf returns only when connect has ended, and that
    // takes the disconnect issued below.
    auto connecting = std::async(std::launch::async, [&] { return errorOf(socket->connect(NetworkEnvironment::mainnet, {})); });
    auto session = server.nextSession();
    ASSERT_TRUE(session);  // the open is waiting for the upgrade answer
    runTask(socket->disconnect());
    EXPECT_EQ(connecting.get(), "The operation was cancelled");
    EXPECT_TRUE(session->waitUntilDisconnected());
    EXPECT_EQ(errorOf(socket->receive()), "WebSocket is not connected or already has a receiver");
}

TEST(VeltraneSocket, StaleReceiveDoesNotTouchTheNewConnection) {
    WebSocketTestServer server;
    DrivenContext driven;
    auto socket = socketFor(server, std::make_shared<ManualClock>(), driven.executor());
    driven.run(socket->connect(NetworkEnvironment::mainnet, {}));
    auto oldSession = server.nextSession();
    // This receive belongs to the first connection and gets no message; it must end when that
    // connection is replaced.
    auto stale = receiveInBackground(socket, driven.executor());
    driven.settle();

    // A new connect replaces the old connection while the old receive still waits.
    driven.run(socket->connect(NetworkEnvironment::mainnet, {subscription("trades", "SOL")}));
    auto session = server.nextSession();
    ASSERT_TRUE(session);
    driven.waitFor(stale);
    const std::string staleOutcome = stale.get();
    // Replacing the connection both ends the old one and cancels work on it, and either may reach
    // the waiting receive first, so both outcomes are accepted.
    EXPECT_TRUE(staleOutcome == "WebSocket connection ended" || staleOutcome == "cancelled") << staleOutcome;
    EXPECT_TRUE(oldSession->waitUntilDisconnected());

    // The stale receive's exit did not clear the new generation's receiver flag or its socket.
    auto fresh = receiveInBackground(socket, driven.executor());
    driven.settle();
    // The refusal shows that the new receive is registered as the only receiver. Had the old
    // receive's exit cleared the flag, this call would have been let in.
    EXPECT_EQ(driven.errorOf(socket->receive()), "WebSocket is not connected or already has a receiver");
    EXPECT_EQ(session->nextText(), R"({"method":"subscribe","subscription":{"coin":"SOL","type":"trades"}})");
    session->sendText(test::readFixture("ws/l2Book.json"));
    driven.waitFor(fresh);
    EXPECT_EQ(fresh.get(), "channel l2Book");

    // disconnect() while a receive waits: that receive fails, and the socket is idle afterwards.
    auto waiting = receiveInBackground(socket, driven.executor());
    driven.settle();
    driven.run(socket->disconnect());
    driven.waitFor(waiting);
    const std::string outcome = waiting.get();
    EXPECT_TRUE(outcome == "WebSocket connection ended" || outcome == "cancelled") << outcome;
    EXPECT_EQ(driven.errorOf(socket->receive()), "WebSocket is not connected or already has a receiver");
    driven.settle();
}

TEST(VeltraneSocket, FailedOpenLeavesTheSocketIdle) {
    WebSocketTestServer server(WebSocketTestServer::Options{true, WebSocketTestServer::Upgrade::refuse, 403});
    auto socket = socketFor(server);
    // The 403 from the server surfaces as a rejected upgrade, without the status in the text. The
    // receive that follows must find no connection left over from the attempt.
    EXPECT_EQ(errorOf(socket->connect(NetworkEnvironment::mainnet, {subscription("trades", "BTC")})),
              "WebSocket upgrade was rejected");
    EXPECT_EQ(errorOf(socket->receive()), "WebSocket is not connected or already has a receiver");
}

} // namespace
} // namespace veltrane
