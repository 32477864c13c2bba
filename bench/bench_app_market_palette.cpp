// One keystroke in the market palette over a catalog of 2,000 markets: the search over the whole
// catalog runs, the 40 rows are filled with their figures, and the palette is laid out again.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <boost/asio/io_context.hpp>

#include "bench/IdleWorkspace.h"
#include "bench/OffscreenApplication.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneApp/window/MarketPalette.h"
#include "VeltraneApp/workspace/Workspace.h"
#include "tests/support/ProcessLocale.h"

namespace {

using namespace veltrane;

// Fills an idle workspace with 2,000 generated markets, opens the palette on it and times a change
// of the search text up to the finished layout. The catalog and its contexts go into the market
// directory, a tick and a flush pass them on, and only then is the palette created and shown. All
// of that happens before the timed loop starts.
QApplication& application() { return bench::offscreenApplication(); }

struct OpenPalette : bench::IdleWorkspaceWorld {
    // Destroyed before the workspace it is built on, since the base's members outlive those
    // declared here.
    std::unique_ptr<MarketPalette> palette;

    OpenPalette() {
        application();
        open();
        std::vector<Market> catalog;
        AssetContextMap contexts;
        for (int i = 0; i < 2000; ++i) {
            const std::string coin = "M" + std::to_string(1000 + i);
            catalog.push_back(bench::perp(coin, i));
            AssetContext context;
            context.markPx = veltrane::test::plainNumber(10 + i * 0.75);
            context.prevDayPx = veltrane::test::plainNumber(10 + i * 0.74);
            context.dayNtlVlm = "1500000";
            context.openInterest = "2500";
            context.funding = "0.0000125";
            contexts.emplace(coin, context);
        }
        workspace->market().directory().applyCatalog(catalog, contexts, 0, 100);
        // The frame publishes the contexts, so every row shows its figures.
        workspace->tick(1);
        frames.flush();
        palette = std::make_unique<MarketPalette>(*workspace, *numbers, ColorScheme::dark,
                                                  ColorSchemeContrast::standard, 1);
        palette->resize(650, 650);
        palette->show();
        QCoreApplication::processEvents();
    }
};

void MarketPaletteKeystrokeOver2000Markets(benchmark::State& state) {
    OpenPalette open;
    // Two texts take turns because setting a QLineEdit to the text it already has signals no
    // change. M1 begins 1,000 of the names (M1000 to M1999), M begins all 2,000.
    const QString queries[] = {QStringLiteral("M1"), QStringLiteral("M")};
    int round = 0;
    for (auto _ : state) {
        open.palette->field()->setText(queries[round++ % 2]);
        open.palette->layout()->activate();
        // Delivers the layout requests still queued for any widget, and no other posted events, so
        // queued repaints are not handled here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        benchmark::DoNotOptimize(open.palette->rows().size());
    }
}
BENCHMARK(MarketPaletteKeystrokeOver2000Markets)->Unit(benchmark::kMillisecond);

} // namespace
