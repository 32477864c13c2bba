// Order-by-order book: a large snapshot, busy blocks at one level, many new levels at once, views
// and pages. Heap use is counted by the allocation meter.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "l4/L4BookReducer.h"

#include "AllocationMeter.h"

namespace {

using namespace veltrane;
using Side = L4OrderIdentity::Side;

constexpr const char* kCoin = "BTC";

std::string userText(std::uint64_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string user = "0x" + std::string(40, '0');
    for (int i = 0; i < 16; ++i) {
        user[41 - static_cast<std::size_t>(i)] = kDigits[(n >> (4 * i)) & 0xF];
    }
    return user;
}

L4OrderChange newOrder(std::uint64_t oid, Side side, const std::string& price, const std::string& size, std::uint64_t user) {
    return L4OrderChange::new_(L4Order(L4OrderIdentity(oid, userText(user), kCoin, side, price), size));
}

L4BookReducer makeReducer() {
    return L4BookReducer(NetworkEnvironment::mainnet, kCoin, 2'000'000, 2'000'000);
}

// 2,000,000 orders on 10,000 bid and 10,000 ask levels, ids shuffled, 10,000 owners.
const L4BookUpdate& bigSnapshot() {
    static const L4BookUpdate update = [] {
        std::mt19937_64 random(42);
        std::vector<std::uint64_t> ids(2'000'000);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            ids[i] = 1'000'000'000 + i * 7;
        }
        std::shuffle(ids.begin(), ids.end(), random);
        std::vector<L4OrderChange> changes;
        changes.reserve(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const bool bid = i % 2 == 0;
            const std::uint64_t level = (i / 2) % 10'000;
            const std::string price = bid ? std::to_string(50'000 - level) + ".5" : std::to_string(50'001 + level) + ".5";
            changes.push_back(newOrder(ids[i], bid ? Side::bid : Side::ask, price, std::to_string(1 + i % 97) + ".25",
                                       random() % 10'000));
        }
        return L4BookUpdate(kCoin, 1, 1, true, std::move(changes));
    }();
    return update;
}

void BM_Snapshot2MOrders(benchmark::State& state) {
    const L4BookUpdate& update = bigSnapshot();
    double bytesPerOrder = 0;
    double peakPerOrder = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            L4BookReducer reducer = makeReducer();
            const std::size_t before = gLiveBytes.load();
            gPeakBytes.store(before);
            state.ResumeTiming();
            benchmark::DoNotOptimize(reducer.apply(update));
            state.PauseTiming();
            bytesPerOrder = static_cast<double>(gLiveBytes.load() - before) / 2e6;
            peakPerOrder = static_cast<double>(gPeakBytes.load() - before) / 2e6;
        }
        state.ResumeTiming();
    }
    state.counters["bytes_per_order"] = bytesPerOrder;
    state.counters["peak_bytes_per_order"] = peakPerOrder;
    state.SetItemsProcessed(state.iterations() * 2'000'000);
}
BENCHMARK(BM_Snapshot2MOrders)->Unit(benchmark::kMillisecond)->Iterations(3);

// One bid level of 100,000 orders (ids 1...100,000) at 100 and one ask at 101.
L4BookReducer oneDeepLevel() {
    std::vector<L4OrderChange> changes;
    for (std::uint64_t oid = 1; oid <= 100'000; ++oid) {
        changes.push_back(newOrder(oid, Side::bid, "100", "1", oid % 500));
    }
    changes.push_back(newOrder(1'000'000'000'000, Side::ask, "101", "1", 1));
    L4BookReducer reducer = makeReducer();
    reducer.apply(L4BookUpdate(kCoin, 1, 1, true, std::move(changes)));
    return reducer;
}

// 1,000 size updates per block on the deep level.
void BM_UpdateBlockOnDeepLevel(benchmark::State& state) {
    L4BookReducer reducer = oneDeepLevel();
    std::uint64_t height = 2;
    std::uint64_t next = 1;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<L4OrderChange> changes;
        changes.reserve(1000);
        for (int i = 0; i < 1000; ++i) {
            const std::uint64_t oid = next;
            next = next % 100'000 + 1;
            changes.push_back(L4OrderChange::update(L4OrderIdentity(oid, userText(oid % 500), kCoin, Side::bid, "100"),
                                                    height % 2 == 0 ? "2" : "1.5"));
        }
        const L4BookUpdate update(kCoin, height, static_cast<std::int64_t>(height), false, std::move(changes));
        ++height;
        state.ResumeTiming();
        benchmark::DoNotOptimize(reducer.apply(update));
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_UpdateBlockOnDeepLevel)->Unit(benchmark::kMicrosecond);

// 500 removals and 500 new orders per block on the deep level.
void BM_ReplaceBlockOnDeepLevel(benchmark::State& state) {
    L4BookReducer reducer = oneDeepLevel();
    std::uint64_t height = 2;
    std::uint64_t oldest = 1;
    std::uint64_t newest = 100'000;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<L4OrderChange> changes;
        changes.reserve(1000);
        for (int i = 0; i < 500; ++i) {
            const std::uint64_t oid = oldest++;
            changes.push_back(L4OrderChange::remove(L4OrderIdentity(oid, userText(oid % 500), kCoin, Side::bid, "100")));
            ++newest;
            changes.push_back(newOrder(newest, Side::bid, "100", "1", newest % 500));
        }
        const L4BookUpdate update(kCoin, height, static_cast<std::int64_t>(height), false, std::move(changes));
        ++height;
        state.ResumeTiming();
        benchmark::DoNotOptimize(reducer.apply(update));
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ReplaceBlockOnDeepLevel)->Unit(benchmark::kMicrosecond);

// 50,000 bid levels at whole prices 1...50,000, one order each.
L4BookReducer wideLadder() {
    std::vector<L4OrderChange> changes;
    for (std::uint64_t i = 1; i <= 50'000; ++i) {
        changes.push_back(newOrder(i, Side::bid, std::to_string(i), "1", i % 100));
    }
    L4BookReducer reducer = makeReducer();
    reducer.apply(L4BookUpdate(kCoin, 1, 1, true, std::move(changes)));
    return reducer;
}

// A block creating 10,000 levels between the existing ones; a second, untimed block removes them.
void BM_BlockCreating10kLevels(benchmark::State& state) {
    L4BookReducer reducer = wideLadder();
    std::vector<L4OrderChange> adds;
    std::vector<L4OrderChange> removes;
    for (std::uint64_t i = 0; i < 10'000; ++i) {
        const std::string price = std::to_string(1 + i * 5) + ".5";
        const L4OrderIdentity identity(100'000 + i, userText(i), kCoin, Side::bid, price);
        adds.push_back(L4OrderChange::new_(L4Order(identity, "1")));
        removes.push_back(L4OrderChange::remove(identity));
    }
    std::uint64_t height = 2;
    for (auto _ : state) {
        state.PauseTiming();
        const L4BookUpdate create(kCoin, height, static_cast<std::int64_t>(height), false, adds);
        const L4BookUpdate drop(kCoin, height + 1, static_cast<std::int64_t>(height + 1), false, removes);
        height += 2;
        state.ResumeTiming();
        benchmark::DoNotOptimize(reducer.apply(create));
        state.PauseTiming();
        reducer.apply(drop);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(BM_BlockCreating10kLevels)->Unit(benchmark::kMicrosecond);

void BM_ViewDepth20(benchmark::State& state) {
    const L4BookReducer reducer = wideLadder();
    for (auto _ : state) {
        benchmark::DoNotOptimize(reducer.view(20));
    }
}
BENCHMARK(BM_ViewDepth20)->Unit(benchmark::kMicrosecond);

void BM_Page500OnDeepLevel(benchmark::State& state) {
    const L4BookReducer reducer = oneDeepLevel();
    const L4OrderPage first = reducer.orderPage(Side::bid, Decimal(100), std::nullopt, 500);
    const bool fromCursor = state.range(0) != 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            reducer.orderPage(Side::bid, Decimal(100), fromCursor ? first.nextCursor : std::nullopt, 500));
    }
}
BENCHMARK(BM_Page500OnDeepLevel)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
