// The order-by-order book's hot paths beside their floors, in one run:
//
// - a block of 1,000 size updates on a deep level (one price holding 100,000 orders), per change: the
//   reducer ("Ours") against the plain book handed int64 ticks ("Floor", PlainL4Book.h);
// - a block of 500 removals and 500 new orders on the same level, per change, against the same floor;
// - a busy block of 500 changes on its whole road, from a loopback provider stream over TLS to the
//   prepared book, against the reducer alone and the decoder alone on the same blocks (L4Road.h):
//   process CPU per block once the snapshot's book is in (`cpu_per_block_us`, the figure compared
//   with the floors, which also leave the snapshot out), and per connection what comes before it
//   (`connection_cpu_us`: channel, TLS handshake, the 20,000-order snapshot).

#include <benchmark/benchmark.h>

#include "bench/L4BookBlocks.h"
#include "bench/L4Road.h"

namespace {

using namespace l4bench;

// This program started again by the road's server process serves the blocks instead of measuring.
const bool kServed = (l4road::serveWhenAsked(), true);

// Time per change beside the time per block.
void perChange(benchmark::State& state) {
    state.counters["per_change"] =
        benchmark::Counter(1000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <class Book>
void BM_L4UpdateBlockDeepLevel(benchmark::State& state) {
    deepLevelBlocks<Book, DeepLevelUpdates>(state);
    perChange(state);
}
BENCHMARK(BM_L4UpdateBlockDeepLevel<Ours>)->Name("L4 update block, deep level/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_L4UpdateBlockDeepLevel<PlainTicks>)
    ->Name("L4 update block, deep level/floor: int64 ticks")
    ->Unit(benchmark::kMicrosecond);

template <class Book>
void BM_L4ReplaceBlockDeepLevel(benchmark::State& state) {
    deepLevelBlocks<Book, DeepLevelReplacements>(state);
    perChange(state);
}
BENCHMARK(BM_L4ReplaceBlockDeepLevel<Ours>)
    ->Name("L4 replace block 500 + 500, deep level/ours")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_L4ReplaceBlockDeepLevel<PlainTicks>)
    ->Name("L4 replace block 500 + 500, deep level/floor: int64 ticks")
    ->Unit(benchmark::kMicrosecond);

void BM_L4BlockRoad(benchmark::State& state) { l4road::road(state); }
BENCHMARK(BM_L4BlockRoad)
    ->Name("L4 block on its road, socket to prepared book/ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);

void BM_L4BlockReducer(benchmark::State& state) { l4road::reducer(state); }
BENCHMARK(BM_L4BlockReducer)
    ->Name("L4 block on its road, socket to prepared book/floor: the reducer alone")
    ->Unit(benchmark::kMillisecond);

void BM_L4BlockDecode(benchmark::State& state) { l4road::decode(state); }
BENCHMARK(BM_L4BlockDecode)
    ->Name("L4 block on its road, socket to prepared book/floor: the decoder alone")
    ->Unit(benchmark::kMillisecond);

} // namespace
