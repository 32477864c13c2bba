// The candle chart's full repaint and its plan alone: 5,000 visible candles with volume, grid, price
// and time axes and legend into 1,200 × 600 points, at device pixel ratio 1 and 2.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "design/ChartDateFormat.h"
#include "chart/ChartFontMetrics.h"
#include "chart/ChartPlotPainter.h"
#include "chart/ChartPlotPlan.h"
#include "design/NumberFormattingPreferences.h"
#include "support/SettingsStore.h"
#include "design/Palette.h"
#include "marketdata/CandleChartSeries.h"
#include "tests/support/ProcessLocale.h"

namespace {

using namespace veltrane;

// Widgets and fonts on the offscreen platform for the whole program.
QApplication& application() {
    static const std::unique_ptr<QApplication> app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench_app_chart";
        static char* argv[] = {name, nullptr};
        return std::make_unique<QApplication>(argc, argv);
    }();
    return *app;
}

CandleChartSeries fiveThousandCandles() {
    std::vector<Candle> candles;
    candles.reserve(5000);
    double price = 60'000;
    for (int k = 0; k < 5000; ++k) {
        Candle c;
        c.t = 1'700'000'000'000 + std::int64_t{k} * 60'000;
        c.T = c.t + 59'999;
        c.s = "BTC";
        c.i = "1m";
        const double next = price + ((k * 7919) % 200 - 100);
        c.o = veltrane::test::plainNumber(price);
        c.c = veltrane::test::plainNumber(next);
        c.h = veltrane::test::plainNumber(std::max(price, next) + 40);
        c.l = veltrane::test::plainNumber(std::min(price, next) - 40);
        c.v = std::to_string(1 + (k * 31) % 97);
        c.n = 1;
        candles.push_back(std::move(c));
        price = next;
    }
    return CandleChartSeries(std::move(candles));
}

struct Scene {
    CandleChartSeries series = fiveThousandCandles();
    std::shared_ptr<const ChartDateFormat> dates = ChartDateFormat::shared("en_US", "UTC");
    ChartFontMetrics metrics;
    InMemorySettingsStore store;
    NumberFormattingPreferences numbers{store};

    ChartPlotPlan::Inputs inputs() const {
        ChartPlotPlan::Inputs in;
        in.series = &series;
        in.window = ChartWindow(5000, 0, 5000);
        in.timeframe = Timeframe::m1;
        in.hover = ChartPoint{700, 200};
        in.width = 1200;
        in.height = 600;
        in.dates = dates.get();
        in.metrics = &metrics;
        in.numbers = &numbers;
        return in;
    }
};

void BM_ChartPlanOnly(benchmark::State& state) {
    application();
    const Scene scene;
    const auto in = scene.inputs();
    for (auto _ : state) {
        auto plan = ChartPlotPlan::make(in);
        benchmark::DoNotOptimize(plan);
    }
}
BENCHMARK(BM_ChartPlanOnly)->Unit(benchmark::kMillisecond);

void BM_ChartFullRepaint(benchmark::State& state) {
    application();
    const double ratio = static_cast<double>(state.range(0));
    const Scene scene;
    const auto in = scene.inputs();
    QImage image(QSize(1200, 600) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    const QColor background = Palette{ColorScheme::dark}.background();
    for (auto _ : state) {
        image.fill(background);
        QPainter painter(&image);
        const auto plan = ChartPlotPlan::make(in);
        ChartPlotPainter::paint(painter, *plan, ColorScheme::dark, ColorSchemeContrast::standard, ratio);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_ChartFullRepaint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
