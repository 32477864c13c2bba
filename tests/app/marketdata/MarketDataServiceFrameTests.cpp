// The market data service's frame publication: the newest book, the trade tape with its links, the
// candles, the price stream's watchdog and the last-update step, each at most once per 1/60 s.

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/app/MarketDataServiceFixture.h"

using namespace veltrane;
using namespace veltrane::test;

namespace {

using Access = MarketDataServiceTestAccess;

// Price, size and side are fixed, so time and tid tell the trades of a coin apart. The tid is also
// the last part of the trade's id.
Trade tradeAt(std::int64_t time, std::int64_t tid, std::string coin = "BTC") {
    return Trade{std::move(coin), "B", "100", "1", time, tid};
}

// The hash list may be shorter than the trades or hold gaps. A trade without an entry gets no hash
// field at all, which is how the tests make trades that have no link.
JSONValue tradesJSON(const std::vector<Trade>& trades, const std::vector<std::optional<std::string>>& hashes = {}) {
    JSONValue::Array array;
    for (std::size_t i = 0; i < trades.size(); ++i) {
        const JSONValue trade = trades[i].toJSON();
        JSONValue::Object object(trade.object().begin(), trade.object().end());
        if (i < hashes.size() && hashes[i]) object.emplace_back("hash", JSONValue(*hashes[i]));
        array.emplace_back(std::move(object));
    }
    return JSONValue(std::move(array));
}

// Pads the number with leading a's to 64 characters after the 0x prefix. For 12 that is 62 a's
// followed by 12, so each number gives its own hash of the usual length.
std::string hashOf(int n) {
    std::string digits = std::to_string(n);
    return "0x" + std::string(64 - digits.size(), 'a') + digits;
}

// The close is the one price that varies, so a candle that replaces another of the same open time
// can be recognised by it.
Candle frameCandleAt(std::int64_t t, std::string close = "100") {
    return Candle{t, t + 59'999, "BTC", "15m", "100", "110", "90", std::move(close), "5", 3};
}

// A fixed receipt time in milliseconds. Trade times are set relative to it, which keeps their age
// at receipt known and independent of the real clock.
constexpr std::int64_t kReceipt = 1'700'000'000'000;

TEST(MarketDataServiceFrameTests, TwoBooksBeforeAFrameArePublishedAsOne) {
    MarketDataServiceFixture f;
    f.selectBTC();
    BookStream stream(keyOf(f.btc), publicSource());
    // The third argument of the book helper changes the levels and the second just the time. The
    // two books here differ in both, so the published one can be told from the one it replaced.
    EXPECT_TRUE(f.s().bufferPreparedBook(stream.next(bookOf("BTC", 1), 100), "BTC"));
    EXPECT_TRUE(f.s().bufferPreparedBook(stream.next(bookOf("BTC", 2, 2), 100.001), "BTC"));
    f.s().flushFrame(100.01);
    EXPECT_EQ(f.s().bookGate().bookMetrics().received, 2);
    // The second book replaces the first in the buffer before any frame, and that counts as one
    // coalesced. Received 2 is then coalesced 1 plus published 1.
    EXPECT_EQ(f.s().bookGate().bookMetrics().coalesced, 1);
    EXPECT_EQ(f.s().bookGate().bookMetrics().published, 1);
    EXPECT_EQ(f.s().bookGate().book(), bookOf("BTC", 2, 2));
    EXPECT_EQ(f.s().bookGate().bookProvenance()->stamp.receiptOrdinal(), 2U);
    EXPECT_TRUE(f.s().bookGate().bookFresh());
}

TEST(MarketDataServiceFrameTests, ABookWithTheSameLevelsAndIdentityOnlyMovesTheProvenance) {
    MarketDataServiceFixture f;
    f.selectBTC();
    BookStream stream(keyOf(f.btc), publicSource());
    f.s().bufferPreparedBook(stream.next(bookOf("BTC", 1), 100), "BTC");
    f.s().flushFrame(100.01);
    const auto revision = f.s().bookGate().bookRevision();
    // Same levels and same stream, with a newer time and ordinal. The frame comes 40 ms after the
    // last, so the rate limit is not what holds the revision back.
    f.s().bufferPreparedBook(stream.next(bookOf("BTC", 2), 100.02), "BTC");
    f.s().flushFrame(100.05);
    EXPECT_EQ(f.s().bookGate().bookRevision(), revision);
    EXPECT_EQ(f.s().bookGate().bookMetrics().published, 1);
    EXPECT_EQ(f.s().bookGate().bookProvenance()->stamp.receiptOrdinal(), 2U);
    // The buffer must be empty even though nothing was published, or each later frame would handle
    // the same book again.
    EXPECT_FALSE(Access::pendingBook(f.s()));

    // The same levels from a new connection are published again.
    BookStream reconnected(keyOf(f.btc), publicSource());
    f.s().bufferPreparedBook(reconnected.next(bookOf("BTC", 3), 100.06), "BTC");
    f.s().flushFrame(100.1);
    EXPECT_EQ(f.s().bookGate().bookRevision(), revision + 1);
    EXPECT_EQ(f.s().bookGate().bookMetrics().published, 2);
}

// The interval runs from the last publication and has a tolerance of about a microsecond. At 10 ms
// the frames fall at 0, 10, 20, 30 and 40 ms, and those at 0, 20 and 40 publish. Two microseconds
// short of a sixtieth, every second frame is refused in the same way.
TEST(MarketDataServiceFrameTests, PublishesAtMostOncePerSixtiethOfASecond) {
    struct Row {
        const char* name;
        double step;
        int publications;  // of 5 frames, each after a new book
    };
    const Row rows[] = {
        {"10 ms", 0.010, 3},
        {"a sixtieth", 1.0 / 60.0, 5},
        {"just within a microsecond less", 1.0 / 60.0 - 0.0000009, 5},
        {"a sixtieth less 2 us", 1.0 / 60.0 - 0.000002, 3},
    };
    for (const Row& row : rows) {
        MarketDataServiceFixture f;
        f.selectBTC();
        double now = 0;
        for (int frame = 0; frame < 5; ++frame) {
            // The levels change with each frame. Equal levels would move just the provenance, and
            // the publication count would then say nothing about the rate.
            EXPECT_TRUE(Access::bufferStreamBook(f.s(), bookOf("BTC", frame + 1, frame + 1), now)) << row.name;
            f.s().flushFrame(now);
            now += row.step;
        }
        EXPECT_EQ(f.s().bookGate().bookMetrics().published, row.publications) << row.name;
    }
}

TEST(MarketDataServiceFrameTests, TheTapeKeepsTheNewest500AndEachTradeOnce) {
    MarketDataServiceFixture f;
    f.liveBTC();
    std::vector<Trade> first{tradeAt(kReceipt - 5'000, 1)};
    f.s().ingest(SocketMessage{"trades", tradesJSON(first)}, "BTC", Timeframe::m15, kReceipt);
    f.s().flushFrame(100);
    ASSERT_EQ(f.s().tape().trades().size(), 1U);

    std::vector<Trade> burst;
    // The tids run from 100 to 699 with rising times. With the newest first and room for 500, the
    // tape goes from 699 down to 200, and the earlier trade 1 falls off too.
    for (int i = 0; i < 600; ++i) burst.push_back(tradeAt(kReceipt - 4'000 + i, 100 + i));
    f.s().ingest(SocketMessage{"trades", tradesJSON(burst)}, "BTC", Timeframe::m15, kReceipt);
    // The limit applies to the tape and not to the buffer, which still holds all 600 trades until
    // the frame.
    ASSERT_EQ(Access::pendingTrades(f.s()).size(), 600U);
    f.s().flushFrame(101);
    ASSERT_EQ(f.s().tape().trades().size(), 500U);
    EXPECT_EQ(f.s().tape().trades()[0].tid, 699);
    EXPECT_EQ(f.s().tape().trades()[499].tid, 200);
    EXPECT_TRUE(Access::pendingTrades(f.s()).empty());
}

// Repeats are caught in two places: by the monitor on receipt and again when pending trades join
// the tape. This test gets them past the first so that the second has to remove them.
TEST(MarketDataServiceFrameTests, ATradeBothPendingAndPublishedIsShownOnce) {
    MarketDataServiceFixture f;  // no market selected: every coin is taken in
    const std::vector<Trade> trades{tradeAt(kReceipt - 1'000, 1), tradeAt(kReceipt - 900, 2)};
    f.s().ingest(SocketMessage{"trades", tradesJSON(trades)}, "BTC", Timeframe::m15, kReceipt);
    f.s().flushFrame(100);
    // A new monitor (another coin came in between) lets the same trades through again.
    f.s().ingest(SocketMessage{"trades", tradesJSON({tradeAt(kReceipt, 9, "ETH")})}, "ETH", Timeframe::m15, kReceipt);
    f.s().ingest(SocketMessage{"trades", tradesJSON(trades)}, "BTC", Timeframe::m15, kReceipt);
    // The ETH trade and both repeats are pending, which confirms that the monitor let them
    // through. Without this check the test could pass for the wrong reason.
    ASSERT_EQ(Access::pendingTrades(f.s()).size(), 3U);
    f.s().flushFrame(101);
    ASSERT_EQ(f.s().tape().trades().size(), 3U);
    // The order is by time: ETH at the receipt time, then tid 2 at 900 ms before it and tid 1 at
    // 1,000 ms before it.
    EXPECT_EQ(f.s().tape().trades()[0].coin, "ETH");
    EXPECT_EQ(f.s().tape().trades()[1].tid, 2);
    EXPECT_EQ(f.s().tape().trades()[2].tid, 1);
}

// A link has to live as long as something still shows its trade: the tape, a cached market or the
// outgoing view. Each of the first two trades is kept by one of the latter, and the third by
// nothing.
TEST(MarketDataServiceFrameTests, LinksOfTradesStillShownElsewhereSurvive) {
    MarketDataServiceFixture f;
    f.liveBTC();
    const Trade cached = tradeAt(kReceipt - 3'000, 1);
    const Trade previous = tradeAt(kReceipt - 2'000, 2);
    const Trade gone = tradeAt(kReceipt - 1'000, 3);
    f.s().ingest(SocketMessage{"trades", tradesJSON({cached, previous, gone}, {hashOf(1), hashOf(2), hashOf(3)})}, "BTC",
                 Timeframe::m15, kReceipt);
    f.s().flushFrame(100);
    ASSERT_EQ(f.s().tape().tradeExplorerURLs()->size(), 3U);
    // Holding the shared value lets the test see that the pruning below does not reach into a map
    // someone already has.
    const SharedValue<MarketTape::TradeLinkMap> heldLinks = f.s().tape().tradeExplorerURLs();

    Access::cache(f.s(), "ETH:15m:full", CachedMarket{std::nullopt, SharedList<Trade>({cached}), {}});
    MarketPresentationSnapshot snapshot;
    snapshot.market = perpMarket("SOL", 5);
    snapshot.trades = SharedList<Trade>({previous});
    Access::setPrevious(f.s(), snapshot);
    // 500 newer trades push all three off the tape.
    std::vector<Trade> newer;
    // Exactly 500 newer trades fill the tape to its limit, so the three older ones have no place
    // left. They carry no hash and add no links of their own.
    for (int i = 0; i < 500; ++i) newer.push_back(tradeAt(kReceipt - 500 + i, 1000 + i));
    f.s().ingest(SocketMessage{"trades", tradesJSON(newer)}, "BTC", Timeframe::m15, kReceipt);
    f.s().flushFrame(101);
    const auto& links = *f.s().tape().tradeExplorerURLs();
    EXPECT_TRUE(links.contains(cached.id()));
    EXPECT_TRUE(links.contains(previous.id()));
    EXPECT_FALSE(links.contains(gone.id()));
    EXPECT_TRUE(heldLinks->contains(gone.id()));  // a held copy keeps what it had

    // Once the cache and the outgoing view let go, the next publication lets their links go as well.
    Access::uncache(f.s(), "ETH:15m:full");
    Access::setPrevious(f.s(), std::nullopt);
    // Releasing the holders does not prune by itself; links are pruned when the tape is next
    // published. This trade brings that about, and since it has no hash the map ends up empty.
    f.s().ingest(SocketMessage{"trades", tradesJSON({tradeAt(kReceipt + 1, 5000)})}, "BTC", Timeframe::m15, kReceipt + 1);
    f.s().flushFrame(102);
    EXPECT_TRUE(f.s().tape().tradeExplorerURLs()->empty());
}

// The links are compared as a whole set after each frame, so both a link left behind and one
// dropped too early are found.
TEST(MarketDataServiceFrameTests, LinksFollowTheTapeFrameByFrame) {
    MarketDataServiceFixture f;
    f.liveBTC();
    std::int64_t tid = 1;
    double now = 100;
    // The tid runs on across calls and also sets the trade's time, so each batch is newer than the
    // last. Frames are a second apart, which keeps the rate limit from skipping one.
    const auto feed = [&](int count) {
        std::vector<Trade> trades;
        std::vector<std::optional<std::string>> hashes;
        for (int i = 0; i < count; ++i, ++tid) {
            trades.push_back(tradeAt(kReceipt + tid, tid));
            // Every third trade comes without a hash, so without a link.
            hashes.push_back(tid % 3 == 0 ? std::nullopt : std::optional(hashOf(static_cast<int>(tid))));
        }
        f.s().ingest(SocketMessage{"trades", tradesJSON(trades, hashes)}, "BTC", Timeframe::m15, kReceipt + tid);
        f.s().flushFrame(now);
        now += 1;
    };
    // The expected set is built afresh from what is shown now, with no memory of earlier frames.
    // Trades seen in both lists count once, because the set is keyed by id.
    const auto expectLinksOfTheTape = [&](const SharedList<Trade>& alsoShown = {}) {
        std::set<std::string> expected;
        for (const SharedList<Trade>* shown : {&f.s().tape().trades(), &alsoShown}) {
            for (const Trade& trade : *shown) {
                if (trade.tid % 3 != 0) expected.insert(trade.id());
            }
        }
        std::set<std::string> actual;
        for (const auto& link : *f.s().tape().tradeExplorerURLs()) actual.insert(link.first);
        EXPECT_EQ(actual, expected);
    };
    // 480 trades leave 20 places free, so the first batch of 50 both fills the tape and pushes off
    // the oldest 30. Each later batch pushes off 50.
    feed(480);
    expectLinksOfTheTape();
    for (int frame = 0; frame < 6; ++frame) {
        feed(50);  // pushes the oldest off a full tape
        ASSERT_EQ(f.s().tape().trades().size(), 500U);
        expectLinksOfTheTape();
    }
    // An outgoing view that appears and goes again, each between two publications.
    MarketPresentationSnapshot snapshot;
    snapshot.market = perpMarket("SOL", 5);
    snapshot.trades = f.s().tape().trades();
    Access::setPrevious(f.s(), snapshot);
    // The outgoing view holds tids 281 to 780. After this batch the tape holds 331 to 830, so the
    // links of 281 to 330 survive through the view alone.
    feed(50);
    expectLinksOfTheTape(snapshot.trades);  // the tape's, and those of the 50 the outgoing view still shows
    Access::setPrevious(f.s(), std::nullopt);
    // One trade is enough to cause a publication, and by then the 50 extra links must be gone.
    feed(1);
    expectLinksOfTheTape();
}

// Feeds one frame of `count` trades from `tid` on, every `unlinkedEvery`-th without a hash, flushes it and
// checks that the published links are exactly those of the tape's trades that carry one.
void feedFrameAndExpectTheTapesLinks(MarketDataServiceFixture& f, std::int64_t& tid, double& now, int count,
                                     int unlinkedEvery, int frame) {
    std::vector<Trade> trades;
    std::vector<std::optional<std::string>> hashes;
    // The tid is the caller's and moves on with the loop, so calls for successive frames continue
    // the numbering without repeats.
    for (int i = 0; i < count; ++i, ++tid) {
        trades.push_back(tradeAt(kReceipt + tid, tid));
        hashes.push_back(tid % unlinkedEvery == 0 ? std::nullopt : std::optional(hashOf(static_cast<int>(tid))));
    }
    f.s().ingest(SocketMessage{"trades", tradesJSON(trades, hashes)}, "BTC", Timeframe::m15, kReceipt + tid);
    f.s().flushFrame(now);
    now += 1;

    // The expectation comes from the published tape and not from the batch just sent, since older
    // trades remain and others have fallen off.
    std::set<std::string> expected;
    for (const Trade& trade : f.s().tape().trades()) {
        if (trade.tid % unlinkedEvery != 0) expected.insert(trade.id());
    }
    std::set<std::string> actual;
    for (const auto& [id, url] : *f.s().tape().tradeExplorerURLs()) {
        actual.insert(id);
        // The tid is read back from the end of the id and turned into its hash again. This finds a
        // link that is stored under the wrong trade, which comparing the ids alone would miss.
        const auto tidText = id.substr(id.rfind(':') + 1);
        EXPECT_TRUE(url.ends_with(hashOf(std::stoi(tidText)))) << id << " " << url;
    }
    EXPECT_EQ(actual, expected) << "frame " << frame;
}

// As the tape's view does: every publication of the links is held until the next one, and some for
// longer. Each frame's links are the tape's exactly, and none held ever changes afterwards, whichever
// publications are still held when the next one is made.
TEST(MarketDataServiceFrameTests, LinksHeldAcrossFramesNeverChangeAndEachPublicationIsExact) {
    MarketDataServiceFixture f;
    f.liveBTC();
    std::int64_t tid = 1;
    double now = 100;
    using Links = MarketTape::TradeLinkMap;
    // Each entry pairs the shared handle with a full copy of the map. The handle could change
    // together with the service's own map; the copy cannot, so comparing the two shows a change in
    // place.
    std::vector<std::pair<SharedValue<Links>, Links>> kept;  // a held publication and its contents then
    SharedValue<Links> viewHolds;
    for (int frame = 0; frame < 24; ++frame) {
        // The tape fills gradually: 470 trades, then 483 and 499, and the limit is passed in the
        // fourth frame. The growing batches then push off a different number each time.
        feedFrameAndExpectTheTapesLinks(f, tid, now, frame == 0 ? 470 : 10 + frame * 3, 4, frame);
        // The assignment comes after the flush, so the previous publication was still held while
        // the new one was made. Releasing it earlier would leave out the case this test is for.
        viewHolds = f.s().tape().tradeExplorerURLs();  // the view lets go of the one before
        if (frame % 3 == 0) kept.emplace_back(f.s().tape().tradeExplorerURLs(), *f.s().tape().tradeExplorerURLs());
        // The oldest held entry goes in frames 6, 13 and 20. Publications of different ages are
        // thus released while others stay held.
        if (frame % 7 == 6 && !kept.empty()) kept.erase(kept.begin());  // and some holders let go late
        // All kept publications are compared in each frame, not just the latest, because a reused
        // older map might change several frames after it was handed out.
        for (const auto& [held, then] : kept) EXPECT_EQ(*held, then) << "frame " << frame;
    }
}

// A view that comes and goes: while nobody holds the links the service changes them in place, while
// one holds them it builds the next publication beside them. Across the switches each frame's links are
// the tape's exactly, and a publication held at the switch never changes afterwards.
TEST(MarketDataServiceFrameTests, LinksStayExactWhenAHolderComesAndGoes) {
    MarketDataServiceFixture f;
    f.liveBTC();
    std::int64_t tid = 1;
    double now = 100;
    using Links = MarketTape::TradeLinkMap;
    // At most one publication is held, together with a copy of its contents. When this is empty
    // the test has no claim on the service's map.
    std::optional<std::pair<SharedValue<Links>, Links>> held;
    for (int frame = 0; frame < 30; ++frame) {
        feedFrameAndExpectTheTapesLinks(f, tid, now, frame == 0 ? 480 : 15 + frame, 3, frame);
        // This comes before the holder is replaced, so it tests the publication that was held
        // during the flush just made.
        if (held) { EXPECT_EQ(*held->first, held->second) << "frame " << frame; }
        // Held for runs of frames of different lengths, and let go between them.
        const bool holds = (frame / 4) % 2 == 0 || frame % 5 == 0;
        // The links are held after frames 0 to 3, 5, 8 to 11, 15 to 20 and 24 to 27. This gives
        // runs of one, four and six frames with gaps between, so the switch happens both ways
        // several times.
        if (holds) {
            held.emplace(f.s().tape().tradeExplorerURLs(), *f.s().tape().tradeExplorerURLs());
        } else {
            held.reset();
        }
    }
}

// The chart is limited like the tape but loses its oldest candles at the front, since candles run
// from old to new.
TEST(MarketDataServiceFrameTests, TheChartKeepsTheNewest5000Candles) {
    MarketDataServiceFixture f;
    f.liveBTC();
    JSONValue::Array candles;
    // Open times are 900,000 ms apart, which is 15 minutes. Of the 5,001 candles the one at time 0
    // is dropped, so the first one left opens at 900,000.
    for (int i = 0; i < 5'001; ++i) candles.push_back(frameCandleAt(i * 900'000LL).toJSON());
    f.s().ingest(SocketMessage{"candle", JSONValue(std::move(candles))}, "BTC", Timeframe::m15, kReceipt);
    f.s().flushFrame(100);
    ASSERT_EQ(f.s().candles().chartSeries().candles().size(), 5'000U);
    EXPECT_EQ(f.s().candles().chartSeries().candles().front().t, 900'000);
    EXPECT_TRUE(f.s().candles().chartSeries().hasValidSamples());

    // A live candle of an existing open time replaces it; the rest keep their samples.
    f.s().ingest(SocketMessage{"candle", frameCandleAt(5'000LL * 900'000, "105").toJSON()}, "BTC", Timeframe::m15, kReceipt);
    f.s().flushFrame(101);
    EXPECT_EQ(f.s().candles().chartSeries().candles().size(), 5'000U);
    EXPECT_EQ(f.s().candles().chartSeries().candles().back().c, "105");
    // The count is of candles whose text was parsed for the latest change. One means that the
    // other 4,999 kept their parsed values, and a full parse for each live candle would show up
    // here.
    EXPECT_EQ(f.s().candles().chartSeries().parsedSampleCount(), 1);

    // A copy someone holds never changes under them.
    const CandleChartSeries held = f.s().candles().chartSeries();
    // The series is shared with the held copy at this point, so the service may not write into it.
    // The parse count must still be one, so the separation from the copy must not cost a full
    // parse.
    f.s().ingest(SocketMessage{"candle", frameCandleAt(5'000LL * 900'000, "106").toJSON()}, "BTC", Timeframe::m15, kReceipt);
    f.s().flushFrame(102);
    EXPECT_EQ(held.candles().back().c, "105");
    EXPECT_EQ(f.s().candles().chartSeries().candles().back().c, "106");
    EXPECT_EQ(f.s().candles().chartSeries().parsedSampleCount(), 1);
}

// The last message is set at 100. At 115 exactly 15 seconds have passed and the stream is still
// live; one millisecond more makes it stale.
TEST(MarketDataServiceFrameTests, ThePriceStreamTurnsStaleOnlyAfterMoreThan15Seconds) {
    MarketDataServiceFixture f;
    Access::setPriceStream(f.s(), ConnectionState::live, 100);
    f.s().flushFrame(115);
    EXPECT_EQ(f.s().directory().priceConnection(), ConnectionState::live);
    f.s().flushFrame(115.001);
    EXPECT_EQ(f.s().directory().priceConnection(), ConnectionState::stale);
}

// An empty trades message counts as an update even though it brings nothing to show. The step
// keeps the value from changing five times a second here.
TEST(MarketDataServiceFrameTests, LastUpdateMovesAboutOncePerSecond) {
    MarketDataServiceFixture f;
    f.liveBTC();
    int moves = 0;
    std::optional<std::int64_t> last;
    for (int i = 0; i < 50; ++i) {  // ten seconds of messages 200 ms apart
        f.s().ingest(SocketMessage{"trades", JSONValue(JSONValue::Array{})}, "BTC", Timeframe::m15, kReceipt);
        f.s().flushFrame(100 + i * 0.2);
        // The first value counts as a move too, since it replaces no value. That and the rounding
        // at the edges of a step are why 9 to 11 moves are accepted in ten seconds.
        if (f.s().status().lastUpdate() != last) ++moves;
        last = f.s().status().lastUpdate();
        // The fixture's clock moves by the same 200 ms as the frame times, so both agree on how
        // much time has passed.
        f.clock->advance(std::chrono::milliseconds(200));
    }
    EXPECT_GE(moves, 9);
    EXPECT_LE(moves, 11);
}

TEST(MarketDataServiceFrameTests, ContextsAndMarksPublishOnTheFrameThatFollowsAChange) {
    MarketDataServiceFixture f;
    f.liveBTC();
    f.s().ingest(SocketMessage{"activeAssetCtx", JSONValue::parse(
                                                     R"({"coin":"BTC","ctx":{"markPx":"101","prevDayPx":"1","dayNtlVlm":"1"}})")},
                 "BTC", Timeframe::m15, kReceipt);
    f.s().flushFrame(f.now());
    // The context keeps the price as the text that was received, while both mark maps hold it as a
    // number.
    EXPECT_EQ(f.s().directory().contexts()->at("BTC").markPx, "101");
    EXPECT_EQ(f.s().directory().freshMarks().at("BTC"), 101);
    EXPECT_EQ(f.s().directory().displayMarks().at("BTC"), 101);
    const SharedValue<AssetContextMap> held = f.s().directory().contexts();
    // A full second later the rate limit cannot be what prevents a new map. Shared storage, and
    // not merely equal contents, proves that nothing was rebuilt.
    f.s().flushFrame(f.now() + 1);
    EXPECT_TRUE(f.s().directory().contexts().sharesStorageWith(held));  // unchanged contexts are not rebuilt
}

// Large trades are found on receipt or at the frame, but the hook is not called before the frame.
// The first, ordinary trade is worth 100 and causes no batch; the second is worth 100,000 and
// does.
TEST(MarketDataServiceFrameTests, LargeTradesReachTheHookOnATapePublication) {
    MarketDataServiceFixture f;
    f.liveBTC();
    std::vector<NotificationTradeBatch> batches;
    f.s().onLargeTrades = [&](NotificationTradeBatch batch) { batches.push_back(std::move(batch)); };
    f.s().ingest(SocketMessage{"trades", tradesJSON({tradeAt(kReceipt - 100, 1)})}, "BTC", Timeframe::m15, kReceipt);
    f.s().flushFrame(100);
    Trade large = tradeAt(kReceipt - 50, 2);
    large.sz = "1000";
    f.s().ingest(SocketMessage{"trades", tradesJSON({large})}, "BTC", Timeframe::m15, kReceipt);
    // Checked between receipt and frame, where neither the earlier trade nor the large one may
    // have reached the hook.
    EXPECT_TRUE(batches.empty());
    f.s().flushFrame(101);
    ASSERT_EQ(batches.size(), 1U);
    EXPECT_EQ(batches[0].largest, large);
    EXPECT_FALSE(f.s().tape().tradeAlertsLimited());
}

// The book has the same limit as the price stream: live at exactly 15 seconds after the last book
// and stale beyond that. Connection state and freshness have to change together.
TEST(MarketDataServiceFrameTests, ALiveStreamWhoseBookFellSilentTurnsStale) {
    MarketDataServiceFixture f;
    f.selectBTC();
    f.s().ingest(SocketMessage{"trades", tradesJSON({tradeAt(kReceipt - 100, 1)})}, "BTC", Timeframe::m15, kReceipt);
    ASSERT_TRUE(Access::bufferStreamBook(f.s(), bookOf("BTC", 1), 100));
    f.s().flushFrame(100);
    EXPECT_EQ(f.s().status().connection(), ConnectionState::live);
    EXPECT_TRUE(f.s().bookGate().bookFresh());
    f.s().flushFrame(115);
    EXPECT_EQ(f.s().status().connection(), ConnectionState::live);
    f.s().flushFrame(115.5);
    EXPECT_EQ(f.s().status().connection(), ConnectionState::stale);
    EXPECT_FALSE(f.s().bookGate().bookFresh());
}

// The input must stay buffered through the refused frames. Neither may such a time be remembered
// as the last publication: after infinity, no later frame would ever seem due.
TEST(MarketDataServiceFrameTests, AFrameAtAnUnsoundTimePublishesNothing) {
    MarketDataServiceFixture f;
    f.selectBTC();
    ASSERT_TRUE(Access::bufferStreamBook(f.s(), bookOf("BTC", 1), 100));
    f.s().ingest(SocketMessage{"trades", tradesJSON({tradeAt(kReceipt - 100, 1)})}, "BTC", Timeframe::m15, kReceipt);
    for (const double now : {std::numeric_limits<double>::quiet_NaN(), -1.0, std::numeric_limits<double>::infinity()}) {
        f.s().flushFrame(now);
        EXPECT_FALSE(f.s().bookGate().book());
        EXPECT_TRUE(f.s().tape().trades().empty());
    }
    // The same book and trade are now published without being sent again, which shows that the
    // refused frames did not use them up.
    f.s().flushFrame(100.1);
    EXPECT_TRUE(f.s().bookGate().book());
    EXPECT_EQ(f.s().tape().trades().size(), 1U);
}

// The outgoing view is needed as long as it is still being faded. At 0.1 s the transition is
// running and the view is there; by 0.3 s progress has reached 1 and the same frame lets the view
// go.
TEST(MarketDataServiceFrameTests, TheRevealEndsAndDropsTheOutgoingView) {
    MarketDataServiceFixture f;
    f.liveBTC();
    MarketPresentationSnapshot snapshot;
    snapshot.market = perpMarket("ETH", 1);
    Access::setPrevious(f.s(), snapshot);
    Access::beginTransition(f.s(), 100);
    f.s().flushFrame(100.1);
    EXPECT_TRUE(f.s().candles().previousPresentation());
    EXPECT_LT(f.s().candles().visualTransition().outgoingProgress, 1);
    f.s().flushFrame(100.3);
    EXPECT_EQ(f.s().candles().visualTransition().outgoingProgress, 1);
    EXPECT_FALSE(f.s().candles().previousPresentation());
}

} // namespace
