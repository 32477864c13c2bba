// The selected market's stream loop against a loopback venue: what it subscribes, the fall-back from
// the incremental to the full public book, the back-off, restarts, and the health check that closes a
// silent connection.

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <mutex>
#include <utility>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VeltraneCore/marketdata/MarketDataSubscriptionRejection.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/OutsideText.h"
#include "tests/app/MarketDataServiceStreamFixture.h"

using namespace veltrane;
using namespace veltrane::test;
using namespace std::chrono_literals;

namespace {

using Access = MarketDataServiceTestAccess;
using State = MarketDataQuality::State;

// Members keep the order given, and the values go in as strings. The pointers are read during the
// call, so `coin.c_str()` of a living string is enough.
JSONValue subscription(std::initializer_list<std::pair<const char*, const char*>> members) {
    JSONValue::Object object;
    for (const auto& [key, value] : members) object.emplace_back(key, JSONValue(value));
    return JSONValue(std::move(object));
}

// A spot market as counterpart to `perpMarket`. Its first argument, "@107", differs from the
// second, "VELT", so a subscription built from the wrong one of the two would not match
// `market.coin`.
Market spotMarket() {
    return Market("@107", "VELT", 10'107, 2, 1, Market::Kind::spot, false, std::nullopt, std::nullopt, std::nullopt,
                  false, std::nullopt, std::nullopt);
}

// Sources are compared whole, so the expected one must match in network and in the empty last
// member as well as in its id.
MarketDataSourceDescriptor sourceOf(MarketDataSourceID id) { return {id, NetworkEnvironment::mainnet, std::nullopt}; }

// MARK: Subscriptions

TEST(MarketDataServiceStreams, AConnectionSubscribesTheBookTradesCandlesAndContextInOrder) {
    struct Case {
        Market market;
        Timeframe timeframe;
        const char* interval;
    };
    // The two cases differ in market kind and in timeframe, so a fixed coin or a fixed "15m" in
    // the candle subscription would fail the second one.
    for (const Case& c : {Case{perpMarket("BTC", 0), Timeframe::m15, "15m"}, Case{spotMarket(), Timeframe::h1, "1h"}}) {
        StreamRig rig;
        // Set before `select`, because selecting starts the connection and its candle subscription
        // already carries the interval.
        Access::setTimeframe(rig.s(), c.timeframe);
        rig.s().select(c.market, rig.now());
        std::vector<JSONValue> subscriptions;
        ASSERT_TRUE(rig.subscribedSession(&subscriptions)) << c.market.coin;
        const std::string& coin = c.market.coin;
        // The vectors are compared position by position, so this fixes the order too. Other tests
        // rely on it when they take `front()` as the book subscription.
        const std::vector<JSONValue> expected = {
            subscription({{"type", "l2"}, {"c", coin.c_str()}}),
            subscription({{"type", "trades"}, {"coin", coin.c_str()}}),
            subscription({{"type", "candle"}, {"coin", coin.c_str()}, {"interval", c.interval}}),
            subscription({{"type", "activeAssetCtx"}, {"coin", coin.c_str()}}),
        };
        EXPECT_EQ(subscriptions, expected) << coin;
        EXPECT_EQ(Access::expectedSource(rig.s()), sourceOf(MarketDataSourceID::webIncrementalL2));
        // Having subscribed is not enough to be live; that takes an accepted book, as the next
        // test shows.
        EXPECT_EQ(rig.s().status().connection(), ConnectionState::connecting);
    }
}

TEST(MarketDataServiceStreams, AnAcceptedBookMakesTheStreamLiveAndFramesPublishIt) {
    StreamRig rig;
    rig.s().select(rig.btc, rig.now());
    auto session = rig.subscribedSession();
    ASSERT_TRUE(session);
    // The 5 is the book's time. It is read back below to show that the published book is this one.
    session->sendText(incrementalSnapshotFrame("BTC", 5));
    session->sendText(tradesFrame("BTC", 1'700'000'000'000, 1));
    ASSERT_TRUE(rig.runUntil([&] { return rig.s().status().connection() == ConnectionState::live; }));
    // Received messages wait as pending data until a frame is flushed, so the gate has the book
    // only after this call, although the status is already live.
    rig.s().flushFrame(rig.now());
    ASSERT_TRUE(rig.s().bookGate().book());
    EXPECT_EQ(rig.s().bookGate().book()->time, 5);
    EXPECT_EQ(rig.s().bookGate().bookProvenance()->source, sourceOf(MarketDataSourceID::webIncrementalL2));
    EXPECT_FALSE(rig.s().status().error());
}

// MARK: Incremental fall-back

TEST(MarketDataServiceStreams, ARefusedIncrementalBookFallsBackToTheFullBookOneSecondLater) {
    struct Case {
        const char* name;
        std::string text;
        bool fallsBack;
    };
    // Falling back takes both the words "invalid subscription", in either case, and "l2" inside
    // its quotes. The last three rows each miss one part: another channel, no quotes, or another
    // error. They reconnect with the incremental book.
    const Case cases[] = {
        {"refused l2", R"(Invalid subscription {"type":"l2","c":"BTC"})", true},
        {"upper case", R"(INVALID SUBSCRIPTION {"TYPE":"L2"})", true},
        {"other channel", R"(Invalid subscription {"type":"trades"})", false},
        {"l2 without quotes", "Invalid subscription l2", false},
        {"not a subscription error", R"(Unknown "l2" message)", false},
    };
    for (const Case& c : cases) {
        // Each case needs its own rig, since a fall-back lasts for the whole stream task and would
        // colour the cases after it.
        StreamRig rig;
        rig.s().select(rig.btc, rig.now());
        auto session = rig.subscribedSession();
        ASSERT_TRUE(session) << c.name;
        session->sendText(frameOf("error", JSONValue(c.text)));
        // Waiting for `backingOff()` as well makes sure the retry wait has begun before the
        // virtual clock moves; otherwise the advance could pass before there is a wait to end.
        ASSERT_TRUE(rig.runUntil([&] { return rig.s().status().connection() == ConnectionState::reconnecting && rig.backingOff(); }))
            << c.name;
        // Over this transport the status shows a fixed text. The pooled transport's batch path
        // shows the venue's own words instead, as a later test checks.
        EXPECT_EQ(rig.s().status().error(), "Market subscription rejected") << c.name;

        rig.advance(1s);
        std::vector<JSONValue> subscriptions;
        ASSERT_TRUE(rig.subscribedSession(&subscriptions)) << c.name;
        // The two books differ in more than the type: the full one names its market under "coin",
        // the incremental one under "c".
        const JSONValue book = c.fallsBack ? subscription({{"type", "l2Book"}, {"coin", "BTC"}})
                                           : subscription({{"type", "l2"}, {"c", "BTC"}});
        EXPECT_EQ(subscriptions.front(), book) << c.name;
        EXPECT_EQ(Access::expectedSource(rig.s()),
                  sourceOf(c.fallsBack ? MarketDataSourceID::publicL2 : MarketDataSourceID::webIncrementalL2))
            << c.name;
    }
}

TEST(MarketDataServiceStreams, TheFullBookStaysForTheTaskAndTheNextRestartTriesIncrementalAgain) {
    StreamRig rig;
    rig.s().select(rig.btc, rig.now());
    auto session = rig.subscribedSession();
    ASSERT_TRUE(session);
    session->sendText(frameOf("error", JSONValue(R"(Invalid subscription {"type":"l2"})")));
    ASSERT_TRUE(rig.runUntil([&] { return rig.s().status().connection() == ConnectionState::reconnecting && rig.backingOff(); }));
    rig.advance(1s);
    auto second = rig.subscribedSession();
    ASSERT_TRUE(second);
    // The second connection ends without having delivered a batch, so this counts as the second
    // failure in a row.
    second->dropConnection();
    ASSERT_TRUE(rig.runUntil([&] { return rig.s().status().connection() == ConnectionState::reconnecting && rig.backingOff(); }));
    // The wait has doubled from 1 s to 2 s, because nothing was received that would reset it.
    rig.advance(2s);
    std::vector<JSONValue> third;
    ASSERT_TRUE(rig.subscribedSession(&third));
    // A plain drop does not bring the incremental book back: the refusal is remembered across
    // reconnects of the same task.
    EXPECT_EQ(third.front(), subscription({{"type", "l2Book"}, {"coin", "BTC"}}));

    // A restart begins a new stream task, which knows nothing of the refusal. It connects without
    // a back-off, so the clock is not advanced here.
    Access::restart(rig.s());
    std::vector<JSONValue> restarted;
    ASSERT_TRUE(rig.subscribedSession(&restarted));
    EXPECT_EQ(restarted.front(), subscription({{"type", "l2"}, {"c", "BTC"}}));
}

// Cores of the test's own book pool that stand in for the venue's book stream: each records what it
// was asked to subscribe, and the first one hands over one batch with the venue's reply on "error".
struct ScriptedCores {
    // Guards both members below, which the cores reach through their shared pointer while the test
    // polls `count()`.
    std::mutex mutex;
    std::vector<std::pair<bool, JSONValue>> connects;  // incremental flag, book subscription
    // Taken by the first core that connects and empty from then on, so the refusal is delivered
    // once and the retry meets a silent venue.
    std::optional<MarketDataBatch> first;

    std::size_t count() {
        std::lock_guard lock(mutex);
        return connects.size();
    }
};

class ScriptedCore final : public MarketBookTransport {
public:
    explicit ScriptedCore(std::shared_ptr<ScriptedCores> cores) : cores_(std::move(cores)) {}

    // Records the front subscription, which is the book's; the others are dropped. There is no
    // `co_await` in the body, so the lock is not held across a suspension.
    Task<void> connect(NetworkEnvironment, std::vector<JSONValue::Object> subscriptions, bool incremental,
                       MarketDataSubscription) override {
        std::lock_guard lock(cores_->mutex);
        cores_->connects.emplace_back(incremental, JSONValue(subscriptions.front()));
        // The exchange moves the scripted batch into this core and empties the shared one in a
        // single step under the lock.
        batch_ = std::exchange(cores_->first, std::nullopt);
        co_return;
    }
    // Hands over the scripted batch once, if this core got it. Every later call, and every call on
    // a core without a batch, stays suspended, which looks to the service like a venue that is
    // connected but silent.
    Task<MarketDataBatch> receiveBatch() override {
        if (batch_) co_return *std::exchange(batch_, std::nullopt);
        // Nothing in this class completes `never_`, and it is private, so the wait ends by
        // cancellation and not by a value.
        auto waiting = never_.wait();  // until cancelled
        co_await std::move(waiting);
        co_return MarketDataBatch{};
    }
    Task<std::optional<MarketDataQuality>> quality() override { co_return std::nullopt; }
    // Without a `co_return` this is a plain function, so it throws at the call itself and not when
    // the returned task is awaited. The same holds for `visibleOrders`.
    Task<L4OrderInspectionPage> inspectOrders(L4OrderInspectionRequest) override {
        throw L4OrderInspectionError(L4OrderInspectionError::Case::unsupportedSource);
    }
    Task<L4VisibleOrdersSnapshot> visibleOrders(L4VisibleOrdersRequest) override {
        throw L4OrderInspectionError(L4OrderInspectionError::Case::unsupportedSource);
    }
    Task<void> disconnect() override { co_return; }

private:
    std::shared_ptr<ScriptedCores> cores_;
    std::optional<MarketDataBatch> batch_;
    OneShot<Unit> never_;
};

TEST(MarketDataServiceStreams, ARefusalInsideABatchShowsTheVenuesBoundedTextAndFallsBackToTheFullBook) {
    // The 3,000 extra characters make the text long enough for shortening to matter. The opening
    // still names the quoted "l2", so the refusal must be recognised as well.
    const std::string text = R"(Invalid subscription {"type":"l2","c":"BTC"} )" + std::string(3'000, 'x');
    auto cores = std::make_shared<ScriptedCores>();
    cores->first = MarketDataBatch{nullptr, {ReceivedMarketMessage{SocketMessage{"error", JSONValue(text)}, 0, 0, std::nullopt}}};
    // The pool makes each connection's core through this function. The cores are separate objects
    // but share one script, so `connects` gathers the attempts in order.
    StreamRig rig({}, StreamRig::Books::pool, [cores] { return std::make_shared<ScriptedCore>(cores); });
    rig.s().select(rig.btc, rig.now());
    ASSERT_TRUE(rig.runUntil([&] { return rig.s().status().connection() == ConnectionState::reconnecting && rig.backingOff(); }));
    // The expected text comes from the same shortening function, so the test does not repeat its
    // length limit.
    EXPECT_EQ(rig.s().status().error(), OutsideText::message(text));
    ASSERT_EQ(cores->count(), 1U);
    EXPECT_TRUE(cores->connects[0].first);

    rig.advance(1s);
    // A scripted core opens no socket, so the retry is seen by the number of recorded connects and
    // not by the loopback server.
    ASSERT_TRUE(rig.runUntil([&] { return cores->count() == 2; }));
    EXPECT_FALSE(cores->connects[1].first);
    EXPECT_EQ(cores->connects[1].second, subscription({{"type", "l2Book"}, {"coin", "BTC"}}));
    // The core notes the connect before the service has taken up its result, so the state is
    // awaited before the source is read.
    ASSERT_TRUE(rig.runUntil([&] { return rig.s().status().connection() == ConnectionState::connecting; }));
    EXPECT_EQ(Access::expectedSource(rig.s()), sourceOf(MarketDataSourceID::publicL2));
}

// The same recognition serves a refusal that arrives inside a batch (the flag is cleared before the
// message is taken in) and one that a transport reports as its failure.
TEST(MarketDataServiceStreams, ARefusalOfTheIncrementalBookIsAnErrorTextNamingTheQuotedL2Channel) {
    struct Case {
        const char* name;
        SocketMessage message;
        bool refuses;
    };
    // The closing quote matters: "l2Book" begins with l2 but is no refusal of the incremental
    // book. The data must also be a plain string on the "error" channel, so the same words inside
    // an object, or on "trades", do not count, and missing data is simply false.
    const Case cases[] = {
        {"refused l2", {"error", JSONValue(R"(Invalid subscription {"type":"l2"})")}, true},
        {"mixed case", {"error", JSONValue(R"(invalid SUBSCRIPTION: "L2")")}, true},
        {"l2Book", {"error", JSONValue(R"(Invalid subscription {"type":"l2Book"})")}, false},
        {"no quotes", {"error", JSONValue("Invalid subscription l2")}, false},
        {"other error", {"error", JSONValue(R"(Rate limited "l2")")}, false},
        {"not a string", {"error", JSONValue::parse(R"({"message":"Invalid subscription \"l2\""})")}, false},
        {"no data", {"error", std::nullopt}, false},
        {"other channel", {"trades", JSONValue(R"(Invalid subscription "l2")")}, false},
    };
    for (const Case& c : cases) {
        // Called on the class, without a service, so the answer depends on the message alone.
        EXPECT_EQ(MarketDataService::rejectsIncrementalBookSubscription(c.message), c.refuses) << c.name;
    }
}

// MARK: Back-off

TEST(MarketDataServiceStreams, FailingAttemptsWaitDoublingToThirtySecondsAndABatchResetsTheWait) {
    StreamRig rig;
    // This venue accepts the TCP connection but refuses the WebSocket upgrade, so each attempt is
    // counted and yet fails before anything can be subscribed.
    WebSocketTestServer refusing(WebSocketTestServer::Options{true, WebSocketTestServer::Upgrade::refuse});
    rig.leadTo(refusing.url());
    rig.s().select(rig.btc, rig.now());
    ASSERT_TRUE(rig.runUntil([&] { return refusing.connectionCount() == 1 && rig.backingOff(); }));
    EXPECT_EQ(rig.s().status().connection(), ConnectionState::reconnecting);
    EXPECT_TRUE(rig.s().status().error());

    // The doubling would give 32 after 16, which is cut to 30. The second 30 shows that the wait
    // then stays there.
    for (const int wait : {1, 2, 4, 8, 16, 30, 30}) {
        const std::size_t attempts = refusing.connectionCount();
        // Stopping 1 ms short and then adding that millisecond pins the wait from both sides. For
        // the 4 s wait, 3.999 s brings no new attempt and 4.000 s brings exactly one.
        rig.advance(std::chrono::seconds(wait) - 1ms);
        ASSERT_TRUE(rig.runUntil([&] { return rig.backingOff(); }));
        EXPECT_EQ(refusing.connectionCount(), attempts) << "wait " << wait;
        rig.advance(1ms);
        // The next back-off must have begun before the loop advances the clock again, or the
        // following wait would be measured from the wrong moment.
        ASSERT_TRUE(rig.runUntil([&] { return refusing.connectionCount() == attempts + 1 && rig.backingOff(); }))
            << "wait " << wait;
    }

    // Redirected while the last 30 s wait is still running, so the attempt that ends it already
    // reaches the working venue.
    rig.leadTo(rig.socketServer.url());
    rig.advance(30s);
    auto session = rig.subscribedSession();
    ASSERT_TRUE(session);
    // Trades are enough: a batch resets the wait even if no book has come and the stream is not
    // live yet.
    session->sendText(tradesFrame("BTC", 1'700'000'000'000, 1));
    ASSERT_TRUE(rig.runUntil([&] { return !Access::pendingTrades(rig.s()).empty(); }));
    session->dropConnection();
    ASSERT_TRUE(rig.runUntil([&] { return rig.s().status().connection() == ConnectionState::reconnecting && rig.backingOff(); }));
    // Back to the first wait of 1 s. Without the reset it would still be 30 s and the session
    // expected at the end would not come.
    rig.advance(1s - 1ms);
    ASSERT_TRUE(rig.runUntil([&] { return rig.backingOff(); }));
    // The working venue has seen one connection so far; the refused ones went to the other server
    // and are not in this count.
    EXPECT_EQ(rig.socketServer.connectionCount(), 1U);
    rig.advance(1ms);
    EXPECT_TRUE(rig.subscribedSession());
}

// MARK: Restarts

TEST(MarketDataServiceStreams, OfTwoRestartsInARowOnlyTheSecondStreamsDataArrives) {
    StreamRig rig;
    rig.s().select(rig.btc, rig.now());
    auto first = rig.subscribedSession();
    ASSERT_TRUE(first);
    // The market changes before the first session sends anything, so the BTC frames that follow
    // are late data of a replaced stream.
    rig.s().select(rig.eth, rig.now());
    first->sendText(incrementalSnapshotFrame("BTC", 7));
    first->sendText(tradesFrame("BTC", 1'700'000'000'000, 1));
    auto second = rig.subscribedSession();
    ASSERT_TRUE(second);
    second->sendText(incrementalSnapshotFrame("ETH", 9));
    ASSERT_TRUE(rig.runUntil([&] { return rig.s().status().connection() == ConnectionState::live; }));
    EXPECT_TRUE(first->waitUntilDisconnected());
    // Reads the pending data directly, without a flush, so BTC data that was wrongly taken in
    // would show here even if it was never published.
    ASSERT_TRUE(Access::pendingBook(rig.s()));
    EXPECT_EQ(Access::pendingBook(rig.s())->coin, "ETH");
    EXPECT_TRUE(Access::pendingTrades(rig.s()).empty());
}

TEST(MarketDataServiceStreams, ReleasingTheServiceEndsItsLiveStreamAndClosesItsConnection) {
    StreamRig rig;
    rig.s().select(rig.btc, rig.now());
    auto session = rig.subscribedSession();
    ASSERT_TRUE(session);
    session->sendText(incrementalSnapshotFrame("BTC", 5));
    ASSERT_TRUE(rig.runUntil([&] { return rig.s().status().connection() == ConnectionState::live; }));
    // The handle is copied out now, because afterwards there is no service left to ask for it.
    const std::optional<TaskHandle> stream = Access::streamTask(rig.s());
    ASSERT_TRUE(stream);
    rig.ownTasks.push_back(*stream);

    // Released with nothing cancelled by the test; the venue stays silent, two virtual minutes pass.
    rig.service.reset();
    rig.advance(120s);
    EXPECT_TRUE(rig.runUntil([&] { return stream->isFinished(); }));
    // Polls with a zero wait between turns of the main loop. A blocking wait here would stop the
    // loop that may still have to close the connection.
    EXPECT_TRUE(rig.runUntil([&] { return session->waitUntilDisconnected(0ms); }));
}

TEST(MarketDataServiceStreams, ARestartWithoutAMarketRenewsTheIdentitiesAndLeavesConnectionAndError) {
    StreamRig rig;
    // Connection and error are set to values a fresh service would not be expected to show, so
    // leaving them alone can be told from resetting them.
    Access::setConnection(rig.s(), ConnectionState::reconnecting);
    Access::setError(rig.s(), "kept");
    const auto generation = Access::generation(rig.s());
    const auto snapshot = Access::snapshotGeneration(rig.s());
    Access::restart(rig.s());
    EXPECT_NE(Access::generation(rig.s()), generation);
    EXPECT_NE(Access::snapshotGeneration(rig.s()), snapshot);
    EXPECT_EQ(rig.s().status().connection(), ConnectionState::reconnecting);
    EXPECT_EQ(rig.s().status().error(), "kept");
    EXPECT_FALSE(Access::streamTask(rig.s()));
    // Gives anything the restart might have queued a chance to run before the count is read;
    // without a market there must be no stream and no connection.
    rig.loop.poll();
    EXPECT_EQ(rig.socketServer.connectionCount(), 0U);
}

TEST(MarketDataServiceStreams, ThePooledTransportCarriesTheStreamOverItsPool) {
    // The same rig with the pooled book transport. No core factory is passed, so the pool's own
    // cores talk to the loopback venue.
    StreamRig rig({}, StreamRig::Books::pool);
    rig.s().select(rig.btc, rig.now());
    std::vector<JSONValue> subscriptions;
    auto session = rig.subscribedSession(&subscriptions);
    ASSERT_TRUE(session);
    EXPECT_EQ(subscriptions.front(), subscription({{"type", "l2"}, {"c", "BTC"}}));
    session->sendText(incrementalSnapshotFrame("BTC", 11));
    ASSERT_TRUE(rig.runUntil([&] { return rig.s().status().connection() == ConnectionState::live; }));
    // Read from the pending data, since no frame was flushed.
    EXPECT_EQ(Access::pendingBook(rig.s())->time, 11);
}

// The venue drops the connection: the book is asked for again at the first retry, over either book
// transport, and the first book of the new connection makes the stream live and fresh as it arrives.
TEST(MarketDataServiceStreams, ADroppedConnectionIsBackWithAFreshBookAtTheFirstRetry) {
    for (const StreamRig::Books books : {StreamRig::Books::pump, StreamRig::Books::pool}) {
        const char* name = books == StreamRig::Books::pump ? "pump" : "pool";
        StreamRig rig({}, books);
        rig.s().select(rig.btc, rig.now());
        // The flush is part of the condition: the gate learns of the book only then, so each poll
        // must publish first and look afterwards.
        const auto freshAndLive = [&] {
            rig.s().flushFrame(rig.now());
            return rig.s().bookGate().bookFresh() && rig.s().status().connection() == ConnectionState::live;
        };
        auto session = rig.subscribedSession();
        ASSERT_TRUE(session) << name;
        session->sendText(incrementalSnapshotFrame("BTC", 1'700'000'000'000));
        ASSERT_TRUE(rig.runUntil(freshAndLive)) << name;

        session->dropConnection();
        ASSERT_TRUE(rig.runUntil([&] {
            return rig.s().status().connection() == ConnectionState::reconnecting && rig.backingOff();
        })) << name;
        // The book loses its freshness with the connection and not only after the silence limit,
        // as no time has passed on the virtual clock.
        EXPECT_FALSE(rig.s().bookGate().bookFresh()) << name;
        rig.advance(1s - 1ms);
        ASSERT_TRUE(rig.runUntil([&] { return rig.backingOff(); })) << name;
        EXPECT_EQ(rig.socketServer.connectionCount(), 1U) << name;

        rig.advance(1ms);
        std::vector<JSONValue> subscriptions;
        auto again = rig.subscribedSession(&subscriptions);
        ASSERT_TRUE(again) << name;
        // A drop is not a refusal, so the incremental book is asked for again.
        EXPECT_EQ(subscriptions.front(), subscription({{"type", "l2"}, {"c", "BTC"}})) << name;
        // One second later than the first book's time, so the last check can tell the new book
        // from the one kept on screen.
        again->sendText(incrementalSnapshotFrame("BTC", 1'700'000'001'000));
        ASSERT_TRUE(rig.runUntil(freshAndLive)) << name;
        EXPECT_EQ(rig.s().bookGate().book()->time, 1'700'000'001'000) << name;
    }
}

// MARK: Health

TEST(MarketDataServiceHealth, OnlyMoreThanFifteenSecondsOfSilenceFires) {
    MarketDataServiceFixture f;
    f.liveBTC();
    // The check takes the connection's start and the present time in seconds. With a receipt at
    // 100 the start of 50 plays no part, or the very first check at 110 would already see 60 s.
    Access::setLastStreamBookReceipt(f.s(), 100);
    for (double at = 110; at <= 300; at += 10) {
        // A book every 10 s.
        EXPECT_FALSE(f.s().checkMarketStreamHealth(50, at)) << at;
        Access::setLastStreamBookReceipt(f.s(), at);
    }
    // The last receipt was at 300, so this is exactly 15 s of silence, which is still allowed.
    EXPECT_FALSE(f.s().checkMarketStreamHealth(50, 315));
    EXPECT_EQ(f.s().status().connection(), ConnectionState::live);
    // A time that is not a number must not count as silence, and the state stays live for the next
    // check.
    EXPECT_FALSE(f.s().checkMarketStreamHealth(50, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_TRUE(f.s().checkMarketStreamHealth(50, 315.001));
    EXPECT_EQ(f.s().status().connection(), ConnectionState::stale);
    EXPECT_FALSE(f.s().bookGate().bookFresh());
    EXPECT_EQ(f.s().status().error(), "Market data timed out. Reconnecting…");

    // Without a book since the connection, the connection's own time counts.
    Access::setLastStreamBookReceipt(f.s(), std::nullopt);
    // Counted from the connection at 400: 15 s at 415 is allowed, 15.5 s is too long.
    EXPECT_FALSE(f.s().checkMarketStreamHealth(400, 415));
    EXPECT_TRUE(f.s().checkMarketStreamHealth(400, 415.5));
}

TEST(MarketDataServiceHealth, AnAgedBaselineAsksForANewOneWithItsFault) {
    MarketDataServiceFixture f;
    f.liveBTC();
    BookStream stream(keyOf(f.btc), publicSource());
    // The first book sets the baseline at 100. Its age is what this test lets run out.
    stream.next(bookOf("BTC", 1), 100);
    Access::setQuality(f.s(), stream.quality);
    // A fresh receipt keeps the silence rule out of it: at 400.5 the last book is only 1.5 s old,
    // so what fires must be the baseline's age.
    Access::setLastStreamBookReceipt(f.s(), 399);
    EXPECT_FALSE(f.s().checkMarketStreamHealth(50, 399));
    // At 399 the baseline was 299 s old and passed; at 400.5 it is 300.5 s old and has expired.
    EXPECT_TRUE(f.s().checkMarketStreamHealth(50, 400.5));
    EXPECT_EQ(f.s().status().error(), "Refreshing the order book baseline…");
    ASSERT_TRUE(f.s().bookGate().bookQuality());
    EXPECT_EQ(f.s().bookGate().bookQuality()->state(), State::resynchronizationRequired);
    EXPECT_EQ(f.s().bookGate().bookQuality()->fault(), std::optional(MarketDataQuality::Fault::baselineExpired));
    // Stamp and baseline are dropped with the fault, so the next book has nothing old to be
    // continued from.
    EXPECT_FALSE(f.s().bookGate().bookQuality()->lastStamp());
    EXPECT_FALSE(f.s().bookGate().bookQuality()->baselineReceipt());
}

TEST(MarketDataServiceHealth, ObservationEndsAtTheLastAcceptedBooksTime) {
    MarketDataServiceFixture f;
    f.liveBTC();
    const std::int64_t opened = f.clock->wallMilliseconds();
    // The trade at `opened` starts the observation whose length is measured at the end.
    f.s().ingest(SocketMessage{"trades", JSONValue::parse(R"([{"coin":"BTC","side":"B","px":"100","sz":"1","time":)" +
                                                          std::to_string(opened) + R"(,"tid":1}])")},
                 "BTC", Timeframe::m15, opened);
    f.clock->advance(4s);
    ASSERT_TRUE(Access::bufferStreamBook(f.s(), bookOf("BTC", 1), f.now()));
    const std::int64_t lastBook = f.clock->wallMilliseconds();
    f.clock->advance(20s);
    // The last book is 20 s old, so the silence rule fires and ends the observation.
    ASSERT_TRUE(f.s().checkMarketStreamHealth(0, f.now()));
    EXPECT_FALSE(Access::observedTradeCoin(f.s()));
    const auto summary = Access::tradeWindow(f.s(), "BTC", f.clock->wallMilliseconds());
    ASSERT_TRUE(summary);
    // Gives 4,000 ms and not 24,000: the 20 silent seconds after the last book must not count as
    // time in which trades were watched.
    EXPECT_EQ(summary->observedMilliseconds, lastBook - opened);
}

TEST(MarketDataServiceHealth, ASilentPublicStreamIsClosedAndKeepsItsTextUntilTheNextBook) {
    StreamRig rig;
    rig.s().select(rig.btc, rig.now());
    auto session = rig.subscribedSession();
    ASSERT_TRUE(session);
    // The clock must not move before this task sleeps, or the advance would be over before the
    // check has anything to wake from.
    ASSERT_TRUE(rig.runUntil([&] { return rig.clock->pendingSleepers() == 1; }));  // the health task
    // Exactly 15 s since the connection, with no book: the limit is not passed yet. The extra
    // second below passes it.
    rig.advance(15s);
    EXPECT_EQ(rig.s().status().connection(), ConnectionState::connecting);
    rig.advance(1s);
    ASSERT_TRUE(rig.runUntil([&] { return rig.s().status().connection() == ConnectionState::reconnecting && rig.backingOff(); }));
    EXPECT_TRUE(session->waitUntilDisconnected());
    EXPECT_EQ(rig.s().status().error(), "Market data timed out. Reconnecting…");
    rig.advance(1s);
    auto next = rig.subscribedSession();
    ASSERT_TRUE(next);
    // The new connection is up but has no book yet, so the time-out text must still be shown; the
    // first accepted book clears it.
    ASSERT_TRUE(rig.runUntil([&] { return rig.s().status().connection() == ConnectionState::connecting; }));
    EXPECT_EQ(rig.s().status().error(), "Market data timed out. Reconnecting…");
    next->sendText(incrementalSnapshotFrame("BTC", 3));
    ASSERT_TRUE(rig.runUntil([&] { return rig.s().status().connection() == ConnectionState::live; }));
    EXPECT_FALSE(rig.s().status().error());
}

TEST(MarketDataServiceHealth, AReconnectKeepsWhatTheUserSeesAndRenewsTheSnapshotRequest) {
    MarketDataServiceFixture f;
    f.liveBTC();
    Access::writeBook(f.s(), bookOf("BTC", 4));
    Access::setTrades(f.s(), {Trade{"BTC", "B", "100", "1", 5, 1}});
    Access::setError(f.s(), "shown");
    // A book that was received but not yet published. It belongs to the old connection and must
    // not appear after the reconnect.
    Access::setPending(f.s(), bookOf("BTC", 6), std::nullopt, std::nullopt);
    const auto snapshot = Access::snapshotGeneration(f.s());
    const auto generation = Access::generation(f.s());
    f.s().prepareMarketReconnect();
    EXPECT_NE(Access::snapshotGeneration(f.s()), snapshot);
    // The generation stays because the same stream goes on. Only the snapshot generation changes,
    // which sets the next snapshot request apart from an earlier one.
    EXPECT_EQ(Access::generation(f.s()), generation);
    EXPECT_EQ(f.s().bookGate().book(), std::optional(bookOf("BTC", 4)));
    EXPECT_EQ(f.s().tape().trades().size(), 1U);
    EXPECT_EQ(f.s().status().error(), "shown");
    EXPECT_FALSE(Access::pendingBook(f.s()));
    EXPECT_EQ(f.s().status().connection(), ConnectionState::connecting);
    EXPECT_TRUE(f.s().candles().chartLoading());
}

} // namespace
