#include <gtest/gtest.h>

#include <limits>
#include <span>
#include <string>
#include <vector>

#include "VeltraneCore/l4/LargeTradeMonitor.h"

using namespace veltrane;

namespace {

constexpr std::int64_t kMonitorNow = 1'700'000'000'000;

Trade monitoredTrade(std::int64_t time, std::int64_t tid, std::string px = "1", std::string sz = "1", std::string side = "B",
            std::string coin = "BTC") {
    return Trade{std::move(coin), std::move(side), std::move(px), std::move(sz), time, tid};
}

// A trade of the given notional at price 1.
Trade sized(std::int64_t time, std::int64_t tid, std::string notional, std::string side = "B") {
    return monitoredTrade(time, tid, "1", std::move(notional), std::move(side));
}

// A monitor past its baseline (one small trade recorded at kMonitorNow - 1000).
LargeTradeMonitor reportingMonitor(std::int64_t capacity = 20'000) {
    LargeTradeMonitor monitor("BTC", capacity);
    const std::vector<Trade> baseline{monitoredTrade(kMonitorNow - 1000, 1)};
    monitor.ingest(baseline, kMonitorNow - 1000);
    return monitor;
}

std::vector<std::int64_t> monitoredTids(const std::vector<Trade>& trades) {
    std::vector<std::int64_t> result;
    for (const Trade& t : trades) {
        result.push_back(t.tid);
    }
    return result;
}

TEST(LargeTradeMonitorTests, FirstAcceptedTradesOnlyFormTheBaseline) {
    LargeTradeMonitor monitor("BTC", 100);
    // Trades of another coin leave the baseline pending.
    const std::vector<Trade> otherCoin{monitoredTrade(kMonitorNow, 1, "1", "1000000", "B", "ETH")};
    EXPECT_TRUE(monitor.ingest(otherCoin, kMonitorNow).empty());
    EXPECT_FALSE(monitor.takeBatch().has_value());

    const std::vector<Trade> first{sized(kMonitorNow, 2, "1000000")};
    EXPECT_EQ(monitoredTids(monitor.ingest(first, kMonitorNow)), std::vector<std::int64_t>{2});
    EXPECT_FALSE(monitor.takeBatch().has_value());
    // Repeated later, it is known and still not reported.
    EXPECT_EQ(monitoredTids(monitor.ingest(first, kMonitorNow + 10)), std::vector<std::int64_t>{2});
    EXPECT_FALSE(monitor.takeBatch().has_value());
    EXPECT_EQ(monitor.retainedIdentityCount(), 1);

    const std::vector<Trade> next{sized(kMonitorNow + 20, 3, "60000")};
    monitor.ingest(next, kMonitorNow + 20);
    const auto batch = monitor.takeBatch();
    ASSERT_TRUE(batch.has_value());
    EXPECT_EQ(batch->tradeCount, 1);
    EXPECT_EQ(batch->largest, next[0]);
    EXPECT_FALSE(monitor.takeBatch().has_value());

    // After a reconnect the next trades are a baseline again.
    monitor.reconnect();
    const std::vector<Trade> afterReconnect{sized(kMonitorNow + 30, 4, "70000")};
    monitor.ingest(afterReconnect, kMonitorNow + 30);
    EXPECT_FALSE(monitor.takeBatch().has_value());
}

TEST(LargeTradeMonitorTests, AcceptanceAndReportingFollowTheWindowAndTheThreshold) {
    struct Case {
        const char* name;
        Trade trade;
        bool returned;
        bool reported;
    };
    const Case cases[] = {
        {"exactly 50,000", sized(kMonitorNow, 10, "50000"), true, true},
        {"just below 50,000", sized(kMonitorNow, 10, "49999.99"), true, false},
        {"5,000 ms ahead", sized(kMonitorNow + 5000, 10, "60000"), true, true},
        {"5,001 ms ahead", sized(kMonitorNow + 5001, 10, "60000"), false, false},
        {"60,000 ms old", sized(kMonitorNow - 60'000, 10, "60000"), true, true},
        {"60,001 ms old", sized(kMonitorNow - 60'001, 10, "60000"), true, false},
        {"side b", monitoredTrade(kMonitorNow, 10, "1", "60000", "b"), false, false},
        {"side X", monitoredTrade(kMonitorNow, 10, "1", "60000", "X"), false, false},
        {"negative tid", monitoredTrade(kMonitorNow, -1, "1", "60000"), false, false},
        {"zero price", monitoredTrade(kMonitorNow, 10, "0", "60000"), false, false},
        {"price with a blank", monitoredTrade(kMonitorNow, 10, " 1", "60000"), false, false},
        {"infinite product", monitoredTrade(kMonitorNow, 10, "1e300", "1e300"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LargeTradeMonitor monitor = reportingMonitor();
        const std::vector<Trade> trades{c.trade};
        EXPECT_EQ(monitor.ingest(trades, kMonitorNow).size(), c.returned ? 1u : 0u);
        const auto batch = monitor.takeBatch();
        EXPECT_EQ(batch.has_value(), c.reported);
        // What is not returned, or too old, is not remembered either.
        EXPECT_EQ(monitor.retainedIdentityCount(), 1 + (c.reported || std::string(c.name) == "just below 50,000"));
    }
}

TEST(LargeTradeMonitorTests, BatchCountsSidesSumsNotionalsAndKeepsTheFirstLargest) {
    LargeTradeMonitor monitor = reportingMonitor();
    const std::vector<Trade> trades{sized(kMonitorNow, 10, "60000", "B"), sized(kMonitorNow, 11, "60000", "A"),
                                    sized(kMonitorNow, 12, "100", "A"), sized(kMonitorNow, 10, "60000", "B")};
    EXPECT_EQ(monitoredTids(monitor.ingest(trades, kMonitorNow)), (std::vector<std::int64_t>{10, 11, 12, 10}));
    const auto batch = monitor.takeBatch();
    ASSERT_TRUE(batch.has_value());
    EXPECT_EQ(*batch, (LargeTradeBatch{"BTC", 2, 1, 1, 120'000.0, trades[0], false}));

    const std::vector<Trade> larger{sized(kMonitorNow + 1, 13, "70000", "A")};
    monitor.ingest(trades, kMonitorNow + 1);
    monitor.ingest(larger, kMonitorNow + 1);
    EXPECT_EQ(monitor.takeBatch()->largest, larger[0]);

    // A sum that leaves the finite range is given up for the rest of the batch.
    const std::vector<Trade> huge{monitoredTrade(kMonitorNow + 2, 20, "1e300", "1e8"), monitoredTrade(kMonitorNow + 2, 21, "1e300", "1e8"),
                                  sized(kMonitorNow + 2, 22, "60000")};
    monitor.ingest(huge, kMonitorNow + 2);
    const auto hugeBatch = monitor.takeBatch();
    ASSERT_TRUE(hugeBatch.has_value());
    EXPECT_EQ(hugeBatch->tradeCount, 3);
    EXPECT_FALSE(hugeBatch->notional.has_value());
}

TEST(LargeTradeMonitorTests, AStepBackOfTheClockKeepsTheTradesForTheTape) {
    LargeTradeMonitor monitor = reportingMonitor();
    const std::vector<Trade> early{sized(kMonitorNow, 10, "100")};
    monitor.ingest(early, kMonitorNow);

    // The wall clock is corrected by two seconds: the message's trades still reach the tape and are
    // still recognised, against the last receipt time.
    const std::vector<Trade> afterCorrection{sized(kMonitorNow - 500, 11, "60000"), sized(kMonitorNow, 10, "100")};
    EXPECT_EQ(monitoredTids(monitor.ingest(afterCorrection, kMonitorNow - 2000)), (std::vector<std::int64_t>{11, 10}));
    const auto batch = monitor.takeBatch();
    ASSERT_TRUE(batch.has_value());
    EXPECT_EQ(batch->tradeCount, 1);
    EXPECT_EQ(batch->largest.tid, 11);

    // Nor does a reading below zero lose them.
    const std::vector<Trade> again{sized(kMonitorNow + 1, 12, "100")};
    EXPECT_EQ(monitoredTids(monitor.ingest(again, -1)), std::vector<std::int64_t>{12});
    EXPECT_EQ(monitor.retainedIdentityCount(), 4);
}

TEST(LargeTradeMonitorTests, CapacityDropsAQuarterOfTheOldestIdentitiesAndMarksTheBatch) {
    LargeTradeMonitor monitor = reportingMonitor(4);
    // With the baseline's identity that makes five; drop 1, keep 3: the baseline's and tid 10 go.
    const std::vector<Trade> trades{sized(kMonitorNow - 100, 10, "60000"), sized(kMonitorNow, 11, "100"), sized(kMonitorNow, 12, "100"),
                                    sized(kMonitorNow, 13, "100")};
    monitor.ingest(trades, kMonitorNow);
    EXPECT_EQ(monitor.retainedIdentityCount(), 3);
    EXPECT_EQ(monitor.ignoredThrough(), kMonitorNow - 100);
    EXPECT_TRUE(monitor.capacityLimited());
    const auto batch = monitor.takeBatch();
    ASSERT_TRUE(batch.has_value());
    EXPECT_TRUE(batch->capacityLimited);

    // A trade at or before the dropped times is neither recorded nor reported.
    const std::vector<Trade> late{sized(kMonitorNow - 100, 14, "60000"), sized(kMonitorNow - 99, 15, "60000")};
    EXPECT_EQ(monitor.ingest(late, kMonitorNow).size(), 2u);
    EXPECT_EQ(monitor.takeBatch()->largest.tid, 15);

    // The condition ends once the dropped times fall out of the minute.
    const std::vector<Trade> none;
    monitor.ingest(none, kMonitorNow - 100 + 60'000);
    EXPECT_TRUE(monitor.capacityLimited());
    monitor.ingest(none, kMonitorNow - 100 + 60'001);
    EXPECT_FALSE(monitor.capacityLimited());
}

TEST(LargeTradeMonitorTests, ConfiguredCapacityKeepsThreeQuartersDroppingTheOldest) {
    LargeTradeMonitor monitor("BTC", 20'000);
    std::vector<Trade> trades;
    for (std::int64_t tid = 0; tid <= 20'000; ++tid) {
        trades.push_back(monitoredTrade(kMonitorNow - 30'000 + tid, tid));
    }
    monitor.ingest(trades, kMonitorNow);
    EXPECT_EQ(monitor.retainedIdentityCount(), 15'000);
    EXPECT_EQ(monitor.ignoredThrough(), kMonitorNow - 30'000 + 5'000);

    EXPECT_EQ(LargeTradeMonitor("BTC", 0).capacity(), 1);
    EXPECT_EQ(LargeTradeMonitor("BTC", -5).capacity(), 1);
}

TEST(LargeTradeMonitorTests, ExpiredIdentitiesAreForgottenAtTheNextSecondOfReceipt) {
    LargeTradeMonitor monitor("BTC", 100);
    // kMonitorNow is a whole second.
    const std::vector<Trade> trades{monitoredTrade(kMonitorNow - 59'500, 1), monitoredTrade(kMonitorNow - 59'000, 2), monitoredTrade(kMonitorNow - 1000, 3)};
    monitor.ingest(trades, kMonitorNow);
    EXPECT_EQ(monitor.retainedIdentityCount(), 3);
    const std::vector<Trade> none;
    // Within the same second tid 1 expires but stays, and is not reported again either.
    const std::vector<Trade> repeat{sized(kMonitorNow - 59'500, 1, "60000")};
    monitor.ingest(repeat, kMonitorNow + 600);
    EXPECT_EQ(monitor.retainedIdentityCount(), 3);
    EXPECT_FALSE(monitor.takeBatch().has_value());
    // The next second forgets exactly the identities older than the minute.
    monitor.ingest(none, kMonitorNow + 1000);
    EXPECT_EQ(monitor.retainedIdentityCount(), 2);
    monitor.ingest(none, kMonitorNow + 1999);
    EXPECT_EQ(monitor.retainedIdentityCount(), 2);
    monitor.ingest(none, kMonitorNow + 2000);
    EXPECT_EQ(monitor.retainedIdentityCount(), 1);
    // A step back of the clock prunes nothing more.
    monitor.ingest(none, kMonitorNow);
    EXPECT_EQ(monitor.retainedIdentityCount(), 1);
}

TEST(LargeTradeMonitorTests, TrimmingAmongTradesOfOneTimeFollowsTheirIdTexts) {
    // The baseline's identity and eight at one time; capacity 8 keeps 6: the older baseline one goes,
    // then the first two of "10" < "100" < "11" < "8" < "9" < "90" < "91" < "99".
    LargeTradeMonitor monitor = reportingMonitor(8);
    std::vector<Trade> trades;
    for (const std::int64_t tid : {99, 8, 100, 91, 9, 10, 90, 11}) trades.push_back(monitoredTrade(kMonitorNow - 500, tid));
    monitor.ingest(trades, kMonitorNow);
    EXPECT_EQ(monitor.retainedIdentityCount(), 6);
    EXPECT_EQ(monitor.ignoredThrough(), kMonitorNow - 500);
}

TEST(LargeTradeMonitorTests, TradeByTradeIntakeIsIngestAndTakeBatchPerTrade) {
    // Two monitors, one fed one trade at a time through ingest and takeBatch, the other through
    // ingestEach, agree on every result, including trims and the batches taken.
    LargeTradeMonitor single = reportingMonitor(6);
    LargeTradeMonitor each = reportingMonitor(6);
    std::vector<Trade> trades;
    for (std::int64_t tid = 20; tid < 40; ++tid) {
        trades.push_back(sized(kMonitorNow - 100 + tid % 7, tid, tid % 3 ? "100" : "60000", tid % 2 ? "A" : "B"));
    }
    trades.push_back(monitoredTrade(kMonitorNow, 50, "1", "1", "B", "ETH"));
    trades.push_back(monitoredTrade(kMonitorNow, 51, "x"));
    trades.push_back(sized(kMonitorNow - 100, 20, "60000"));

    std::vector<std::size_t> acceptedSingly;
    std::vector<LargeTradeBatch> batchesSingly;
    for (std::size_t index = 0; index < trades.size(); ++index) {
        if (!single.ingest(std::span<const Trade>(&trades[index], 1), kMonitorNow).empty()) acceptedSingly.push_back(index);
        if (auto batch = single.takeBatch()) batchesSingly.push_back(*batch);
    }
    std::vector<std::size_t> acceptedEach;
    std::vector<LargeTradeBatch> batchesEach;
    each.ingestEach(
        trades, kMonitorNow, [&](std::size_t index) { acceptedEach.push_back(index); },
        [&](const LargeTradeBatch& batch) { batchesEach.push_back(batch); });

    EXPECT_EQ(acceptedEach, acceptedSingly);
    EXPECT_EQ(batchesEach, batchesSingly);
    EXPECT_FALSE(batchesEach.empty());
    EXPECT_EQ(each.retainedIdentityCount(), single.retainedIdentityCount());
    EXPECT_EQ(each.ignoredThrough(), single.ignoredThrough());
    EXPECT_TRUE(each.capacityLimited());
}

TEST(LargeTradeMonitorTests, ReceiptsAtTheTopOfTheClockRangeDoNotOverflow) {
    constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
    LargeTradeMonitor monitor("BTC", 10);
    const std::vector<Trade> baseline{monitoredTrade(top - 10, 1)};
    EXPECT_EQ(monitor.ingest(baseline, top - 4000).size(), 1u);
    const std::vector<Trade> large{sized(top, 2, "60000")};
    EXPECT_EQ(monitor.ingest(large, top).size(), 1u);
    EXPECT_EQ(monitor.takeBatch()->largest.tid, 2);
}

} // namespace
