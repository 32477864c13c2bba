/*
 * Checks which reports a WalletConnectSocket gives its owner, and in what order, against a
 * loopback WebSocket server. In all tests but the last, network work and reports share one
 * io_context that advances only when the test thread runs it, so the recorded events can be
 * compared as an exact list. The edge cases form a table of scripts with their expected events,
 * run one row per test. The last test writes from four threads while a shared runtime delivers the
 * reports, so its state is kept under a mutex.
 */
#include "VeltraneCore/walletconnect/WalletConnectSocket.h"

#include "VeltraneCore/support/NetworkRuntime.h"
#include "tests/support/TestPatience.h"
#include "tests/support/TestTasks.h"
#include "tests/support/WebSocketTestServer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

namespace asio = boost::asio;
using test::WebSocketTestServer;
using namespace std::chrono_literals;

// The text of an exception_ptr can be reached only by throwing and catching it again. A null
// pointer gives an empty text, which is why an explicit disconnect is recorded as a bare
// "disconnect:".
std::string textOf(std::exception_ptr error) {
    if (!error) return "";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
}

// A socket whose network work and reports both run on one io_context driven by the test thread, so
// the order of calls and reports is the test's own. Events are recorded as "connect",
// "text:<message>" and "disconnect:<error text>" ("disconnect:" after an explicit disconnect).
class DrivenSocket {
public:
    explicit DrivenSocket(std::string url, std::optional<std::string> trust = std::nullopt)
        : io_(test::keptIOContext()) {
        // A context that has run out of work stays stopped, and later runs would return at once
        // without handling anything, so it is restarted before each use.
        io_.restart();
        WalletConnectSocketOptions options;
        // With both executors on this context, handlers run only inside runUntil and poll on the
        // test thread, and events needs no lock.
        options.reports = io_.get_executor();
        options.network = io_.get_executor();
        options.webSocket.extraTrustAnchorPEM = std::move(trust);
        socket = WalletConnectSocket::make(std::move(url), options);
        socket->setOnConnect([this] { events.push_back("connect"); });
        socket->setOnText([this](std::string text) { events.push_back("text:" + text); });
        socket->setOnDisconnect([this](std::exception_ptr error) { events.push_back("disconnect:" + textOf(error)); });
    }

    // Runs the context until `count` events have been recorded (false when they do not come in time).
    bool runUntilEvents(std::size_t count) { return runUntil([&] { return events.size() >= count; }); }

    // The condition is tested before anything runs, so one that already holds returns at once.
    // Each wait is cut to 50 ms so that the deadline is noticed even when no handler becomes
    // ready. Handlers that are ready after the condition is met stay queued, which is why tests
    // call poll before they compare the final events.
    bool runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            io_.run_one_for(50ms);
        }
        return true;
    }

    // Runs what is ready now.
    void poll() { io_.poll(); }

    std::shared_ptr<WalletConnectSocket> socket;
    std::vector<std::string> events;

private:
    // Only borrowed: the context is not destroyed with this object.
    asio::io_context& io_;
};

TEST(WalletConnectSocket, ConnectsReceivesTextAndReportsAnExplicitDisconnectWithoutError) {
    WebSocketTestServer server;
    DrivenSocket driven(server.url("/relay?auth=token"), server.trustAnchorPEM());
    EXPECT_FALSE(driven.socket->isConnected());
    driven.socket->connect();
    ASSERT_TRUE(driven.runUntilEvents(1));
    EXPECT_TRUE(driven.socket->isConnected());
    auto session = server.nextSession();
    ASSERT_TRUE(session);
    // The path and the query must both reach the relay unchanged.
    EXPECT_EQ(session->request().target, "/relay?auth=token");
    session->sendText("{\"id\":1}");
    ASSERT_TRUE(driven.runUntilEvents(2));
    driven.socket->disconnect();
    // The state changes within the call itself, before the context has run and delivered the
    // disconnect report.
    EXPECT_FALSE(driven.socket->isConnected());
    ASSERT_TRUE(driven.runUntilEvents(3));
    EXPECT_EQ(driven.events, (std::vector<std::string>{"connect", "text:{\"id\":1}", "disconnect:"}));
    EXPECT_TRUE(session->waitUntilDisconnected());
}

// The edges of a connection attempt's life, each a small script against a loopback server.
struct EdgeCase {
    // Also used as the name of the generated test, so it must be unique and made of letters,
    // digits and underscores.
    std::string name;
    // A failed ASSERT inside a script only leaves the lambda. The events are still compared
    // afterwards.
    std::function<void(WebSocketTestServer&, DrivenSocket&)> script;
    std::vector<std::string> expected;
};

// The parameter is an index into edgeCases().
class WalletConnectSocketEdges : public ::testing::TestWithParam<int> {};

std::vector<EdgeCase> edgeCases() {
    return {
        {"TwoConnectsInSuccessionReportOnlyTheSecond",
         [](WebSocketTestServer& server, DrivenSocket& d) {
             // Nothing runs the context between these two calls, so the first attempt gets no turn
             // to finish.
             d.socket->connect();
             d.socket->connect();
             ASSERT_TRUE(d.runUntilEvents(1));
             // The first attempt was cancelled before it could open: the one session is the second's.
             auto live = server.nextSession();
             ASSERT_TRUE(live);
             live->sendText("second");
             ASSERT_TRUE(d.runUntilEvents(2));
         },
         {"connect", "text:second"}},
        {"ConnectWhileConnectedClosesTheOldSilently",
         [](WebSocketTestServer& server, DrivenSocket& d) {
             d.socket->connect();
             ASSERT_TRUE(d.runUntilEvents(1));
             auto first = server.nextSession();
             // Replacing a live connection reports no disconnect for the old one: the expected
             // events are two connects and nothing between them.
             d.socket->connect();
             ASSERT_TRUE(d.runUntilEvents(2));
             EXPECT_TRUE(first->waitUntilDisconnected());
         },
         {"connect", "connect"}},
        {"ValidUTF8BinaryIsTextOtherBinaryEndsTheConnection",
         [](WebSocketTestServer& server, DrivenSocket& d) {
             d.socket->connect();
             ASSERT_TRUE(d.runUntilEvents(1));
             auto session = server.nextSession();
             session->sendBinary(Bytes{'o', 'k'});
             // The byte 0xff never occurs in UTF-8, so this message cannot be passed on as text.
             session->sendBinary(Bytes{0xff, 0xfe});
             ASSERT_TRUE(d.runUntilEvents(3));
             EXPECT_FALSE(d.socket->isConnected());
             EXPECT_TRUE(session->waitUntilDisconnected());
         },
         {"connect", "text:ok", "disconnect:Invalid WalletConnect relay message"}},
        {"WriteBeforeAnyConnectReportsTheRelayDisconnected",
         [](WebSocketTestServer&, DrivenSocket& d) {
             bool completed = false;
             d.socket->write("early", [&] { completed = true; });
             ASSERT_TRUE(d.runUntilEvents(1));
             // Gives a completion that was wrongly queued the chance to run before the flag is
             // checked.
             d.poll();
             EXPECT_FALSE(completed);
         },
         {"disconnect:WalletConnect relay disconnected"}},
        {"WriteAfterAFailureReportsTheRelayDisconnected",
         [](WebSocketTestServer& server, DrivenSocket& d) {
             d.socket->connect();
             ASSERT_TRUE(d.runUntilEvents(1));
             server.nextSession()->dropConnection();
             ASSERT_TRUE(d.runUntilEvents(2));
             // Keeps the 11 characters of "disconnect:" and drops the error text after them.
             d.events.back() = d.events.back().substr(0, 11);  // the WebSocket's own text varies
             d.socket->write("late");
             ASSERT_TRUE(d.runUntilEvents(3));
         },
         {"connect", "disconnect:", "disconnect:WalletConnect relay disconnected"}},
        {"WriteWhileOpeningReportsYetThePendingOpenIsAdopted",
         [](WebSocketTestServer&, DrivenSocket& d) {
             d.socket->connect();
             // The refused write is reported first, and the attempt goes on regardless: its
             // connect follows as the second event.
             d.socket->write("too soon");
             EXPECT_FALSE(d.socket->isConnected());
             ASSERT_TRUE(d.runUntilEvents(2));
             EXPECT_TRUE(d.socket->isConnected());
         },
         {"disconnect:WalletConnect relay disconnected", "connect"}},
        {"MissingURLEndsTheAttempt",
         [](WebSocketTestServer&, DrivenSocket& d) {
             // An empty request replaces the URL given at construction. The failure then arrives
             // as a disconnect report, not as an exception from connect.
             d.socket->setRequest({});
             d.socket->connect();
             ASSERT_TRUE(d.runUntilEvents(1));
         },
         {"disconnect:Missing WalletConnect relay URL"}},
    };
}

TEST_P(WalletConnectSocketEdges, Script) {
    const EdgeCase edge = edgeCases().at(static_cast<std::size_t>(GetParam()));
    SCOPED_TRACE(edge.name);
    WebSocketTestServer server;
    DrivenSocket driven(server.url(), server.trustAnchorPEM());
    edge.script(server, driven);
    // Runs whatever is still ready, so that a surplus report shows up as a mismatch.
    driven.poll();
    EXPECT_EQ(driven.events, edge.expected);
}

// Range leaves out its end, so the seven rows get the indexes 0 to 6, and a new row is picked up
// without a change here.
INSTANTIATE_TEST_SUITE_P(Table, WalletConnectSocketEdges, ::testing::Range(0, static_cast<int>(edgeCases().size())),
                         [](const auto& info) { return edgeCases().at(static_cast<std::size_t>(info.param)).name; });

// Cancels an attempt whose upgrade is never answered, then connects the same socket to a second
// server. The single connect event shows that the cancelled attempt reported neither an opening
// nor an end.
TEST(WalletConnectSocket, DisconnectWhileOpeningReportsNothing) {
    WebSocketTestServer::Options stalling;
    stalling.upgrade = WebSocketTestServer::Upgrade::stall;
    WebSocketTestServer stalled(stalling);
    WebSocketTestServer live;
    DrivenSocket driven(stalled.url(), live.trustAnchorPEM());
    driven.socket->connect();
    // The upgrade request has been read: the open is pending in the socket.
    ASSERT_TRUE(driven.runUntil([&] { return stalled.connectionCount() > 0; }));
    driven.socket->disconnect();
    driven.socket->setRequest({live.url(), {}, std::chrono::seconds(60)});
    driven.socket->connect();
    ASSERT_TRUE(driven.runUntilEvents(1));
    driven.poll();
    EXPECT_EQ(driven.events, (std::vector<std::string>{"connect"}));
}

TEST(WalletConnectSocket, AThousandWritesFromFourThreadsArriveInEachThreadsOrder) {
    WebSocketTestServer server;
    WalletConnectSocketOptions options;
    options.reports = NetworkRuntime::shared().executor();
    options.webSocket.extraTrustAnchorPEM = server.trustAnchorPEM();
    auto socket = WalletConnectSocket::make(server.url(), options);
    // Guards connected and completions, which the report handlers change on threads other than
    // this one.
    std::mutex mutex;
    std::condition_variable changed;
    bool connected = false;
    std::size_t completions = 0;
    socket->setOnConnect([&] {
        std::lock_guard lock(mutex);
        connected = true;
        changed.notify_all();
    });
    socket->connect();
    auto session = server.nextSession();
    ASSERT_TRUE(session);
    {
        std::unique_lock lock(mutex);
        // Writing has to wait for the connect report, because a write made while the socket is
        // still opening is answered with a disconnect report and not kept for later.
        ASSERT_TRUE(changed.wait_for(lock, test::kPatience, [&] { return connected; }));
    }
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value since the loop goes on changing t. The other
        // locals are captured by reference and outlive the writers, which are joined below.
        writers.emplace_back([&, t] {
            for (int n = 0; n < 250; ++n) {
                socket->write(std::to_string(t) + ":" + std::to_string(n), [&] {
                    std::lock_guard lock(mutex);
                    ++completions;
                    changed.notify_all();
                });
            }
        });
    }
    for (auto& writer : writers) writer.join();
    std::map<int, int> next;
    for (int i = 0; i < 1000; ++i) {
        auto text = session->nextText();
        ASSERT_TRUE(text) << "frame " << i;
        const auto colon = text->find(':');
        const int thread = std::stoi(text->substr(0, colon));
        // For "2:17" the thread is 2 and next[2] must be 17, after which it becomes 18. Each
        // counter starts at 0 on first use. Frames of different threads may interleave freely, so
        // only the order within a thread is checked.
        EXPECT_EQ(std::stoi(text->substr(colon + 1)), next[thread]++) << "thread " << thread;
    }
    {
        std::unique_lock lock(mutex);
        // The server can have read a frame before its completion has run here, so the 4 × 250
        // completions are awaited separately. Reaching 1000 also means that no completion is left
        // to touch these locals after the test returns.
        EXPECT_TRUE(changed.wait_for(lock, test::kPatience, [&] { return completions == 1000; }));
    }
    // The connection ends here, in order, rather than with the server at the test's end.
    socket->disconnect();
    EXPECT_TRUE(session->waitUntilDisconnected());
}

} // namespace
} // namespace veltrane
