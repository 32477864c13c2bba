// Book views: the level flashes of a depth ladder taking in a new book of 500 levels a side (20 rows
// shown), where a few prices come and go between consecutive books, as on a busy market.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "book/DepthFlashState.h"

namespace {

using namespace veltrane;

// Bids from 64000 and asks from 64001, 0.5 apart; `shift` moves every fiftieth level (from level
// `shift`) to a price of its own between its neighbours.
OrderBook bookOf(int levelsPerSide, int shift) {
    OrderBook book{"BTC", 1, {{}, {}}};
    book.levels[0].reserve(static_cast<std::size_t>(levelsPerSide));
    book.levels[1].reserve(static_cast<std::size_t>(levelsPerSide));
    for (int i = 0; i < levelsPerSide; ++i) {
        const bool moved = shift && i % 50 == shift;
        const int bidWhole = 64000 - (i + 1) / 2;
        const int askWhole = 64001 + i / 2;
        const char* bidFraction = i % 2 ? ".5" : (moved ? ".1" : ".0");
        const char* askFraction = i % 2 ? (moved ? ".6" : ".5") : ".0";
        book.levels[0].push_back(BookLevel{std::to_string(bidWhole) + bidFraction, "1.25", 3});
        book.levels[1].push_back(BookLevel{std::to_string(askWhole) + askFraction, "0.75", 2});
    }
    return book;
}

void BM_DepthFlashStateUpdate(benchmark::State& state) {
    const int levels = static_cast<int>(state.range(0));
    const std::vector<std::optional<OrderBook>> books = {bookOf(levels, 0), bookOf(levels, 1), bookOf(levels, 2),
                                                         bookOf(levels, 0)};
    DepthFlashState flashes;
    double now = 100;
    std::size_t next = 0;
    flashes.update(books[0], BookGrouping::full, 20, now);
    for (auto _ : state) {
        next = (next + 1) % books.size();
        now += 0.05;
        flashes.update(books[next], BookGrouping::full, 20, now);
        benchmark::DoNotOptimize(flashes.bids().size());
    }
}
BENCHMARK(BM_DepthFlashStateUpdate)->Arg(500)->Arg(20)->Unit(benchmark::kMicrosecond);

} // namespace
