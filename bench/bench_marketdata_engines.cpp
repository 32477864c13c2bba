// The two market-data engines' ingest of one message: a 20-level L2 snapshot and a delta changing all
// 20 levels of both sides (web incremental source); an L4 snapshot of 1,000 orders on 20 levels per side
// and a block of 20 size changes on that book. Beside the mean per call, each benchmark reports the
// p50 and p99 of the engine's own processing-time ring (the last 2,048 ingests, in microseconds).
// The L2 delta also runs on the plain ladder of PlainL2Ladder.h reading the same message's delta and
// parsing its texts itself (PlainDecimal), so that the ratio is read from one run.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "VeltraneCore/l4/L4BookModel.h"
#include "VeltraneCore/marketdata/L4MarketDataEngine.h"
#include "VeltraneCore/marketdata/MarketDataEngine.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/venue/ReceiptClock.h"
#include "bench/PlainL2Ladder.h"
#include "tests/marketdata/MarketDataEngineTestSupport.h"

using namespace veltrane;

namespace {


using mdtest::subscriptionOf;

JSONValue snapshotMessage(std::int64_t time = 100) {
    std::string bids;
    std::string asks;
    for (int i = 0; i < 20; ++i) {
        bids += std::string(i ? "," : "") + R"({"px":")" + std::to_string(1000 - i) + R"(","sz":"1.5","n":3})";
        asks += std::string(i ? "," : "") + R"({"px":")" + std::to_string(1001 + i) + R"(","sz":"2.25","n":2})";
    }
    return JSONValue::parse(R"({"s":{"coin":"BTC","time":)" + std::to_string(time) + R"(,"levels":[[)" + bids +
                            "],[" + asks + "]]}}");
}

// Every level of both sides gets a new size; the three best of each side are removed and put back, so
// applying it to its own result gives the same book again.
JSONValue deltaMessage() {
    std::string bids;
    std::string asks;
    for (int i = 0; i < 20; ++i) {
        bids += std::string(i ? "," : "") + R"({"p":")" + std::to_string(1000 - i) + R"(","s":"1.75"})";
        asks += std::string(i ? "," : "") + R"({"p":")" + std::to_string(1001 + i) + R"(","s":"0.5"})";
    }
    return JSONValue::parse(R"({"u":{"c":"BTC","t":101,"l":[[)" + bids + "],[" + asks +
                            R"(]],"r":[[0,1,2],[0,1,2]]}})");
}

template <class Summary>
void reportPercentiles(benchmark::State& state, const Summary& summary) {
    if (summary && summary->p50Seconds) {
        state.counters["p50_us"] = *summary->p50Seconds * 1e6;
        state.counters["p99_us"] = *summary->p99Seconds * 1e6;
    }
}

void BM_L2EngineIngestSnapshot(benchmark::State& state) {
    MarketDataStreams engine(1, MarketDataQuality::kEnginePolicy);
    const auto handle = engine.open(subscriptionOf(MarketDataSourceID::webIncrementalL2));
    const JSONValue snapshot = snapshotMessage();
    for (auto _ : state) {
        auto book = engine.ingest(snapshot, handle, ReceiptClock::now());
        benchmark::DoNotOptimize(book);
    }
    reportPercentiles(state, engine.latency(handle));
}
BENCHMARK(BM_L2EngineIngestSnapshot);

void BM_L2EngineIngestDelta(benchmark::State& state) {
    MarketDataStreams engine(1, MarketDataQuality::kEnginePolicy);
    const auto handle = engine.open(subscriptionOf(MarketDataSourceID::webIncrementalL2));
    engine.ingest(snapshotMessage(), handle, ReceiptClock::now());
    const JSONValue delta = deltaMessage();
    std::int64_t sinceSnapshot = 0;
    for (auto _ : state) {
        // A fresh baseline now and then (outside the timing): a stream's baseline lasts 300 s. Of the
        // deltas' time, since the book refuses a snapshot older than the one it holds.
        if (++sinceSnapshot == 100'000) {
            state.PauseTiming();
            engine.ingest(snapshotMessage(101), handle, ReceiptClock::now());
            sinceSnapshot = 0;
            state.ResumeTiming();
        }
        auto book = engine.ingest(delta, handle, ReceiptClock::now());
        benchmark::DoNotOptimize(book);
    }
    reportPercentiles(state, engine.latency(handle));
}
BENCHMARK(BM_L2EngineIngestDelta);

void BM_L2PlainDecimalIngestDelta(benchmark::State& state) {
    const OrderBook book = snapshotMessage()["s"].decode<OrderBook>();
    plainbench::PlainL2Ladder ladder("BTC", book);
    const JSONValue delta = deltaMessage();
    for (auto _ : state) {
        auto top = ladder.apply(delta["u"]);
        benchmark::DoNotOptimize(top);
    }
}
BENCHMARK(BM_L2PlainDecimalIngestDelta);

const std::string kUser = "0x" + std::string(40, 'a');

L4OrderIdentity identity(std::uint64_t oid) {
    // Orders 1...500 are bids on 20 levels from 1000 down, 501...1000 asks from 1001 up.
    const bool bid = oid <= 500;
    const std::uint64_t level = (bid ? oid - 1 : oid - 501) % 20;
    const std::string price = std::to_string(bid ? 1000 - level : 1001 + level);
    return L4OrderIdentity(oid, kUser, "BTC", bid ? L4OrderIdentity::Side::bid : L4OrderIdentity::Side::ask, price);
}

L4BookUpdate l4Snapshot(std::uint64_t height) {
    std::vector<L4OrderChange> changes;
    for (std::uint64_t oid = 1; oid <= 1000; ++oid) {
        changes.push_back(L4OrderChange::new_(L4Order(identity(oid), "1.5")));
    }
    return L4BookUpdate("BTC", height, 1'700'000'000'000, true, std::move(changes));
}

// 20 size changes: ten bids and ten asks across the levels.
L4BookUpdate l4Changes(std::uint64_t height, bool odd) {
    std::vector<L4OrderChange> changes;
    for (std::uint64_t i = 0; i < 10; ++i) {
        changes.push_back(L4OrderChange::update(identity(1 + i * 7), odd ? "2" : "1.25"));
        changes.push_back(L4OrderChange::update(identity(501 + i * 7), odd ? "0.5" : "1.75"));
    }
    return L4BookUpdate("BTC", height, 1'700'000'000'000, false, std::move(changes));
}

void BM_L4EngineIngestSnapshot(benchmark::State& state) {
    L4MarketDataStreams engine(1, L4MarketDataStreams::kMaximumOrders, L4MarketDataStreams::kMaximumChanges,
                               MarketDataQuality::kEnginePolicy);
    auto handle = engine.open(subscriptionOf(MarketDataSourceID::providerL4));
    std::vector<L4BookUpdate> snapshots;
    for (std::uint64_t height = 1; height <= 64; ++height) snapshots.push_back(l4Snapshot(height));
    std::uint64_t height = 0;
    for (auto _ : state) {
        if (height == snapshots.size()) {
            // Heights must rise: a new stream starts the sequence again (outside the timing).
            state.PauseTiming();
            engine.close(handle);
            handle = engine.open(subscriptionOf(MarketDataSourceID::providerL4));
            height = 0;
            state.ResumeTiming();
        }
        auto book = engine.ingest(snapshots[height++], handle, ReceiptClock::now());
        benchmark::DoNotOptimize(book);
    }
    reportPercentiles(state, engine.latency(handle));
}
BENCHMARK(BM_L4EngineIngestSnapshot);

void BM_L4EngineIngestDelta(benchmark::State& state) {
    L4MarketDataStreams engine(1, L4MarketDataStreams::kMaximumOrders, L4MarketDataStreams::kMaximumChanges,
                               MarketDataQuality::kEnginePolicy);
    const auto handle = engine.open(subscriptionOf(MarketDataSourceID::providerL4));
    engine.ingest(l4Snapshot(1), handle, ReceiptClock::now());
    // Blocks are built ahead, outside the timing, in batches.
    std::vector<L4BookUpdate> blocks;
    std::uint64_t height = 1;
    std::size_t next = 0;
    std::int64_t sinceSnapshot = 0;
    for (auto _ : state) {
        if (next == blocks.size()) {
            state.PauseTiming();
            blocks.clear();
            for (int i = 0; i < 4096; ++i) {
                ++height;
                blocks.push_back(l4Changes(height, height % 2 == 1));
            }
            next = 0;
            state.ResumeTiming();
        }
        if (++sinceSnapshot == 100'000) {
            state.PauseTiming();
            engine.ingest(l4Snapshot(++height), handle, ReceiptClock::now());
            for (auto& block : blocks) {
                ++height;
                block = l4Changes(height, height % 2 == 1);
            }
            next = 0;
            sinceSnapshot = 0;
            state.ResumeTiming();
        }
        auto book = engine.ingest(blocks[next++], handle, ReceiptClock::now());
        benchmark::DoNotOptimize(book);
    }
    reportPercentiles(state, engine.latency(handle));
}
BENCHMARK(BM_L4EngineIngestDelta);

} // namespace
