// Coin logos: reading a heavy document, drawing it once per size, and what a paint costs now that it
// shows the drawn image (against drawing the document on every paint, as views once did).

#include "VeltraneApp/design/SVGLogo.h"
#include "VeltraneCore/design/CoinIconRules.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <memory>
#include <random>
#include <string>

namespace {

using namespace veltrane;

// Fonts and the offscreen platform for the whole program.
void ensureApplication() {
    static const std::unique_ptr<QGuiApplication> application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench_coin_logo";
        static char* argv[] = {name, nullptr};
        return std::make_unique<QGuiApplication>(argc, argv);
    }();
}

// One path of random lines across the view box with a wide stroke, `points` points long (or, with
// `bytes`, until the document is that long): the costly kind of logo to draw.
QByteArray randomPath(int points, std::size_t bytes = 0) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coordinate(0, 99);
    std::string document = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100"><path d="M0 0)";
    for (int i = 0; bytes ? document.size() + 80 < bytes : i < points; ++i) {
        document += " L" + std::to_string(coordinate(random)) + " " + std::to_string(coordinate(random));
    }
    document += R"(" stroke="#000" stroke-width="8" fill="#888"/></svg>)";
    return QByteArray::fromStdString(document);
}

// A mebibyte of path: refused by the work bound after one scan, before the renderer reads it.
void decodeMebibytePath(benchmark::State& state) {
    ensureApplication();
    const QByteArray document = randomPath(0, kCoinLogoByteLimit);
    for (auto _ : state) {
        SVGLogo logo = decodeSVGLogo(document, kCoinLogoByteLimit);
        benchmark::DoNotOptimize(logo);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * document.size());
}
BENCHMARK(decodeMebibytePath)->Unit(benchmark::kMillisecond);

// The heaviest path the work bound lets through, read (on the logo worker in the application).
void decodePathAtTheWorkBound(benchmark::State& state) {
    ensureApplication();
    const QByteArray document = randomPath(kSVGLogoMaxPathNumbers / 2 - 1);
    for (auto _ : state) {
        SVGLogo logo = decodeSVGLogo(document, kCoinLogoByteLimit);
        if (!logo) state.SkipWithError("refused");
        benchmark::DoNotOptimize(logo);
    }
}
BENCHMARK(decodePathAtTheWorkBound)->Unit(benchmark::kMillisecond);

// Drawing a logo of 1,000 random lines into its image, once per size (on the logo worker).
void drawOncePerSize(benchmark::State& state) {
    ensureApplication();
    const QByteArray document = randomPath(1000);
    const int pixels = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        SVGLogo logo = decodeSVGLogo(document, kCoinLogoByteLimit);
        state.ResumeTiming();
        QImage image = logo->image(pixels);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(drawOncePerSize)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

// A paint of that logo now: its drawn image into the icon's square.
void paintDrawnImage(benchmark::State& state) {
    ensureApplication();
    const int pixels = static_cast<int>(state.range(0));
    const SVGLogo logo = decodeSVGLogo(randomPath(1000), kCoinLogoByteLimit);
    logo->image(pixels);
    QImage target(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, pixels, pixels), logo->cachedImage(pixels));
    }
    if (logo->renderCount() != 1) state.SkipWithError("drawn again");
}
BENCHMARK(paintDrawnImage)->Arg(16)->Arg(256)->Unit(benchmark::kMicrosecond);

// The same paint drawing the document itself, as every paint did before.
void paintRenderingTheDocument(benchmark::State& state) {
    ensureApplication();
    const int pixels = static_cast<int>(state.range(0));
    QSvgRenderer renderer(randomPath(1000));
    QImage target(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    }
}
BENCHMARK(paintRenderingTheDocument)->Arg(16)->Arg(256)->Unit(benchmark::kMicrosecond);

} // namespace
