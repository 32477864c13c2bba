// The account service's per-frame publication: freshness, the silence check, what a dirty frame
// publishes, the order-detail trigger and the unified readout.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/AccountServiceFixture.h"

namespace veltrane {
namespace {

using namespace veltrane::accounttest;
using namespace std::chrono_literals;
using AccountAccess = AccountServiceTestAccess;
using test::AccountServiceFixture;
using test::wire;

const JSONValue kMainDexStates = JSONValue::parse(R"([["",{"crossMaintenanceMarginUsed":"0","assetPositions":[]}]])");

// The states can be replaced, which a later test uses to send a margin that is not a number.
SocketMessage allDexMessage(const JSONValue& states = kMainDexStates) {
    return message("allDexsClearinghouseState", object({{"user", kWatched}, {"clearinghouseStates", states}}));
}

// All-DEX data is fresh while its age is below 15 s, positions up to and including 15 s. At an age
// of exactly 15 s the two answers therefore differ.
TEST(AccountServiceFrame, FreshnessBoundsDifferForAllDexDataAndPositions) {
    AccountServiceFixture f;
    f.watchAndSettle();
    // The receipt lies 100 s ahead, so that anything received while settling is at least 99.5 s
    // old in every frame below and cannot pass for fresh.
    const double receipt = f.now() + 100;
    f.service->ingest(clearinghouse(stateJSON(5)), receipt);
    f.service->ingest(allDexMessage(), receipt);

    f.service->flushFrame(receipt + 14.999);
    EXPECT_TRUE(f.service->allDexDataFresh());
    EXPECT_TRUE(f.service->positionDataFresh());
    f.service->flushFrame(receipt + 15);
    EXPECT_FALSE(f.service->allDexDataFresh());
    EXPECT_TRUE(f.service->positionDataFresh());
    f.service->flushFrame(receipt + 15.001);
    EXPECT_FALSE(f.service->positionDataFresh());
    // A receipt later than the frame is not fresh.
    f.service->flushFrame(receipt - 0.5);
    // The age is -0.5 s here, which is below both upper bounds; the lower bound of zero is what
    // refuses it.
    EXPECT_FALSE(f.service->allDexDataFresh());
    EXPECT_FALSE(f.service->positionDataFresh());
}

// The wall clock set back an hour does not hold the check off: silence is measured on the receipt clock.
TEST(AccountServiceFrame, SixtyFiveSecondsOfSilenceStayLiveAMomentMoreIsStaleAndClosesTheConnection) {
    AccountServiceFixture f;
    auto session = f.watchAndSettle();
    ASSERT_TRUE(session);
    ASSERT_TRUE(f.makeLive(*session));
    f.clock->setWallMilliseconds(f.clock->wallMilliseconds() - 3'600'000);

    // Exactly 65 s of silence still counts as live; the millisecond added below crosses the bound.
    f.advance(65s);
    ASSERT_TRUE(f.runUntil([&] { return f.restingBetweenPasses(); }));
    f.service->flushFrame(f.now());
    EXPECT_EQ(f.service->connection(), ConnectionState::live);
    f.advance(1ms);
    f.service->flushFrame(f.now());
    EXPECT_EQ(f.service->connection(), ConnectionState::stale);
    // The loop has not run since the check struck, so the connection is still being closed; a
    // second frame must leave the state at stale.
    f.service->flushFrame(f.now());
    EXPECT_EQ(f.service->connection(), ConnectionState::stale);

    ASSERT_TRUE(f.runUntil([&] { return f.service->connection() == ConnectionState::reconnecting; }));
    EXPECT_TRUE(session->waitUntilDisconnected());
    // The count is still one because the service waits before it connects again.
    EXPECT_EQ(f.socketServer.connectionCount(), 1U);
    // Both waits have to be registered before the clock moves. A wait begun after the advance
    // would count its second from the later time, and the new session would not come.
    ASSERT_TRUE(f.runUntil([&] { return f.clock->pendingSleepers() == 2; }));
    f.advance(1s);
    auto again = f.subscribedSession();
    ASSERT_TRUE(again);
    EXPECT_TRUE(f.makeLive(*again));
}

TEST(AccountServiceFrame, AStateDifferingOnlyInItsTimeIsNotRepublished) {
    AccountServiceFixture f;
    f.watchAndSettle();
    f.service->ingest(clearinghouse(stateJSON(20, {{"BTC", "1"}})), f.now());
    f.service->flushFrame(f.now());
    ASSERT_TRUE(f.service->state());
    EXPECT_EQ(f.service->state()->time, 20);
    // Empties the queue of announced changes, so that the counts below belong to the messages that
    // follow.
    f.frames.flush();

    f.service->ingest(clearinghouse(stateJSON(30, {{"BTC", "1"}})), f.now());
    f.service->flushFrame(f.now());
    // The state published first is kept whole, its time included: 20 stays although a message of
    // time 30 came in.
    EXPECT_EQ(f.service->state()->time, 20);
    EXPECT_EQ(f.frames.pendingCount(), 0U);

    f.service->ingest(clearinghouse(stateJSON(40, {{"BTC", "2"}})), f.now());
    f.service->flushFrame(f.now());
    // The position size changed from 1 to 2, so the whole state is replaced and the new time comes
    // with it.
    EXPECT_EQ(f.service->state()->time, 40);
    EXPECT_EQ(f.frames.pendingCount(), 1U);
}

TEST(AccountServiceFrame, ADirtyFrameHandsOnItsEventsEvenNone) {
    AccountServiceFixture f;
    f.watchAndSettle();
    std::vector<std::vector<AccountEvent>> calls;
    // Set after the first pass has settled, so the first call recorded is for what that pass left
    // to publish.
    f.service->onEvents = [&](std::vector<AccountEvent> events) { calls.push_back(std::move(events)); };
    f.service->flushFrame(f.now());
    ASSERT_EQ(calls.size(), 1U);  // the baseline pass left the service dirty
    f.service->flushFrame(f.now());
    EXPECT_EQ(calls.size(), 1U);  // a clean frame calls nobody

    // This message makes the service dirty without causing an event, so the handler is called with
    // an empty list rather than left out.
    f.service->ingest(allDexMessage(), f.now());
    f.service->flushFrame(f.now());
    ASSERT_EQ(calls.size(), 2U);
    EXPECT_TRUE(calls.back().empty());
}

// The step is measured on the receipt clock; the date shown is the wall clock's, set back or not.
TEST(AccountServiceFrame, LastUpdateMovesAfterOneSecondOfStagedTime) {
    AccountServiceFixture f;
    f.watchAndSettle();
    // Both messages and the frame carry the clock's present time, so the time between two calls is
    // just what the test advances.
    auto stageAndFlush = [&] {
        f.service->ingest(allDexMessage(), f.now());
        f.service->ingest(clearinghouse(stateJSON(5)), f.now());
        f.service->flushFrame(f.now());
    };
    stageAndFlush();
    const auto first = f.service->lastUpdate();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, f.clock->wallMilliseconds());

    f.advance(500ms);
    // Half a second after the last move the date stands still; at the full second below it moves,
    // so the bound itself counts.
    stageAndFlush();
    EXPECT_EQ(f.service->lastUpdate(), first);
    f.advance(500ms);
    stageAndFlush();
    EXPECT_EQ(f.service->lastUpdate(), *first + 1'000);

    // Expected next is the set-back time plus the second advanced, that is, a date almost an hour
    // before the one shown until now.
    f.clock->setWallMilliseconds(*first - 3'600'000);
    f.advance(1s);
    stageAndFlush();
    EXPECT_EQ(f.service->lastUpdate(), f.clock->wallMilliseconds());
}

TEST(AccountServiceFrame, OrderDetailsAreFetchedForAMissingPlacedSizeAtMostOnceASecond) {
    AccountServiceFixture f;
    f.watchAndSettle();
    // The baseline pass sends the same request type, so fetches are counted from what it has
    // already sent.
    const std::size_t baselineFetches = f.requests("frontendOpenOrders");

    // Protection of the entire position needs no placed size: no fetch.
    const JSONValue::Object protection{{"orderType", "Stop Market"}, {"reduceOnly", true}, {"isTrigger", true},
                                       {"triggerPx", "40000"}, {"isPositionTpsl", true}, {"tif", JSONValue()}};
    f.service->ingest(openOrders({orderJSON(OrderSpec{1, 100, "BTC", "0"}, protection)}), f.now());
    f.service->flushFrame(f.now());
    EXPECT_FALSE(AccountAccess::detailsRunning(*f.service));
    EXPECT_EQ(f.service->orders().size(), 1U);

    // A limit order without its placed size starts one fetch.
    const JSONValue::Object limit{{"orderType", "Limit"}, {"reduceOnly", false}, {"tif", "Gtc"}};
    // The order leaves out origSz, the field that carries the placed size; this gap is what starts
    // the fetch.
    const auto limitOrders = openOrders({orderJSON(OrderSpec{2, 200, "ETH", "3"}, limit)});
    f.service->ingest(limitOrders, f.now());
    f.service->flushFrame(f.now());
    EXPECT_TRUE(AccountAccess::detailsRunning(*f.service));
    f.service->ingest(limitOrders, f.now());
    f.service->flushFrame(f.now());  // while it runs: no second one
    ASSERT_TRUE(f.runUntil([&] { return !AccountAccess::detailsRunning(*f.service); }));
    // One request although two frames saw the gap: the frame that came while the fetch was running
    // started none.
    EXPECT_EQ(f.requests("frontendOpenOrders"), baselineFetches + 1);

    // The reply lacked the size too: again after a whole second of the receipt clock, not before.
    f.advance(500ms);
    f.service->ingest(limitOrders, f.now());
    f.service->flushFrame(f.now());
    EXPECT_FALSE(AccountAccess::detailsRunning(*f.service));
    // Together with the 500 ms above this makes one whole second, which is enough for a new fetch.
    f.advance(500ms);
    f.service->ingest(limitOrders, f.now());
    f.service->flushFrame(f.now());
    EXPECT_TRUE(AccountAccess::detailsRunning(*f.service));
    ASSERT_TRUE(f.runUntil([&] { return !AccountAccess::detailsRunning(*f.service); }));
    EXPECT_EQ(f.requests("frontendOpenOrders"), baselineFetches + 2);
}

TEST(AccountServiceFrame, FetchedDetailsArePublishedAndPrunedWhenTheirOrderLeaves) {
    AccountServiceFixture f;
    f.watchAndSettle();
    const JSONValue::Object limit{{"orderType", "Limit"}, {"reduceOnly", false}, {"tif", "Gtc"}};
    const OrderSpec spec{2, 200, "ETH", "3"};
    // Scripted after settling, so the size reaches the service through the detail fetch and not
    // through the baseline pass.
    f.script("frontendOpenOrders",
             test::HTTPTestReply::json(JSONValue(JSONValue::Array{
                 orderJSON(spec, {{"orderType", "Limit"}, {"reduceOnly", false}, {"tif", "Gtc"},
                                  {"origSz", "5"}, {"triggerCondition", "N/A"}})}).write()));
    f.service->ingest(openOrders({orderJSON(spec, limit)}), f.now());
    f.service->flushFrame(f.now());
    ASSERT_TRUE(f.runUntil([&] { return !AccountAccess::detailsRunning(*f.service); }));
    // The fetch only stages what it found; it takes another frame to publish the details.
    f.service->flushFrame(f.now());
    ASSERT_EQ(f.service->orderDisplayDetails().size(), 1U);
    const OpenOrderDisplayDetails& details = f.service->orderDisplayDetails().at(2);
    EXPECT_EQ(details.originalSize, Decimal::parse("5"));
    EXPECT_EQ(details.triggerCondition, "N/A");

    // A message without orders takes order 2 away, and its details must go in the same frame.
    f.service->ingest(openOrders({}), f.now());
    f.service->flushFrame(f.now());
    EXPECT_TRUE(f.service->orderDisplayDetails().empty());
}

TEST(AccountServiceFrame, TheStreamIntakeTakesOnlyDetailsOfTheCurrentSizeTheBaselineAlsoPartlyFilledOnes) {
    AccountServiceFixture f;
    f.watchAndSettle();
    const OrderSpec current{4, 100, "BTC", "2"};
    f.service->ingest(openOrders({orderJSON(current)}), f.now());
    OrderSpec partlyFilled = current;
    // The entry is from before a further fill: 3 of 5 were open then, while the stream now says 2.
    // The stream intake refuses it for that difference; the baseline accepts it and takes the
    // placed size of 5.
    partlyFilled.sz = "3";
    const JSONValue entry = orderJSON(partlyFilled, {{"origSz", "5"}});

    struct Case {
        const char* name;
        std::vector<JSONValue> entries;
        bool allowPartialFills;
        std::optional<Decimal> stored;
    };
    const Case cases[] = {
        {"stream intake, other size", {entry}, false, std::nullopt},
        {"no oid", {JSONValue::parse(R"({"coin":"BTC","origSz":"9"})")}, true, std::nullopt},
        {"unknown oid", {orderJSON(OrderSpec{77, 100, "BTC", "2"}, {{"origSz", "9"}})}, true, std::nullopt},
        {"baseline, other size", {entry}, true, Decimal::parse("5")},
    };
    // The cases share one service, and the accepting one must stay last: its stored 5 would be
    // found by any case after it that expects nothing.
    for (const Case& c : cases) {
        AccountAccess::mergeDetails(*f.service, c.entries, c.allowPartialFills);
        const auto& staged = AccountAccess::pendingDetails(*f.service);
        const auto found = staged.find(4);
        // Order 4 without an entry and an entry without a placed size both come out as empty here.
        const std::optional<Decimal> stored =
            found == staged.end() ? std::nullopt : found->second.originalSize;
        EXPECT_EQ(stored, c.stored) << c.name;
        // Details of an order that the stream has not reported must not be staged, not even with
        // partial fills allowed.
        EXPECT_FALSE(staged.contains(77)) << c.name;
    }
    // What is stored carries the stream's order.
    EXPECT_EQ(AccountAccess::pendingDetails(*f.service).at(4).order.sz, "2");
}

TEST(AccountServiceFrame, TheUnifiedReadoutIsComputedOnceForEqualInputsAndNotFromStaleData) {
    AccountServiceFixture f;
    f.watchAndSettle();
    const double receipt = f.now();
    f.service->ingest(clearinghouse(stateJSON(5)), receipt);
    f.service->ingest(spotState({balanceEntry(0, "USDC", "100")}), receipt);
    f.service->ingest(allDexMessage(), receipt);

    // Stale positions and all-DEX data: nothing, not even the inputs.
    f.service->flushFrame(receipt + 20);
    // At 20 s both kinds of data are past their bound of 15 s. If the inputs were remembered now,
    // the update after the next frame could take them for unchanged and give no readout.
    f.service->updateUnifiedReadout({}, {});
    EXPECT_FALSE(AccountAccess::hasSummaryInput(*f.service));
    EXPECT_FALSE(f.service->unifiedReadout());

    // Freshness is worked out anew in each frame, so a frame only 1 s after the receipt makes the
    // same data usable again.
    f.service->flushFrame(receipt + 1);
    f.service->updateUnifiedReadout({}, {});
    ASSERT_TRUE(f.service->unifiedReadout());
    EXPECT_TRUE(f.service->unifiedReadout()->isAvailable);
    // There are no positions, so the value is just the balance of 100 USDC.
    EXPECT_EQ(f.service->unifiedReadout()->portfolioValue, Decimal::parse("100"));

    // The same inputs again are not computed again (the readout taken away stays away) ...
    AccountAccess::forgetReadout(*f.service);
    // Taking the readout away first makes a repeated calculation visible: it would put the readout
    // back.
    f.service->updateUnifiedReadout({}, {});
    EXPECT_FALSE(f.service->unifiedReadout());
    // ... other marks are.
    f.service->updateUnifiedReadout({}, {{"BTC", 50'000.0}});
    EXPECT_TRUE(f.service->unifiedReadout());

    // A calculation that fails publishes nothing; the last readout stays.
    f.service->ingest(allDexMessage(JSONValue::parse(R"([["",{"crossMaintenanceMarginUsed":"x"}]])")), receipt + 1);
    f.service->flushFrame(receipt + 1);
    // The marks are the same as in the last call, so it is the changed all-DEX state that calls
    // for a new calculation, and that one fails on the margin "x".
    f.service->updateUnifiedReadout({}, {{"BTC", 50'000.0}});
    EXPECT_TRUE(f.service->unifiedReadout());
}

// Intake writes nothing observable in steady state: every announcement comes from a frame.
TEST(AccountServiceFrame, ASteadyLiveStreamNotifiesObserversOnlyFromFrames) {
    AccountServiceFixture f;
    auto session = f.watchAndSettle();
    ASSERT_TRUE(session);
    ASSERT_TRUE(f.makeLive(*session));
    // Publishes and clears what settling and going live left behind; the counter is connected
    // after that and sees the steady stream alone.
    f.service->flushFrame(f.now());
    f.frames.flush();

    int frameAnnouncements = 0;
    QObject::connect(f.service.get(), &ChangeNotifier::changed, [&] { ++frameAnnouncements; });
    const std::string packets[] = {wire(clearinghouse(stateJSON(10, {{"BTC", "0.5"}}))), wire(allDexMessage()),
                                   wire(spotState({balanceEntry(0, "USDC", "100")}))};
    // 600 steps of 100 ms make 60 s. Each of the three packets returns every 300 ms, far inside
    // the freshness and silence bounds.
    for (int i = 0; i < 600; ++i) {
        f.advance(100ms);
        session->sendText(packets[i % 3]);
        const double receipt = f.now();
        // The receipt time differs for every packet, so equality shows that this very packet was
        // taken in before the check for announcements.
        ASSERT_TRUE(f.runUntil([&] { return AccountAccess::lastMessage(*f.service) == receipt; })) << i;
        ASSERT_EQ(f.frames.pendingCount(), 0U) << "packet " << i << " announced a change by itself";
        f.service->flushFrame(f.now());
        // Clears the frame's own announcement, which would otherwise be blamed on the next packet.
        f.frames.flush();
    }
    EXPECT_EQ(f.service->connection(), ConnectionState::live);
    // `lastUpdate` moves once per second of staged time: about sixty announcements, all from frames.
    EXPECT_GE(frameAnnouncements, 50);
    // At one move a second, 60 s allow 60 announcements and one for the first frame. Announcing
    // every packet would give about 600.
    EXPECT_LE(frameAnnouncements, 61);
}

} // namespace
} // namespace veltrane
