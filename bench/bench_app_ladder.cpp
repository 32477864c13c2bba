// The L2 book column and the trade tape: one ladder update of 20 + 20 levels, three of them flashing,
// at 310 × 1,000 points (new inputs with every row formatted, then the whole surface painted) at
// device pixel ratios 1 and 2; and one tape publication of 500 trades (the column's price decimals
// over all of them, the rows in view formatted and painted).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>

#include "VeltraneApp/book/BookSurface.h"
#include "VeltraneApp/book/TradeTapeSurface.h"
#include "VeltraneCore/design/ChartDateFormat.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/support/SettingsStore.h"

namespace {

using namespace veltrane;

void ensureApplication() {
    static const std::unique_ptr<QApplication> application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench_app_ladder";
        static char* argv[] = {name, nullptr};
        return std::make_unique<QApplication>(argc, argv);
    }();
}

// 20 levels a side around 64000; `moved` puts three prices of its own into the book.
OrderBook ladderOf(bool moved, int step) {
    OrderBook book{"BTC", 1'700'000'000'000 + step, {{}, {}}};
    for (int i = 0; i < 20; ++i) {
        const std::string size = std::to_string(1 + (i + step) % 7) + ".25";
        const bool shifted = moved && (i == 0 || i == 4 || i == 9);
        book.levels[0].push_back(BookLevel{std::to_string(64000 - i) + (shifted ? ".25" : ".5"), size, 3});
        book.levels[1].push_back(BookLevel{std::to_string(64001 + i) + ".5", size, 2});
    }
    return book;
}

Market btc() {
    return Market("BTC", "BTC", 0, 5, 50, Market::Kind::perp, false, std::nullopt, std::nullopt, std::nullopt, false,
                  std::nullopt, std::nullopt);
}

void BM_BookLadderUpdate(benchmark::State& state) {
    ensureApplication();
    const double ratio = static_cast<double>(state.range(0));
    InMemorySettingsStore store;
    NumberFormattingPreferences numbers(store);
    auto now = std::make_shared<double>(100.0);
    BookSurface surface(BookViewEnvironment{}, numbers, [now] { return *now; });
    surface.resize(310, 1000);
    QImage canvas(static_cast<int>(310 * ratio), static_cast<int>(1000 * ratio), QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(ratio);
    BookSurface::Inputs inputs;
    inputs.market = btc();
    inputs.fresh = true;
    inputs.usable = true;
    inputs.caption = "BTC · Public L2";
    const std::vector<OrderBook> books = {ladderOf(false, 0), ladderOf(true, 1)};
    std::size_t next = 0;
    int step = 0;
    for (auto _ : state) {
        next = (next + 1) % books.size();
        *now += 0.9;  // each book's new prices flash while the next one comes
        inputs.book = books[next];
        inputs.book->time += ++step;
        surface.setInputs(inputs, {});
        *now += 0.2;  // mid-flash
        surface.render(&canvas);
        benchmark::DoNotOptimize(canvas.constBits());
    }
}
BENCHMARK(BM_BookLadderUpdate)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_TradeTapePublication(benchmark::State& state) {
    ensureApplication();
    InMemorySettingsStore store;
    NumberFormattingPreferences numbers(store);
    TradeTapeSurface surface(BookViewEnvironment{}, numbers, ChartDateFormat::shared("en_GB", "UTC"));
    surface.resize(310, 260);
    QImage canvas(310, 260, QImage::Format_ARGB32_Premultiplied);
    std::vector<SharedList<Trade>> lists;
    for (int list = 0; list < 2; ++list) {
        std::vector<Trade> trades;
        for (int i = 0; i < 500; ++i) {
            trades.push_back(Trade{"BTC", i % 3 ? "B" : "A", std::to_string(64000 + (i + list) % 40) + (i % 2 ? ".5" : ".25"),
                                   std::to_string(1 + i % 9) + ".125", 1'700'000'000'000 - i * 700,
                                   static_cast<std::int64_t>(100'000 + list * 1000 - i)});
        }
        lists.emplace_back(std::move(trades));
    }
    TradeTapeSurface::Inputs inputs;
    inputs.live = true;
    inputs.status = "Live";
    inputs.caption = "BTC";
    inputs.sizeDecimals = 5;
    inputs.tokenSymbol = "BTC";
    std::size_t next = 0;
    for (auto _ : state) {
        next = (next + 1) % lists.size();
        inputs.trades = lists[next];
        surface.setInputs(inputs);
        surface.render(&canvas);
        benchmark::DoNotOptimize(canvas.constBits());
    }
}
BENCHMARK(BM_TradeTapePublication)->Unit(benchmark::kMicrosecond);

} // namespace
