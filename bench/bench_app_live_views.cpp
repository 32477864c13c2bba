// Views in a window as the market streams: the trade tape given eight new trades on top of its 80 (each
// with its explorer link) per round, at 100 % and 200 % text; the candle chart's plot of 150 candles
// given its state twice per round (a change of the market that left the chart as it was, then a trade
// in the live candle). Each round ends with the window drawn.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include <QApplication>
#include <QWidget>

#include "bench/OffscreenApplication.h"
#include "VeltraneApp/book/TradeTapeSurface.h"
#include "VeltraneApp/chart/ChartFontMetrics.h"
#include "VeltraneApp/chart/ChartPlotView.h"
#include "VeltraneCore/marketdata/CandleChartSeries.h"
#include "tests/support/ProcessLocale.h"
#include "VeltraneCore/design/ChartDateFormat.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/support/SettingsStore.h"

namespace {

using namespace veltrane;

// Feeds made-up trades and candles to two offscreen views and times how long each takes to accept
// new input and handle the events that follow. Numbered trades are stacked for the tape outside
// the timed part, then handed over as one set of inputs. The chart's series are all built before
// its loop, which only steps through them. Both benchmarks create the application before the first
// widget and run pending events before timing starts.
Trade tradeOf(std::int64_t tid) {
    // Prices follow from the id alone, so runs are repeatable: id 1 gives 7919 % 200 = 119 and the
    // text 60119.1, id 2 gives 60038.2.
    const std::string price = std::to_string(60'000 + (tid * 7919) % 200) + "." + std::to_string(tid % 10);
    return Trade{"BTC", tid % 3 ? "B" : "A", price, std::to_string(1 + tid % 13) + ".25", 1'700'000'000'000 + tid * 50, tid};
}

void BM_TapeNewTradesDrawn(benchmark::State& state) {
    bench::offscreenApplication();
    const double scale = static_cast<double>(state.range(0)) / 100;
    InMemorySettingsStore store;
    NumberFormattingPreferences numbers(store);
    BookViewEnvironment environment;
    environment.scale = scale;
    QWidget host;
    // The host owns the surface as its child. Being declared after the store, preferences and
    // environment, it is destroyed before them and takes the surface along.
    auto* surface = new TradeTapeSurface(environment, numbers, ChartDateFormat::shared("en_GB", "UTC"), &host);
    host.resize(QSize(310, 600) * scale);
    surface->resize(host.size());
    host.show();
    std::vector<Trade> trades;
    TradeTapeRows::LinkMap links;
    std::int64_t next = 1;
    TradeTapeSurface::Inputs in;
    in.live = true;
    in.status = "Live";
    in.caption = "BTC";
    in.sizeDecimals = 2;
    in.tokenSymbol = "BTC";
    const auto arrive = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const Trade trade = tradeOf(next++);
            links.emplace(trade.id(), "https://explorer.veltrane.test/tx/0x" + std::to_string(trade.tid));
            // Inserting at the front keeps the newest trade first, so the cut to 80 drops the
            // oldest: after ids 1 to 80, eight more leave 88 down to 9.
            trades.insert(trades.begin(), trade);
        }
        if (trades.size() > 80) trades.resize(80);
        in.trades = SharedList<Trade>(trades);
        in.explorerURLs = SharedValue<TradeTapeRows::LinkMap>(links);
        if (links.size() > 4096) links.clear();
    };
    arrive(80);
    surface->setInputs(in);
    QApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        arrive(8);
        state.ResumeTiming();
        surface->setInputs(in);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_TapeNewTradesDrawn)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

// 150 one-minute candles, the live one's close moved back and forth by trades.
std::vector<CandleChartSeries> liveSeries() {
    std::vector<Candle> candles;
    Candle minute;
    minute.s = "BTC";
    minute.i = "1m";
    minute.n = 1;
    double price = 60'000;
    for (int k = 0; k < 150; ++k) {
        Candle c = minute;
        c.t = 1'700'000'000'000 + std::int64_t{k} * 60'000;
        c.T = c.t + 59'999;
        // Steps range from -100 to 99, and the next candle opens at this close: the first falls
        // from 60000 to 59900, the second rises by 19 to 59919.
        const double next = price + ((k * 7919) % 200 - 100);
        c.o = veltrane::test::plainNumber(price);
        c.c = veltrane::test::plainNumber(next);
        c.h = veltrane::test::plainNumber(std::max(price, next) + 40);
        c.l = veltrane::test::plainNumber(std::min(price, next) - 40);
        c.v = std::to_string(1 + (k * 31) % 97);
        candles.push_back(std::move(c));
        price = next;
    }
    std::vector<CandleChartSeries> series;
    // With room for all three, no reallocation moves the first series, whose address is passed
    // when the others are built.
    series.reserve(3);
    series.emplace_back(candles);
    const double open = std::stod(candles.back().o);
    for (const int step : {3, 7}) {
        // Only the close changes. The last candle first closes at open + 31, with its high at open
        // + 71 and low at open - 40, so both new closes stay inside that range.
        candles.back().c = veltrane::test::plainNumber(open + step);
        series.emplace_back(candles, &series.front());
    }
    return series;
}

void BM_ChartPlotViewFollowingTrades(benchmark::State& state) {
    bench::offscreenApplication();
    const std::vector<CandleChartSeries> series = liveSeries();
    InMemorySettingsStore store;
    NumberFormattingPreferences numbers(store);
    QWidget host;
    auto* view = new ChartPlotView(&numbers, ColorScheme::dark, ColorSchemeContrast::standard, 1, &host);
    host.resize(1200, 600);
    view->resize(1200, 600);
    host.show();
    QApplication::processEvents();
    std::size_t k = 0;
    const auto stateOf = [&](std::size_t i) {
        ChartPlotView::State s;
        s.series = series[i % series.size()];
        s.window = ChartWindow(150, 0, 150);
        s.timeframe = Timeframe::m1;
        return s;
    };
    for (auto _ : state) {
        // Repeats the state the previous round ended with; the next call brings the following
        // series. Rounds go 0 then 1, 1 then 2, 2 then 0, and only the very first call brings a
        // new state here.
        view->setState(stateOf(k));
        view->setState(stateOf(++k));
        QApplication::processEvents();
    }
}
BENCHMARK(BM_ChartPlotViewFollowingTrades)->Unit(benchmark::kMicrosecond);

} // namespace
