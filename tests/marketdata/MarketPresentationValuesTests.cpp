// The plain values the market data service publishes: book pipeline metrics, the candle series with
// its sample reuse, the switch reveal, large-trade batching and explorer links of trades.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "VeltraneCore/marketdata/BookPipelineMetrics.h"
#include "VeltraneCore/marketdata/CandleChartSeries.h"
#include "VeltraneCore/marketdata/ExplorerTradePayload.h"
#include "VeltraneCore/marketdata/MarketVisualTransition.h"
#include "VeltraneCore/marketdata/NotificationTradeMonitor.h"
#include "VeltraneCore/support/JSONValue.h"

using namespace veltrane;

namespace {

// NaN compares false with everything, itself included, so a check of order alone can let it
// through. The rows that use it need code that tests for a finite number.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// MARK: Book pipeline metrics

TEST(BookPipelineMetricsTests, PublishCountsOnlySoundTimes) {
    struct Row {
        const char* name;
        double receivedAt;
        double now;
        bool counted;
    };
    // The row with an infinite receipt has equal times, so it passes any order check and is
    // refused only because the times are not finite.
    const Row rows[] = {
        {"same time", 5, 5, true}, {"later", 5, 5.5, true},  {"earlier", 5, 4.9, false},
        {"NaN now", 5, kNaN, false}, {"infinite receipt", kInf, kInf, false}, {"NaN receipt", kNaN, 6, false},
    };
    for (const Row& row : rows) {
        // A fresh object for each row keeps the counts at 0 or 1 and leaves no delay behind from
        // the row before.
        BookPipelineMetrics metrics;
        metrics.publish(42, row.receivedAt, row.now);
        EXPECT_EQ(metrics.published, row.counted ? 1 : 0) << row.name;
        EXPECT_EQ(metrics.bookTime.has_value(), row.counted) << row.name;
        if (row.counted) {
            // Exact equality holds because both sides subtract the same two doubles. The tests
            // that expect a decimal such as 0.02 compare within a tolerance instead.
            EXPECT_EQ(*metrics.lastPublishDelay, row.now - row.receivedAt) << row.name;
        }
    }
}

TEST(BookPipelineMetricsTests, KeepsTheLastAndTheLargestDelay) {
    BookPipelineMetrics metrics;
    // The larger delay comes first: 0.05, then 0.02. A maximum that merely followed the last delay
    // would end at 0.02.
    metrics.publish(1, 10, 10.05);
    metrics.publish(2, 11, 11.02);
    EXPECT_EQ(metrics.published, 2);
    EXPECT_NEAR(*metrics.lastPublishDelay, 0.02, 1e-9);
    EXPECT_NEAR(metrics.maximumPublishDelay, 0.05, 1e-9);
    // The book time is the first argument of the latest publish, not the time of its receipt.
    EXPECT_EQ(metrics.bookTime, 2);
}

TEST(BookPipelineMetricsTests, AViewUpdateCountsOncePerPublication) {
    BookPipelineMetrics metrics;
    metrics.recordViewUpdate(7, 20);  // nothing published yet
    EXPECT_EQ(metrics.viewUpdates, 0);
    metrics.publish(7, 10, 10.1);
    metrics.recordViewUpdate(8, 10.2);  // another book
    // A dropped update does not use up the publication's one count, since the update at 10.3 below
    // is still counted.
    metrics.recordViewUpdate(7, 9.9);   // before its receipt
    EXPECT_EQ(metrics.viewUpdates, 0);
    metrics.recordViewUpdate(7, 10.3);
    metrics.recordViewUpdate(7, 10.4);
    EXPECT_EQ(metrics.viewUpdates, 1);
    // This is the running number of the publication, 1 for the first, and not the book time 7.
    EXPECT_EQ(metrics.viewedPublication, 1);
    // The delay runs from the receipt at 10, not from the publish at 10.1, which would give 0.2.
    // The second update at 10.4 leaves it alone.
    EXPECT_NEAR(*metrics.lastViewUpdateDelay, 0.3, 1e-9);
}

// MARK: Candle series

Candle candle(std::int64_t t, std::string close = "100", std::string coin = "BTC") {
    // The defaults form a consistent candle, with low 90, open and close 100 and high 110, so a
    // test can break one property at a time. The close time is 59,999 ms after the open, so
    // candles at multiples of 60,000 do not overlap.
    return Candle{t, t + 59'999, std::move(coin), "1m", "100", "110", "90", std::move(close), "5", 3};
}

TEST(CandleChartSeriesTests, UnusableCandlesHaveNoSample) {
    struct Row {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing. Each one
        // spoils a single field of an otherwise good candle.
        void (*change)(Candle&);
    };
    const Row rows[] = {
        {"high below close", [](Candle& c) { c.c = "111"; }},
        {"low above open", [](Candle& c) { c.l = "101"; }},
        {"zero price", [](Candle& c) { c.l = "0"; }},
        {"negative volume", [](Candle& c) { c.v = "-1"; }},
        {"negative count", [](Candle& c) { c.n = -1; }},
        {"close time before open", [](Candle& c) { c.T = c.t - 1; }},
        {"leading space", [](Candle& c) { c.o = " 100"; }},
        {"trailing unit", [](Candle& c) { c.h = "110usd"; }},
        {"infinite", [](Candle& c) { c.h = "inf"; }},
    };
    for (const Row& row : rows) {
        Candle bad = candle(60'000);
        row.change(bad);
        // The good candle in front shows that a bad neighbour loses only its own sample, and that
        // one usable sample makes the series valid.
        const CandleChartSeries series({candle(0), bad});
        EXPECT_TRUE(series.samples()[0].has_value()) << row.name;
        EXPECT_FALSE(series.samples()[1].has_value()) << row.name;
        EXPECT_TRUE(series.hasValidSamples()) << row.name;
    }
    // The texts become numbers in the order open, high, low, close, volume.
    EXPECT_EQ(CandleChartSeries::Sample::of(candle(0)), (CandleChartSeries::Sample{100, 110, 90, 100, 5}));
}

TEST(CandleChartSeriesTests, TimeOrderAndEmptySeries) {
    // Two equal times are enough to break the order; it need not go backwards.
    EXPECT_FALSE(CandleChartSeries({candle(1), candle(2), candle(2)}).hasStrictTimeOrder());
    EXPECT_TRUE(CandleChartSeries({candle(1), candle(2), candle(3)}).hasStrictTimeOrder());
    const CandleChartSeries empty(std::vector<Candle>{});
    // With no pair to compare the order holds, but there is no sample either, so a caller cannot
    // take an ordered series for one that has something to draw.
    EXPECT_TRUE(empty.hasStrictTimeOrder());
    EXPECT_FALSE(empty.hasValidSamples());
    EXPECT_EQ(empty, CandleChartSeries());
}

TEST(CandleChartSeriesTests, ReusesTheSamplesOfUnchangedCandles) {
    std::vector<Candle> candles;
    for (int i = 0; i < 10; ++i) candles.push_back(candle(i * 60'000));
    const CandleChartSeries first(candles);
    // Without a previous series to borrow from, every candle is parsed.
    EXPECT_EQ(first.parsedSampleCount(), 10);

    EXPECT_EQ(CandleChartSeries(candles, &first).parsedSampleCount(), 0);

    // The series built above keeps its own candles, so this edit makes the two differ only at the
    // last index. Nine samples are lent and one is parsed.
    candles.back().c = "101";
    EXPECT_EQ(CandleChartSeries(candles, &first).parsedSampleCount(), 1);

    std::vector<Candle> history;
    // Counting down from 500 to 1 makes the times rise, from -30,000,000 to -60,000, which puts
    // them directly before the old candle at 0.
    for (int i = 500; i >= 1; --i) history.push_back(candle(-i * 60'000));
    // 500 new candles before the old ten: only the new ones are parsed, although every old one moved.
    std::vector<Candle> grown(history);
    // The old candles come from the first series and not from the edited vector, whose last close
    // is now 101 and would cost a 501st parse. They move from indices 0 to 9 to indices 500 to
    // 509, so a lender has to be found by the candle and not by its position.
    grown.insert(grown.end(), first.candles().begin(), first.candles().end());
    EXPECT_EQ(CandleChartSeries(grown, &first).parsedSampleCount(), 500);
}

TEST(CandleChartSeriesTests, LendingKnownOriginsGivesWhatTheConstructorGives) {
    std::vector<Candle> candles;
    for (int i = 0; i < 6; ++i) candles.push_back(candle(i * 60'000));
    const CandleChartSeries previous(candles);
    // The oldest dropped, the last one changed, a new one appended.
    std::vector<Candle> next(candles.begin() + 1, candles.end());
    next.back().c = "105";
    next.push_back(candle(6 * 60'000));
    // Entry i is the index in the previous series of the candle that lends to next[i], and -1
    // means it has to be parsed. Dropping the oldest shifts the indices by one: next[0] is
    // previous[1], up to next[3], which is previous[4]. The changed candle and the appended one
    // have no lender, which gives the two parses expected below.
    const std::vector<std::ptrdiff_t> lenders{1, 2, 3, 4, -1, -1};
    const CandleChartSeries lent = CandleChartSeries::lending(next, previous, lenders);
    const CandleChartSeries built(next, &previous);
    EXPECT_EQ(lent, built);
    EXPECT_EQ(lent.samples(), built.samples());
    EXPECT_EQ(lent.parsedSampleCount(), built.parsedSampleCount());
    EXPECT_EQ(lent.parsedSampleCount(), 2);
}

TEST(CandleChartSeriesTests, ReplacesInPlaceOnlyWhatNobodyElseHolds) {
    CandleChartSeries series({candle(0), candle(60'000)});
    const Candle changed = candle(60'000, "105");
    // The pair holds an index and a pointer to the candle, so the candle has to outlive each call
    // that is given the pair.
    const std::pair<std::size_t, const Candle*> replacement{1, &changed};
    {
        // While this copy lives the storage has two holders, and a write in place would change
        // what the copy shows. The copy ends with the block, and the same replacement then
        // succeeds.
        const CandleChartSeries copy = series;
        EXPECT_FALSE(series.replaceInPlace({&replacement, 1}));
        EXPECT_EQ(copy.candles()[1].c, "100");
    }
    const Candle moved = candle(120'000);
    const std::pair<std::size_t, const Candle*> otherTime{1, &moved};
    // Index 1 opens at 60,000 and the new candle at 120,000. The copy is gone by now, so the
    // refusal comes from the time alone: a replacement has to keep the open time.
    EXPECT_FALSE(series.replaceInPlace({&otherTime, 1}));
    ASSERT_TRUE(series.replaceInPlace({&replacement, 1}));
    EXPECT_EQ(series.candles()[1].c, "105");
    EXPECT_EQ(series.samples()[1]->close, 105);
    // The count covers the latest change only: one parse for the replaced candle, not three with
    // the two from construction.
    EXPECT_EQ(series.parsedSampleCount(), 1);

    Candle broken = candle(0);
    broken.v = "-1";
    const std::pair<std::size_t, const Candle*> invalid{0, &broken};
    CandleChartSeries single({candle(0)});
    // A candle without a usable sample is still accepted as a replacement. The call succeeds and
    // the sample becomes absent.
    ASSERT_TRUE(single.replaceInPlace({&invalid, 1}));
    EXPECT_FALSE(single.hasValidSamples());
}

TEST(CandleChartSeriesTests, AnAmbiguousIdentityLendsNothingAwayFromItsIndex) {
    const CandleChartSeries previous({candle(5), candle(5)});
    const CandleChartSeries moved({candle(1), candle(2), candle(5)}, &previous);
    // Two earlier candles open at 5, so the time does not single out a lender, and index 2 did not
    // exist before. All three are parsed.
    EXPECT_EQ(moved.parsedSampleCount(), 3);
    const CandleChartSeries same({candle(5), candle(5)}, &previous);
    // Here each candle finds its equal at its own index, so the shared time does no harm.
    EXPECT_EQ(same.parsedSampleCount(), 0);
}

TEST(CandleChartSeriesTests, PriceRangeAndVolume) {
    Candle flat = candle(0);
    // One price throughout would give a range of no height, so it is widened by 0.1 on each side
    // to run from 99.9 to 100.1.
    flat.o = flat.h = flat.l = flat.c = "100";
    const CandleChartSeries one({flat});
    const auto range = one.priceRange(0, 1);
    ASSERT_TRUE(range);
    EXPECT_NEAR(range->first, 99.9, 1e-9);
    EXPECT_NEAR(range->second, 100.1, 1e-9);
    EXPECT_EQ(one.priceRange(0, 50), range);  // indices beyond the end are skipped
    Candle bad = candle(0);
    bad.v = "-1";
    // A candle without a sample contributes no price, so there is no range at all rather than one
    // around zero.
    EXPECT_FALSE(CandleChartSeries({bad}).priceRange(0, 1));
    // The end index is exclusive: 0 to 0 covers nothing and gives 0, while 0 to 1 covers the first
    // candle and gives its volume of 5.
    EXPECT_EQ(one.maximumVolume(0, 0), 0);
    EXPECT_EQ(one.maximumVolume(0, 1), 5);
}

TEST(CandleChartSeriesTests, EqualByCandlesAndSharedCopiesCompareByStorage) {
    const CandleChartSeries a({candle(0)});
    const CandleChartSeries copy = a;
    EXPECT_TRUE(copy.sharesStorageWith(a));
    EXPECT_EQ(copy, a);
    // Built separately, these two share no storage and are still equal.
    EXPECT_EQ(CandleChartSeries({candle(0)}), a);
    EXPECT_NE(CandleChartSeries({candle(0, "101")}), a);
}

// MARK: Visual transition

using Kind = MarketVisualTransition::Kind;

TEST(MarketVisualTransitionTests, AtRestWithoutDurationOrValidTime) {
    for (const double duration : {0.0, -1.0, kNaN, kInf}) {
        MarketVisualTransition clock(duration);
        // Nothing is ready here, so a running transition would hold the parts at 0. Getting the
        // default presentation shows that none was started.
        clock.begin(Kind::market, 1, false, false, false);
        EXPECT_EQ(clock.presentation(), MarketVisualTransition::Presentation{}) << duration;
    }
    // Zero is not among the refused times; a later test begins a transition at 0.
    for (const double now : {-1.0, kNaN, kInf}) {
        MarketVisualTransition clock(0.22);
        clock.begin(Kind::market, now, false, false, false);
        EXPECT_EQ(clock.presentation(), MarketVisualTransition::Presentation{}) << now;
    }
}

TEST(MarketVisualTransitionTests, EasesOutAndRevealsEachPartWhenReady) {
    // A duration of 1 makes the elapsed time equal to the fraction, so the expected values can be
    // read off the tick times.
    MarketVisualTransition clock(1);
    clock.begin(Kind::market, 10, true, false, false);
    auto p = clock.presentation();
    EXPECT_EQ(p.outgoingProgress, 0);
    EXPECT_TRUE(p.chartStaged);
    EXPECT_FALSE(p.bookStaged);

    clock.tick(10.5, true, false, false);
    p = clock.presentation();
    // Smoothstep is 3x² - 2x³, so at 0.5 it gives 0.75 - 0.25 = 0.5.
    EXPECT_DOUBLE_EQ(p.outgoingProgress, 0.5);  // smoothstep of 0.5
    EXPECT_DOUBLE_EQ(p.chartProgress, 0.5);
    EXPECT_EQ(p.bookProgress, 0);

    clock.tick(10.4, true, true, true);  // earlier than the last tick: ignored
    EXPECT_EQ(clock.presentation(), p);

    // A tick at the same time as the last one is accepted, so a part can become ready without time
    // moving on.
    clock.tick(10.5, true, true, false);  // the book becomes ready while the outgoing view fades: staged
    p = clock.presentation();
    EXPECT_TRUE(p.bookStaged);
    EXPECT_EQ(p.bookProgress, 0);

    clock.tick(11, true, true, false);
    p = clock.presentation();
    EXPECT_EQ(p.outgoingProgress, 1);
    EXPECT_FALSE(clock.startedAt());
    EXPECT_EQ(p.chartProgress, 1);
    // Each part runs from the moment it became ready. The book started at 10.5, so at 11 it is
    // halfway, while the chart that started at 10 is done.
    EXPECT_DOUBLE_EQ(p.bookProgress, 0.5);
    EXPECT_EQ(p.tapeProgress, 0);  // never ready: waits at 0

    clock.tick(11.2, true, true, true);  // ready after the fade: not staged
    EXPECT_FALSE(clock.presentation().tapeStaged);
    clock.tick(12.2, true, true, true);
    EXPECT_EQ(clock.presentation().tapeProgress, 1);
}

TEST(MarketVisualTransitionTests, ATimeframeSwitchLeavesBookAndTape) {
    MarketVisualTransition clock(0.22);
    // A timeframe switch starts only the chart at 0. The book and the tape stand at 1 from the
    // beginning, so they do not fade.
    clock.begin(Kind::timeframe, 3, false, true, true);
    auto p = clock.presentation();
    EXPECT_EQ(p.chartProgress, 0);
    EXPECT_EQ(p.bookProgress, 1);
    EXPECT_EQ(p.tapeProgress, 1);
    clock.tick(3.1, false, true, true);
    p = clock.presentation();
    EXPECT_EQ(p.bookProgress, 1);
    EXPECT_EQ(p.tapeProgress, 1);
    EXPECT_EQ(p.chartProgress, 0);
    // Finishing ends the transition at once, even though the chart never became ready.
    clock.finish();
    EXPECT_EQ(clock.presentation(), MarketVisualTransition::Presentation{});
}

TEST(MarketVisualTransitionTests, APartThatStopsBeingReadyStartsAgain) {
    MarketVisualTransition clock(1);
    clock.begin(Kind::market, 0, true, true, true);
    clock.tick(0.5, true, false, true);
    EXPECT_EQ(clock.presentation().bookProgress, 0);
    EXPECT_FALSE(clock.presentation().bookStaged);
    // The book's start moves to 0.6, so its progress is 0. Had the start at 0 been kept, the
    // progress would be 1.08 - 0.432 = 0.648. It is staged again because the outgoing view fades
    // until 1.
    clock.tick(0.6, true, true, true);
    EXPECT_DOUBLE_EQ(clock.presentation().bookProgress, 0);
    EXPECT_TRUE(clock.presentation().bookStaged);
}

// MARK: Large-trade batching

Trade trade(std::int64_t tid, std::string side, std::string px, std::string sz, std::int64_t time = 1'000) {
    return Trade{"BTC", std::move(side), std::move(px), std::move(sz), time, tid};
}

TEST(NotificationTradeMonitorTests, TheBaselineRaisesNothing) {
    NotificationTradeMonitor monitor("BTC", 100);
    const std::vector<Trade> none;
    EXPECT_TRUE(monitor.ingest(none, 1'000).empty());
    EXPECT_TRUE(monitor.needsBaseline);
    const std::vector<Trade> first{trade(1, "B", "100000", "1")};
    // The trade is returned as new but opens no batch, although a notional of 100,000 does so once
    // a baseline exists. The empty call before it did not count as the baseline.
    EXPECT_EQ(monitor.ingest(first, 1'000).size(), 1U);
    EXPECT_FALSE(monitor.needsBaseline);
    EXPECT_FALSE(monitor.pending);
}

TEST(NotificationTradeMonitorTests, GathersLargeTradesIntoOneBatch) {
    NotificationTradeMonitor monitor("BTC", 100);
    const std::vector<Trade> baseline{trade(1, "B", "100", "1")};
    // Without this first call the large trades below would themselves be taken as the baseline.
    monitor.ingest(baseline, 1'000);
    const std::vector<Trade> large{trade(2, "B", "100000", "1"), trade(3, "A", "100000", "2"),
                                   trade(4, "A", "100000", "2")};
    EXPECT_EQ(monitor.ingest(large, 1'000).size(), 3U);
    ASSERT_TRUE(monitor.pending);
    EXPECT_EQ(monitor.pending->tradeCount, 3);
    EXPECT_EQ(monitor.pending->buyCount, 1);
    EXPECT_EQ(monitor.pending->sellCount, 2);
    // The sum is 100,000 + 200,000 + 200,000. Whole numbers of this size are exact in a double, so
    // plain equality is enough.
    EXPECT_EQ(monitor.pending->notional, 500'000);
    EXPECT_EQ(monitor.pending->quantity, 5);
    EXPECT_EQ(monitor.pending->largest.tid, 3);  // the first of two equal notionals
}

TEST(NotificationTradeMonitorTests, AnUnreadableSizeEndsBothSums) {
    // The two sums are optional and have to start at 0.0, because an absent sum stays absent when
    // trades are added.
    NotificationTradeBatch batch{0, 0, 0, 0.0, 0.0, trade(1, "B", "1", "1"), false};
    batch.append(trade(1, "X", "100", "2"));  // any side but "B" is a sell
    EXPECT_EQ(batch.sellCount, 1);
    EXPECT_EQ(batch.quantity, 2);
    batch.append(trade(2, "B", "100", "two"));
    // A readable trade does not bring the sums back, since a total that lacks one trade would be
    // wrong. The counts go on regardless.
    batch.append(trade(3, "B", "100", "2"));
    EXPECT_FALSE(batch.notional);
    EXPECT_FALSE(batch.quantity);
    EXPECT_EQ(batch.tradeCount, 3);
}

// MARK: Explorer links

TEST(ExplorerTradePayloadTests, LinksOnlyWholeHashesAndKeepsTheirCase) {
    const std::string hex64(64, 'a');
    const std::string upper = "0x" + std::string(32, 'A') + std::string(32, 'f');
    struct Row {
        const char* name;
        std::optional<std::string> hash;
        std::optional<std::string> link;
    };
    // Two refused rows differ from a valid hash in one respect each: one has 64 characters but
    // ends in a letter that is no hex digit, the other has only 63 digits.
    const Row rows[] = {
        {"valid", "0x" + hex64, "https://app.veltrane.xyz/explorer/tx/0x" + hex64},
        {"upper case", upper, "https://app.veltrane.xyz/explorer/tx/" + upper},
        {"no prefix", hex64, std::nullopt},
        {"a g", "0x" + std::string(63, 'a') + "g", std::nullopt},
        {"short", "0x" + std::string(63, 'a'), std::nullopt},
        {"none", std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        const ExplorerTradePayload payload{trade(1, "B", "1", "1"), row.hash};
        EXPECT_EQ(payload.explorerURL(NetworkEnvironment::mainnet), row.link) << row.name;
    }
    const ExplorerTradePayload testnet{trade(1, "B", "1", "1"), "0x" + hex64};
    // The network decides the host, and the hash is appended in the same way.
    EXPECT_EQ(testnet.explorerURL(NetworkEnvironment::testnet), "https://app.veltrane-testnet.xyz/explorer/tx/0x" + hex64);
}

TEST(ExplorerTradePayloadTests, ReadsTheTradeBesideAnOptionalHash) {
    const auto read = [](const char* text) { return ExplorerTradePayload::fromJSON(JSONValue::parse(text)); };
    // The closing brace is left off so that each case can add its own hash field, or none.
    const char* base = R"({"coin":"BTC","side":"B","px":"1","sz":"2","time":5,"tid":9)";
    // Reading keeps a hash of any length as it is; whether it is whole is decided when the link is
    // made.
    EXPECT_EQ(read((std::string(base) + R"(,"hash":"0xab"})").c_str()).hash, "0xab");
    EXPECT_FALSE(read((std::string(base) + R"(,"hash":null})").c_str()).hash);
    // A hash of the wrong type reads as none and does not cost the trade, whereas missing trade
    // fields throw even beside a hash.
    EXPECT_FALSE(read((std::string(base) + R"(,"hash":7})").c_str()).hash);
    EXPECT_FALSE(read((std::string(base) + "}").c_str()).hash);
    EXPECT_ANY_THROW(read(R"({"coin":"BTC","hash":"0xab"})"));
}

} // namespace
