// Order-by-order book: a large snapshot and its re-snapshot, busy blocks, many new levels at once,
// views and pages. Heap use is counted by the allocation meter.
//
// The main figures run three times on the same inputs, in one run: on the reducer ("Ours") and on
// the plain book of PlainL4Book.h, once reading the price and size texts itself ("PlainText") and
// once handed int64 ticks ("PlainTicks"), so that the ratios are read from one run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <list>
#include <map>
#include <malloc.h>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <sys/resource.h>

#include "VeltraneCore/l4/L4BookReducer.h"

#include "bench/L4BookBlocks.h"
#include "bench/PlainL4Book.h"

#include "bench/AllocationMeter.h"

namespace {

using namespace veltrane;
using namespace l4bench;

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Freed heap stays with the process instead of going back to the system at once: without this the
// reference books, which free millions of small blocks on a snapshot, would fault their pages in again
// on every snapshot, and their figures would measure the virtual machine's page faults.
const bool kHeapKept = [] {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return true;
}();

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

template <class Book>
const typename Book::Input& bigSnapshotInput() {
    static const typename Book::Input input = Book::prepare(bigSnapshot());
    return input;
}

// The first snapshot into a new book, with the heap it keeps per order and the minor page faults it
// takes (the figures of the last iteration).
template <class Book>
void BM_Snapshot2MOrders(benchmark::State& state) {
    const auto& input = bigSnapshotInput<Book>();
    double bytesPerOrder = 0;
    double peakPerOrder = 0;
    double faults = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto book = std::make_unique<Book>();
            const std::size_t before = gLiveBytes.load();
            gPeakBytes.store(before);
            const long faultsBefore = minorFaults();
            state.ResumeTiming();
            book->apply(input);
            state.PauseTiming();
            faults = static_cast<double>(minorFaults() - faultsBefore);
            bytesPerOrder = static_cast<double>(gLiveBytes.load() - before) / 2e6;
            peakPerOrder = static_cast<double>(gPeakBytes.load() - before) / 2e6;
        }
        state.ResumeTiming();
    }
    state.counters["bytes_per_order"] = bytesPerOrder;
    state.counters["peak_bytes_per_order"] = peakPerOrder;
    state.counters["minor_faults"] = faults;
    state.SetItemsProcessed(state.iterations() * 2'000'000);
}
BENCHMARK(BM_Snapshot2MOrders<Ours>)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Snapshot2MOrders<PlainText>)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Snapshot2MOrders<PlainTicks>)->Unit(benchmark::kMillisecond)->Iterations(3);

// A snapshot into a book that already holds the same 2,000,000 orders: what a resynchronisation costs.
template <class Book>
void BM_Resnapshot2MOrders(benchmark::State& state) {
    const auto& input = bigSnapshotInput<Book>();
    auto book = std::make_unique<Book>();
    book->apply(input);
    double faults = 0;
    for (auto _ : state) {
        const long faultsBefore = minorFaults();
        book->apply(input);
        faults = static_cast<double>(minorFaults() - faultsBefore);
    }
    state.counters["minor_faults"] = faults;
    state.SetItemsProcessed(state.iterations() * 2'000'000);
}
BENCHMARK(BM_Resnapshot2MOrders<Ours>)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_Resnapshot2MOrders<PlainText>)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_Resnapshot2MOrders<PlainTicks>)->Unit(benchmark::kMillisecond)->Iterations(4);

// Blocks of 1,000 changes at random places of the 2,000,000-order book: size updates ("update"), or
// 500 removals and 500 new orders at the removed orders' prices ("replace"). The blocks are drawn
// from one seed, so every design sees the same sequence; each is built outside the timing.
class BlockSource {
public:
    explicit BlockSource(bool replace) : replace_(replace) {
        for (const L4OrderChange& change : bigSnapshot().changes()) {
            live_.push_back(change.order());
        }
    }

    L4BookUpdate next() {
        std::vector<L4OrderChange> changes;
        changes.reserve(1000);
        for (int i = 0; i < (replace_ ? 500 : 1000); ++i) {
            L4Order& order = live_[random_() % live_.size()];
            if (!replace_) {
                changes.push_back(L4OrderChange::update(order.identity(), sizes_[(height_ + i) % 2]));
                continue;
            }
            changes.push_back(L4OrderChange::remove(order.identity()));
            const L4OrderIdentity& old = order.identity();
            order = L4Order(L4OrderIdentity(nextID_++, old.user(), kCoin, old.side(), old.rawPrice()), "3.5");
            changes.push_back(L4OrderChange::new_(order));
        }
        ++height_;
        return L4BookUpdate(kCoin, height_, static_cast<std::int64_t>(height_), false, std::move(changes));
    }

private:
    bool replace_;
    std::vector<L4Order> live_;
    std::mt19937_64 random_{7};
    std::uint64_t height_ = 1;
    std::uint64_t nextID_ = 5'000'000'000;
    std::array<const char*, 2> sizes_{"4.5", "0.75"};
};

template <class Book>
void blocksOnBigBook(benchmark::State& state, bool replace) {
    auto book = std::make_unique<Book>();
    book->apply(bigSnapshotInput<Book>());
    BlockSource source(replace);
    timedBlocks(state, *book, [&](std::uint64_t) { return source.next(); }, 1000);
}
template <class Book>
void BM_UpdateBlockOn2MBook(benchmark::State& state) {
    blocksOnBigBook<Book>(state, false);
}
template <class Book>
void BM_ReplaceBlockOn2MBook(benchmark::State& state) {
    blocksOnBigBook<Book>(state, true);
}
// Each block is made and prepared outside the timing, which costs about as much as applying it, and
// the library calls a benchmark's function again for every run it makes while it finds its count,
// each call building its own 2,000,000-order book and block source: with a minimum time these six took
// over a minute. A fixed count runs each once, on one book, with a thousand blocks for its mean.
BENCHMARK(BM_UpdateBlockOn2MBook<Ours>)->Unit(benchmark::kMicrosecond)->Iterations(1'000);
BENCHMARK(BM_UpdateBlockOn2MBook<PlainText>)->Unit(benchmark::kMicrosecond)->Iterations(1'000);
BENCHMARK(BM_UpdateBlockOn2MBook<PlainTicks>)->Unit(benchmark::kMicrosecond)->Iterations(1'000);
BENCHMARK(BM_ReplaceBlockOn2MBook<Ours>)->Unit(benchmark::kMicrosecond)->Iterations(1'000);
BENCHMARK(BM_ReplaceBlockOn2MBook<PlainText>)->Unit(benchmark::kMicrosecond)->Iterations(1'000);
BENCHMARK(BM_ReplaceBlockOn2MBook<PlainTicks>)->Unit(benchmark::kMicrosecond)->Iterations(1'000);

L4BookReducer oneDeepLevel() {
    L4BookReducer reducer = makeReducer();
    reducer.apply(deepLevelSnapshot());
    return reducer;
}

// 1,000 size updates per block on the deep level.
template <class Book>
void BM_UpdateBlockOnDeepLevel(benchmark::State& state) {
    deepLevelBlocks<Book, DeepLevelUpdates>(state);
}
// The untimed making of each block costs several times the tens of microseconds timed: at the library's
// own count (up to 40,000 blocks) these six took a minute. A fixed count keeps a stable mean.
BENCHMARK(BM_UpdateBlockOnDeepLevel<Ours>)->Unit(benchmark::kMicrosecond)->Iterations(2'000);
BENCHMARK(BM_UpdateBlockOnDeepLevel<PlainText>)->Unit(benchmark::kMicrosecond)->Iterations(2'000);
BENCHMARK(BM_UpdateBlockOnDeepLevel<PlainTicks>)->Unit(benchmark::kMicrosecond)->Iterations(2'000);

// 500 removals and 500 new orders per block on the deep level.
template <class Book>
void BM_ReplaceBlockOnDeepLevel(benchmark::State& state) {
    deepLevelBlocks<Book, DeepLevelReplacements>(state);
}
BENCHMARK(BM_ReplaceBlockOnDeepLevel<Ours>)->Unit(benchmark::kMicrosecond)->Iterations(2'000);
BENCHMARK(BM_ReplaceBlockOnDeepLevel<PlainText>)->Unit(benchmark::kMicrosecond)->Iterations(2'000);
BENCHMARK(BM_ReplaceBlockOnDeepLevel<PlainTicks>)->Unit(benchmark::kMicrosecond)->Iterations(2'000);

// 50,000 bid levels at whole prices 1...50,000, one order each.
const L4BookUpdate& wideLadderSnapshot() {
    static const L4BookUpdate update = [] {
        std::vector<L4OrderChange> changes;
        for (std::uint64_t i = 1; i <= 50'000; ++i) {
            changes.push_back(newOrder(i, Side::bid, std::to_string(i), "1", i % 100));
        }
        return L4BookUpdate(kCoin, 1, 1, true, std::move(changes));
    }();
    return update;
}

L4BookReducer wideLadder() {
    L4BookReducer reducer = makeReducer();
    reducer.apply(wideLadderSnapshot());
    return reducer;
}

// A block creating 10,000 levels between the existing ones; a second, untimed block removes them.
template <class Book>
void BM_BlockCreating10kLevels(benchmark::State& state) {
    Book book;
    book.apply(Book::prepare(wideLadderSnapshot()));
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
        {
            const L4BookUpdate create(kCoin, height, static_cast<std::int64_t>(height), false, adds);
            const L4BookUpdate drop(kCoin, height + 1, static_cast<std::int64_t>(height + 1), false, removes);
            const typename Book::Input createInput = Book::prepare(create);
            const typename Book::Input dropInput = Book::prepare(drop);
            height += 2;
            state.ResumeTiming();
            book.apply(createInput);
            state.PauseTiming();
            book.apply(dropInput);
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 10'000);
}
// Here too the untimed work (both blocks prepared, the levels removed again) is most of each iteration.
BENCHMARK(BM_BlockCreating10kLevels<Ours>)->Unit(benchmark::kMicrosecond)->Iterations(100);
BENCHMARK(BM_BlockCreating10kLevels<PlainText>)->Unit(benchmark::kMicrosecond)->Iterations(100);
BENCHMARK(BM_BlockCreating10kLevels<PlainTicks>)->Unit(benchmark::kMicrosecond)->Iterations(100);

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
