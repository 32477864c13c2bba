#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "VeltraneCore/l4/TradeObservationWindow.h"

using namespace veltrane;

namespace {

constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kNow = 1'700'000'020'000; // 40 s into a minute
constexpr std::int64_t kStart = kNow - kHour;

Trade trade(std::int64_t time, std::int64_t tid, std::string px = "1", std::string sz = "1", std::string side = "B",
            std::string coin = "BTC") {
    return Trade{std::move(coin), std::move(side), std::move(px), std::move(sz), time, tid};
}

Trade notional(std::int64_t time, std::int64_t tid, std::string size, std::string side = "B") {
    return trade(time, tid, "1", std::move(size), std::move(side));
}

void ingest(TradeObservationWindow& window, std::vector<Trade> trades, std::int64_t now) {
    window.ingest(trades, now);
}

std::vector<std::int64_t> tids(const std::vector<Trade>& trades) {
    std::vector<std::int64_t> result;
    for (const Trade& t : trades) {
        result.push_back(t.tid);
    }
    return result;
}

TEST(TradeObservationWindowTests, IntakeSkipsDropsAndRecordsEachKindOfTrade) {
    struct Case {
        const char* name;
        Trade trade;
        bool held;
        bool flagged;
    };
    const Case cases[] = {
        {"exactly an hour old", trade(kStart, 1), true, false},
        {"an hour and 1 ms old", trade(kStart - 1, 1), false, false},
        {"5,000 ms ahead", trade(kNow + 5000, 1), true, false},
        {"5,001 ms ahead", trade(kNow + 5001, 1), false, true},
        {"another coin", trade(kNow, 1, "1", "1", "B", "ETH"), false, false},
        {"negative time", trade(-1, 1), false, true},
        {"side b", trade(kNow, 1, "1", "1", "b"), false, true},
        {"side S", trade(kNow, 1, "1", "1", "S"), false, true},
        {"price 0", trade(kNow, 1, "0"), false, true},
        {"size -1", trade(kNow, 1, "1", "-1"), false, true},
        {"price with a leading blank", trade(kNow, 1, " 1"), false, true},
        {"price with a trailing blank", trade(kNow, 1, "1 "), false, true},
        {"price of letters", trade(kNow, 1, "abc"), false, true},
        {"infinite price", trade(kNow, 1, "1e999"), false, true},
        {"infinite product", trade(kNow, 1, "1e300", "1e300"), false, true},
        {"exponent form", trade(kNow, 1, "2.5e1"), true, false},
        {"tid -1", trade(kNow, -1), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TradeObservationWindow window("BTC", 10);
        ingest(window, {c.trade}, kNow);
        EXPECT_EQ(window.count(), c.held ? 1 : 0);
        const TradeWindowSummary summary = window.summary(kNow + 5000, 0);
        EXPECT_EQ(summary.invalidDataDropped, c.flagged);
        EXPECT_EQ(summary.truncated(), c.flagged);
    }
}

TEST(TradeObservationWindowTests, ARepeatedTradeIsHeldOnceAsItsLastCopy) {
    TradeObservationWindow window("BTC", 10);
    ingest(window, {notional(kNow, 7, "10"), notional(kNow, 7, "20")}, kNow);
    ingest(window, {notional(kNow, 7, "30"), notional(kNow, 8, "1")}, kNow + 1);
    EXPECT_EQ(window.count(), 2);
    const TradeWindowSummary summary = window.summary(kNow + 1, 25);
    EXPECT_EQ(summary.tradeCount, 2);
    EXPECT_EQ(summary.largest, std::vector<Trade>{notional(kNow, 7, "30")});
}

// Within one minute, trades in eviction order and then a repeat: of a held trade after some were
// evicted (replaced where it is), of an evicted one (taken as new, and the first to go again), and of
// a held trade once a late one has broken the order.
TEST(TradeObservationWindowTests, RepeatsAfterEvictionAndAfterALateTradeAreFoundOnce) {
    struct Case {
        const char* name;
        std::vector<Trade> repeat;
        std::int64_t count;
        std::vector<std::int64_t> large;  // tids of the trades of notional 25 or more, largest first
        bool limited;
    };
    const Case cases[] = {
        {"held trade", {notional(kNow - 2, 2, "50")}, 2, {2}, true},
        {"evicted trade", {notional(kNow - 3, 1, "50")}, 2, {}, true},
        {"held trade after a late one", {notional(kNow - 4, 9, "1"), notional(kNow - 1, 3, "60")}, 2, {3}, true},
        {"a trade of the same time then its repeat", {notional(kNow - 1, 4, "1"), notional(kNow - 1, 4, "70")}, 2, {4}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TradeObservationWindow window("BTC", 2);
        ingest(window, {notional(kNow - 3, 1, "1"), notional(kNow - 2, 2, "1"), notional(kNow - 1, 3, "1")}, kNow);
        ingest(window, c.repeat, kNow);
        EXPECT_EQ(window.count(), c.count);
        const TradeWindowSummary summary = window.summary(kNow, 25);
        EXPECT_EQ(tids(summary.largest), c.large);
        EXPECT_EQ(summary.capacityLimited, c.limited);
    }
}

TEST(TradeObservationWindowTests, EvictionTakesTheOldestMinuteFirstAndTiesByTradeIdText) {
    {
        // tid 100 sorts before tid 99 as text, so it goes first.
        TradeObservationWindow window("BTC", 1);
        ingest(window, {trade(kNow, 99), trade(kNow, 100)}, kNow);
        const TradeWindowSummary summary = window.summary(kNow, 0);
        EXPECT_EQ(tids(summary.largest), std::vector<std::int64_t>{99});
        EXPECT_TRUE(summary.capacityLimited);
        EXPECT_TRUE(summary.truncated());
        EXPECT_FALSE(summary.continuousCoverage());
    }
    {
        // Capacity 2, three trades of one minute: the earliest goes.
        TradeObservationWindow window("BTC", 2);
        ingest(window, {trade(kNow - 3, 1), trade(kNow - 1, 2), trade(kNow - 2, 3)}, kNow);
        const TradeWindowSummary summary = window.summary(kNow, 0);
        EXPECT_EQ(summary.tradeCount, 2);
        EXPECT_EQ(tids(summary.largest), (std::vector<std::int64_t>{2, 3}));
        EXPECT_TRUE(summary.capacityLimited);
        // An hour after the evicted trade the flag has expired.
        EXPECT_FALSE(window.summary(kNow - 3 + kHour + 1, 0).capacityLimited);
    }
    {
        // The oldest minute holds fewer trades than the overflow: it is emptied and the next one follows.
        TradeObservationWindow window("BTC", 2);
        const std::int64_t minute = kNow - 40'000;
        ingest(window, {trade(minute - 60'000, 1), trade(minute, 2), trade(minute + 1, 3), trade(minute + 2, 4)},
               kNow);
        const TradeWindowSummary summary = window.summary(kNow, 0);
        EXPECT_EQ(window.count(), 2);
        EXPECT_EQ(tids(summary.largest), (std::vector<std::int64_t>{4, 3}));
    }
}

// A full window fed for a long while, mostly oldest first (the usual stream), with repeats of held
// trades and now and then a late trade: it always holds what a plain model holds, the last copy of each
// trade minus the earliest ones (by time, then trade number as text) beyond the capacity.
TEST(TradeObservationWindowTests, AFullWindowHoldsWhatAPlainModelHolds) {
    constexpr std::int64_t kCapacity = 10;
    // Trades 7 s apart spread over many minutes; 100 ms apart they stay in one minute's bucket.
    for (const std::int64_t step : {7'000, 100}) {
        SCOPED_TRACE(step);
        TradeObservationWindow window("BTC", kCapacity);
        std::map<std::pair<std::int64_t, std::string>, std::int64_t> model;  // key → size
        const std::int64_t first = kNow - 40'000 - 50 * 60'000;  // the start of a minute
        std::int64_t tid = 90;  // crosses 99 → 100, where text order and number order part
        std::int64_t time = first;
        for (int round = 0; round < 120; ++round) {
            std::vector<Trade> message;
            for (int i = 0; i < 3; ++i) {
                time += step;
                ++tid;
                message.push_back(notional(time, tid, std::to_string(tid)));
            }
            if (round % 5 == 4 && !model.empty()) {
                // Repeats of held trades (the newest, and one that outlives this round's evictions) with
                // other sizes.
                const auto middle = std::next(model.begin(), static_cast<std::ptrdiff_t>(model.size() / 2));
                for (const auto& [key, size] : {*middle, *model.rbegin()}) {
                    message.push_back(notional(key.first, std::stoll(key.second), std::to_string(size + 1000)));
                }
            }
            if (round % 25 == 24) {
                // A late trade, stamped before the newest ones held.
                ++tid;
                message.push_back(notional(time - 4 * step, tid, std::to_string(tid)));
            }
            for (const Trade& t : message) model[{t.time, std::to_string(t.tid)}] = std::stoll(t.sz);
            while (static_cast<std::int64_t>(model.size()) > kCapacity) model.erase(model.begin());
            ingest(window, message, time);

            SCOPED_TRACE(round);
            ASSERT_EQ(window.count(), static_cast<std::int64_t>(model.size()));
            const TradeWindowSummary summary = window.summary(time, 0);
            double total = 0;
            for (const auto& [key, size] : model) total += static_cast<double>(size);
            ASSERT_EQ(summary.tradeCount, static_cast<std::int64_t>(model.size()));
            ASSERT_DOUBLE_EQ(summary.buyNotional, total);
        }
    }
}

TEST(TradeObservationWindowTests, SummaryCountsTheHourAndRanksTheLargeTrades) {
    TradeObservationWindow window("BTC", 100);
    ingest(window,
           {notional(kStart, 1, "30"), notional(kNow - 10, 2, "30", "A"), notional(kNow - 5, 3, "20"),
            notional(kNow, 4, "10", "A"), notional(kNow - 20, 5, "5"), notional(kNow + 1, 6, "1000")},
           kNow);
    const TradeWindowSummary summary = window.summary(kNow, 10);
    // The trade after now is held but not counted.
    EXPECT_EQ(summary.tradeCount, 5);
    EXPECT_EQ(summary.largeTradeCount, 4);
    EXPECT_EQ(summary.buyNotional, 50);
    EXPECT_EQ(summary.sellNotional, 40);
    // 30 (newer), 30 (older), 20.
    EXPECT_EQ(tids(summary.largest), (std::vector<std::int64_t>{2, 1, 3}));

    const TradeWindowSummary quiet = window.summary(kNow, 1'000'000);
    EXPECT_EQ(quiet.tradeCount, 5);
    EXPECT_EQ(quiet.largeTradeCount, 0);
    EXPECT_EQ(quiet.buyNotional, 0);
    EXPECT_EQ(quiet.sellNotional, 0);
    EXPECT_TRUE(quiet.largest.empty());
}

TEST(TradeObservationWindowTests, CoverageIsTheUnionOfTheObservedPeriodsWithinTheHour) {
    {
        TradeObservationWindow window("BTC", 10);
        const TradeWindowSummary never = window.summary(kNow, 0);
        EXPECT_EQ(never.observedMilliseconds, 0);
        EXPECT_EQ(never.requestedMilliseconds, kHour);
        EXPECT_FALSE(never.continuousCoverage());
        EXPECT_EQ(window.summary(1000, 0).requestedMilliseconds, 1000);
    }
    {
        TradeObservationWindow window("BTC", 10);
        window.connect(kStart - 5000);
        window.connect(kNow - 10); // kept: the first start stands
        const TradeWindowSummary summary = window.summary(kNow, 0);
        EXPECT_EQ(summary.observedMilliseconds, kHour);
        EXPECT_TRUE(summary.continuousCoverage());
    }
    struct Case {
        const char* name;
        std::vector<std::pair<std::int64_t, std::int64_t>> periods;
        std::int64_t observed;
    };
    const std::int64_t a = kNow - 4000, b = kNow - 3000, c = kNow - 2000, d = kNow - 1000;
    const Case cases[] = {
        {"overlapping", {{b, d}, {a, c}}, d - a},
        {"touching", {{a, b}, {b, c}}, c - a},
        {"nested", {{a, d}, {b, c}}, d - a},
        {"ended before the hour", {{kStart - 5000, kStart - 1}}, 0},
        {"straddling the hour's start", {{kStart - 5000, kStart + 10}}, 10},
        {"disconnected before its start", {{c, b}}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TradeObservationWindow window("BTC", 10);
        for (const auto& [from, to] : k.periods) {
            window.connect(from);
            window.disconnect(to);
        }
        EXPECT_EQ(window.summary(kNow, 0).observedMilliseconds, k.observed);
    }
}

TEST(TradeObservationWindowTests, PruningDropsWholeMinutesAtEachChangeOfMinute) {
    TradeObservationWindow window("BTC", 10);
    ingest(window, {trade(kStart - 1000, 1), trade(kStart - 39'000, 2), trade(kStart - 41'000, 3)}, kNow - 41'000);
    EXPECT_EQ(window.count(), 3);
    // At kNow the hour starts 40 s into a minute: that minute stays whole, the one before goes.
    ingest(window, {}, kNow);
    EXPECT_EQ(window.count(), 2);
    EXPECT_EQ(window.summary(kNow, 0).tradeCount, 0);

    // An intake in an earlier minute takes a trade from before this minute's hour, and the return
    // to the later minute prunes again.
    TradeObservationWindow back("BTC", 10);
    ingest(back, {}, kNow);
    ingest(back, {trade(kStart - 60'000, 1)}, kNow - 60'000);
    EXPECT_EQ(back.count(), 1);
    ingest(back, {}, kNow);
    EXPECT_EQ(back.count(), 0);
}

TEST(TradeObservationWindowTests, FlagsExpireAnHourAfterTheirIntake) {
    TradeObservationWindow window("BTC", 10);
    ingest(window, {trade(kNow, 1, "0")}, kNow);
    EXPECT_TRUE(window.summary(kNow + kHour, 0).invalidDataDropped);
    EXPECT_FALSE(window.summary(kNow + kHour + 1, 0).invalidDataDropped);
    EXPECT_EQ(TradeObservationWindow("BTC", 0).capacity(), 1);
    EXPECT_EQ(TradeObservationWindow("BTC", -3).capacity(), 1);
}

TEST(TradeObservationWindowTests, TimesNearTheLimitsOfTheClockDoNotOverflow) {
    constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t bottom = std::numeric_limits<std::int64_t>::min();
    TradeObservationWindow window("BTC", 10);
    window.connect(top - 10);
    ingest(window, {trade(top - 1, 1), trade(top, 2)}, top - 1);
    const TradeWindowSummary summary = window.summary(top, 0);
    EXPECT_EQ(summary.tradeCount, 2);
    EXPECT_FALSE(summary.invalidDataDropped);
    EXPECT_EQ(summary.observedMilliseconds, 10);
    EXPECT_EQ(summary.requestedMilliseconds, kHour);

    // Below zero the hour starts at 0, so nothing is requested or observed.
    TradeObservationWindow early("BTC", 10);
    ingest(early, {trade(0, 1)}, bottom + 1);
    early.disconnect(bottom);
    const TradeWindowSummary before = early.summary(bottom + 1, 0);
    EXPECT_EQ(before.requestedMilliseconds, bottom + 1);
    EXPECT_EQ(before.tradeCount, 0);
    EXPECT_EQ(early.count(), 0);
}

} // namespace
