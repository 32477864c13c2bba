// The candle chart's full repaint and its plan alone: 5,000 visible candles with volume, grid, price
// and time axes and legend into 1,200 × 600 points, at device pixel ratio 1 and 2. Then a trade in the
// live candle of 150 visible ones: planned and drawn whole, or drawn only where the plan changed.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "VeltraneCore/design/ChartDateFormat.h"
#include "VeltraneApp/chart/ChartFontMetrics.h"
#include "VeltraneApp/chart/ChartPlotPainter.h"
#include "VeltraneCore/chart/ChartPlotPlan.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneCore/marketdata/CandleChartSeries.h"
#include "tests/support/ProcessLocale.h"

namespace {

using namespace veltrane;

// Widgets and fonts on the offscreen platform for the whole program.
QApplication& application() {
    static const std::unique_ptr<QApplication> app = [] {
        // Qt picks its platform plugin while the QApplication is constructed, so the variable has
        // to be set before that.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so these
        // are static rather than locals of the lambda.
        static int argc = 1;
        static char name[] = "bench_app_chart";
        static char* argv[] = {name, nullptr};
        return std::make_unique<QApplication>(argc, argv);
    }();
    return *app;
}

// The walk is fixed, so every run draws the same candles. Each step is (k * 7919) % 200 - 100,
// from -100 to 99: k = 0 gives 60,000 to 59,900, k = 1 gives +19 to 59,919. Each 200 candles go
// through every remainder once and sum to -100, so the 25 rounds end at 57,500 and the price never
// nears zero.
CandleChartSeries fiveThousandCandles() {
    std::vector<Candle> candles;
    candles.reserve(5000);
    double price = 60'000;
    for (int k = 0; k < 5000; ++k) {
        Candle c;
        c.t = 1'700'000'000'000 + std::int64_t{k} * 60'000;
        // The close time is inclusive, one millisecond before the next candle opens.
        c.T = c.t + 59'999;
        c.s = "BTC";
        c.i = "1m";
        const double next = price + ((k * 7919) % 200 - 100);
        c.o = veltrane::test::plainNumber(price);
        c.c = veltrane::test::plainNumber(next);
        // The high and low reach 40 beyond the body on both sides, so even a candle with a tiny
        // body has wicks to draw.
        c.h = veltrane::test::plainNumber(std::max(price, next) + 40);
        c.l = veltrane::test::plainNumber(std::min(price, next) - 40);
        c.v = std::to_string(1 + (k * 31) % 97);
        c.n = 1;
        candles.push_back(std::move(c));
        price = next;
    }
    return CandleChartSeries(std::move(candles));
}

// inputs() hands out raw pointers to the members, so the scene must stay in place and outlive the
// inputs made from it. numbers is built on store and must stay declared after it.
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
        // The plan is made and released within the pass with no image involved, so the gap to the
        // full repaint is the cost of filling and painting.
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
    // The image is sized in device pixels, 2400 × 1200 at ratio 2, while setting the ratio on it
    // keeps the painter's coordinates in 1200 × 600 points. Ratio 2 thus paints four times the
    // pixels from the same plan inputs.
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

// The live candle of the last 150 of the scene's candles, its close moved back and forth by a trade.
struct LiveScene {
    // Three versions of the same 150 candles: the original, then the last close at open + 3 and at
    // open + 7.
    std::vector<CandleChartSeries> series;
    std::shared_ptr<const ChartDateFormat> dates = ChartDateFormat::shared("en_US", "UTC");
    ChartFontMetrics metrics;
    InMemorySettingsStore store;
    NumberFormattingPreferences numbers{store};

    LiveScene() {
        const CandleChartSeries all = fiveThousandCandles();
        std::vector<Candle> candles(all.candles().end() - 150, all.candles().end());
        const std::string open = candles.back().o;
        // The later series are built with a pointer to the first. Without the reserve, growing the
        // vector would move its elements and leave that address dangling.
        series.reserve(3);
        series.emplace_back(candles);
        for (const int step : {3, 7}) {
            // Only the close changes. The last candle opens at 57,519 and first closes at 57,500;
            // the new closes are 57,522 and 57,526, both under its high of 57,559, so the high and
            // low still hold.
            candles.back().c = veltrane::test::plainNumber(std::stod(open) + step);
            series.emplace_back(candles, &series.front());
        }
    }
    ChartPlotPlan::Inputs inputs(std::size_t k) const {
        ChartPlotPlan::Inputs in;
        // k may grow without bound; the remainder cycles through the three versions, so
        // consecutive values of k always give different closes.
        in.series = &series[k % series.size()];
        in.window = ChartWindow(150, 0, 150);
        in.timeframe = Timeframe::m1;
        in.width = 1200;
        in.height = 600;
        in.dates = dates.get();
        in.metrics = &metrics;
        in.numbers = &numbers;
        return in;
    }
};

// What every trade cost while the view planned and drew itself whole at each change.
void BM_ChartLiveTradeWholeRepaint(benchmark::State& state) {
    application();
    const double ratio = static_cast<double>(state.range(0));
    const LiveScene scene;
    QImage image(QSize(1200, 600) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    const QColor background = Palette{ColorScheme::dark}.background();
    std::size_t k = 0;
    for (auto _ : state) {
        image.fill(background);
        QPainter painter(&image);
        const auto plan = ChartPlotPlan::make(scene.inputs(++k));
        ChartPlotPainter::paint(painter, *plan, ColorScheme::dark, ColorSchemeContrast::standard, ratio);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_ChartLiveTradeWholeRepaint)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The same trade drawn only where the new plan differs from the last one (its background filled first,
// as a widget's partial update does).
void BM_ChartLiveTradeChangedRegion(benchmark::State& state) {
    application();
    const double ratio = static_cast<double>(state.range(0));
    const LiveScene scene;
    QImage image(QSize(1200, 600) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    const QColor background = Palette{ColorScheme::dark}.background();
    std::size_t k = 0;
    // A plan of version 0 is made before the timing, so that the first pass, which plans version
    // 1, has something to compare with.
    auto last = ChartPlotPlan::make(scene.inputs(k));
    double share = 0;
    for (auto _ : state) {
        auto plan = ChartPlotPlan::make(scene.inputs(++k));
        // The region is in points, like the plan, and not in device pixels; the ratio reaches the
        // painter separately.
        const QRegion region = ChartPlotPainter::changedRegion(*last, *plan, QSize(1200, 600));
        QPainter painter(&image);
        painter.setClipRegion(region);
        painter.fillRect(QRect(0, 0, 1200, 600), background);
        // The clip serves the background fill only; paint is given the region as an argument
        // instead.
        painter.setClipping(false);
        ChartPlotPainter::paint(painter, *plan, ColorScheme::dark, ColorSchemeContrast::standard, ratio, region);
        painter.end();
        long long area = 0;
        // The rectangles of a QRegion do not overlap, so their areas add up without double
        // counting. A single 60 × 600 strip would give 36,000 / 720,000 = 0.05. This sum runs
        // inside the timed pass.
        for (const QRect& r : region) area += static_cast<long long>(r.width()) * r.height();
        share = static_cast<double>(area) / (1200.0 * 600.0);
        // The old plan is replaced only after the region has been computed from both, and the next
        // pass compares with this one.
        last = std::move(plan);
        benchmark::DoNotOptimize(image.constBits());
    }
    // share is overwritten on each pass, so the counter reports the last one, not a mean. The
    // close moves by 22, 4 or 26 depending on where the cycle stops, so the figure can vary with
    // the iteration count.
    state.counters["region_share"] = share;
}
BENCHMARK(BM_ChartLiveTradeChangedRegion)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
