// The all-markets price stream against a loopback venue: its subscriptions, what each message does,
// the back-off between attempts, staleness and the bound on the venue's texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VeltraneCore/support/OutsideText.h"
#include "tests/app/MarketDataServiceVenueFixture.h"

using namespace veltrane;
using namespace veltrane::test;

namespace {

using LoadsAccess = MarketDataServiceLoadsTestAccess;

// A price stream over the catalog BTC, ETH (no market selected, so no selected-market stream runs).
struct PriceStream : MarketDataVenueFixture {
    // The catalog goes in before the stream starts, so the first contexts batch already has
    // markets to match: the values 100 and 3000 of a batch land on BTC at index 0 and ETH at index
    // 1.
    explicit PriceStream(WebSocketTestServer::Options options = {}) : MarketDataVenueFixture(options) {
        service->directory().applyCatalog({perpMarket("BTC", 0), perpMarket("ETH", 1)}, {}, 0, now());
        LoadsAccess::startPrices(*service);
    }

    // Waits until the stream waits out a back-off.
    bool backingOff() {
        // Both parts are needed. The reconnecting state alone could be seen before the pause is
        // registered on the manual clock, and advancing the clock then would not count towards it.
        // Exactly one sleeper also means that nothing else is waiting on the clock.
        return runUntil([&] {
            return clock->pendingSleepers() == 1 && service->directory().priceConnection() == ConnectionState::reconnecting;
        });
    }

    // Waits until the stream's next connection is subscribed after exactly `pause` of back-off.
    std::shared_ptr<WebSocketTestServer::Session> reconnectsAfter(std::chrono::milliseconds pause) {
        // The pause is checked from both sides. For 1000 ms the clock first moves 999 ms, which
        // must leave the sleeper asleep and the connection count as it was, and then 1 ms more.
        // The checks here do not stop the test, so the caller has to test the returned session
        // itself.
        const std::size_t before = socketServer.connectionCount();
        advance(pause - 1ms);
        EXPECT_EQ(clock->pendingSleepers(), 1U) << "woke before " << pause.count() << " ms";
        EXPECT_EQ(socketServer.connectionCount(), before);
        advance(1ms);
        return priceSession();
    }
};

TEST(MarketDataServicePriceTests, SubscribesToAllMidsThenToEveryDexsContexts) {
    PriceStream f;
    std::vector<JSONValue> subscriptions;
    ASSERT_TRUE(f.priceSession(&subscriptions));
    ASSERT_EQ(subscriptions.size(), 2U);
    // The index is part of the check: the venue must receive the mids subscription first and the
    // contexts subscription second.
    EXPECT_EQ(subscriptions[0], JSONValue::parse(R"({"type":"allMids","dex":""})"));
    EXPECT_EQ(subscriptions[1], JSONValue::parse(R"({"type":"allDexsAssetCtxs"})"));
    // Being subscribed is not enough to be live; that takes a contexts batch, as the next test
    // shows.
    EXPECT_EQ(f.service->directory().priceConnection(), ConnectionState::connecting);
}

TEST(MarketDataServicePriceTests, ContextsMakeTheStreamLiveAndOnlyStringMidsAreTaken) {
    PriceStream f;
    auto session = f.priceSession();
    ASSERT_TRUE(session);
    session->sendText(contextsBatch({"100", "3000"}));
    ASSERT_TRUE(f.runUntil([&] { return f.service->directory().priceConnection() == ConnectionState::live; }));
    // The reference is kept across the next message, and the later lookups rely on seeing that
    // message's changes through it.
    const auto& contexts = MarketDataServiceTestAccess::contextBook(*f.service).contexts();
    EXPECT_EQ(contexts.at("BTC").markPx, "100");
    EXPECT_EQ(contexts.at("ETH").markPx, "3000");

    // The BTC mid is a JSON number and the ETH mid a string. The number is skipped without failing
    // the message, so ETH still gets its price and the stream stays live with no error.
    session->sendText(socketFrame("allMids", R"({"mids":{"BTC":101,"ETH":"3001.5"}})"));
    ASSERT_TRUE(f.runUntil([&] { return contexts.at("ETH").midPx == std::optional<std::string>("3001.5"); }));
    // Waiting for ETH first gives this check its meaning: both mids came in one message, so BTC
    // has been passed over and is not merely late.
    EXPECT_EQ(contexts.at("BTC").midPx, std::nullopt);
    EXPECT_EQ(f.service->directory().priceConnection(), ConnectionState::live);
    EXPECT_EQ(f.service->directory().priceError(), std::nullopt);
}

TEST(MarketDataServicePriceTests, MidsAloneStayConnectingGoStaleAfterFifteenSecondsAndReconnectAfterOne) {
    PriceStream f;
    auto session = f.priceSession();
    ASSERT_TRUE(session);
    session->sendText(socketFrame("allMids", R"({"mids":{"BTC":"100"}})"));
    // Mids leave the connection state unchanged, so the revision of the context book is the sign
    // that the message has been handled.
    ASSERT_TRUE(f.runUntil([&] { return MarketDataServiceTestAccess::contextBook(*f.service).revision() > 0; }));
    EXPECT_EQ(f.service->directory().priceConnection(), ConnectionState::connecting);

    // Silence is judged when a frame is flushed, so each move of the clock needs a flush after it.
    // The limit is strict: 15.000 s keeps the state, 15.001 s makes it stale.
    f.advance(15s);
    f.service->flushFrame(f.now());
    EXPECT_EQ(f.service->directory().priceConnection(), ConnectionState::connecting);  // exactly 15 s is not silent
    f.advance(1ms);
    f.service->flushFrame(f.now());
    EXPECT_EQ(f.service->directory().priceConnection(), ConnectionState::stale);
    // The closed connection fails the pending receive; the mids reset the delay to 1 s.
    ASSERT_TRUE(f.backingOff());
    EXPECT_TRUE(session->waitUntilDisconnected());
    EXPECT_TRUE(f.reconnectsAfter(1000ms));
}

TEST(MarketDataServicePriceTests, MalformedAndRejectedMessagesShowTheirTextAndReconnect) {
    const std::string longText(2'000, 'x');
    struct Case {
        std::string frame;
        std::string error;
    };
    // An error whose data is a JSON string shows that string with its escapes undone. Data of
    // another shape, or none at all, falls back to a fixed text. The last row is well formed but
    // carries only the contexts of "xyz", which is rejected as well.
    const std::vector<Case> cases = {
        {socketFrame("allMids", R"({"mids":["BTC","100"]})"), "Invalid mid prices"},
        {socketFrame("error", R"("Invalid subscription {\"type\":\"allMids\"}")"),
         R"(Invalid subscription {"type":"allMids"})"},
        {socketFrame("error", R"({"reason":"no"})"), "Price subscription rejected"},
        {R"({"channel":"error"})", "Price subscription rejected"},
        {socketFrame("error", "\"" + longText + "\""), OutsideText::message(longText)},
        {socketFrame("allDexsAssetCtxs", R"({"ctxs":[["xyz",[]]]})"), "Missing validator asset contexts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame.substr(0, 80));
        // Each case gets a new stream, because a delay carried over from the case before would
        // double the pause: every row here is a first failure and waits 1 s.
        PriceStream f;
        auto session = f.priceSession();
        ASSERT_TRUE(session);
        session->sendText(c.frame);
        ASSERT_TRUE(f.backingOff());
        EXPECT_EQ(f.service->directory().priceError(), std::optional<std::string>(c.error));
        EXPECT_TRUE(session->waitUntilDisconnected());
        EXPECT_TRUE(f.reconnectsAfter(1000ms));
    }
    // Without this check the long row would also pass if the text were shown at its full 2,000
    // characters, since its expected value comes from the same function.
    EXPECT_LT(OutsideText::message(longText).size(), longText.size());
}

TEST(MarketDataServicePriceTests, FailingAttemptsBackOffDoublingToThirtySecondsAndOneAfterHandledData) {
    // Refusing the upgrade makes each attempt fail before it can handle data, so nothing resets
    // the delay and the series can grow to its limit.
    WebSocketTestServer::Options refusing;
    refusing.upgrade = WebSocketTestServer::Upgrade::refuse;
    PriceStream f(refusing);
    ASSERT_TRUE(f.backingOff());
    ASSERT_TRUE(f.service->directory().priceError());
    // The pause doubles from 1 s to 16 s; the next doubling would give 32 s and is cut to 30 s.
    // The second 30 shows that the delay then stays there.
    for (const int pause : {1, 2, 4, 8, 16, 30, 30}) {
        SCOPED_TRACE(pause);
        const std::size_t before = f.socketServer.connectionCount();
        f.advance(std::chrono::seconds(pause) - 1ms);
        EXPECT_EQ(f.socketServer.connectionCount(), before);
        f.advance(1ms);
        // Refused attempts count as connections too, so the count shows that the retry ran. The
        // wait for the next back-off must follow, or the next round would advance the clock before
        // there is a sleeper to wake.
        ASSERT_TRUE(f.runUntil([&] { return f.socketServer.connectionCount() > before; }));
        ASSERT_TRUE(f.backingOff());
    }
}

TEST(MarketDataServicePriceTests, AHandledBatchResetsTheDelayAndUnmatchedContextsDoNot) {
    PriceStream f;
    auto first = f.priceSession();
    ASSERT_TRUE(first);
    // The connection is lost before it has delivered anything, so this is the first failure of a
    // series: 1 s now, 2 s and then 4 s if no data is handled in between.
    first->dropConnection();
    ASSERT_TRUE(f.backingOff());
    auto second = f.reconnectsAfter(1000ms);
    ASSERT_TRUE(second);
    // Contexts that match no market of a catalog of spot pairs only change nothing: the rejection
    // after them still waits 2 s.
    const Market spot("@1", "PURR", 10'001, 0, 1, Market::Kind::spot, false, std::nullopt, 1, 0, false, std::nullopt,
                      std::nullopt);
    f.service->directory().applyCatalog({spot}, {}, 0, f.now());
    // The revision is read after the catalog change, so a later difference could come only from
    // the contexts message.
    const std::int64_t revision = MarketDataServiceTestAccess::contextBook(*f.service).revision();
    // The messages are handled in the order sent. Once the text "stop" is shown, the unmatched
    // contexts have been dealt with, and the unchanged revision proves that they had no effect.
    second->sendText(contextsBatch({"100", "3000"}));
    second->sendText(socketFrame("error", R"("stop")"));
    ASSERT_TRUE(f.backingOff());
    EXPECT_EQ(f.service->directory().priceError(), std::optional<std::string>("stop"));
    EXPECT_EQ(MarketDataServiceTestAccess::contextBook(*f.service).revision(), revision);
    // The perpetual markets return before the next connection, so that the batch sent to the
    // fourth session finds its markets again.
    f.service->directory().applyCatalog({perpMarket("BTC", 0), perpMarket("ETH", 1)}, {}, 0, f.now());
    auto third = f.reconnectsAfter(2000ms);
    ASSERT_TRUE(third);
    third->dropConnection();
    ASSERT_TRUE(f.backingOff());
    auto fourth = f.reconnectsAfter(4000ms);
    ASSERT_TRUE(fourth);
    // A handled batch: the next failure pauses 1 s, then the series restarts at 2 s.
    fourth->sendText(contextsBatch({"100", "3000"}));
    ASSERT_TRUE(f.runUntil([&] { return f.service->directory().priceConnection() == ConnectionState::live; }));
    fourth->dropConnection();
    ASSERT_TRUE(f.backingOff());
    auto fifth = f.reconnectsAfter(1000ms);
    ASSERT_TRUE(fifth);
    fifth->dropConnection();
    ASSERT_TRUE(f.backingOff());
    EXPECT_TRUE(f.reconnectsAfter(2000ms));
}

TEST(MarketDataServicePriceTests, AReleasedServiceEndsItsPriceStreamWithoutWaitingForAMessage) {
    PriceStream f;
    auto session = f.priceSession();
    ASSERT_TRUE(session);
    // The handle is taken while the service exists and outlives it, which lets the test watch the
    // task end after the release.
    const std::optional<TaskHandle> price = f.task("price");
    ASSERT_TRUE(price);
    // The venue stays silent: the release alone ends the stream and closes its connection.
    f.service.reset();
    EXPECT_TRUE(f.runUntil([&] { return price->isFinished(); }));
    EXPECT_TRUE(session->waitUntilDisconnected());
}

} // namespace
