// One busy L4 block (500 changes: 250 orders leave, 250 arrive on a book of 20,000 orders over 100
// levels a side) on the program's road, against the reducer alone, in one run:
//
// - "Road": a loopback gRPC server over TLS streams a snapshot and 400 such blocks; the provider feed
//   reads, bounds, decodes and maps each message, the L4 pump ingests it on its engine and hands the
//   prepared book on. Two figures, both process CPU: `cpu_per_block_us`, per block once the snapshot's
//   book has reached the reader (the steady state of a long-lived stream, measured like the engine and
//   the reducer, which apply the snapshot untimed), and `connection_cpu_us`, per connection, what comes
//   before it (the channel, the TLS handshake, the 20,000-order snapshot's decode and reduce);
//   `whole_road_cpu_per_block_us` is the two together spread over the connection's 400 blocks. The
//   server is trusted through the environment's roots, as the program trusts the provider, and runs
//   in a child process (this program started again), so the process CPU counted is the program's road
//   alone; the server's own CPU per block is reported beside it, and the steady state's CPU split by
//   thread: the L4 runtime's (decoding and reducing), the program's other threads', and gRPC's.
// - "Engine": the engine's ingest of each mapped block, which reduces it and prepares the book.
// - "Reducer": the reducer's application of each mapped block, nothing else.
// - "Decode": the feed's decoding of each block's message bytes into its changes, nothing else.
//
// The ratio Road / Reducer (steady state) is the cost of the road per block beside the book work it
// carries; a connection's own cost is read from `connection_cpu_us`.

#include <benchmark/benchmark.h>

#include "bench/L4Road.h"

namespace {

void BM_L4BlockRoad(benchmark::State& state) { l4road::road(state); }
BENCHMARK(BM_L4BlockRoad)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_L4BlockEngine(benchmark::State& state) { l4road::engine(state); }
BENCHMARK(BM_L4BlockEngine)->Unit(benchmark::kMillisecond);

void BM_L4BlockReducer(benchmark::State& state) { l4road::reducer(state); }
BENCHMARK(BM_L4BlockReducer)->Unit(benchmark::kMillisecond);

void BM_L4BlockDecode(benchmark::State& state) { l4road::decode(state); }
BENCHMARK(BM_L4BlockDecode)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    l4road::serveWhenAsked();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
