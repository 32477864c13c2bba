// Market and timeframe switches: the outgoing view's snapshot, the cache of the last twelve views and
// the crossfade; and the switch of the book source.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VeltraneCore/l4/ProviderL4Configuration.h"
#include "VeltraneCore/marketdata/L4OrderQueries.h"
#include "VeltraneCore/marketdata/MarketDataContractError.h"
#include "VeltraneCore/support/Decimal.h"
#include "tests/app/MarketDataServiceStreamFixture.h"

using namespace veltrane;
using namespace veltrane::test;

namespace {

using Access = MarketDataServiceTestAccess;

using test::kProviderDomains;

using test::providerProfileOn;

// Switches the service between coins, timeframes, groupings and book sources, and checks what is
// on screen straight after the call. Views are filled by hand with marked data, so a value that
// reappears after a switch can be told from one left over by another view. An unchanged generation
// stands for "no restart happened". Leaving a view is what stores it in the cache, under a key of
// coin, timeframe and grouping, so the active view has no entry until it has been left once.
CandleChartSeries seriesOf(const std::string& coin, int count, const std::string& close = "100") {
    std::vector<Candle> candles;
    for (int i = 0; i < count; ++i) {
        // Candles follow each other without a gap: the third one (i = 2) runs from 1'800'000 to
        // 2'699'999, one millisecond before the next would start.
        const std::int64_t t = i * 900'000LL;
        candles.push_back(Candle{t, t + 899'999, coin, "15m", "99", "101", "98", close, "1", 3});
    }
    return CandleChartSeries(std::move(candles));
}

// Time and id both follow tid, so trade 1 has time 1'001 and trades with different marks are
// unequal in both.
Trade selectionTrade(const std::string& coin, std::int64_t tid) { return Trade{coin, "B", "100", "1", 1'000 + tid, tid}; }

// Shows a view of `coin`: a book, one trade and a chart of three candles, all marked with `mark`.
void showMark(MarketDataService& s, const std::string& coin, std::int64_t mark) {
    Access::writeBook(s, bookOf(coin, mark));
    Access::setTrades(s, {selectionTrade(coin, mark)});
    Access::setSeries(s, seriesOf(coin, 3, std::to_string(100 + mark)));
}

TEST(MarketDataServiceSelection, TheSelectedCoinOrTheCurrentTimeframeChangesNothing) {
    StreamRig rig;
    rig.s().select(rig.btc, rig.now());
    const auto generation = Access::generation(rig.s());
    // The same coin arrives with another leverage. The selection goes by coin here, so the market
    // already held stays, which the leverage of 50 at the end confirms.
    rig.s().select(perpMarket("BTC", 0, 20), rig.now());
    rig.s().changeTimeframe(Timeframe::m15, rig.now());
    EXPECT_EQ(Access::generation(rig.s()), generation);
    EXPECT_FALSE(rig.s().candles().previousPresentation());
    EXPECT_EQ(rig.s().directory().selected()->maxLeverage, 50);
}

TEST(MarketDataServiceSelection, TheFirstSelectionShowsItsViewAtOnce) {
    StreamRig rig;
    rig.s().select(rig.btc, rig.now());
    EXPECT_FALSE(rig.s().candles().previousPresentation());
    const auto& shown = rig.s().candles().visualTransition();
    // A progress of 1 is a finished fade. With no earlier view there is nothing to fade from, so
    // the first selection starts at the end of the transition.
    EXPECT_EQ(shown.outgoingProgress, 1);
    EXPECT_EQ(shown.chartProgress, 1);
    EXPECT_EQ(shown.bookProgress, 1);
    EXPECT_EQ(shown.tapeProgress, 1);
    EXPECT_EQ(Access::activeKey(rig.s()), std::optional<std::string>("BTC:15m:full"));
    EXPECT_TRUE(Access::cacheKeys(rig.s()).empty());
}

TEST(MarketDataServiceSelection, GoingBackRestoresTheViewInTheSameCall) {
    StreamRig rig;
    rig.s().select(rig.btc, rig.now());
    showMark(rig.s(), "BTC", 1);
    // A copy is taken now because the next selection empties the chart.
    const CandleChartSeries btcSeries = rig.s().candles().chartSeries();

    rig.s().select(rig.eth, rig.now());
    ASSERT_TRUE(rig.s().candles().previousPresentation());
    EXPECT_EQ(rig.s().candles().previousPresentation()->market.coin, "BTC");
    EXPECT_EQ(rig.s().candles().previousPresentation()->book, std::optional(bookOf("BTC", 1)));
    EXPECT_EQ(rig.s().candles().previousPresentation()->trades.size(), 1U);
    EXPECT_FALSE(rig.s().bookGate().book());  // another coin's book is not carried over
    EXPECT_TRUE(rig.s().tape().trades().empty());
    EXPECT_TRUE(rig.s().candles().chartSeries().empty());
    EXPECT_EQ(rig.s().candles().transitionKind(), MarketVisualTransition::Kind::market);
    // ETH gets another mark than BTC, so what is on screen after going back cannot be ETH data
    // that merely stayed.
    showMark(rig.s(), "ETH", 2);

    rig.s().select(rig.btc, rig.now());
    // No book, trade or candle was written since the switch back, so these values can come from
    // nowhere but the stored view.
    EXPECT_EQ(rig.s().bookGate().book(), std::optional(bookOf("BTC", 1)));
    ASSERT_EQ(rig.s().tape().trades().size(), 1U);
    EXPECT_EQ(rig.s().tape().trades()[0], selectionTrade("BTC", 1));
    EXPECT_EQ(rig.s().candles().chartSeries().candles(), btcSeries.candles());
    EXPECT_EQ(rig.s().candles().previousPresentation()->market.coin, "ETH");
    // Keys stand in the order of storing: BTC was left first, ETH second. Restoring BTC does not
    // take its entry out.
    EXPECT_EQ(Access::cacheKeys(rig.s()), (std::vector<std::string>{"BTC:15m:full", "ETH:15m:full"}));
}

TEST(MarketDataServiceSelection, TheThirteenthViewEvictsTheLeastRecentlyStored) {
    StreamRig rig;
    std::vector<Market> markets;
    for (int i = 0; i < 14; ++i) markets.push_back(perpMarket("C" + std::to_string(i), i));
    rig.s().select(markets[0], rig.now());
    // Selecting market i stores the view of market i - 1, so this loop ends with C11 on screen and
    // not yet cached.
    for (std::size_t i = 1; i < 12; ++i) rig.s().select(markets[i], rig.now());
    ASSERT_EQ(Access::cacheKeys(rig.s()).size(), 11U);  // C0 ... C10 left
    rig.s().select(markets[0], rig.now());              // C11 left: twelve views
    rig.s().select(markets[12], rig.now());             // C0 stored again moves to the end
    ASSERT_EQ(Access::cacheKeys(rig.s()).size(), 12U);
    EXPECT_EQ(Access::cacheKeys(rig.s()).back(), "C0:15m:full");
    // Before this call the order is C1 to C11, then C0. Leaving C12 appends it and makes thirteen,
    // so the front, C1, is dropped. C0 survives although it was the very first view stored,
    // because storing it again renewed its place.
    rig.s().select(markets[13], rig.now());             // the thirteenth view: C1 goes
    const auto& keys = Access::cacheKeys(rig.s());
    ASSERT_EQ(keys.size(), 12U);
    EXPECT_EQ(keys.front(), "C2:15m:full");
    EXPECT_EQ(keys.back(), "C12:15m:full");
    // The order of keys and the entries are held apart, so an eviction has to remove the view from
    // both.
    EXPECT_EQ(Access::cacheEntries(rig.s()).size(), 12U);
    EXPECT_FALSE(Access::cacheEntries(rig.s()).contains("C1:15m:full"));
    EXPECT_TRUE(Access::cacheEntries(rig.s()).contains("C0:15m:full"));
}

TEST(MarketDataServiceSelection, ANewTimeframeWithoutAnEntryKeepsBookAndTradesAndEmptiesTheChart) {
    StreamRig rig;
    rig.s().select(rig.btc, rig.now());
    showMark(rig.s(), "BTC", 4);
    rig.s().changeTimeframe(Timeframe::h1, rig.now());
    EXPECT_EQ(rig.s().candles().timeframe(), Timeframe::h1);
    // The book and the trades do not depend on the timeframe and stay on screen for the same coin,
    // whereas 15m candles would be wrong in a 1h chart.
    EXPECT_EQ(rig.s().bookGate().book(), std::optional(bookOf("BTC", 4)));
    EXPECT_EQ(rig.s().tape().trades().size(), 1U);
    EXPECT_TRUE(rig.s().candles().chartSeries().empty());
    EXPECT_EQ(rig.s().candles().transitionKind(), MarketVisualTransition::Kind::timeframe);
    EXPECT_EQ(rig.s().candles().previousPresentation()->timeframe, Timeframe::m15);
    EXPECT_EQ(Access::activeKey(rig.s()), std::optional<std::string>("BTC:1h:full"));

    // The same market with another grouping is another view.
    Access::setGrouping(rig.s(), BookGrouping::five);
    Access::restart(rig.s());
    EXPECT_EQ(Access::activeKey(rig.s()), std::optional<std::string>("BTC:1h:five"));
    // The restart stored the 1h view under the grouping it was shown with, not under the new one.
    // The view with grouping five is active and so has no entry yet.
    EXPECT_EQ(Access::cacheKeys(rig.s()), (std::vector<std::string>{"BTC:15m:full", "BTC:1h:full"}));
}

TEST(MarketDataServiceSelection, APublicBookHasNoInspectionTarget) {
    StreamRig rig;
    rig.s().select(rig.btc, rig.now());
    try {
        (void)rig.s().bookGate().inspectionTarget(L4OrderIdentity::Side::bid, Decimal(99));
        // Reached if no exception comes; without it a call that returned normally would let the
        // test pass.
        FAIL() << "a target of the public book";
    } catch (const L4OrderInspectionError& error) {
        EXPECT_EQ(error.errorCase(), L4OrderInspectionError::Case::unavailable);
    }
}

// MARK: Book source

TEST(MarketDataServiceSelection, AnEqualProfileRestartsOnlyWhenAskedTo) {
    StreamRig rig;
    rig.s().select(rig.btc, rig.now());
    auto generation = Access::generation(rig.s());
    // Having no profile counts as a value like any other: setting none over none is an equal
    // profile, and the second argument alone decides whether it restarts.
    rig.s().setL4Profile(std::nullopt, false);
    EXPECT_EQ(Access::generation(rig.s()), generation);
    rig.s().setL4Profile(std::nullopt, true);
    EXPECT_NE(Access::generation(rig.s()), generation);

    const MarketDataProfile profile = providerProfileOn(NetworkEnvironment::mainnet);
    rig.s().setL4Profile(profile, false);
    EXPECT_EQ(rig.s().bookGate().l4Profile(), std::optional(profile));
    // The generation is read again because taking on the profile may have renewed it; the
    // comparison below must start from the state after that.
    generation = Access::generation(rig.s());
    rig.s().setL4Profile(profile, false);
    EXPECT_EQ(Access::generation(rig.s()), generation);
    rig.s().setL4Profile(profile, true);
    EXPECT_NE(Access::generation(rig.s()), generation);
    EXPECT_EQ(rig.s().status().connection(), ConnectionState::connecting);
}

TEST(MarketDataServiceSelection, AProfileOfAnotherNetworkIsRefusedBeforeAnythingChanges) {
    StreamRig rig;
    rig.s().select(rig.btc, rig.now());
    const auto generation = Access::generation(rig.s());
    // The restart is asked for on purpose: even then the network check has to come first, so that
    // the running stream and the absent profile stay as they were.
    EXPECT_THROW(rig.s().setL4Profile(providerProfileOn(NetworkEnvironment::testnet), true), MarketDataContractError);
    EXPECT_EQ(Access::generation(rig.s()), generation);
    EXPECT_FALSE(rig.s().bookGate().l4Profile());
}

TEST(MarketDataServiceSelection, AProfileForcesTheFullBookBeforeTheRestart) {
    StreamRig rig;
    // Set before the selection, so that the first view is already keyed by the narrower grouping.
    Access::setGrouping(rig.s(), BookGrouping::fiveByTwo);
    rig.s().select(rig.btc, rig.now());
    EXPECT_EQ(Access::activeKey(rig.s()), std::optional<std::string>("BTC:15m:fiveByTwo"));
    rig.s().setL4Profile(providerProfileOn(NetworkEnvironment::mainnet), false);
    EXPECT_EQ(rig.s().bookGate().bookGrouping(), BookGrouping::full);
    // The key is built during the restart. If the grouping were forced afterwards, the view would
    // be active under fiveByTwo while showing a full book.
    EXPECT_EQ(Access::activeKey(rig.s()), std::optional<std::string>("BTC:15m:full"));
    rig.s().setL4Profile(std::nullopt, false);
    // Dropping the profile does not bring the earlier fiveByTwo back; the grouping stays full.
    EXPECT_EQ(rig.s().bookGate().bookGrouping(), BookGrouping::full);
}

TEST(MarketDataServiceSelection, ABookBroughtBackByTheCacheKeepsItsOldProvenance) {
    StreamRig rig;
    rig.s().select(rig.btc, rig.now());
    BookStream stream(keyOf(rig.btc), publicSource());
    const PreparedMarketBook prepared = stream.next(bookOf("BTC", 5), rig.now());
    // Book and provenance are written straight into the state as a matching pair, without passing
    // through the gate's pending book.
    Access::writeBook(rig.s(), prepared.book);
    Access::setProvenance(rig.s(), prepared.provenance);

    const MarketDataProfile profile = providerProfileOn(NetworkEnvironment::mainnet);
    // The view key does not name the source, so the view stored by this restart is found again
    // under the same BTC:15m:full.
    rig.s().setL4Profile(profile, false);
    EXPECT_EQ(rig.s().bookGate().book(), std::optional(bookOf("BTC", 5)));
    EXPECT_EQ(rig.s().bookGate().bookProvenance(), std::optional(prepared.provenance));
    // The book on screen still comes from the public source, so the provider profile alone opens
    // no order inspection, and the book does not count as fresh until the new stream delivers.
    EXPECT_FALSE(rig.s().bookGate().canInspectL4Orders());
    EXPECT_FALSE(rig.s().bookGate().bookFresh());

    // A provenance that no longer matches the book on screen is not brought back.
    Access::writeBook(rig.s(), bookOf("BTC", 6));
    rig.s().setL4Profile(std::nullopt, false);
    EXPECT_EQ(rig.s().bookGate().book(), std::optional(bookOf("BTC", 6)));
    EXPECT_FALSE(rig.s().bookGate().bookProvenance());
}

} // namespace
