/*
 * Drives the WebSocket client against a server that each connection test starts on the loopback
 * address, and checks endpoint parsing on its own. A test opens a connection, takes the server's
 * end of it with nextSession(), acts on one side and checks what the other sees. Errors are
 * compared by their text, and that text tells how a connection ended: messages still queued are
 * reported as dropped first, then the reason once, then a plain "ended". Tests that need a stalled
 * wire use a server that does not read until resumeReading(). Deadlines are reached by moving a
 * ManualClock, which must have a sleeper before it is advanced.
 */
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/venue/WebSocketConnection.h"
#include "VeltraneCore/venue/WebSocketEndpoint.h"
#include "VeltraneCore/venue/WebSocketError.h"
#include "VeltraneCore/venue/WebSocketFrame.h"
#include "tests/support/TestTasks.h"
#include "tests/support/WebSocketTestServer.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

namespace asio = boost::asio;
using test::errorOf;
using test::runTask;
using test::WebSocketTestServer;
using namespace std::chrono_literals;

// Tasks started here run on the shared runtime's executor, apart from the test thread, so that
// thread may block on their outcome. Tests that need sends to keep their order build a one-thread
// NetworkRuntime instead.
asio::any_io_executor executor() { return NetworkRuntime::shared().executor(); }

constexpr std::size_t mebibyte = 1'048'576;
// Larger than everything the kernel buffers of a loopback connection take while the server does not
// read (the client's send buffer is at most 4 MiB here), so it stays partly written.
constexpr std::size_t stuckFrameBytes = 6 * mebibyte;
// This text and the next are compared whole, so a change of wording in the connection has to be
// made here too. The first goes to the one send that breaks the budget, the second to sends that
// find the connection closed or closing.
const std::string sendBufferFullText = "WebSocket send buffer exceeds the size limit; reconnecting";
const std::string closedText = "The WebSocket connection is closed";

// A task started apart from the test thread, and what it ended with: "" on success, "cancelled",
// or the error's text.
struct Background {
    // Kept beside the outcome so that a test can cancel the task while it is still waiting.
    TaskHandle handle;
    std::future<std::string> outcome;
};

// Turns any way the work can end into a string the test thread can wait for with a bound. The work
// is called inside the try block, so an error thrown while its task is being created is reported
// like one thrown while it runs. Each path sets the promise once; a second set_value would itself
// throw.
template <class F>
Background startInBackground(const asio::any_io_executor& on, F work) {
    // Shared, because the task may still hold the promise after this function has returned, when
    // only the future is left with the caller.
    auto promise = std::make_shared<std::promise<std::string>>();
    Background background;
    background.outcome = promise->get_future();
    background.handle = TaskHandle::spawn(on, [promise, work = std::move(work)]() -> Task<void> {
        try {
            auto running = work();
            co_await std::move(running);
            promise->set_value("");
        } catch (const CancellationError&) {
            // A cancelled task reports this fixed word, so tests can tell a cancellation from the
            // errors the connection raises, whose own text is passed on below.
            promise->set_value("cancelled");
        } catch (const std::exception& e) {
            promise->set_value(e.what());
        }
    });
    return background;
}

// A bound on how long a test waits for an outcome that must come; the wait ends as soon as it does.
bool arrives(std::future<std::string>& outcome) { return outcome.wait_for(10s) == std::future_status::ready; }

// The server still accepts the connection and the upgrade, but leaves the client's frames unread.
// The client's writes then stall once the kernel's buffers are full, until the session's
// resumeReading() is called.
WebSocketTestServer::Options notReading() {
    WebSocketTestServer::Options options;
    options.readsClient = false;
    return options;
}

// The lambda holds its own copies of the connection and the text, so neither depends on the
// caller's frame while the send waits. Copies stand for the same connection: what one of them does
// is seen through the others.
Background sendInBackground(const asio::any_io_executor& on, const WebSocketConnection& connection, std::string text) {
    return startInBackground(on, [connection, text]() { return connection.send(text); });
}

// The message itself is thrown away. An empty outcome means that one arrived, any other text is
// how receive() failed.
Background receiveConnectionInBackground(const asio::any_io_executor& on, const WebSocketConnection& connection) {
    return startInBackground(on, [connection]() -> Task<void> {
        auto receiving = connection.receive();
        co_await std::move(receiving);
    });
}

std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Adds the test server's own authority to the trusted roots. An open over TLS with default options
// fails on the certificate instead, which two tests below rely on.
WebSocketOptions trusting(const WebSocketTestServer& server) {
    WebSocketOptions options;
    options.extraTrustAnchorPEM = server.trustAnchorPEM();
    return options;
}

// Blocks the test thread until the upgrade is done. A failed open comes out of runTask() as an
// exception and fails the test there.
WebSocketConnection openTo(const WebSocketTestServer& server, WebSocketHeaders headers = {}) {
    return runTask(WebSocketConnection::open(server.url(), std::move(headers), trusting(server)));
}

// Builds an unmasked frame, as a server must send it, with a first byte of the test's choosing.
// The encoder takes only the FIN flag and the opcode, so it cannot express the reserved bits;
// writing the first byte again puts them back. For 0xC1 it is given FIN and opcode 1 and writes
// 0x81, and the last step turns that into 0xC1 with RSV1 set.
Bytes serverFrame(std::uint8_t firstByte, const Bytes& payload) {
    Bytes out;
    appendWebSocketFrame(out, (firstByte & 0x80) != 0, firstByte & 0x0F, payload, std::nullopt);
    out[0] = firstByte;
    return out;
}

// The expected fields are TLS or not, host, port, Host header and target. A port missing from a
// wss URL becomes 443 and stays out of the Host header, while a written one such as 8443 is kept
// there. An empty path becomes "/", escapes pass through undecoded and the fragment is cut off. An
// IPv6 host loses its brackets for connecting but keeps them in the header.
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
    // Each list breaks one rule: a name other than Authorization and User-Agent, a value of 8193
    // bytes where the next test shows 8192 to pass, or a line break that would let a value start a
    // header of its own. In the last list one bad name refuses the whole, although the other
    // header is fine.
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
    // The checks come before any network use, so not even a TCP connection may have reached the
    // server.
    EXPECT_EQ(server.connectionCount(), 0u);
}

TEST(WebSocketConnection, UpgradeRequestCarriesHostTargetAndTheCallersHeadersAsWritten) {
    WebSocketTestServer server;
    // The longest header value accepted; one byte more is refused in the test above.
    const std::string agent(8192, 'u');
    auto connection = runTask(WebSocketConnection::open(server.url("/ws?feed=1#not-sent"),
                                                      {{"AUTHORIZATION", "Bearer t"}, {"user-agent", agent}},
                                                      trusting(server)));
    auto session = server.nextSession();
    ASSERT_TRUE(session);
    const auto& request = session->request();
    EXPECT_EQ(request.target, "/ws?feed=1");
    // Stops the test here if headers are missing, since the next lines index the first three. Host
    // comes first, then the caller's headers in their order and with their own spelling of the
    // names.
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

    // The cuts fall inside JSON words, so only a complete reassembly gives the expected text.
    // Control frames may stand between the fragments of a message, and the pings must neither end
    // it nor get into it.
    session->sendFragmented(true, {"{\"chan", "nel\":\"l2", "Book\"}"}, /*pingBetween=*/true);
    EXPECT_EQ(textOf(runTask(connection.receive())), "{\"channel\":\"l2Book\"}");
    // One ping between each pair of fragments, each answered.
    EXPECT_EQ(session->nextPong(), "mid");
    EXPECT_EQ(session->nextPong(), "mid");

    // 0xFF cannot occur in UTF-8. In a text message it would end the connection, as the malformed
    // frame test shows, but binary messages are not checked for encoding.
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
    // The reason for the end is reported once. From then on receive() gives only the general text,
    // so a caller that needs the reason later has to ask endingReason().
    EXPECT_EQ(errorOf(connection.receive()), "WebSocket connection closed");
    EXPECT_EQ(errorOf(connection.receive()), "WebSocket connection ended");
    EXPECT_NE(errorOf(connection.send("late")), "");
}

TEST(WebSocketConnection, RefusedUpgrades) {
    // A status other than 101 is a refusal, even a successful one like 200. The last case answers
    // 101 but with a wrong accept value, which shows that the status alone does not complete the
    // upgrade.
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
    // Default options are enough here: without TLS there is no certificate to check.
    auto connection = runTask(WebSocketConnection::open(server.url("/plain"), {}, WebSocketOptions{}));
    auto session = server.nextSession();
    EXPECT_EQ(session->request().header("Host"), "127.0.0.1:" + std::to_string(server.port()));
    session->sendText("hi");
    EXPECT_EQ(textOf(runTask(connection.receive())), "hi");
}

TEST(WebSocketConnection, MalformedServerFramesEndTheConnectionWithTheirText) {
    // The length byte 127 announces eight more length bytes, most significant first: 0x100001 is
    // 1,048,577. No payload follows, so the client has to refuse on the declared length alone; if
    // it waited for the payload, the wait for the disconnect would fail.
    const Bytes bigHeader{0x81, 127, 0, 0, 0, 0, 0, 0x10, 0, 1};  // 1 MiB + 1 declared
    // 0x82 is the mask bit with a length of 2, followed by the key 1 2 3 4 and "ab" masked with
    // it. The frame is well formed for a client; only its coming from a server makes it invalid.
    Bytes masked{0x81, 0x82, 1, 2, 3, 4, 'a' ^ 1, 'b' ^ 2};
    // The close code is big-endian: 0x03 * 256 + 0xED = 768 + 237 = 1005. One byte of reason text
    // follows.
    const Bytes fiveHundredInClose{0x03, 0xED, 'x'};  // code 1005 is never sent on the wire
    struct Case {
        Bytes raw;
        const char* error;
    };
    // After the masked frame and the reserved bit come a continuation with no message begun, an
    // undefined opcode, text that is not UTF-8, a ping without FIN, a ping of 126 bytes where
    // control frames may carry 125, a forbidden close code and an oversized length.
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
        // Leaves one message in the queue, so the test also sees what becomes of it.
        session->sendText("before");
        session->sendRaw(c.raw);
        // receive() must not be called before the connection has ended, or it could still return
        // "before" instead of reporting the drop.
        EXPECT_TRUE(session->waitUntilDisconnected());
        // The message queued before the bad frame is dropped now that the channel is gone.
        EXPECT_EQ(errorOf(connection.receive()), "WebSocket connection ended; refresh required");
        EXPECT_EQ(errorOf(connection.receive()), c.error);
        EXPECT_EQ(errorOf(connection.receive()), "WebSocket connection ended");
    }
}

TEST(WebSocketConnection, MessageQueueOverflowEndsTheConnectionInOrder) {
    // An exception_ptr can only be read by rethrowing it. An empty string stands for no reason,
    // which is the state of an open connection.
    const auto reasonOf = [](const WebSocketConnection& c) -> std::string {
        const std::exception_ptr reason = c.endingReason();
        if (!reason) return "";
        try {
            std::rethrow_exception(reason);
        } catch (const std::exception& e) {
            return e.what();
        }
    };
    const std::string overflow = "WebSocket consumer fell behind; reconnecting for a fresh snapshot";
    WebSocketTestServer server;
    auto connection = openTo(server);
    EXPECT_EQ(reasonOf(connection), "") << "open";
    auto session = server.nextSession();
    // The queue holds 256 messages. Nobody receives, so message 257 finds it full and ends the
    // connection; the rest of the 300 only make sure that the limit is passed.
    session->sendTextMessages(300, "{\"channel\":\"trades\"}");
    ASSERT_TRUE(session->waitUntilDisconnected());
    // The reason is known at once, ahead of the queued messages receive() drops first.
    EXPECT_EQ(reasonOf(connection), overflow);
    // Each message lost from the queue costs one error, so 256 calls come before the one that
    // reports the overflow. The index in the output shows where the sequence breaks.
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(errorOf(connection.receive()), "WebSocket connection ended; refresh required") << i;
    }
    EXPECT_EQ(errorOf(connection.receive()), overflow);
    EXPECT_EQ(errorOf(connection.receive()), "WebSocket connection ended");
    EXPECT_EQ(reasonOf(connection), overflow) << "kept after receive() reported it";
}

TEST(WebSocketConnection, ByteBudgetOverflowComesFirstAndReceivingReleasesBytes) {
    // A message of this size meets the byte limit long before the count limit: nine messages are
    // far below 256. Inside this test the name hides the constant at the top.
    const std::string mebibyte(1'048'576, 'm');
    WebSocketTestServer server;
    {
        auto connection = openTo(server);
        auto session = server.nextSession();
        // Eight whole MiB fit exactly; a message taken out makes room for one more.
        session->sendTextMessages(8, mebibyte);
        EXPECT_EQ(runTask(connection.receive()).size(), mebibyte.size());
        // Eight MiB were sent and one was taken out, so seven are left and this message makes
        // eight again. If receive() did not give the bytes back, the count would reach nine and
        // the connection would end.
        session->sendTextMessages(1, mebibyte);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(runTask(connection.receive()).size(), mebibyte.size()) << i;
        }
        connection.close();
    }
    auto connection = openTo(server);
    auto session = server.nextSession();
    ASSERT_TRUE(session);
    // The ninth MiB passes the budget of eight. The eight messages already queued are then
    // reported as dropped one by one, ahead of the reason.
    session->sendTextMessages(9, mebibyte);
    ASSERT_TRUE(session->waitUntilDisconnected());
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(errorOf(connection.receive()), "WebSocket connection ended; refresh required");
    }
    EXPECT_EQ(errorOf(connection.receive()), "WebSocket buffer exceeds the size limit; reconnecting");
}

TEST(WebSocketConnection, AServerThatNeverAnswersTheUpgradeMeetsTheDeadlineInVirtualTime) {
    WebSocketTestServer server(WebSocketTestServer::Options{true, WebSocketTestServer::Upgrade::stall});
    auto clock = std::make_shared<ManualClock>();
    WebSocketOptions options = trusting(server);
    options.clock = clock;
    auto opening = startInBackground(executor(), [url = server.url(), options]() -> Task<void> {
        try {
            auto open = WebSocketConnection::open(url, {}, options);
            co_await std::move(open);
        } catch (const WebSocketError& error) {
            // Checked inside the task, because the outcome carries only the text and not the kind
            // of error. The rethrow then lets the outcome get that text as well.
            EXPECT_EQ(error.errorCase(), WebSocketError::Case::timedOut);
            throw;
        }
    });
    auto session = server.nextSession();
    ASSERT_TRUE(session);  // the request has arrived: the deadline covers the upgrade itself
    // The deadline's sleep has to be registered before the clock moves. A sleep begun after the
    // advance would count from the new time, and as nothing moves the clock again, the open would
    // never time out.
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(options.openDeadline);
    ASSERT_TRUE(arrives(opening.outcome));
    EXPECT_EQ(opening.outcome.get(), "The WebSocket connection could not be opened in time");
    EXPECT_TRUE(session->waitUntilDisconnected());
}

TEST(WebSocketConnection, OpeningFailuresAreWebSocketErrorsInPlainWords) {
    std::uint16_t closedPort = 0;
    {
        // Started only to obtain a port. The server is gone at the end of this block, so a
        // connection to that port finds nobody listening.
        WebSocketTestServer gone(WebSocketTestServer::Options{false});
        closedPort = gone.port();
    }
    WebSocketTestServer server;
    struct Case {
        std::string url;
        WebSocketOptions options;
        WebSocketError::Case expected;
        std::string words;
    };
    const std::vector<Case> cases = {
        {"ws://127.0.0.1:" + std::to_string(closedPort) + "/", {}, WebSocketError::Case::connectFailed,
         "Could not connect to the WebSocket server"},
        // Without the test authority the system roots do not know the server.
        {server.url(), {}, WebSocketError::Case::tlsFailed, "certificate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        try {
            runTask(WebSocketConnection::open(c.url, {}, c.options));
            ADD_FAILURE() << "opened";
        } catch (const WebSocketError& error) {
            const std::string text = error.what();
            EXPECT_EQ(error.errorCase(), c.expected) << text;
            EXPECT_NE(text.find(c.words), std::string::npos) << text;
            // Marks of a raw library error, such as a bracketed category, a source file name or
            // "system:". Callers should get plain words only.
            for (const char* libraryMark : {"[", ".hpp", "asio", "system:"}) {
                EXPECT_EQ(text.find(libraryMark), std::string::npos) << text;
            }
        }
    }
}

TEST(WebSocketConnection, SendsPastTheSendBudgetEndTheConnection) {
    WebSocketTestServer server(notReading());
    auto connection = openTo(server);
    auto session = server.nextSession();
    ASSERT_TRUE(session);
    // Far more than the kernel's buffers and the 8 MiB budget together.
    std::vector<Background> sends;
    // The sends run at the same time and may reach the connection in any order, so the test does
    // not say which of them fails. 24 MiB is offered against a budget of 8 MiB plus what the
    // kernel takes.
    for (int i = 0; i < 24; ++i) {
        sends.push_back(sendInBackground(executor(), connection, std::string(mebibyte, 's')));
    }
    std::size_t overflowed = 0;
    for (Background& send : sends) {
        ASSERT_TRUE(arrives(send.outcome)) << "a send still waits behind a server that does not read";
        const std::string outcome = send.outcome.get();
        // A send either went out, broke the budget, or was caught by the connection ending.
        // Exactly one may carry the budget text, since the connection is closed to the others from
        // that moment.
        EXPECT_TRUE(outcome.empty() || outcome == sendBufferFullText || outcome == closedText) << outcome;
        overflowed += outcome == sendBufferFullText ? 1 : 0;
    }
    EXPECT_EQ(overflowed, 1u);
    EXPECT_EQ(errorOf(connection.receive()), sendBufferFullText);
    EXPECT_EQ(errorOf(connection.send("late")), closedText);
    session->resumeReading();
    EXPECT_TRUE(session->waitUntilDisconnected());
}

TEST(WebSocketConnection, ServerCloseEndsReceivingAtOnceWhileWritesAreStuck) {
    WebSocketTestServer server(notReading());
    auto clock = std::make_shared<ManualClock>();
    // One thread: the big send reaches the connection before the first ping does.
    NetworkRuntime runtime(1);
    WebSocketOptions options = trusting(server);
    options.clock = clock;
    options.executor = runtime.executor();
    auto connection = runTask(WebSocketConnection::open(server.url(), {}, options));
    auto session = server.nextSession();
    ASSERT_TRUE(session);
    auto stuck = sendInBackground(runtime.executor(), connection, std::string(stuckFrameBytes, 'b'));
    // A server that pings hard and never reads, then closes.
    Bytes pings;
    // Each ping takes 2 header bytes and 125 payload bytes, so 20,000 of them make 2,540,000
    // bytes. Answering each one would queue about as much again behind the stuck frame.
    for (int i = 0; i < 20'000; ++i) {
        const Bytes ping = serverFrame(0x89, Bytes(125, 'p'));
        pings.insert(pings.end(), ping.begin(), ping.end());
    }
    session->sendRaw(pings);
    // 0x03E8 is 1000, the code for a normal close, followed by the reason "bye".
    session->sendRaw(serverFrame(0x88, Bytes{0x03, 0xE8, 'b', 'y', 'e'}));

    auto receiving = receiveConnectionInBackground(executor(), connection);
    ASSERT_TRUE(arrives(receiving.outcome)) << "receive() still waits after the server's close";
    EXPECT_EQ(receiving.outcome.get(), "WebSocket connection closed");
    EXPECT_EQ(errorOf(connection.send("late")), closedText);

    // The echo cannot pass the stuck frame; it is given up after the close reply limit.
    ASSERT_TRUE(clock->waitForSleepers(1));
    // Until this limit has passed, the stuck send keeps waiting although receive() has already
    // reported the close. Moving the clock ends both the wait for the echo and the send.
    clock->advance(WebSocketConnection::closeReplyLimit);
    ASSERT_TRUE(arrives(stuck.outcome));
    EXPECT_EQ(stuck.outcome.get(), closedText);
    // The receiver in the background has already taken the reason, so only the general text is
    // left.
    EXPECT_EQ(errorOf(connection.receive()), "WebSocket connection ended");
    session->resumeReading();
    EXPECT_TRUE(session->waitUntilDisconnected());
    // Twenty thousand pings met a blocked wire: their answers did not pile up behind it.
    EXPECT_EQ(session->pongsReceived(), 0u);
}

TEST(WebSocketConnection, PongGoesOutBeforeDataWaitingBehindTheWire) {
    WebSocketTestServer server(notReading());
    // One thread: the two sends reach the connection in the order they are started.
    NetworkRuntime runtime(1);
    WebSocketOptions options = trusting(server);
    options.executor = runtime.executor();
    auto connection = runTask(WebSocketConnection::open(server.url(), {}, options));
    auto session = server.nextSession();
    ASSERT_TRUE(session);
    // This frame is too large to be written while the server does not read, so it holds the wire
    // and "after" has to wait behind it. The pong may not break into a frame already begun; the
    // earliest place for it is between the two texts.
    auto stuck = sendInBackground(runtime.executor(), connection, std::string(stuckFrameBytes, 'b'));
    auto waiting = sendInBackground(runtime.executor(), connection, "after");
    session->ping("p");
    session->sendText("marker");
    // Frames are handled in order: once the marker is here, the ping has been taken in.
    EXPECT_EQ(textOf(runTask(connection.receive())), "marker");
    session->resumeReading();
    // A missing text counts as size 0 here and fails the comparison, rather than an empty optional
    // being read.
    EXPECT_EQ(session->nextText().value_or("").size(), stuckFrameBytes);
    EXPECT_EQ(session->nextText(), "after");
    EXPECT_EQ(session->arrivalOrder(), (std::vector<std::string>{"text", "pong", "text"}));
    ASSERT_TRUE(arrives(stuck.outcome));
    EXPECT_EQ(stuck.outcome.get(), "");
    ASSERT_TRUE(arrives(waiting.outcome));
    EXPECT_EQ(waiting.outcome.get(), "");
    connection.close();
}

TEST(WebSocketConnection, APingFloodCostsOneMaskedFramePerPongWritten) {
    WebSocketTestServer server;
    auto connection = openTo(server);
    auto session = server.nextSession();
    ASSERT_TRUE(session);
    // The counter belongs to no single connection, so the test works with the difference from here
    // on. The client sends no message of its own in this test, which leaves pongs as the only
    // frames that can draw a key.
    const std::uint64_t keysBefore = webSocketMaskingKeysDrawn();
    // Twenty thousand pings in one burst, the last one told apart, then a message.
    Bytes flood;
    for (int i = 0; i < 20'000; ++i) {
        // The last ping carries "llll" and the others "p", so the answer to the latest one can be
        // recognised.
        const Bytes ping = serverFrame(0x89, Bytes(i + 1 == 20'000 ? 4 : 1, i + 1 == 20'000 ? 'l' : 'p'));
        flood.insert(flood.end(), ping.begin(), ping.end());
    }
    const std::string message = "after the flood";
    const Bytes text = serverFrame(0x81, Bytes(message.begin(), message.end()));
    flood.insert(flood.end(), text.begin(), text.end());
    session->sendRaw(flood);

    EXPECT_EQ(textOf(runTask(connection.receive())), message);
    // The latest ping is answered; pongs for the earlier ones may have been passed over.
    for (;;) {
        // The number of pongs depends on how fast the wire drains, so they are read until the last
        // ping's answer comes. That pong is also the final frame the client sends, which makes the
        // two counts below comparable.
        const auto pong = session->nextPong();
        ASSERT_TRUE(pong) << "the latest ping was not answered";
        if (*pong == "llll") {
            break;
        }
    }
    // Every frame masked went out: no pong was built for a ping whose answer was passed over.
    EXPECT_EQ(webSocketMaskingKeysDrawn() - keysBefore, session->pongsReceived());
    connection.close();
}

TEST(WebSocketConnection, CancelledSendThatWaitsLeavesNothingBehind) {
    WebSocketTestServer server(notReading());
    NetworkRuntime runtime(1);  // the sends below reach the connection in the order they are started
    WebSocketOptions options = trusting(server);
    options.executor = runtime.executor();
    auto connection = runTask(WebSocketConnection::open(server.url(), {}, options));
    auto session = server.nextSession();
    ASSERT_TRUE(session);
    auto stuck = sendInBackground(runtime.executor(), connection, std::string(stuckFrameBytes, 'b'));
    auto cancelled = sendInBackground(runtime.executor(), connection, "cancelled");
    // The send is still waiting behind the stuck frame, so none of its bytes are on the wire. It
    // can be taken out without harming the stream, unlike the partly written frame in the next
    // test.
    cancelled.handle.cancel();
    ASSERT_TRUE(arrives(cancelled.outcome));
    EXPECT_EQ(cancelled.outcome.get(), "cancelled");
    auto later = sendInBackground(runtime.executor(), connection, "later");
    session->resumeReading();
    EXPECT_EQ(session->nextText().value_or("").size(), stuckFrameBytes);
    EXPECT_EQ(session->nextText(), "later");
    ASSERT_TRUE(arrives(stuck.outcome));
    EXPECT_EQ(stuck.outcome.get(), "");
    ASSERT_TRUE(arrives(later.outcome));
    EXPECT_EQ(later.outcome.get(), "");
    // The large text and "later" are the only two; the cancelled text did not reach the server.
    EXPECT_EQ(session->textsReceived(), 2u);
    connection.close();
}

TEST(WebSocketConnection, CancelledSendPartlyWrittenEndsTheConnection) {
    WebSocketTestServer server(notReading());
    auto connection = openTo(server);
    auto session = server.nextSession();
    ASSERT_TRUE(session);
    auto stuck = sendInBackground(executor(), connection, std::string(stuckFrameBytes, 'b'));
    stuck.handle.cancel();
    ASSERT_TRUE(arrives(stuck.outcome));
    EXPECT_EQ(stuck.outcome.get(), "cancelled");
    // The rest of that frame can never follow, so nothing more may be written on this connection.
    auto receiving = receiveConnectionInBackground(executor(), connection);
    ASSERT_TRUE(arrives(receiving.outcome)) << "the connection stayed open behind half a frame";
    // The sender gets "cancelled", while a receiver sees the connection end without any further
    // reason.
    EXPECT_EQ(receiving.outcome.get(), "WebSocket connection ended");
    EXPECT_EQ(errorOf(connection.send("late")), closedText);
    session->resumeReading();
    EXPECT_TRUE(session->waitUntilDisconnected());
    // Even after the server has read all that was sent, the cut-off frame does not count as a
    // message.
    EXPECT_EQ(session->textsReceived(), 0u);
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
    // The session appears once the upgrade request has arrived, and the server leaves that request
    // unanswered. The cancellation therefore meets an open that is waiting for the reply, not one
    // still connecting.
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
    // The receiver runs on a context this thread drives: once that has nothing left to run, the
    // receiver is waiting for a message.
    asio::io_context io;
    auto receiving = receiveConnectionInBackground(io.get_executor(), connection);
    // poll() runs what is ready and returns without blocking. Nothing else drives this context, so
    // the receiver stays where it stopped until the test runs it again.
    io.poll();
    ASSERT_NE(receiving.outcome.wait_for(0s), std::future_status::ready);
    receiving.handle.cancel();
    // The receiver can finish only on this thread. Blocking on the future here would wait for work
    // that nobody runs, so the context is driven one handler at a time.
    while (receiving.outcome.wait_for(0s) != std::future_status::ready) {
        io.run_one();
    }
    // The cancellation of a receive() that already waits shows up as the end of the connection,
    // not as "cancelled". A receive() that is cancelled before it begins behaves differently, as
    // the next test shows.
    EXPECT_EQ(receiving.outcome.get(), "WebSocket connection ended");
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
            // Holds the task until the cancellation arrives. The error is swallowed on purpose:
            // the task goes on, still cancelled, and enters receive() in that state.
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
    // A message still gets through, which proves more than the missing disconnect alone.
    session->sendText("still open");
    EXPECT_EQ(textOf(runTask(connection.receive())), "still open");
    EXPECT_FALSE(session->waitUntilDisconnected(50ms));
}

// What a reader of receiveEach() has been handed, from the connection's thread.
struct ConsumedMessages {
    // Guards the texts, which the connection's thread appends to while the test thread reads them.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> texts;

    // Returns at once if enough messages are already there, so one that came before the call is
    // not missed. The result is false if ten seconds pass first.
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return texts.size() >= count; });
    }
    // Hands out a copy made under the lock, so the caller can compare it while further messages
    // arrive.
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex);
        return texts;
    }
};

// Makes a consumer that records each message and throws at the one numbered refuseAt, counting
// from 1. With 2, "one" brings the size to 1 and returns, while "two" brings it to 2 and throws
// after being recorded. The size is at least 1 when it is compared, so the default of 0 refuses
// nothing.
WebSocketConnection::MessageConsumer consumerInto(const std::shared_ptr<ConsumedMessages>& into,
                                                  std::size_t refuseAt = 0) {
    return [into, refuseAt](std::span<const std::uint8_t> bytes) {
        {
            std::lock_guard lock(into->mutex);
            // The span is only a view of the connection's bytes, so the text is copied out before
            // the consumer returns.
            into->texts.emplace_back(bytes.begin(), bytes.end());
            into->changed.notify_all();
            if (into->texts.size() != refuseAt) {
                return;
            }
        }
        throw APIError::malformed("The reader refused the message");
    };
}

TEST(WebSocketConnection, ReceiveEachHandsOverEveryMessageInOrderUntilTheServerCloses) {
    WebSocketTestServer server;
    auto connection = openTo(server);
    auto session = server.nextSession();
    // Waiting in the queue before the reader comes.
    session->sendText("first");
    EXPECT_EQ(textOf(runTask(connection.receive())), "first");
    session->sendText("queued");
    auto consumed = std::make_shared<ConsumedMessages>();
    auto reading = startInBackground(executor(), [connection, consumer = consumerInto(consumed)]() {
        return connection.receiveEach(consumer);
    });
    session->sendFragmented(true, {"{\"chan", "nel\":\"l2", "Book\"}"}, /*pingBetween=*/true);
    EXPECT_EQ(session->nextPong(), "mid");
    EXPECT_EQ(session->nextPong(), "mid");
    session->sendBinary(Bytes{'b', 'i', 'n'});
    session->sendText("last");
    ASSERT_TRUE(consumed->waitFor(4));
    EXPECT_EQ(consumed->seen(), (std::vector<std::string>{"queued", "{\"channel\":\"l2Book\"}", "bin", "last"}));
    // All messages have been handed over, yet the reader goes on waiting for more. receiveEach()
    // finishes only when the connection ends or the reader fails or is cancelled.
    ASSERT_NE(reading.outcome.wait_for(0s), std::future_status::ready);
    session->close(1000, "bye");
    ASSERT_TRUE(arrives(reading.outcome));
    EXPECT_EQ(reading.outcome.get(), "WebSocket connection closed");
    EXPECT_EQ(errorOf(connection.receive()), "WebSocket connection ended");
    EXPECT_EQ(consumed->seen().size(), 4u);
}

TEST(WebSocketConnection, AReceiveEachConsumerThatThrowsEndsTheConnectionWithItsError) {
    WebSocketTestServer server;
    auto connection = openTo(server);
    auto session = server.nextSession();
    auto consumed = std::make_shared<ConsumedMessages>();
    auto reading = startInBackground(executor(), [connection, consumer = consumerInto(consumed, 2)]() {
        return connection.receiveEach(consumer);
    });
    session->sendText("one");
    session->sendText("two");
    ASSERT_TRUE(arrives(reading.outcome));
    EXPECT_EQ(reading.outcome.get(), "The reader refused the message");
    EXPECT_TRUE(session->waitUntilDisconnected());
    EXPECT_EQ(consumed->seen(), (std::vector<std::string>{"one", "two"}));
    // Checked before the rethrow, because rethrowing a null exception_ptr is undefined. The reason
    // stays readable here although the reader has already been given it.
    ASSERT_TRUE(connection.endingReason());
    try {
        std::rethrow_exception(connection.endingReason());
    } catch (const APIError& e) {
        EXPECT_EQ(e.text(), "The reader refused the message");
    }
    EXPECT_EQ(errorOf(connection.receive()), "WebSocket connection ended");
}

TEST(WebSocketConnection, ACancelledReceiveEachEndsTheConnectionAndLetsItsConsumerGoFirst) {
    WebSocketTestServer server;
    auto connection = openTo(server);
    auto session = server.nextSession();
    auto consumed = std::make_shared<ConsumedMessages>();
    asio::io_context io;
    auto reading = startInBackground(io.get_executor(), [connection, consumer = consumerInto(consumed)]() {
        return connection.receiveEach(consumer);
    });
    io.poll();
    session->sendText("before");
    // The message is consumed although nothing drives the reader's context at this point. The
    // consumer is therefore called from the connection's side and does not depend on the reader's
    // thread being free.
    ASSERT_TRUE(consumed->waitFor(1));
    ASSERT_NE(reading.outcome.wait_for(0s), std::future_status::ready);
    reading.handle.cancel();
    while (reading.outcome.wait_for(0s) != std::future_status::ready) {
        io.run_one();
    }
    EXPECT_EQ(reading.outcome.get(), "WebSocket connection ended");
    // The connection holds the consumer no more: nothing can call it once its reader has moved on.
    EXPECT_EQ(consumed.use_count(), 1);
    EXPECT_TRUE(session->waitUntilDisconnected());
    EXPECT_EQ(consumed->seen(), std::vector<std::string>{"before"});

    // A reader already cancelled when it comes leaves the connection open.
    auto second = openTo(server);
    auto secondSession = server.nextSession();
    std::promise<std::string> early;
    // The same method as in the receive() test above: the sleep takes the cancellation, and
    // receiveEach() is then entered by a task that is already cancelled.
    auto handle = TaskHandle::spawn(executor(), [&early, second, consumer = consumerInto(consumed)]() -> Task<void> {
        const auto clock = Clock::system();
        try {
            co_await clock->sleep(std::chrono::hours(1));
        } catch (const CancellationError&) {
        }
        try {
            co_await second.receiveEach(consumer);
            early.set_value("returned");
        } catch (const CancellationError&) {
            early.set_value("cancelled");
        } catch (const std::exception& e) {
            early.set_value(e.what());
        }
    });
    handle.cancel();
    EXPECT_EQ(early.get_future().get(), "cancelled");
    secondSession->sendText("still open");
    EXPECT_EQ(textOf(runTask(second.receive())), "still open");
}

TEST(WebSocketConnection, CloseDropAndLastCopy) {
    WebSocketTestServer server;
    {
        auto connection = openTo(server);
        auto session = server.nextSession();
        connection.close();
        // Closing again must have no effect, so callers need not keep track of whether they have
        // closed.
        connection.close();
        EXPECT_EQ(errorOf(connection.receive()), "WebSocket connection ended");
        EXPECT_NE(errorOf(connection.send("x")), "");
        EXPECT_TRUE(session->waitUntilDisconnected());
    }
    {
        auto connection = openTo(server);
        auto session = server.nextSession();
        // The connection goes away without a close frame. There is no code or reason to report, so
        // the first receive() already gives the general text.
        session->dropConnection();
        EXPECT_EQ(errorOf(connection.receive()), "WebSocket connection ended");
    }
    {
        // Declared outside the inner block so that the server's end outlives the client's only
        // copy and can watch it go.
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
