// The selected market's HTTP loads against a loopback venue: chart, book and builder-context snapshots,
// the chart retry, older candle pages, and answers that come back for a request no longer current.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "VeltraneCore/l4/ProviderL4Configuration.h"
#include "VeltraneCore/support/OutsideText.h"
#include "tests/app/MarketDataServiceVenueFixture.h"

using namespace veltrane;
using namespace veltrane::test;

namespace {

using LoadsAccess = MarketDataServiceLoadsTestAccess;
using StateAccess = MarketDataServiceTestAccess;

// One hour in milliseconds, the step between open times on the 1h chart.
constexpr std::int64_t kHour = 3'600'000;

// BTC selected on 1h, as a restart leaves it: a chart load expected.
struct Loads : MarketDataVenueFixture {
    // The loading flag is set by hand because no load has been started yet. While it is set,
    // retryChart does nothing.
    Loads() {
        StateAccess::select(*service, perpMarket("BTC", 0));
        StateAccess::setTimeframe(*service, Timeframe::h1);
        LoadsAccess::setChartLoading(*service, true);
    }

    // Runs the loop until the snapshot task is finished, whether its requests succeeded or failed.
    // It is false when no such task exists or it does not finish, so tests assert it before they
    // look at results.
    bool snapshotsSettled() {
        const auto snapshot = task("snapshot");
        return snapshot && runUntil([&] { return snapshot->isFinished(); });
    }
};

// Keeps the order of the candles, so comparing the result checks sorting and duplicates as well as
// which candles are there.
std::vector<std::int64_t> timesOf(const std::vector<Candle>& candles) {
    std::vector<std::int64_t> times;
    for (const Candle& candle : candles) times.push_back(candle.t);
    return times;
}

TEST(MarketDataServiceLoadTests, TheChartSnapshotMergesUnderTheStreamsCandlesAndSkipsOtherMarkets) {
    Loads f;
    std::vector<Candle> reply = candleRun("BTC", Timeframe::h1, 10 * kHour, 3, "1");
    // The three sources overlap by one candle each: the chart has 9 h and 10 h, the reply 10 h to
    // 12 h, the stream 11 h. Their closes differ, so each surviving candle tells where it came
    // from.
    LoadsAccess::setChart(*f.service, {candleAt("BTC", Timeframe::h1, 9 * kHour, "0"), candleAt("BTC", Timeframe::h1, 10 * kHour, "0")});
    LoadsAccess::setStreamed(*f.service, candleAt("BTC", Timeframe::h1, 11 * kHour, "streamed"));
    f.script("candleSnapshot", HTTPTestReply::json(candlesReply(reply)));
    LoadsAccess::refreshSnapshots(*f.service);
    ASSERT_TRUE(f.snapshotsSettled());

    const auto& candles = f.service->candles().chartSeries().candles();
    EXPECT_EQ(timesOf(candles), (std::vector<std::int64_t>{9 * kHour, 10 * kHour, 11 * kHour, 12 * kHour}));
    EXPECT_EQ(candles[0].c, "0");         // only the chart had it
    EXPECT_EQ(candles[1].c, "1");         // the snapshot's beats the chart's
    EXPECT_EQ(candles[2].c, "streamed");  // the stream's beats the snapshot's
    EXPECT_FALSE(f.service->candles().chartLoading());
    EXPECT_EQ(f.service->candles().chartError(), std::nullopt);

    const auto asked = f.requests("candleSnapshot");
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_EQ(asked[0]["req"]["coin"].string(), std::optional<std::string_view>("BTC"));
    EXPECT_EQ(asked[0]["req"]["interval"].string(), std::optional<std::string_view>("1h"));
    const auto end = asked[0]["req"]["endTime"].int64();
    ASSERT_TRUE(end);
    // The request spans 500 bars of the selected timeframe, here 1'800'000'000 ms. The end is not
    // fixed by the test, so only the distance between the two is checked.
    EXPECT_EQ(*asked[0]["req"]["startTime"].int64(), *end - 500 * kHour);
}

TEST(MarketDataServiceLoadTests, AppliedSnapshotsSkipOtherMarketsAndKeepTheNewestFiveThousand) {
    Loads f;
    // 4,800 cached, then 500 of which the first 100 share open times with the newest cached.
    std::vector<Candle> cached = candleRun("BTC", Timeframe::h1, 0, 4'800);
    LoadsAccess::setChart(*f.service, cached);
    std::vector<Candle> snapshot = candleRun("BTC", Timeframe::h1, 4'700 * kHour, 500, "new");
    // These two strangers open later than every BTC hour. If either were let in, it would become
    // the last candle and push an older one out of the 5'000.
    snapshot.push_back(candleAt("ETH", Timeframe::h1, 9'000 * kHour));
    snapshot.push_back(candleAt("BTC", Timeframe::m15, 9'001 * kHour));
    const auto request = f.service->streamRequest();
    ASSERT_TRUE(request);
    // The snapshot is applied directly, without HTTP, and is accepted because the request passed
    // along is the service's current one.
    EXPECT_TRUE(f.service->applyChartSnapshot(snapshot, *request));

    const auto& candles = f.service->candles().chartSeries().candles();
    ASSERT_EQ(candles.size(), 5'000U);
    // 4'800 cached and 500 new candles share 100 open times, which leaves 5'200 from 0 h to 5'199
    // h. Cutting to 5'000 removes 0 h to 199 h.
    EXPECT_EQ(candles.front().t, 200 * kHour);  // the oldest 200 of 5,200 fell away
    EXPECT_EQ(candles.back().t, 5'199 * kHour);
    // Index 4'500 counts from 200 h, so it is 4'700 h, the first open time both sides had.
    EXPECT_EQ(candles[4'500].c, "new");  // open time 4,700 h: the snapshot's
    EXPECT_FALSE(f.service->candles().chartLoading());
}

TEST(MarketDataServiceLoadTests, AnAnswerForARequestNoLongerCurrentChangesNothing) {
    Loads f;
    auto hold = std::make_shared<HTTPTestHold>();
    f.scriptOnce("candleSnapshot",
                 HTTPTestReply::held(hold, HTTPTestReply::json(candlesReply(candleRun("BTC", Timeframe::h1, 0, 3)))));
    // The held book has time 7, unlike the one answered later, so the final check can tell which
    // of them was applied. Both replies wait on the same hold and are scripted for one use.
    f.scriptOnce("l2Book", HTTPTestReply::held(hold, HTTPTestReply::json(bookOf("BTC", 7).toJSON().write())));
    LoadsAccess::refreshSnapshots(*f.service);
    f.loop.poll();
    // Both requests must have reached the venue before the request is renewed; otherwise one of
    // them might be sent for the new request and its answer would rightly apply.
    ASSERT_TRUE(hold->waitUntilHeld(2));
    // A reconnection renews the request while the answers are out.
    LoadsAccess::renewSnapshotGeneration(*f.service);
    hold->release();
    ASSERT_TRUE(f.snapshotsSettled());
    EXPECT_TRUE(f.service->candles().chartSeries().empty());
    // A stale answer does not clear the loading flag either: that load now belongs to the renewed
    // request, which has not been answered.
    EXPECT_TRUE(f.service->candles().chartLoading());
    EXPECT_EQ(StateAccess::pendingBook(*f.service), std::nullopt);

    // The same answers for the current request apply.
    f.script("candleSnapshot", HTTPTestReply::json(candlesReply(candleRun("BTC", Timeframe::h1, 0, 3))));
    LoadsAccess::refreshSnapshots(*f.service);
    ASSERT_TRUE(f.snapshotsSettled());
    EXPECT_EQ(f.service->candles().chartSeries().candles().size(), 3U);
    ASSERT_TRUE(StateAccess::pendingBook(*f.service));
    // Time 5 shows that this is the second answer, not the held book of time 7.
    EXPECT_EQ(StateAccess::pendingBook(*f.service)->time, 5);
}

TEST(MarketDataServiceLoadTests, FailuresShowBoundedVenueTexts) {
    Loads f;
    const std::string body(3'000, 'x');
    // The two status codes differ so that the chart's error and the general status error cannot be
    // mistaken for each other.
    f.script("candleSnapshot", HTTPTestReply::json(body, 500));
    f.script("l2Book", HTTPTestReply::json(body, 502));
    LoadsAccess::refreshSnapshots(*f.service);
    ASSERT_TRUE(f.snapshotsSettled());
    const std::string chartText = OutsideText::message("HTTP 500: " + body);
    EXPECT_EQ(f.service->candles().chartError(), std::optional<std::string>(chartText));
    // The expected text comes from the same function the service is checked against, so this line
    // separately shows that it is shortened: uncut it would have 3'010 characters, more than the
    // body.
    EXPECT_LT(chartText.size(), body.size());
    EXPECT_EQ(f.service->status().error(), std::optional<std::string>(OutsideText::message("HTTP 502: " + body)));
    // A failed load still ends, which is what lets retryChart start another.
    EXPECT_FALSE(f.service->candles().chartLoading());
}

TEST(MarketDataServiceLoadTests, UnderAProfileNoBookSnapshotIsAskedFor) {
    Loads f;
    const ProviderL4Domains domains{".main.l4provider.test", ".trial.l4provider.test"};
    StateAccess::setProfile(*f.service, MarketDataProfile{randomUUID(), ProviderL4Configuration(
                                                                            NetworkEnvironment::mainnet,
                                                                            "node7.main.l4provider.test", domains)});
    LoadsAccess::refreshSnapshots(*f.service);
    ASSERT_TRUE(f.snapshotsSettled());
    // The chart request proves that the refresh really ran, without which the absence of a book
    // request would say nothing.
    EXPECT_EQ(f.requests("candleSnapshot").size(), 1U);
    EXPECT_EQ(f.requests("l2Book").size(), 0U);
}

TEST(MarketDataServiceLoadTests, TheBookSnapshotAsksForTheGroupingAndOnlyBuilderMarketsLoadAContext) {
    Loads f;
    StateAccess::setGrouping(*f.service, BookGrouping::five);
    LoadsAccess::refreshSnapshots(*f.service);
    ASSERT_TRUE(f.snapshotsSettled());
    const auto books = f.requests("l2Book");
    ASSERT_EQ(books.size(), 1U);
    // The whole request is compared, so the grouping and the coin must both match.
    EXPECT_EQ(books[0], snapshotRequest(BookGrouping::five, "BTC"));
    EXPECT_EQ(f.requests("builderContext").size(), 0U);

    // A builder market whose context does not match: the text lands in priceError.
    Market builder("abc:XYZ", "XYZ", 110'000, 2, 10, Market::Kind::perp, false, std::nullopt, std::nullopt, 0, false,
                   "USDC", 1);
    StateAccess::select(*f.service, builder);
    // The universe in this reply is empty, so no entry can match the selected market.
    f.script("builderContext", HTTPTestReply::json(R"([{"universe":[]},[]])"));
    LoadsAccess::refreshSnapshots(*f.service);
    ASSERT_TRUE(f.snapshotsSettled());
    // The count covers the whole test and was 0 after the BTC refresh, so this one request comes
    // from the builder market.
    EXPECT_EQ(f.requests("builderContext").size(), 1U);
    EXPECT_EQ(f.service->directory().priceError(), std::optional<std::string>("DXM-3 context does not match the selected market"));
}

TEST(MarketDataServiceLoadTests, RetryRunsOnceAfterAFailureAndNeverDuringALoad) {
    Loads f;
    f.service->retryChart();  // a load is expected: nothing
    EXPECT_TRUE(f.task("chartRetry") == std::nullopt);

    LoadsAccess::setChartLoading(*f.service, false);
    f.script("candleSnapshot", HTTPTestReply::json(candlesReply(candleRun("BTC", Timeframe::h1, 0, 2))));
    // The flag is set within the call, before the loop runs. That is what turns the second call
    // into a no-op and keeps the count of requests at one.
    f.service->retryChart();
    EXPECT_TRUE(f.service->candles().chartLoading());
    f.service->retryChart();  // already loading
    // A retry runs under its own task name, so waiting for the snapshot task would not wait for
    // it.
    const auto retry = f.task("chartRetry");
    ASSERT_TRUE(retry);
    ASSERT_TRUE(f.runUntil([&] { return retry->isFinished(); }));
    EXPECT_EQ(f.requests("candleSnapshot").size(), 1U);
    EXPECT_EQ(f.service->candles().chartSeries().candles().size(), 2U);
    EXPECT_FALSE(f.service->candles().chartLoading());
}

// An older page of the 1h chart, whose first candle opens at `first`.
struct Pages : Loads {
    // The chart is put in place as if its load had finished: candles from `first` on, one per
    // hour, and the loading flag cleared.
    explicit Pages(std::int64_t first, int count = 10) {
        LoadsAccess::setChartLoading(*service, false);
        LoadsAccess::setChart(*service, candleRun("BTC", Timeframe::h1, first, count));
    }

    // Works like snapshotsSettled, but for the task of the older page; it says nothing about
    // whether the page was applied.
    bool pageSettled() {
        const auto history = LoadsAccess::historyTask(*service);
        return history && runUntil([&] { return history->isFinished(); });
    }
};

TEST(MarketDataServiceLoadTests, APageAsksFor500BarsBeforeTheFirstCandleButNotBeforeZero) {
    struct Case {
        std::int64_t first;
        std::int64_t start;
        std::int64_t end;
    };
    const std::int64_t t = 2'000'000'000'000;
    // The end is one millisecond before the first candle and the start 500 hours before that end.
    // With a first candle at 1 h the end is 3'599'999 and the start would be negative, so it
    // becomes 0.
    for (const Case& c : {Case{t, t - 1 - 1'800'000'000, t - 1}, Case{kHour, 0, kHour - 1}}) {
        SCOPED_TRACE(c.first);
        Pages f(c.first);
        // Four candles open from three hours before the chart's first one up to that one. With the
        // ten in the chart this makes 13, as the shared open time counts once.
        f.script("candleSnapshot",
                 HTTPTestReply::json(candlesReply(candleRun("BTC", Timeframe::h1, c.first - 3 * kHour, 4))));
        f.service->loadOlderCandles();
        EXPECT_TRUE(f.service->candles().historyLoading());
        ASSERT_TRUE(f.pageSettled());
        const auto asked = f.requests("candleSnapshot");
        ASSERT_EQ(asked.size(), 1U);
        EXPECT_EQ(asked[0]["req"]["startTime"].int64(), std::optional<std::int64_t>(c.start));
        EXPECT_EQ(asked[0]["req"]["endTime"].int64(), std::optional<std::int64_t>(c.end));
        // The page's candle at the chart's first open time loses to the chart's.
        EXPECT_EQ(f.service->candles().chartSeries().candles().size(), 13U);
        EXPECT_FALSE(f.service->candles().historyLoading());
        // The page brought far fewer than 500 bars, but three of them were older, and that is
        // enough to keep asking.
        EXPECT_TRUE(f.service->candles().hasOlderCandles());
    }
}

TEST(MarketDataServiceLoadTests, AnOpenTimeAtTheEndOfTheRangeSaturatesAndFailsAsABadRange) {
    // Subtracting 1 from the smallest 64-bit value would overflow, which is undefined for signed
    // integers, so this open time tests that the arithmetic stops at the limit.
    Pages f(std::numeric_limits<std::int64_t>::min(), 1);
    f.service->loadOlderCandles();
    ASSERT_TRUE(f.pageSettled());
    // The range is refused before anything is sent, yet the task still finishes and reports its
    // error like a failed page.
    EXPECT_EQ(f.requests("candleSnapshot").size(), 0U);
    EXPECT_EQ(f.service->candles().historyError(), std::optional<std::string>("Invalid candle time range"));
    EXPECT_FALSE(f.service->candles().historyLoading());
    EXPECT_TRUE(f.service->candles().hasOlderCandles());  // the user may try again
}

TEST(MarketDataServiceLoadTests, PagesStopWhenNothingOlderComesOrTheChartIsFull) {
    {
        Pages f(100 * kHour);
        // The reply opens at 100 h and 101 h, both already in the chart. An answer with nothing
        // older means the history is exhausted, and the next call sends no request.
        f.script("candleSnapshot", HTTPTestReply::json(candlesReply(candleRun("BTC", Timeframe::h1, 100 * kHour, 2))));
        f.service->loadOlderCandles();
        ASSERT_TRUE(f.pageSettled());
        EXPECT_FALSE(f.service->candles().hasOlderCandles());
        f.service->loadOlderCandles();
        EXPECT_FALSE(f.service->candles().historyLoading());
        EXPECT_EQ(f.requests("candleSnapshot").size(), 1U);
    }
    {
        // The chart covers 1'000 h to 5'799 h and the page adds 500 h to 999 h, 5'300 candles in
        // all. The oldest 300 are cut, so the chart begins at 800 h.
        Pages f(1'000 * kHour, 4'800);
        f.script("candleSnapshot", HTTPTestReply::json(candlesReply(candleRun("BTC", Timeframe::h1, 500 * kHour, 500))));
        f.service->loadOlderCandles();
        ASSERT_TRUE(f.pageSettled());
        const auto& candles = f.service->candles().chartSeries().candles();
        ASSERT_EQ(candles.size(), 5'000U);
        EXPECT_EQ(candles.front().t, 800 * kHour);
        // At 5'000 candles a further page would be cut away as soon as it was merged, so paging
        // ends even though this page did bring older candles.
        EXPECT_FALSE(f.service->candles().hasOlderCandles());
        f.service->loadOlderCandles();  // full
        EXPECT_FALSE(f.service->candles().historyLoading());
    }
}

TEST(MarketDataServiceLoadTests, AFailedOrSupersededPageLeavesTheChart) {
    Pages f(100 * kHour);
    f.script("candleSnapshot", HTTPTestReply::json("busy", 503));
    f.service->loadOlderCandles();
    f.service->loadOlderCandles();  // one page at a time
    ASSERT_TRUE(f.pageSettled());
    EXPECT_EQ(f.requests("candleSnapshot").size(), 1U);
    EXPECT_EQ(f.service->candles().historyError(), std::optional<std::string>("HTTP 503: busy"));
    EXPECT_FALSE(f.service->candles().historyLoading());
    // A failure says nothing about whether older candles exist, so paging stays open and the next
    // call may try again.
    EXPECT_TRUE(f.service->candles().hasOlderCandles());

    auto hold = std::make_shared<HTTPTestHold>();
    f.script("candleSnapshot", HTTPTestReply::held(hold, HTTPTestReply::json(candlesReply(
                                                             candleRun("BTC", Timeframe::h1, 90 * kHour, 5)))));
    f.service->loadOlderCandles();
    // The old error goes as soon as a new page is asked for, before any answer has come.
    EXPECT_EQ(f.service->candles().historyError(), std::nullopt);
    f.loop.poll();
    // The request has to be out before it is renewed, so that its answer comes back for a request
    // no longer current.
    ASSERT_TRUE(hold->waitUntilHeld());
    LoadsAccess::renewSnapshotGeneration(*f.service);
    hold->release();
    ASSERT_TRUE(f.pageSettled());
    // The held page had five candles from 90 h on, all older than the chart; the ten original
    // candles show that none was merged.
    EXPECT_EQ(f.service->candles().chartSeries().candles().size(), 10U);
    EXPECT_TRUE(f.service->candles().historyLoading());  // the reconnection that renewed the request owns it now
}

} // namespace
