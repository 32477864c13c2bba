/*
 * Runs a relay client against a loopback relay, with the client's executor driven by the test
 * thread and its clock moved by hand, so that waits of many seconds take no real time. One wrapper
 * builds the client, records its status changes, messages and token requests, and runs the loop
 * until a condition holds. The usual course is to start a request, run until relay or client has
 * reached a known state, change how the relay behaves, then move the clock to just before a limit
 * and over it. A request meant to stay open is spawned with a future, since run() would wait for
 * its result.
 */
#include "VeltraneCore/walletconnect/RelayClient.h"

#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/walletconnect/RelayAuth.h"
#include "VeltraneCore/walletconnect/WalletConnectClient.h"
#include "VeltraneCore/walletconnect/WalletConnectKeys.h"
#include "tests/support/LoopbackRelay.h"
#include "tests/support/TestTasks.h"
#include "tests/support/WebSocketTestServer.h"
#include "tests/walletconnect/WalletConnectPeer.h"

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

namespace asio = boost::asio;
using test::LoopbackRelay;
using namespace std::chrono_literals;

const std::string kProjectID = "0123456789abcdef0123456789abcdef";

// A relay client on an io_context that the test thread drives, with virtual time for its back-off and
// request time limit.
class DrivenRelayClient {
public:
    // `reports`: where the socket's reports go instead of the client's own executor, for a test that
    // holds them back (as a busy client executor would) and lets them through with deliverReports().
    DrivenRelayClient(const std::string& url, const std::string& trust, std::optional<std::string> audience = {},
                      asio::io_context* reports = nullptr)
        : seed_(WalletConnectKeys::randomKey()), reports_(reports) {
        RelayClientOptions options;
        options.relayURL = url;
        options.projectID = kProjectID;
        options.executor = loop_.executor();
        options.clock = loop_.clock;
        WalletConnectSocketOptions socketOptions = loop_.sockets(trust);
        if (reports_) socketOptions.reports = reports_->get_executor();
        // Captures the socket options by value, because the client calls this after the
        // constructor's locals are gone.
        options.makeSocket = [socketOptions](std::string relay) {
            return WalletConnectSocketFactory(socketOptions).create(std::move(relay));
        };
        options.authToken = [this, audience](const std::string& relay) -> Task<std::string> {
            ++tokensAsked;
            // As the client's own token does when its key is out of reach.
            if (tokensFail) throw WalletConnectClientError::keyringUnavailable();
            // The audience is the address being connected to unless a test gave another one. The
            // time comes from the driven clock, so it moves with advance().
            co_return RelayAuth::token(seed_, "subject", audience.value_or(relay), loop_.clock->wallMilliseconds() / 1000,
                                       86'400);
        };
        client = RelayClient::make(options);
        client->onStatus = [this](bool connected) { statuses.push_back(connected); };
        client->onMessage = [this](const RelayMessage& message) { messages.push_back(message); };
    }

    // Order matters: the client is released first, then the work it left behind runs while the
    // loop, the seed and the recording vectors are still there. Left to the members' own
    // destruction, the client, declared before loop_, would outlive the loop it runs on.
    ~DrivenRelayClient() {
        client->disconnect();
        client.reset();
        loop_.settle();
        if (reports_) reports_->poll();
    }

    template <class T>
    T run(Task<T> task) {
        // loop_ knows nothing of the separate reports context, so with one in use the task is
        // spawned and driven by runUntil(), which polls both.
        if (!reports_) return loop_.run(std::move(task));
        auto future = test::spawnWithFuture(loop_.executor(), std::move(task));
        EXPECT_TRUE(runUntil([&] { return future.wait_for(0s) == std::future_status::ready; }));
        return test::takeResult<T>(future);
    }

    // The error text a task ends with ("" on success).
    template <class T>
    std::string failure(Task<T> task) {
        return loop_.failure(std::move(task));
    }

    bool runUntil(const std::function<bool()>& done) {
        return loop_.runUntil([&] {
            // Reports are let through before the condition is checked, so a condition that depends
            // on one can hold in the same turn.
            if (reports_ && !holdReports) reports_->poll();
            return done();
        });
    }

    // Moves virtual time on, running what wakes.
    void advance(std::chrono::nanoseconds duration) {
        if (!reports_) return loop_.advance(duration);
        // Hands the clock a step that also passes on socket reports, so that they keep flowing
        // while time moves, unless the test holds them back.
        loop_.clock->advance(duration, [this] {
            loop_.settle();
            if (!holdReports) reports_->poll();
        });
    }

    // Runs the reports held back so far.
    void deliverReports() { reports_->poll(); }

    asio::any_io_executor executor() { return loop_.executor(); }

    // Counts the waits pending on the driven clock. Tests wait for this count before they advance:
    // time moved on before a back-off has begun would not count towards it.
    std::size_t sleepers() const { return loop_.clock->pendingSleepers(); }

    std::shared_ptr<RelayClient> client;
    bool tokensFail = false;
    // One per connection attempt.
    int tokensAsked = 0;
    // Has an effect only when the client was built with a separate reports context.
    bool holdReports = false;
    std::vector<bool> statuses;
    std::vector<RelayMessage> messages;

private:
    test::DrivenLoop loop_;
    LockedBytes seed_;
    asio::io_context* reports_;
};

TEST(RelayClient, SubscribesPublishesAndAcknowledgesEachDeliveryOnce) {
    LoopbackRelay relay;
    DrivenRelayClient driven(relay.url(), relay.trustAnchorPEM());
    // No connection is opened by hand: the first request brings it up and the publish reuses it,
    // which is why the statuses at the end hold a single true.
    driven.run(driven.client->subscribe(std::string("topic-a")));
    driven.run(driven.client->publish("topic-a", "sealed", 300, 1100));
    ASSERT_EQ(relay.published().size(), 1u);
    EXPECT_EQ(relay.published()[0].ttl, 300);
    EXPECT_EQ(relay.published()[0].tag, 1100);
    EXPECT_EQ(relay.methods(), (std::vector<std::string>{"irn_subscribe", "irn_publish"}));
    // The message injected once now arrives twice. One copy is handed on and the other is counted
    // as a repeat, yet both are acknowledged, hence the 2 below.
    relay.repeatDeliveries(true);
    relay.inject("topic-a", "from the wallet", 1101);
    ASSERT_TRUE(driven.runUntil([&] { return driven.client->repeatsDropped() == 1; }));
    ASSERT_EQ(driven.messages.size(), 1u);
    EXPECT_EQ(driven.messages[0].message, "from the wallet");
    EXPECT_EQ(driven.messages[0].tag, 1101);
    EXPECT_TRUE(driven.runUntil([&] { return relay.acknowledged() == 2; }));
    EXPECT_EQ(driven.statuses, (std::vector<bool>{true}));
}

TEST(RelayClient, FetchesHeldMessagesAndUnsubscribes) {
    LoopbackRelay relay;
    // Injected before any client exists, so the relay has to hold it until it is fetched. The
    // fetch needs no subscription first.
    relay.inject("topic-b", "waiting", 1102);
    DrivenRelayClient driven(relay.url(), relay.trustAnchorPEM());
    const auto fetched = driven.run(driven.client->fetchMessages({"topic-b"}));
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].message, "waiting");
    driven.run(driven.client->subscribe(std::string("topic-b")));
    driven.run(driven.client->unsubscribe("topic-b"));
    EXPECT_TRUE(driven.client->topics().empty());
    EXPECT_EQ(relay.methods(), (std::vector<std::string>{"irn_batchFetchMessages", "irn_subscribe", "irn_unsubscribe"}));
}

TEST(RelayClient, ADroppedRelayIsReconnectedAfterTheBackOffAndResubscribed) {
    LoopbackRelay relay;
    DrivenRelayClient driven(relay.url(), relay.trustAnchorPEM());
    driven.run(driven.client->subscribe(std::string("topic-c")));
    relay.dropConnections();
    // Two entries mean connected, then lost.
    ASSERT_TRUE(driven.runUntil([&] { return driven.statuses.size() == 2; }));
    EXPECT_FALSE(driven.client->isConnected());
    // Nothing happens before the first second of back-off has passed.
    ASSERT_TRUE(driven.runUntil([&] { return driven.sleepers() == 1; }));
    // 999 ms and then 1 ms make up exactly the first second: no new status may show after the
    // former, and the reconnection must follow the latter.
    driven.advance(999ms);
    driven.runUntil([] { return true; });
    EXPECT_EQ(driven.statuses.size(), 2u);
    driven.advance(1ms);
    ASSERT_TRUE(driven.runUntil([&] { return driven.statuses.size() == 3; }));
    // The first method is the test's own irn_subscribe. The second is sent by the client unasked,
    // as a batch, to restore its topics on the new connection.
    ASSERT_TRUE(driven.runUntil([&] { return relay.methods().size() == 2; }));
    EXPECT_EQ(relay.methods()[1], "irn_batchSubscribe");
    driven.run(driven.client->publish("topic-c", "after", 300, 1108));
    EXPECT_EQ(driven.statuses, (std::vector<bool>{true, false, true}));
}

TEST(RelayClient, TheBackOffDoublesToThirtySeconds) {
    // Held by pointer so that the relay can be destroyed in mid-test while the client lives on.
    auto relay = std::make_unique<LoopbackRelay>();
    DrivenRelayClient driven(relay->url(), relay->trustAnchorPEM());
    driven.run(driven.client->subscribe(std::string("topic-d")));
    relay.reset();  // every later attempt is refused
    ASSERT_TRUE(driven.runUntil([&] { return driven.statuses.size() == 2; }));
    // After 16 the next doubling would be 32, so the first 30 shows the cap and the second shows
    // that it stays. In each round the wait must still be pending 1 ms before its end; the last
    // millisecond wakes the client, whose refused attempt leads to the wait of the next round.
    for (const int seconds : {1, 2, 4, 8, 16, 30, 30}) {
        ASSERT_TRUE(driven.runUntil([&] { return driven.sleepers() == 1; })) << seconds;
        driven.advance(std::chrono::seconds(seconds) - 1ms);
        EXPECT_EQ(driven.sleepers(), 1u) << "woke early before " << seconds << " s";
        driven.advance(1ms);
    }
}

// A caller that wants the connection during a wait does not make the relay's outage look new.
TEST(RelayClient, ARequestDuringTheBackOffTriesAtOnceAndItsFailureWaitsTheNextStep) {
    auto relay = std::make_unique<LoopbackRelay>();
    DrivenRelayClient driven(relay->url(), relay->trustAnchorPEM());
    driven.run(driven.client->subscribe(std::string("topic-w")));
    relay.reset();  // every later attempt is refused
    ASSERT_TRUE(driven.runUntil([&] { return driven.sleepers() == 1; }));
    driven.advance(1s);
    ASSERT_TRUE(driven.runUntil([&] { return driven.sleepers() == 1; })) << "no second back-off";

    // Two seconds to wait: a caller tries at once instead, and learns of the failure.
    EXPECT_NE(driven.failure(driven.client->ensureConnected()), "");
    // Each attempt asks for one token, so this count tells attempts apart even when the relay is
    // gone and can count nothing itself.
    const int attempts = driven.tokensAsked;
    ASSERT_TRUE(driven.runUntil([&] { return driven.sleepers() == 1; }));
    // The 1 s wait ran out and the 2 s wait was cut short by the caller, so the next is 4 s. Had
    // the caller's failure restarted the sequence, an attempt would come after 1 s and raise the
    // count within this span.
    driven.advance(4s - 1ms);
    EXPECT_EQ(driven.tokensAsked, attempts) << "the back-off started again";
    driven.advance(1ms);
    ASSERT_TRUE(driven.runUntil([&] { return driven.tokensAsked == attempts + 1; }));
    ASSERT_TRUE(driven.runUntil([&] { return driven.sleepers() == 1; }));
    // The failure after the 4 s wait leads on to 8 s, so the caller's attempt took exactly one
    // step of the sequence.
    driven.advance(8s - 1ms);
    EXPECT_EQ(driven.tokensAsked, attempts + 1) << "woke early before 8 s";
}

TEST(RelayClient, AFailedTokenEndsTheAttemptAndTheBackOffTriesAgain) {
    LoopbackRelay relay;
    DrivenRelayClient driven(relay.url(), relay.trustAnchorPEM());
    // Without topics: the waiter learns why at once, and the next caller starts a new attempt.
    driven.tokensFail = true;
    EXPECT_EQ(driven.failure(driven.client->ensureConnected()), WalletConnectClientError::keyringUnavailable().what());
    // With no topic to restore, a failed attempt must not schedule another; trying again is left
    // to the next caller.
    EXPECT_EQ(driven.sleepers(), 0u) << "nothing to reconnect for";
    driven.tokensFail = false;
    // Spawned instead of run, so that a client stuck in its connecting state fails with the
    // message below.
    auto subscribing = test::spawnWithFuture(driven.executor(), driven.client->subscribe(std::string("topic-f")));
    ASSERT_TRUE(driven.runUntil([&] { return subscribing.wait_for(0s) == std::future_status::ready; }))
        << "the failed attempt left the client connecting";
    subscribing.get();
    EXPECT_TRUE(driven.client->isConnected());

    // With topics: a reconnection whose token fails waits the next back-off and tries again.
    driven.tokensFail = true;
    relay.dropConnections();
    ASSERT_TRUE(driven.runUntil([&] { return driven.sleepers() == 1; }));
    driven.advance(1s);
    // The attempt after 1 s asked for a token and failed, so a second wait, of 2 s, must follow.
    ASSERT_TRUE(driven.runUntil([&] { return driven.sleepers() == 1; })) << "no second back-off";
    driven.advance(2s - 1ms);
    // Tokens work again 1 ms before the wait ends. The client is still unconnected at that point,
    // so it is the end of the wait that brings the connection back.
    driven.tokensFail = false;
    EXPECT_FALSE(driven.client->isConnected());
    driven.advance(1ms);
    ASSERT_TRUE(driven.runUntil([&] { return driven.client->isConnected(); }));
    ASSERT_TRUE(driven.runUntil([&] { return relay.methods().size() == 2; }));
    EXPECT_EQ(relay.methods()[1], "irn_batchSubscribe");
    // The attempts that failed for want of a token add no status of their own: a second false
    // would show here.
    EXPECT_EQ(driven.statuses, (std::vector<bool>{true, false, true}));
}

TEST(RelayClient, RefusedPublishesAndUnansweredRequestsFail) {
    LoopbackRelay relay;
    DrivenRelayClient driven(relay.url(), relay.trustAnchorPEM());
    relay.refusePublishes(true);
    EXPECT_EQ(driven.failure(driven.client->publish("topic-e", "x", 300, 1108)),
              "WalletConnect relay refused the request: Publish refused");
    // The connection stays up and the relay just stops answering, so the one pending sleeper below
    // is the request's own time limit.
    relay.holdReplies(true);
    auto future = test::spawnWithFuture(driven.executor(), driven.client->subscribe(std::string("t")));
    ASSERT_TRUE(driven.runUntil([&] { return driven.sleepers() == 1; }));
    // Reaches the limit of 30 s in virtual time; the request must then end as timed out and not as
    // disconnected.
    driven.advance(30s);
    ASSERT_TRUE(driven.runUntil([&] { return future.wait_for(0s) == std::future_status::ready; }));
    try {
        future.get();
        ADD_FAILURE() << "an unanswered request returned";
    } catch (const RelayError& error) {
        EXPECT_EQ(error.errorCase(), RelayError::Case::timedOut);
    }
    relay.holdReplies(false);
}

TEST(RelayClient, ATokenForAnotherAudienceIsRefusedByTheRelay) {
    LoopbackRelay relay;
    // This address is used for the token's audience alone. The client still connects to the
    // loopback relay, which finds a token made out to someone else.
    DrivenRelayClient driven(relay.url(), relay.trustAnchorPEM(), std::string("wss://elsewhere.invalid/"));
    driven.client->onStatus = nullptr;
    (void)driven.failure(driven.client->ensureConnected());
    // The relay's own count is the evidence here, so the text the client fails with is ignored
    // above.
    EXPECT_TRUE(driven.runUntil([&] { return relay.refusedConnections() == 1; }));
}

TEST(RelayClient, EnsureConnectedWaitsForOneOpenAttemptThenThrows) {
    test::WebSocketTestServer::Options stalling;
    // The server leaves the WebSocket upgrade unfinished, so the attempt neither succeeds nor is
    // refused and has to be ended by time.
    stalling.upgrade = test::WebSocketTestServer::Upgrade::stall;
    test::WebSocketTestServer stalled(stalling);
    DrivenRelayClient driven(stalled.url("/"), stalled.trustAnchorPEM());
    auto future = test::spawnWithFuture(driven.executor(), driven.client->ensureConnected());
    // More than one timer may be pending during an attempt, so the test asks for at least one,
    // unlike the exact counts used for back-offs.
    ASSERT_TRUE(driven.runUntil([&] { return driven.sleepers() >= 1; }));
    driven.advance(15s);
    ASSERT_TRUE(driven.runUntil([&] { return future.wait_for(0s) == std::future_status::ready; }));
    try {
        future.get();
        ADD_FAILURE() << "no connection, yet it returned";
    } catch (const std::exception& error) {
        // Pins that the error speaks of the WebSocket, without fixing its wording.
        EXPECT_NE(std::string(error.what()).find("WebSocket"), std::string::npos) << error.what();
    }
}

TEST(RelayClient, ARefusalThatEchoesTheConnectionShowsNeitherItsAddressNorItsCredentials) {
    LoopbackRelay relay;
    DrivenRelayClient driven(relay.url(), relay.trustAnchorPEM());
    relay.refusePublishes(true);
    relay.echoConnectionInRefusals(true);
    const std::string text = driven.failure(driven.client->publish("topic-g", "x", 300, 1108));
    // The refusal stays readable: the relay's reason is kept, and just the echoed address and
    // project id are replaced by placeholders.
    EXPECT_EQ(text, "WalletConnect relay refused the request: Publish refused for [address] (project [withheld])");
    // The comparison above covers these already; the searches name the part that leaked when it
    // fails.
    for (const std::string& secret : {kProjectID, std::string("auth="), std::string("127.0.0.1"), std::string("eyJ")}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
}

// A direction mark inside the address's "://", the token and the project id is left out of what is
// shown, so it hides none of them from the withholding.
TEST(RelayClient, ARefusalWithMarksInsideWhatItEchoesStillShowsNoneOfIt) {
    LoopbackRelay relay;
    DrivenRelayClient driven(relay.url(), relay.trustAnchorPEM());
    relay.refusePublishes(true);
    // One client goes through all the marks, with a new publish for each, and the text must come
    // out the same every time.
    for (const char* mark : {"\xE2\x80\x8E", "\xE2\x80\x8F", "\xD8\x9C", "\xE2\x80\xAA", "\xE2\x80\xAB",
                             "\xE2\x80\xAC", "\xE2\x80\xAD", "\xE2\x80\xAE", "\xE2\x81\xA6", "\xE2\x81\xA7",
                             "\xE2\x81\xA8", "\xE2\x81\xA9"}) {
        relay.echoConnectionInRefusals(true, mark);
        const std::string text = driven.failure(driven.client->publish("topic-g", "x", 300, 1108));
        EXPECT_EQ(text, "WalletConnect relay refused the request: Publish refused for [address] (project [withheld])");
        // A mark inside the project id would keep a search for the whole id from matching, so its
        // tail after the first five characters is looked for.
        for (const std::string& secret : {kProjectID.substr(5), std::string("auth="), std::string("127.0.0.1")}) {
            EXPECT_EQ(text.find(secret), std::string::npos) << secret;
        }
    }
}

// A request waiting on a connection that breaks by a relay's fault ends with the cause of the break.
TEST(RelayClient, ABrokenConnectionFailsItsWaitingRequestsWithTheCause) {
    // frame goes to the client as raw bytes, thenDrop says whether the relay also ends the
    // connection after it, and cause is the text expected after the common prefix.
    struct Case {
        const char* name;
        Bytes frame;
        bool thenDrop;
        const char* cause;
    };
    // The first entry is a header without a payload, so it must be refused on its claimed length
    // alone. The second is a complete frame whose two bytes are not UTF-8. The third stops after
    // one of the two length bytes that 0x7E announces; the client can only wait for more, so it
    // takes the drop to end it.
    const Case cases[] = {
        // A text frame claiming 4 GiB.
        {"a frame over the limit", {0x81, 0x7F, 0, 0, 0, 0x01, 0, 0, 0, 0}, false,
         "WebSocket frame exceeds the size limit"},
        {"invalid UTF-8", {0x81, 0x02, 0xFF, 0xFE}, false, "Invalid WebSocket text encoding"},
        {"half a frame", {0x81, 0x7E, 0x01}, true, "WebSocket connection ended"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackRelay relay;
        DrivenRelayClient driven(relay.url(), relay.trustAnchorPEM());
        // Connected before replies are held, so the publish is the one request the relay sees and
        // the one left waiting.
        driven.run(driven.client->ensureConnected());
        relay.holdReplies(true);
        auto publishing = test::spawnWithFuture(driven.executor(), driven.client->publish("topic-h", "x", 300, 1108));
        ASSERT_TRUE(driven.runUntil([&] { return relay.methods().size() == 1; }));
        // The relay having the request is not enough: the client must also count it as pending, or
        // the break might not meet a waiting request.
        ASSERT_TRUE(driven.runUntil([&] { return driven.client->pendingRequests() == 1; }));
        relay.sendRaw(c.frame);
        if (c.thenDrop) relay.dropConnections();
        ASSERT_TRUE(driven.runUntil([&] { return publishing.wait_for(0s) == std::future_status::ready; }));
        try {
            publishing.get();
            ADD_FAILURE() << "the request returned";
        } catch (const RelayError& error) {
            EXPECT_EQ(error.errorCase(), RelayError::Case::disconnected);
            EXPECT_EQ(std::string(error.what()), std::string("WalletConnect relay disconnected: ") + c.cause);
        }
        relay.holdReplies(false);
    }
}

TEST(RelayClient, ARelayThatAlwaysHasMoreHoldsTheFetchForItsTotalBoundOnly) {
    LoopbackRelay relay;
    relay.inject("topic-i", "held", 1102);
    relay.alwaysHasMore(true);
    {
        // Answered at once: a bounded number of pages.
        DrivenRelayClient driven(relay.url(), relay.trustAnchorPEM());
        const auto fetched = driven.run(driven.client->fetchMessages({"topic-i"}));
        // Each page brings the one held message again, so messages and requests both equal the
        // number of pages.
        EXPECT_EQ(fetched.size(), static_cast<std::size_t>(RelayClient::kFetchPages));
        EXPECT_EQ(relay.methods().size(), static_cast<std::size_t>(RelayClient::kFetchPages));
    }
    // Answered slowly, each page well within a request's own time limit: the fetch as a whole ends at
    // its total bound with the pages that came.
    DrivenRelayClient driven(relay.url(), relay.trustAnchorPEM());
    driven.run(driven.client->ensureConnected());
    // The relay has already counted the first client's requests, so the second client's are
    // counted from here.
    const std::size_t before = relay.methods().size();
    relay.holdReplies(true);
    auto fetching = test::spawnWithFuture(driven.executor(), driven.client->fetchMessages({"topic-i"}));
    ASSERT_TRUE(driven.runUntil([&] { return relay.methods().size() == before + 1; }));
    // The first page takes 20 s, which is below the 30 s a single request may wait.
    driven.advance(20s);
    // Releasing the one held answer and holding again: the client runs only when the test drives it.
    relay.holdReplies(false);
    relay.holdReplies(true);
    ASSERT_TRUE(driven.runUntil([&] { return relay.methods().size() == before + 2; }));
    ASSERT_TRUE(driven.runUntil([&] { return driven.client->pendingRequests() == 1; }));
    // 20 s and 10 s add up to the total bound of 30 s. The second page has waited just 10 s by
    // then, so it is the bound on the whole fetch that ends it and not a request's own limit.
    driven.advance(10s - 1ms);
    driven.runUntil([] { return true; });
    EXPECT_NE(fetching.wait_for(0s), std::future_status::ready) << "ended before its bound";
    driven.advance(1ms);
    ASSERT_TRUE(driven.runUntil([&] { return fetching.wait_for(0s) == std::future_status::ready; }));
    const auto fetched = fetching.get();
    ASSERT_TRUE(fetched);
    // The first page came and the second never did, so one message is returned instead of an
    // error.
    ASSERT_EQ(fetched->size(), 1u);
    EXPECT_EQ((*fetched)[0].message, "held");
    // The page still unanswered at the bound must not stay behind as a pending request.
    EXPECT_EQ(driven.client->pendingRequests(), 0u);
    relay.holdReplies(false);
}

// A burst that overflows the connection's receive queue while deliveries before it are still on their
// way to the client (its executor busy): the acknowledgements the client then writes find the socket
// ended, and each is reported as an end again. One end counts: the waiting request fails with the
// queue's cause, and the reconnection comes after the first back-off step.
TEST(RelayClient, AnOverflowedReceiveQueueIsOneDisconnectWithItsCauseAndOneBackOffStep) {
    LoopbackRelay relay;
    asio::io_context& reports = test::keptIOContext();
    // Without the guard, a poll() that finds no work would stop the context, and later polls would
    // run nothing.
    auto work = asio::make_work_guard(reports);
    DrivenRelayClient driven(relay.url(), relay.trustAnchorPEM(), {}, &reports);
    driven.run(driven.client->subscribe(std::string("topic-q")));
    relay.holdReplies(true);
    auto publishing = test::spawnWithFuture(driven.executor(), driven.client->publish("topic-q", "x", 300, 1108));
    // The two methods are the subscription and the publish, whose reply is held back.
    ASSERT_TRUE(driven.runUntil([&] { return relay.methods().size() == 2; }));
    ASSERT_TRUE(driven.runUntil([&] { return driven.client->pendingRequests() == 1; }));

    // From here the socket's reports pile up unseen by the client, while the socket itself goes on
    // reading.
    driven.holdReports = true;
    for (int i = 0; i < 8; ++i) relay.inject("topic-q", "delivery " + std::to_string(i), 1100);
    // More small frames in one write than the queue holds.
    Bytes burst;
    // 400 complete text frames of 4 bytes each, 1600 bytes in all: the queue overflows by the
    // number of frames, not by their size.
    for (int i = 0; i < 400; ++i) burst.insert(burst.end(), {0x81, 0x02, '{', '}'});
    relay.sendRaw(burst);
    // The relay sees the connection end before the client hears of it, as the reports are still
    // held.
    ASSERT_TRUE(driven.runUntil([&] { return relay.liveConnections() == 0; }));
    driven.runUntil([] { return true; });
    driven.holdReports = false;
    // The client now takes in the eight deliveries and the end together, and answers the
    // deliveries on a socket that is already closed.
    driven.deliverReports();

    ASSERT_TRUE(driven.runUntil([&] { return publishing.wait_for(0s) == std::future_status::ready; }));
    try {
        publishing.get();
        ADD_FAILURE() << "the request returned";
    } catch (const RelayError& error) {
        EXPECT_EQ(error.errorCase(), RelayError::Case::disconnected);
        EXPECT_STREQ(error.what(),
                     "WalletConnect relay disconnected: WebSocket consumer fell behind; reconnecting for a fresh snapshot");
    }
    EXPECT_EQ(driven.messages.size(), 8u) << "the deliveries taken before the end are still handed on";
    // Every report of the end has been taken in (the acknowledgements' among them).
    driven.runUntil([] { return true; });
    driven.deliverReports();
    // A single sleeper and a single false show that the repeated reports of the end were taken as
    // one.
    ASSERT_TRUE(driven.runUntil([&] { return driven.sleepers() == 1; }));
    EXPECT_EQ(driven.statuses, (std::vector<bool>{true, false}));
    // Had each report counted as a failure, the back-off would be at a later, longer step and
    // nothing would reconnect after the first one.
    driven.advance(RelayClient::kFirstBackOff - 1ms);
    EXPECT_EQ(relay.liveConnections(), 0u);
    driven.advance(1ms);
    ASSERT_TRUE(driven.runUntil([&] { return driven.statuses.size() == 3; })) << "no reconnection after one step";
    EXPECT_EQ(driven.statuses, (std::vector<bool>{true, false, true}));
    relay.holdReplies(false);
}

} // namespace
} // namespace veltrane
