// The market data service's judgement of its book (quality state, quotes) and its questions about
// individual orders, answered by a real L4 pump that a scripted provider feed fills.

#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "VeltraneCore/l4/ProviderL4Configuration.h"
#include "VeltraneCore/marketdata/L4MarketDataPump.h"
#include "VeltraneCore/marketdata/MarketBookTransport.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "tests/app/MarketDataServiceFixture.h"
#include "tests/l4/L4TestBlocks.h"
#include "tests/marketdata/L4PumpFakes.h"
#include "tests/marketdata/MarketDataEngineTestSupport.h"

using namespace veltrane;
using namespace veltrane::test;

namespace {

using Access = MarketDataServiceTestAccess;
using QualityState = MarketDataQuality::State;
using Side = L4OrderIdentity::Side;
using IC = L4OrderInspectionError::Case;

using test::kProviderDomains;

// MARK: Quality state

TEST(MarketDataServiceQualityTests, TheConnectionDecidesHowTheQualityReads) {
    MarketDataServiceFixture f;
    f.selectBTC();
    BookStream stream(keyOf(f.btc), publicSource());
    stream.next(bookOf("BTC", 1), 100);
    const MarketDataQuality live = stream.quality;
    // A quality that is still syncing is built by hand: begin ties it to a subscription and a
    // connection, and only then is it marked as syncing.
    MarketDataQuality syncing(MarketDataQuality::kEnginePolicy);
    syncing.begin(MarketDataSubscription{keyOf(f.btc), BookGrouping::full, publicSource()}, randomUUID());
    syncing.markSyncing();

    struct Row {
        const char* name;
        ConnectionState connection;
        std::optional<MarketDataQuality> quality;
        QualityState expected;
    };
    // Most rows share one live quality, so the differences between them come from the connection.
    // Connecting is the state in which the quality matters: a syncing one reads as syncing, while
    // a live one or none reads as connecting.
    const Row rows[] = {
        {"offline", ConnectionState::offline, live, QualityState::offline},
        {"connecting, syncing", ConnectionState::connecting, syncing, QualityState::syncing},
        {"connecting, live", ConnectionState::connecting, live, QualityState::connecting},
        {"connecting, none", ConnectionState::connecting, std::nullopt, QualityState::connecting},
        {"live", ConnectionState::live, live, QualityState::live},
        {"reconnecting, live quality", ConnectionState::reconnecting, live, QualityState::resynchronizationRequired},
        {"stale, live quality", ConnectionState::stale, live, QualityState::stale},
    };
    for (const Row& row : rows) {
        Access::setConnection(f.s(), row.connection);
        Access::setQuality(f.s(), row.quality);
        // The time is half a second after the book's receipt at 100, so age plays no part in the
        // results.
        EXPECT_EQ(f.s().bookGate().bookQualityState(100.5), row.expected) << row.name;
    }
    // A quality that asks for resynchronization wins over a stale connection. The last row above
    // has the same connection with a live quality and reads as stale.
    MarketDataQuality renewing = live;
    renewing.requireResynchronization(MarketDataQuality::Fault::baselineExpired);
    Access::setConnection(f.s(), ConnectionState::stale);
    Access::setQuality(f.s(), renewing);
    EXPECT_EQ(f.s().bookGate().bookQualityState(100.5), QualityState::resynchronizationRequired);
}

TEST(MarketDataServiceQualityTests, WithoutAQualityALiveBookAgesFromItsReceipt) {
    MarketDataServiceFixture f;
    f.liveBTC();
    // With the receipt at 100 the limit is 115: an age of exactly 15 s is still live, the smallest
    // step beyond it is stale. A time before the receipt, such as 99.9, and a time that is not a
    // number read as stale too.
    Access::setLastStreamBookReceipt(f.s(), 100);
    EXPECT_EQ(f.s().bookGate().bookQualityState(115), QualityState::live);
    EXPECT_EQ(f.s().bookGate().bookQualityState(115.000001), QualityState::stale);
    EXPECT_EQ(f.s().bookGate().bookQualityState(99.9), QualityState::stale);
    EXPECT_EQ(f.s().bookGate().bookQualityState(std::numeric_limits<double>::quiet_NaN()), QualityState::stale);
    // A live connection that has no receipt to measure from is stale even at 100, a time that was
    // live a moment ago.
    Access::setLastStreamBookReceipt(f.s(), std::nullopt);
    EXPECT_EQ(f.s().bookGate().bookQualityState(100), QualityState::stale);
}

TEST(MarketDataServiceQualityTests, QuotesWaitForTheSwitchToFinish) {
    MarketDataServiceFixture f;
    f.selectBTC();
    // Buffering does not publish. The book is taken over by the flush on the next line, and only
    // then can it be fresh. The quote check takes no time argument and reads the separate quote
    // clock, so the test has to move that clock itself.
    EXPECT_TRUE(Access::bufferStreamBook(f.s(), bookOf("BTC", 1), 100));
    f.s().flushFrame(100);
    *f.quoteTime = 100.1;
    ASSERT_TRUE(f.s().bookGate().bookFresh());
    EXPECT_TRUE(f.s().bookGate().canUseBookQuotes());

    // The switch runs in two stages, the old view out and then the book in. From 100, the fade is
    // complete at 100.3, the book is partly revealed at 100.31 and fully at 100.6.
    Access::beginTransition(f.s(), 100);
    f.s().flushFrame(100.3);  // the outgoing fade is over; the book has not started its reveal yet
    EXPECT_EQ(f.s().candles().visualTransition().outgoingProgress, 1);
    f.s().flushFrame(100.31);
    EXPECT_GT(f.s().candles().visualTransition().bookProgress, 0);
    EXPECT_LT(f.s().candles().visualTransition().bookProgress, 1);
    *f.quoteTime = 100.31;
    // The book is only 0.31 s old, so the unfinished reveal and not its age is what holds the
    // quotes back.
    EXPECT_FALSE(f.s().bookGate().canUseBookQuotes());
    f.s().flushFrame(100.6);
    *f.quoteTime = 100.6;
    EXPECT_EQ(f.s().candles().visualTransition().bookProgress, 1);
    EXPECT_TRUE(f.s().bookGate().canUseBookQuotes());
}

TEST(MarketDataServiceQualityTests, AViewUpdateCountsOncePerPublication) {
    MarketDataServiceFixture f;
    f.selectBTC();
    Access::bufferStreamBook(f.s(), bookOf("BTC", 7), 100);
    f.s().flushFrame(100.01);
    // Of three reports one counts: the first for publication 7. Its repetition is ignored, and so
    // is 8, which was not published.
    f.s().bookGate().recordBookViewUpdate(7, 100.02);
    f.s().bookGate().recordBookViewUpdate(7, 100.03);
    f.s().bookGate().recordBookViewUpdate(8, 100.04);
    EXPECT_EQ(f.s().bookGate().bookMetrics().viewUpdates, 1);
}

// MARK: Individual orders through a real L4 pump

// Hands questions on to the pump, counting them; a held question waits until the test lets it go.
class CountingTransport final : public MarketBookTransport {
public:
    explicit CountingTransport(std::shared_ptr<MarketBookTransport> inner) : inner_(std::move(inner)) {}

    // The count and the hold flag are atomic, so the test may read and set them whichever thread a
    // question runs on.
    std::atomic<int> questions{0};
    std::atomic<bool> hold{false};
    // It completes once, and ask completes it only when it is given something to do meanwhile. A
    // test that sets hold must therefore pass that second function, or the question never ends.
    OneShot<Unit> release;

    Task<void> connect(NetworkEnvironment environment, std::vector<JSONValue::Object> subscriptions, bool incremental,
                       MarketDataSubscription subscription) override {
        return inner_->connect(environment, std::move(subscriptions), incremental, std::move(subscription));
    }
    Task<MarketDataBatch> receiveBatch() override { return inner_->receiveBatch(); }
    Task<std::optional<MarketDataQuality>> quality() override { return inner_->quality(); }
    Task<L4OrderInspectionPage> inspectOrders(L4OrderInspectionRequest request) override {
        // The question is counted before it is held, because ask waits for the count to learn that
        // the question has arrived here.
        ++questions;
        if (hold) {
            auto waiting = release.wait();
            co_await std::move(waiting);
        }
        // The pump is asked only after the release. Whatever the test changed in the service
        // during the hold came first, and the pump still gives its real answer.
        auto asking = inner_->inspectOrders(std::move(request));
        co_return co_await std::move(asking);
    }
    Task<L4VisibleOrdersSnapshot> visibleOrders(L4VisibleOrdersRequest request) override {
        // These questions are counted but not held; the hold flag affects order inspections only.
        ++questions;
        auto asking = inner_->visibleOrders(std::move(request));
        co_return co_await std::move(asking);
    }
    Task<void> disconnect() override { return inner_->disconnect(); }

private:
    std::shared_ptr<MarketBookTransport> inner_;
};

// A service whose selected BTC stream is a live L4 book of one provider profile.
struct L4ServiceRig {
    MarketDataProfile profile{randomUUID(), ProviderL4Configuration(NetworkEnvironment::mainnet,
                                                                     "node7.main.l4provider.test", kProviderDomains)};
    // The pump's clock starts at 50 s and the first frame is at 50.01. The pump stamps the book's
    // receipt, while the service's frames and quote clock measure its age, so both have to run on
    // one time scale.
    std::shared_ptr<ManualClock> pumpClock = std::make_shared<ManualClock>(1'700'000'000'000, 50.0);
    std::shared_ptr<pumptest::FeedControl> feed = std::make_shared<pumptest::FeedControl>();
    std::shared_ptr<pumptest::AuxiliaryControl> aux = std::make_shared<pumptest::AuxiliaryControl>();
    std::shared_ptr<pumptest::CredentialControl> credentials = std::make_shared<pumptest::CredentialControl>();
    std::shared_ptr<L4MarketDataPump> pump;
    std::shared_ptr<CountingTransport> transport;
    MarketDataServiceFixture f;
    std::optional<PreparedMarketBook> book;
    double frame = 50.01;  // the next frame's time

    // No stream of the service drives the pump here. The service is given the transport and a
    // connection state directly, and connect moves the batches by hand, so each test decides when
    // a book arrives.
    L4ServiceRig() {
        auto budget = L4StreamBudget::make(4, 30, [c = pumpClock] { return c->monotonicSeconds(); });
        pump = L4MarketDataPump::make(profile, std::make_shared<pumptest::FakeCredentials>(credentials),
                                      std::make_shared<pumptest::FakeFeed>(feed),
                                      std::make_shared<pumptest::FakeAuxiliary>(aux), budget,
                                      L4MarketDataPump::kMaximumMessages, L4MarketDataPump::kMaximumBytes,
                                      {std::nullopt, pumpClock});
        transport = std::make_shared<CountingTransport>(pump);
        f.selectBTC();
        Access::setProfile(f.s(), profile);
        Access::setTransport(f.s(), transport);
        Access::setConnection(f.s(), ConnectionState::connecting);
        connect();
    }

    // The service and this rig both hold the counting transport, and the transport holds the pump.
    // All of these references have to go before the pump can be destroyed, and the wait then
    // confirms that the feed was released with it.
    ~L4ServiceRig() {
        Access::setTransport(f.s(), nullptr);
        transport.reset();
        pump.reset();
        EXPECT_TRUE(feed->waitUntil([&] { return feed->released; }));
    }

    // The profile's identifier is part of the source, so the subscription names the same profile
    // that the service was given.
    MarketDataSourceDescriptor source() const { return {MarketDataSourceID::providerL4, NetworkEnvironment::mainnet, profile.id}; }

    // A new connection of the pump, a snapshot of three levels per side, accepted and published.
    void connect() {
        mdtest::run(pump->connect(NetworkEnvironment::mainnet,
                                  {JSONValue::Object{{"type", JSONValue("l2Book")}, {"coin", JSONValue("BTC")}}}, false,
                                  MarketDataSubscription{keyOf(f.btc), BookGrouping::full, source()}));
        int delivered = 0;
        // The condition is true at once, so this call only reads the counter through the control
        // object. The number is kept because a second connection starts with earlier deliveries
        // already counted.
        feed->waitUntil([&] { delivered = feed->delivered; return true; });
        // Three levels with two orders of size 1 on each side give twelve orders. Level 0 has bids
        // 1 and 3 at 100 and asks 2 and 4 at 101, level 1 has 99 and 102, level 2 has 98 and 103.
        std::vector<L4OrderChange> changes;
        std::uint64_t oid = 1;
        for (int level = 0; level < 3; ++level) {
            for (int i = 0; i < 2; ++i) {
                changes.push_back(l4test::add(oid++, Side::bid, std::to_string(100 - level), "1"));
                changes.push_back(l4test::add(oid++, Side::ask, std::to_string(101 + level), "1"));
            }
        }
        feed->deliver(l4test::snapshot(1, std::move(changes)), pumpClock->monotonicSeconds());
        // The snapshot must have reached the pump before a batch is asked for.
        ASSERT_TRUE(feed->waitDelivered(delivered + 1));
        const MarketDataBatch batch = mdtest::run(pump->receiveBatch());
        ASSERT_TRUE(batch.book);
        book = *batch.book;
        // The service may refuse a prepared book, so its acceptance is checked before the frame
        // that publishes it.
        ASSERT_TRUE(f.s().bufferPreparedBook(*book, "BTC"));
        f.s().flushFrame(frame);
        *f.quoteTime = frame + 0.01;
        // Each connection publishes at a later frame than the one before, here 50.01 and then
        // 50.06, so time does not run backwards for the service.
        frame += 0.05;
    }

    L4VisibleOrdersRequest visibleRequest() const {
        // The context is copied from the latest book. A request made before another connect call
        // therefore keeps naming the old connection, which the tests of changed contexts rely on.
        return {L4VisibleOrdersContext(book->provenance), 3, L4BookDisplayMode::orders, std::nullopt};
    }
    L4OrderInspectionRequest inspectRequest() const {
        // The bid price 99 is the middle level of the snapshot and holds two orders, numbers 5 and
        // 7.
        return L4OrderInspectionRequest(L4OrderInspectionTarget(book->provenance, Side::bid, Decimal(99)), std::nullopt,
                                        std::nullopt, 10);
    }

    // Runs a question on the service's main thread to its end: the error's case, or none.
    template <class T>
    std::optional<IC> ask(std::function<Task<T>()> question, std::function<void()> meanwhile = {}) {
        // The outcome is shared with the task and not captured by reference, so it stays valid
        // even if the wait below gives up while the task is still running.
        auto outcome = std::make_shared<std::optional<IC>>();
        const TaskHandle task = TaskHandle::spawn(f.loop.executor(), [question, outcome]() -> Task<void> {
            try {
                auto asking = question();
                // The answer itself is dropped. A test that needs it has to store it from within
                // the question.
                co_await std::move(asking);
            } catch (const L4OrderInspectionError& error) {
                *outcome = error.errorCase();
            }
        });
        // The order matters: the question must be at the transport before the change is made, and
        // it is released only after the change. The wait is for a count above zero, so this works
        // for the first question of a rig only.
        if (meanwhile) {
            EXPECT_TRUE(f.loop.runUntil([&] { return transport->questions.load() > 0; }));
            meanwhile();
            transport->release.complete(Unit{});
        }
        EXPECT_TRUE(f.loop.runUntil([&] { return task.isFinished(); }));
        // An inspection error was caught above and became the outcome. An error of another type
        // ends the task and shows here.
        EXPECT_FALSE(task.error());
        return *outcome;
    }
};

TEST(MarketDataServiceL4Tests, QuestionsAboutTheLiveL4BookAreAnswered) {
    L4ServiceRig r;
    // Being allowed to inspect is the condition for the questions below; a failure here points to
    // the book's publication and not to the answers.
    ASSERT_TRUE(r.f.s().bookGate().canInspectL4Orders());
    ASSERT_EQ(r.f.s().bookGate().visibleOrdersContext(), L4VisibleOrdersContext(r.book->provenance));
    auto snapshot = std::make_shared<std::optional<L4VisibleOrdersSnapshot>>();
    const auto request = r.visibleRequest();
    EXPECT_EQ(r.ask<void>([&, snapshot]() -> Task<void> {
                  auto asking = r.f.s().visibleOrders(request);
                  *snapshot = co_await std::move(asking);
              }),
              std::nullopt);
    ASSERT_TRUE(*snapshot);
    // The six bid orders come back as three entries, one for each price level.
    EXPECT_EQ((*snapshot)->bids.size(), 3U);

    const auto inspect = r.inspectRequest();
    EXPECT_EQ(r.ask<void>([&]() -> Task<void> {
                  auto asking = r.f.s().inspectOrders(inspect);
                  const L4OrderInspectionPage page = co_await std::move(asking);
                  // Both orders at the bid price of 99 are counted.
                  EXPECT_EQ(page.page.totalOrderCount, 2);
              }),
              std::nullopt);
}

TEST(MarketDataServiceL4Tests, APublicBookIsAChangedContextBeforeTheTransportIsAsked) {
    L4ServiceRig r;
    // The request is made while the L4 book is still on screen, so it was valid when it was made.
    const auto request = r.visibleRequest();
    // The public book takes the screen: its provenance is no L4 context.
    Access::setProfile(r.f.s(), std::nullopt);
    BookStream stream(keyOf(r.f.btc), publicSource());
    // The public book is one time unit newer than the L4 book, so it is not passed over as an
    // older one.
    ASSERT_TRUE(r.f.s().bufferPreparedBook(stream.next(bookOf("BTC", r.book->book.time + 1), r.frame), "BTC"));
    r.f.s().flushFrame(r.frame);
    EXPECT_FALSE(r.f.s().bookGate().visibleOrdersContext());
    EXPECT_EQ(r.ask<L4VisibleOrdersSnapshot>([&] { return r.f.s().visibleOrders(request); }), IC::changedContext);
    // A count of zero shows that the service refused the question by itself, by comparing
    // contexts, without asking the pump.
    EXPECT_EQ(r.transport->questions.load(), 0);
}

TEST(MarketDataServiceL4Tests, AnEarlierConnectionsQuestionIsAChangedContext) {
    L4ServiceRig r;
    const auto earlier = r.visibleRequest();
    const auto earlierInspect = r.inspectRequest();
    r.connect();  // a reconnection publishes the book of a new connection
    // The new book has the same prices and orders as the old one. The connection's identifier is
    // what tells the old requests from current ones.
    ASSERT_NE(r.book->provenance.stamp.connectionID(), earlier.context.connectionID());
    EXPECT_EQ(r.ask<L4VisibleOrdersSnapshot>([&] { return r.f.s().visibleOrders(earlier); }), IC::changedContext);
    EXPECT_EQ(r.ask<L4OrderInspectionPage>([&] { return r.f.s().inspectOrders(earlierInspect); }), IC::changedContext);
    EXPECT_EQ(r.transport->questions.load(), 0);
}

TEST(MarketDataServiceL4Tests, AReconnectionWhileTheTransportAnswersDropsTheAnswer) {
    L4ServiceRig r;
    const auto inspect = r.inspectRequest();
    r.transport->hold = true;
    // The context is still right when the question is asked, so it passes the first check. The
    // generation changes while the question is held, and the service has to compare again once the
    // answer is there.
    EXPECT_EQ(r.ask<L4OrderInspectionPage>([&] { return r.f.s().inspectOrders(inspect); },
                                           [&] {
                                               Access::renewGeneration(r.f.s());
                                               Access::setConnection(r.f.s(), ConnectionState::reconnecting);
                                           }),
              IC::changedContext);
    // The question did reach the transport, so it was the answer that was discarded and not the
    // question that was refused.
    EXPECT_EQ(r.transport->questions.load(), 1);
}

TEST(MarketDataServiceL4Tests, AContextThatMayNotBeQuotedIsUnavailable) {
    L4ServiceRig r;
    const auto request = r.visibleRequest();
    *r.f.quoteTime = 70;  // more than 15 s after the book: stale at the quote clock
    // The request names the book on screen, so the context has not changed. The book is from about
    // 50 s and the quote clock shows 70 s, an age of 20 s, which makes the answer unavailable and
    // not a changed context.
    EXPECT_EQ(r.ask<L4VisibleOrdersSnapshot>([&] { return r.f.s().visibleOrders(request); }), IC::unavailable);
    EXPECT_EQ(r.transport->questions.load(), 0);
}

} // namespace
