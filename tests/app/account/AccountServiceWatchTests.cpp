// The account service's watch lifecycle and stream loop: address checks, the nine subscriptions,
// back-off, the "error" channel, failed intake, the all-DEX channel and the history road.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/OutsideText.h"
#include "tests/app/AccountServiceFixture.h"

namespace veltrane {
namespace {

using namespace veltrane::accounttest;
using namespace std::chrono_literals;
using AccountAccess = AccountServiceTestAccess;
using test::AccountServiceFixture;
using test::kOtherAddress;
using test::wire;

// The input has a leading space, an upper-case "0X", mixed-case digits and a trailing newline, and
// the service must store the trimmed lower-case form. The checks up to the history's address run
// straight after watch(), before any connection is waited for.
TEST(AccountService, WatchesATrimmedMixedCaseAddressLowerCasedOverNineSubscriptions) {
    AccountServiceFixture f;
    EXPECT_EQ(f.service->connection(), ConnectionState::offline);
    f.service->watch(" 0XAbCdEf0123456789aBcDeF0123456789ABCDEF01\n", AccountWatchSource::wallet);
    EXPECT_EQ(f.service->address(), kWatchedLower);
    EXPECT_EQ(f.service->watchSource(), AccountWatchSource::wallet);
    EXPECT_EQ(f.service->connection(), ConnectionState::connecting);
    EXPECT_TRUE(f.service->loading());
    EXPECT_EQ(f.service->history()->address(), kWatchedLower);

    std::vector<JSONValue> frames;
    ASSERT_TRUE(f.subscribedSession(&frames));
    std::vector<JSONValue> expected;
    for (const JSONValue& subscription : AccountStream::subscriptions(kWatchedLower)) {
        expected.push_back(JSONValue(JSONValue::Object{{"method", "subscribe"}, {"subscription", subscription}}));
    }
    // The ninth subscription, for all DEXs, is not part of AccountStream::subscriptions and is
    // sent after those eight. The vectors are compared element by element, so the sending order
    // counts too.
    expected.push_back(JSONValue::parse(R"({"method":"subscribe","subscription":{"type":"allDexsClearinghouseState","user":")" +
                                        kWatchedLower + R"("}})"));
    EXPECT_EQ(frames, expected);
}

// The watch is live with a published account first, so that a rejected address would have
// something to destroy.
TEST(AccountService, AnInvalidAddressOnlySetsTheErrorAndTheRunningWatchGoesOn) {
    AccountServiceFixture f;
    auto session = f.watchAndSettle();
    ASSERT_TRUE(session);
    ASSERT_TRUE(f.makeLive(*session));
    f.service->flushFrame(f.now());
    ASSERT_TRUE(f.service->state());
    int resets = 0;
    f.service->onReset = [&] { ++resets; };

    const std::string digits = "abcdef0123456789abcdef0123456789abcdef01";
    // `digits` is 40 characters long. The candidates are one digit short, one too long, the right
    // length but ending in a "g" that is not a hex digit, and two with no digits at all.
    for (const std::string& candidate : {"0x" + digits.substr(1), "0x" + digits + "2", "0x" + digits.substr(1) + "g",
                                        std::string("0x"), std::string("")}) {
        f.service->watch(candidate, AccountWatchSource::manual);
        EXPECT_EQ(f.service->error(), "Enter a 42-character Ethereum address") << candidate;
        EXPECT_EQ(f.service->address(), kWatchedLower) << candidate;
        EXPECT_EQ(f.service->connection(), ConnectionState::live) << candidate;
        EXPECT_TRUE(f.service->state()) << candidate;
    }
    EXPECT_EQ(resets, 0);
    // Still the one transport of the first watch, so no candidate opened a connection.
    EXPECT_EQ(f.transportsMade, 1);
}

TEST(AccountService, TheSameAddressOnlyChangesTheSourceAndAnotherOneStartsAfreshAfterOneReset) {
    AccountServiceFixture f;
    auto session = f.watchAndSettle();
    ASSERT_TRUE(session);
    ASSERT_TRUE(f.makeLive(*session));
    f.service->flushFrame(f.now());
    int resets = 0;
    f.service->onReset = [&] { ++resets; };

    // The address already being watched: the source is replaced, while the connection, the data
    // and the transport stay as they are.
    f.service->watch(kWatchedLower, AccountWatchSource::wallet);
    EXPECT_EQ(f.service->watchSource(), AccountWatchSource::wallet);
    EXPECT_EQ(f.service->connection(), ConnectionState::live);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(f.transportsMade, 1);

    f.service->watch(kOtherAddress, AccountWatchSource::manual);
    // No frame is flushed between watch() and these checks, so the old account's published values
    // must be cleared by watch() itself. Otherwise they would show under the new address until the
    // next frame.
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(f.service->address(), kOtherAddress);
    EXPECT_EQ(f.service->watchSource(), AccountWatchSource::manual);
    EXPECT_EQ(f.service->connection(), ConnectionState::connecting);
    EXPECT_TRUE(f.service->loading());
    EXPECT_FALSE(f.service->state());
    EXPECT_TRUE(f.service->balances().isNull());
    EXPECT_FALSE(f.service->lastUpdate());
    EXPECT_FALSE(f.service->fees());
    EXPECT_FALSE(f.service->error());
    EXPECT_EQ(f.transportsMade, 2);
    // The new connection subscribes the new address; the old one is closed.
    std::vector<JSONValue> frames;
    ASSERT_TRUE(f.subscribedSession(&frames));
    // The last frame is the all-DEX subscription, which carries its user in the same member as the
    // test above expects.
    EXPECT_EQ(frames.back()["subscription"]["user"], JSONValue(kOtherAddress));
    EXPECT_TRUE(session->waitUntilDisconnected());
}

// Two servers stand in for the venue: one refuses every upgrade, the other accepts.
TEST(AccountService, FailingConnectsWaitDoublingToThirtySecondsAndReadinessResetsTheWait) {
    AccountServiceFixture f;
    test::WebSocketTestServer refusing(test::WebSocketTestServer::Options{true, test::WebSocketTestServer::Upgrade::refuse});
    // Set without the lock because no watch has started and nothing is connecting yet. The later
    // change of the same field takes the mutex, as the stream loop is running by then.
    f.target->url = refusing.url();
    f.service->watch(kWatched, AccountWatchSource::manual);

    // Asleep: the refresh loop and the stream loop's back-off.
    auto bothAsleep = [&] { return f.clock->pendingSleepers() == 2 && !AccountAccess::feesRunning(*f.service); };
    ASSERT_TRUE(f.runUntil([&] { return refusing.connectionCount() == 1 && bothAsleep(); }));
    EXPECT_EQ(f.service->connection(), ConnectionState::reconnecting);
    EXPECT_TRUE(f.service->error());

    // The first attempt has already failed, so 1 s is the wait before the second. Doubling gives
    // 2, 4, 8 and 16, then 32 is held at 30, and the repeated 30 shows that it stays there. Each
    // wait is tested from both sides: no attempt 1 ms early, exactly one more when that
    // millisecond passes.
    for (const int wait : {1, 2, 4, 8, 16, 30, 30}) {
        const std::size_t attempts = refusing.connectionCount();
        f.advance(std::chrono::seconds(wait) - 1ms);
        // Lets whatever the advance woke finish first, so that a connect made too early would
        // already be in the count.
        ASSERT_TRUE(f.runUntil(bothAsleep));
        EXPECT_EQ(refusing.connectionCount(), attempts) << "wait " << wait;
        f.advance(1ms);
        ASSERT_TRUE(f.runUntil([&] { return refusing.connectionCount() == attempts + 1 && bothAsleep(); }))
            << "wait " << wait;
    }

    // The next attempt succeeds and the stream becomes ready; a failure then waits 1 s again.
    {
        std::lock_guard lock(f.target->mutex);
        f.target->url = f.socketServer.url();
    }
    // The loop is still in a 30 s wait from the last refusal, so the new url is used when that
    // ends.
    f.advance(30s);
    auto session = f.subscribedSession();
    ASSERT_TRUE(session);
    EXPECT_EQ(f.service->connection(), ConnectionState::reconnecting);  // connected, not yet ready
    ASSERT_TRUE(f.makeLive(*session));
    EXPECT_FALSE(f.service->error());
    EXPECT_FALSE(f.service->loading());
    session->dropConnection();
    ASSERT_TRUE(f.runUntil([&] { return f.service->connection() == ConnectionState::reconnecting && bothAsleep(); }));
    // Without the reset by readiness the next wait would be 30 s. It is 1 s again, checked just
    // before and just after.
    f.advance(1s - 1ms);
    ASSERT_TRUE(f.runUntil(bothAsleep));
    // This server's own count: the refused attempts went to the other server, so the 1 is the
    // session that was just dropped.
    EXPECT_EQ(f.socketServer.connectionCount(), 1U);
    f.advance(1ms);
    EXPECT_TRUE(f.subscribedSession());
}

// An error packet ends its connection, so each case builds a fixture of its own. Text is shown,
// cut to a bound if it is long, while any other kind of data, or none, gives one fixed sentence.
TEST(AccountService, AnErrorPacketShowsItsTextOrTheRejectionAndReconnects) {
    struct Case {
        const char* name;
        std::optional<JSONValue> data;
        std::string shown;
    };
    const std::string longText(3'000, 'x');
    const Case cases[] = {
        {"text", JSONValue("Invalid subscription"), "Invalid subscription"},
        {"object", JSONValue::parse(R"({"message":"no"})"), "Account subscription rejected"},
        {"number", JSONValue(7), "Account subscription rejected"},
        {"no data", std::nullopt, "Account subscription rejected"},
        {"overlong text, stored bounded", JSONValue(longText), OutsideText::message(longText)},
    };
    for (const Case& c : cases) {
        AccountServiceFixture f;
        auto session = f.watchAndSettle();
        ASSERT_TRUE(session) << c.name;
        ASSERT_TRUE(f.makeLive(*session)) << c.name;
        // Worked out before the clock moves, as the time the packet will arrive. The packets that
        // made the stream live came 2 s earlier, so the last-message time can match only if the
        // error packet itself counts as a message.
        const double sent = f.now() + 2;
        f.advance(2s);
        session->sendText(wire(SocketMessage{"error", c.data}));
        ASSERT_TRUE(f.runUntil([&] { return f.service->connection() == ConnectionState::reconnecting; })) << c.name;
        EXPECT_EQ(f.service->error(), c.shown) << c.name;
        EXPECT_EQ(AccountAccess::lastMessage(*f.service), sent) << c.name;
        EXPECT_TRUE(session->waitUntilDisconnected()) << c.name;
    }
    // The overlong case takes its expectation from the same function the service's text is
    // compared with. This pins down the function itself: the first kMessageCharacters characters
    // followed by an ellipsis.
    EXPECT_EQ(OutsideText::message(longText), std::string(OutsideText::kMessageCharacters, 'x') + "\u2026");
}

// The packet names the watched user and a DEX but carries no state. That counts as a failed
// intake, which drops the connection instead of being skipped.
TEST(AccountService, AMainDexStateWithoutItsSnapshotFailsAndReconnectsWithAllNineSubscriptions) {
    AccountServiceFixture f;
    auto session = f.watchAndSettle();
    ASSERT_TRUE(session);
    ASSERT_TRUE(f.makeLive(*session));
    session->sendText(wire(message("clearinghouseState", object({{"user", kWatched}, {"dex", ""}}))));
    ASSERT_TRUE(f.runUntil([&] { return f.service->connection() == ConnectionState::reconnecting; }));
    EXPECT_EQ(f.service->error(), "Invalid clearinghouse snapshot");
    EXPECT_TRUE(session->waitUntilDisconnected());
    // The back-off has to be asleep before the clock moves. The stream had been live, so the wait
    // is the first step, 1 s.
    ASSERT_TRUE(f.runUntil([&] { return f.clock->pendingSleepers() == 2; }));

    f.advance(1s);
    std::vector<JSONValue> frames;
    auto again = f.subscribedSession(&frames);
    ASSERT_TRUE(again);
    // A new connection inherits no subscriptions, so all nine must be sent again.
    EXPECT_EQ(frames.size(), 9U);
    // The stream wants its snapshots afresh before it is live again.
    ASSERT_TRUE(f.makeLive(*again));
    EXPECT_FALSE(f.service->error());
}

// Packets go straight into ingest() here, with no socket round trip. The dirty flag then tells at
// once whether a packet was taken.
TEST(AccountService, AllDexPacketsAreTakenOnlyForTheWatchedUserWithAnArrayOfStates) {
    AccountServiceFixture f;
    f.watchAndSettle();
    // Clears the dirty flag left by starting the watch; without it the checks below could not tell
    // an ignored packet from a taken one.
    f.service->flushFrame(f.now());
    ASSERT_FALSE(AccountAccess::dirty(*f.service));

    const JSONValue states = JSONValue::parse(R"([["",{"assetPositions":[]}]])");
    auto allDex = [](std::string user, JSONValue list) {
        return message("allDexsClearinghouseState", object({{"user", user}, {"clearinghouseStates", list}}));
    };
    // In turn: another user, an object in place of the array, no user, and no data at all. None
    // may mark the service dirty or throw.
    for (const SocketMessage& ignored :
         {allDex(kOtherAddress, states), allDex(kWatched, JSONValue::parse(R"({"":{}})")),
          message("allDexsClearinghouseState", object({{"clearinghouseStates", states}})),
          SocketMessage{"allDexsClearinghouseState", std::nullopt}}) {
        f.service->ingest(ignored, f.now());
        EXPECT_FALSE(AccountAccess::dirty(*f.service)) << wire(ignored);
    }

    // The watched address in upper case, its "0X" included, must still match: the user is compared
    // without regard to case.
    const std::string upper = "0X" + asciiUppercased(kWatchedLower.substr(2));
    f.service->ingest(allDex(upper, states), f.now());
    EXPECT_TRUE(AccountAccess::dirty(*f.service));
    EXPECT_TRUE(f.service->allDexStates().isNull());  // published only by the frame
    f.service->flushFrame(f.now());
    EXPECT_EQ(f.service->allDexStates(), states);
    EXPECT_TRUE(f.service->allDexDataFresh());
}

// No frame is flushed, because the test reads the staged details, which change as soon as a packet
// is taken.
TEST(AccountService, OrderUpdatesPassOnlyTheOpenOnesToTheDetailsMerge) {
    AccountServiceFixture f;
    f.watchAndSettle();
    const OrderSpec one{1, 100, "BTC", "1"}, two{2, 100, "ETH", "1"}, three{3, 100, "SOL", "1"};
    f.service->ingest(openOrders({orderJSON(one), orderJSON(two), orderJSON(three)}), f.now());
    // All three updates carry a placed size, so the status alone decides. The one for order 2 is
    // waitingForTrigger, and its 5 must not reach the details.
    f.service->ingest(orderUpdates({orderUpdate(one, "open", 200, {{"origSz", "4"}}),
                                    orderUpdate(two, "waitingForTrigger", 200, {{"origSz", "5"}}),
                                    orderUpdate(three, "open", 200, {{"origSz", "6"}})}),
                      f.now());
    // The snapshot staged all three without their placed size; only the open updates brought theirs.
    const auto& staged = AccountAccess::pendingDetails(*f.service);
    ASSERT_EQ(staged.size(), 3U);
    EXPECT_EQ(staged.at(1).originalSize, Decimal::parse("4"));
    EXPECT_EQ(staged.at(2).originalSize, std::nullopt);
    EXPECT_EQ(staged.at(3).originalSize, Decimal::parse("6"));
}

TEST(AccountService, PositionsDropAZeroSizeAndKeepAnUnreadableOne) {
    AccountServiceFixture f;
    f.watchAndSettle();
    // "0.0" and "0" both read as zero and are dropped. "-2" is a short position and stays. "n/a"
    // can't be read as a number, and it is kept rather than taken for zero, so that a position
    // doesn't vanish because its size was not understood.
    f.service->ingest(clearinghouse(stateJSON(5, {{"BTC", "0.0"}, {"ETH", "-2"}, {"SOL", "n/a"}, {"DOGE", "0"}})),
                      f.now());
    EXPECT_TRUE(f.service->positions().empty());  // nothing published before the frame
    f.service->flushFrame(f.now());
    std::vector<std::string> coins;
    for (const Position& position : f.service->positions()) coins.push_back(position.coin);
    EXPECT_EQ(coins, (std::vector<std::string>{"ETH", "SOL"}));
}

// Calls the history's callback directly, the way a finished load would, first with a different
// address and then with the watched one. A load that ends after the user has switched accounts
// must not mix its orders into the new one.
TEST(AccountService, HistoryOrdersMergeOnlyForTheWatchedAddress) {
    AccountServiceFixture f;
    f.watchAndSettle();
    f.service->flushFrame(f.now());
    const JSONValue record = orderUpdate(OrderSpec{9, 100}, "filled", 300);
    // The service has to have set this callback; the test stops here rather than call an empty
    // one.
    ASSERT_TRUE(f.service->history()->onOrdersLoaded);

    f.service->history()->onOrdersLoaded(kOtherAddress, {record});
    EXPECT_FALSE(AccountAccess::dirty(*f.service));
    // Checked on the stream as well as on the dirty flag, so a record merged without being flagged
    // would still be caught.
    EXPECT_TRUE(AccountAccess::stream(*f.service)->orderHistory().empty());

    f.service->history()->onOrdersLoaded(kWatchedLower, {record});
    EXPECT_TRUE(AccountAccess::dirty(*f.service));
    EXPECT_EQ(AccountAccess::stream(*f.service)->orderHistory(), std::vector<JSONValue>{record});
    f.service->flushFrame(f.now());
    // The record is in the stream's history as soon as the callback returns, but the published
    // list is read after the frame that brings it out.
    EXPECT_EQ(*f.service->historicalOrders(), std::vector<JSONValue>{record});
}

} // namespace
} // namespace veltrane
