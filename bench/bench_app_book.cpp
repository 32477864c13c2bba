// Book views: the level flashes of a depth ladder taking in a new book of 500 levels a side (20 rows
// shown), where a few prices come and go between consecutive books, as on a busy market; and one
// redraw of the L4 depth ladder (20 + 20 levels, one level expanded to 20 orders): new inputs, the
// rows brought up to date and the whole surface painted.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>

#include "VeltraneApp/book/DepthFlashState.h"
#include "VeltraneApp/book/L4DepthSurface.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/support/SettingsStore.h"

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

// Widgets and fonts on the offscreen platform for the whole program.
void ensureApplication() {
    static const std::unique_ptr<QApplication> application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench_app_book";
        static char* argv[] = {name, nullptr};
        return std::make_unique<QApplication>(argc, argv);
    }();
}

// 20 levels a side around 64000 with sizes that move with `step`; the best bid holds 20 orders.
OrderBook ladderOf(int step) {
    OrderBook book{"BTC", 1'700'000'000'000 + step, {{}, {}}};
    for (int i = 0; i < 20; ++i) {
        const std::string size = std::to_string(1 + (i + step) % 7) + ".25";
        book.levels[0].push_back(BookLevel{std::to_string(64000 - i) + ".5", size, i == 0 ? 20 : 3});
        book.levels[1].push_back(BookLevel{std::to_string(64001 + i) + ".5", size, 2});
    }
    return book;
}

L4OrderPage expandedPage(int step) {
    L4OrderPage page;
    page.coin = "BTC";
    page.side = L4OrderIdentity::Side::bid;
    page.price = *Decimal::parse("64000.5");
    page.totalOrderCount = 20;
    page.totalSize = Decimal(20);
    for (int i = 0; i < 20; ++i) {
        std::string owner = "0x" + std::string(38, 'a') + std::to_string(10 + i);
        page.orders.emplace_back(L4OrderIdentity(static_cast<std::uint64_t>(i + 1), owner, "BTC", page.side, "64000.5"),
                                 std::to_string(1 + (i + step) % 3));
    }
    return page;
}

void BM_L4DepthSurfaceRedraw(benchmark::State& state) {
    ensureApplication();
    InMemorySettingsStore store;
    NumberFormattingPreferences numbers(store);
    L4DepthSurface surface(BookViewEnvironment{}, numbers, [] { return 100.0; });
    surface.resize(340, 1200);
    QImage canvas(surface.size(), QImage::Format_ARGB32_Premultiplied);
    const std::vector<OrderBook> books = {ladderOf(0), ladderOf(1)};
    const std::vector<L4OrderPage> pages = {expandedPage(0), expandedPage(1)};
    L4DepthSurface::Inputs inputs;
    inputs.expandedLevel = L4DisplayedLevel{L4OrderIdentity::Side::bid, *Decimal::parse("64000.5")};
    inputs.usable = true;
    // 0: new inputs and the paint; 1: new inputs only; 2: the paint only.
    const auto part = state.range(0);
    std::size_t next = 0;
    for (auto _ : state) {
        if (part != 2) {
            next = (next + 1) % books.size();
            inputs.book = books[next];
            inputs.preview = pages[next];
            surface.setInputs(inputs, {});
        }
        if (part != 1) surface.render(&canvas);
        benchmark::DoNotOptimize(canvas.constBits());
    }
}
BENCHMARK(BM_L4DepthSurfaceRedraw)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
