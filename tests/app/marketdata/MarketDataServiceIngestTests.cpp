// The market data service's intake of plain stream messages: admission, the venue's errors, trades
// with their explorer links and trade windows, candles, asset contexts and the books of the venue's
// own channels.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VeltraneCore/support/APIError.h"
#include "tests/app/MarketDataServiceFixture.h"

using namespace veltrane;
using namespace veltrane::test;

namespace {

using Access = MarketDataServiceTestAccess;
// Every ingest call in these tests passes this receipt time, in milliseconds, so nothing that is
// checked depends on the clock.
constexpr std::int64_t kIngestReceipt = 1'700'000'000'000;

// The trade is stamped one second before the receipt. Without a hash the key is left out
// altogether instead of being sent as null, which is the case the tests use for trades that carry
// no transaction.
JSONValue tradeJSON(std::int64_t tid, std::optional<std::string> hash = std::nullopt, std::string coin = "BTC") {
    JSONValue::Object object{{"coin", JSONValue(coin)}, {"side", "B"},   {"px", "100"},
                             {"sz", "1"},             {"time", kIngestReceipt - 1'000}, {"tid", tid}};
    if (hash) object.emplace_back("hash", JSONValue(*hash));
    return JSONValue(std::move(object));
}

SocketMessage trades(JSONValue::Array items) { return SocketMessage{"trades", JSONValue(std::move(items))}; }

// A candle closes one millisecond before the next one opens: t = 0 ends at 899'999 and its
// successor opens at 900'000. The interval argument changes only the label, so a "1h" candle made
// here still spans 15 minutes and differs from the selection by its label alone.
JSONValue candleJSON(std::int64_t t, std::string close = "100", std::string interval = "15m") {
    return Candle{t, t + 899'999, "BTC", std::move(interval), "100", "110", "90", std::move(close), "5", 3}.toJSON();
}

TEST(MarketDataServiceIngestTests, MessagesOfAnotherCoinOrIntervalAreIgnored) {
    MarketDataServiceFixture f;
    f.liveBTC();
    // Each of these four calls breaks one condition. Here message and subscription agree on ETH,
    // so only the comparison with the selected market can refuse it; then follow a wrong
    // timeframe, a known channel without data, and an unknown channel.
    f.s().ingest(trades({tradeJSON(1, std::nullopt, "ETH")}), "ETH", Timeframe::m15, kIngestReceipt);
    f.s().ingest(trades({tradeJSON(1)}), "BTC", Timeframe::h1, kIngestReceipt);
    f.s().ingest(SocketMessage{"trades", std::nullopt}, "BTC", Timeframe::m15, kIngestReceipt);
    f.s().ingest(SocketMessage{"unknown", JSONValue::parse("{}")}, "BTC", Timeframe::m15, kIngestReceipt);
    EXPECT_FALSE(Access::pendingUpdate(f.s()));
    EXPECT_TRUE(Access::pendingTrades(f.s()).empty());

    // A candle of another interval inside an admitted message is skipped, the message still counts.
    f.s().ingest(SocketMessage{"candle", candleJSON(0, "100", "1h")}, "BTC", Timeframe::m15, kIngestReceipt);
    EXPECT_TRUE(Access::pendingCandles(f.s()).empty());
    EXPECT_TRUE(Access::pendingUpdate(f.s()));
}

TEST(MarketDataServiceIngestTests, TheVenuesErrorsEndTheConnection) {
    MarketDataServiceFixture f;
    f.liveBTC();
    // Gives the text of the APIError, or nullopt when ingest returns normally. An exception of
    // another type is not caught here and fails the test.
    const auto thrown = [&](std::optional<JSONValue> data) -> std::optional<std::string> {
        try {
            f.s().ingest(SocketMessage{"error", std::move(data)}, "BTC", Timeframe::m15, kIngestReceipt);
        } catch (const APIError& error) {
            return std::string(error.what());
        }
        return std::nullopt;
    };
    // A string is passed on word for word, other JSON is replaced by a fixed text, and an error
    // message without data does not throw at all.
    EXPECT_EQ(thrown(JSONValue("Invalid subscription")), "Invalid subscription");
    EXPECT_EQ(thrown(JSONValue::parse(R"({"reason":1})")), "Market subscription rejected");
    EXPECT_EQ(thrown(std::nullopt), std::nullopt);
    // The state still reads live after two throws, so for these messages ingest reports the
    // failure through the exception alone.
    EXPECT_EQ(f.s().status().connection(), ConnectionState::live);
}

TEST(MarketDataServiceIngestTests, EveryTradeReachesTheMonitorAndOnlyWholeHashesGetLinks) {
    MarketDataServiceFixture f;
    f.liveBTC();
    // A whole hash is "0x" and 64 hex digits in either case. The other trades each miss that
    // differently: 2 has the digits but no prefix, 3 has no hash, and 4 has the right length but
    // ends in "g".
    const std::string valid = "0x" + std::string(32, 'A') + std::string(32, 'b');
    f.s().ingest(trades({tradeJSON(1, valid), tradeJSON(2, std::string(64, 'a')), tradeJSON(3),
                         tradeJSON(4, "0x" + std::string(63, 'a') + "g")}),
                 "BTC", Timeframe::m15, kIngestReceipt);
    EXPECT_EQ(Access::pendingTrades(f.s()).size(), 4U);
    const auto& links = Access::pendingLinks(f.s());
    ASSERT_EQ(links.size(), 1U);
    // The link keeps the hash's mixed case, so the text is not normalized on the way.
    EXPECT_EQ(links.begin()->second, "https://app.veltrane.xyz/explorer/tx/" + valid);
    // Until the frame is flushed, trades and links are only pending. The flush hands both to the
    // tape, where all four trades show although one has a link.
    f.s().flushFrame(100);
    EXPECT_EQ(f.s().tape().trades().size(), 4U);
    EXPECT_EQ(f.s().tape().tradeExplorerURLs()->size(), 1U);
}

TEST(MarketDataServiceIngestTests, OneBadTradeFailsTheWholeMessage) {
    MarketDataServiceFixture f;
    f.liveBTC();
    // The good trade comes first on purpose: if trades were stored while the array is still being
    // read, trade 1 would stay pending after the second one throws.
    EXPECT_ANY_THROW(f.s().ingest(trades({tradeJSON(1), JSONValue::parse(R"({"coin":"BTC"})")}), "BTC", Timeframe::m15,
                                  kIngestReceipt));
    EXPECT_TRUE(Access::pendingTrades(f.s()).empty());
    EXPECT_FALSE(Access::pendingUpdate(f.s()));
}

TEST(MarketDataServiceIngestTests, TheTwelveMostRecentlyFedCoinsKeepTheirWindows) {
    MarketDataServiceFixture f;  // no selection: any coin is admitted
    for (int i = 0; i < 12; ++i) {
        const std::string coin = "C" + std::to_string(i);
        // After this loop the keys run from C0, the least recently fed, to C11.
        f.s().ingest(trades({tradeJSON(i, std::nullopt, coin)}), coin, Timeframe::m15, kIngestReceipt);
    }
    f.s().ingest(trades({tradeJSON(50, std::nullopt, "C0")}), "C0", Timeframe::m15, kIngestReceipt);  // C0 is recent again
    // Feeding C0 again moved it to the back, giving C1 to C11 and then C0. A thirteenth coin must
    // push out the front, which is now C1, leaving C2 to C11, C0, C12.
    f.s().ingest(trades({tradeJSON(51, std::nullopt, "C12")}), "C12", Timeframe::m15, kIngestReceipt);
    const auto& keys = Access::tradeWindowKeys(f.s());
    // Windows and keys are counted separately because they have to shrink together: a window whose
    // key was dropped could no longer be found for eviction.
    EXPECT_EQ(Access::tradeWindowCount(f.s()), 12U);
    ASSERT_EQ(keys.size(), 12U);
    EXPECT_EQ(keys.front(), "C2");
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "C1"), 0);
    EXPECT_EQ(keys[keys.size() - 2], "C0");
    EXPECT_EQ(keys.back(), "C12");
}

TEST(MarketDataServiceIngestTests, CandlesAreKeyedByOpenTime) {
    MarketDataServiceFixture f;
    f.liveBTC();
    f.s().ingest(SocketMessage{"candle", candleJSON(0)}, "BTC", Timeframe::m15, kIngestReceipt);
    // The data may be one candle or an array of them. Both candles here open at 900'000, so the
    // second replaces the first and, with the candle at 0, two remain.
    f.s().ingest(SocketMessage{"candle", JSONValue(JSONValue::Array{candleJSON(900'000, "101"), candleJSON(900'000, "102")})},
                 "BTC", Timeframe::m15, kIngestReceipt);
    ASSERT_EQ(Access::pendingCandles(f.s()).size(), 2U);
    EXPECT_EQ(Access::pendingCandles(f.s()).at(900'000).c, "102");
    // The same candle is kept in two places, as pending and as streamed, and the later close has
    // to win in both.
    EXPECT_EQ(Access::streamedCandles(f.s()).at(900'000).c, "102");
    // An empty array is refused with an exception, not treated as a message with nothing to do.
    EXPECT_ANY_THROW(f.s().ingest(SocketMessage{"candle", JSONValue(JSONValue::Array{})}, "BTC", Timeframe::m15, kIngestReceipt));
}

TEST(MarketDataServiceIngestTests, StreamedCandlesDropTheOldestBeyond5000) {
    MarketDataServiceFixture f;
    f.liveBTC();
    for (int batch = 0; batch < 5; ++batch) {
        JSONValue::Array candles;
        // Open times run from 1 to 5'000 steps of 900'000, leaving 0 free for the check below. The
        // LL suffix matters: 5'000 * 900'000 is 4'500'000'000, too large for a 32-bit int.
        for (int i = 0; i < 1'000; ++i) candles.push_back(candleJSON((batch * 1'000 + i + 1) * 900'000LL));
        f.s().ingest(SocketMessage{"candle", JSONValue(std::move(candles))}, "BTC", Timeframe::m15, kIngestReceipt);
    }
    EXPECT_EQ(Access::streamedCandles(f.s()).size(), 5'000U);
    // The limit goes by open time, not by arrival. With 5'000 candles held, one that is older than
    // all of them is itself the one dropped, though it came last.
    f.s().ingest(SocketMessage{"candle", candleJSON(0)}, "BTC", Timeframe::m15, kIngestReceipt);  // the oldest of all
    EXPECT_EQ(Access::streamedCandles(f.s()).size(), 5'000U);
    EXPECT_FALSE(Access::streamedCandles(f.s()).contains(0));
    // A newer candle does get in, at the cost of the oldest, which opened at 900'000.
    f.s().ingest(SocketMessage{"candle", candleJSON(5'001 * 900'000LL)}, "BTC", Timeframe::m15, kIngestReceipt);
    EXPECT_FALSE(Access::streamedCandles(f.s()).contains(900'000));
    EXPECT_TRUE(Access::streamedCandles(f.s()).contains(5'001 * 900'000LL));
}

TEST(MarketDataServiceIngestTests, SpotContextsApplyLikePerpetualOnes) {
    for (const char* channel : {"activeAssetCtx", "activeSpotAssetCtx"}) {
        MarketDataServiceFixture f;
        f.liveBTC();
        // The revision is read before the message so that the check shows a rise caused by it,
        // whatever number the fixture left.
        const auto revision = Access::contextBook(f.s()).revision();
        f.s().ingest(SocketMessage{channel, JSONValue::parse(
                                                R"({"coin":"BTC","ctx":{"markPx":"7","prevDayPx":"1","dayNtlVlm":"1"}})")},
                     "BTC", Timeframe::m15, kIngestReceipt);
        EXPECT_EQ(Access::contextBook(f.s()).contexts().at("BTC").markPx, "7") << channel;
        EXPECT_GT(Access::contextBook(f.s()).revision(), revision) << channel;

        // A context for another coin inside a message admitted for BTC is skipped, yet the message
        // still sets the pending update. A second fixture is needed because the first already
        // holds a BTC context.
        MarketDataServiceFixture g;
        g.liveBTC();
        g.s().ingest(SocketMessage{channel, JSONValue::parse(R"({"coin":"ETH","ctx":{"markPx":"7"}})")}, "BTC",
                     Timeframe::m15, kIngestReceipt);
        EXPECT_TRUE(Access::contextBook(g.s()).contexts().empty()) << channel;
        EXPECT_TRUE(Access::pendingUpdate(g.s())) << channel;
    }
}

TEST(MarketDataServiceIngestTests, FullBooksOfTheVenueGoThroughTheGate) {
    MarketDataServiceFixture f;
    // This starts from selectBTC where the other tests use liveBTC, and the connection is checked
    // to be live once the book has been taken.
    f.selectBTC();
    f.s().ingest(SocketMessage{"l2Book", bookOf("BTC", 5).toJSON()}, "BTC", Timeframe::m15, kIngestReceipt);
    EXPECT_EQ(Access::pendingBook(f.s()), bookOf("BTC", 5));
    EXPECT_EQ(f.s().status().connection(), ConnectionState::live);
    ASSERT_TRUE(Access::pendingUpdate(f.s()));

    MarketDataServiceFixture g;
    g.selectBTC();
    g.s().ingest(SocketMessage{"l2Book", bookOf("BTC", 5).toJSON()}, "BTC", Timeframe::m15, kIngestReceipt);
    g.s().flushFrame(100);
    g.s().flushFrame(101);  // the last update is applied
    g.s().ingest(SocketMessage{"l2Book", bookOf("BTC", 4).toJSON()}, "BTC", Timeframe::m15, kIngestReceipt);  // older
    // The gate already holds the book of time 5, so the one of time 4 is turned away before it
    // becomes pending, and no update is left for a frame to apply.
    EXPECT_FALSE(Access::pendingBook(g.s()));
    EXPECT_FALSE(Access::pendingUpdate(g.s()));
}

// A snapshot and then a delta of the incremental book: each reduced book goes through the gate with
// the rows of its texts, and the frame shows them.
TEST(MarketDataServiceIngestTests, IncrementalBooksGoThroughTheGateWithTheirRows) {
    MarketDataServiceFixture f;
    f.selectBTC();
    const OrderBook snapshot = bookOf("BTC", 5);
    // The "s" key carries a full book, which becomes the baseline that later deltas change.
    f.s().ingest(SocketMessage{"l2", JSONValue(JSONValue::Object{{"s", snapshot.toJSON()}})}, "BTC", Timeframe::m15,
                 kIngestReceipt);
    EXPECT_EQ(Access::pendingBook(f.s()), snapshot);
    EXPECT_EQ(Access::pendingDepth(f.s()), DepthPresentation(snapshot, 20, false, true));

    // The price text is taken from the snapshot so that the delta hits an existing level and
    // replaces its size instead of adding a level.
    const std::string bestBid = snapshot.levels[0][0].px;
    f.s().ingest(SocketMessage{"l2", JSONValue::parse(R"({"u":{"c":"BTC","t":6,"l":[[{"p":")" + bestBid +
                                                      R"(","s":"2.50"}],[]],"r":[[],[]]}})")},
                 "BTC", Timeframe::m15, kIngestReceipt);
    OrderBook reduced = snapshot;
    reduced.time = 6;
    // The size keeps its text as sent, "2.50" with the trailing zero. The delta's row names only a
    // price and a size, and the level's third field is expected to be 0.
    reduced.levels[0][0] = BookLevel{bestBid, "2.50", 0};
    ASSERT_EQ(Access::pendingBook(f.s()), reduced);
    // The rows are built from the reduced book, not the snapshot, so rows left over from before
    // the delta would fail the comparison.
    const DepthPresentation rows(reduced, 20, false, true);
    EXPECT_EQ(Access::pendingDepth(f.s()), rows);
    f.s().flushFrame(100);
    EXPECT_EQ(f.s().bookGate().book(), reduced);
    EXPECT_EQ(f.s().bookGate().bookDepth(), rows);
}

TEST(MarketDataServiceIngestTests, ARejectedIncrementalBookAsksForANewBaseline) {
    MarketDataServiceFixture f;
    f.liveBTC();
    BookStream stream(keyOf(f.btc), publicSource());
    // One book goes through the stream first, so the quality handed to the service describes a
    // running stream and the checks for an emptied stamp and baseline mean something.
    stream.next(bookOf("BTC", 1), 100);
    Access::setQuality(f.s(), stream.quality);
    Access::setBookFresh(f.s(), true);
    // Counted after the setup, so that only announcements made by the rejected message are
    // compared; exactly one is expected.
    const auto before = Access::qualityAnnouncements(f.s());

    EXPECT_ANY_THROW(f.s().ingest(SocketMessage{"l2", JSONValue::parse(R"({"nonsense":true})")}, "BTC",
                                  Timeframe::m15, kIngestReceipt));
    // The exception reaches the caller only after the service has recorded the fault, so the state
    // below can be read right after the throw.
    ASSERT_TRUE(f.s().bookGate().bookQuality());
    EXPECT_EQ(f.s().bookGate().bookQuality()->state(), MarketDataQuality::State::resynchronizationRequired);
    EXPECT_EQ(f.s().bookGate().bookQuality()->fault(), MarketDataQuality::Fault::invalidPayload);
    EXPECT_FALSE(f.s().bookGate().bookQuality()->lastStamp());
    EXPECT_FALSE(f.s().bookGate().bookQuality()->baselineReceipt());
    EXPECT_EQ(Access::qualityAnnouncements(f.s()), before + 1);
    // Unlike the venue's own error messages, a payload that cannot be read moves the connection to
    // reconnecting before the exception leaves.
    EXPECT_EQ(f.s().status().connection(), ConnectionState::reconnecting);
    EXPECT_FALSE(f.s().bookGate().bookFresh());
    // The incremental book is discarded, so a later delta cannot be applied to a base that may
    // have missed a change.
    EXPECT_FALSE(Access::hasIncrementalBook(f.s()));
    EXPECT_FALSE(Access::pendingUpdate(f.s()));
}

} // namespace
