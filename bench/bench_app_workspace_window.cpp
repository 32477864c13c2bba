// One display frame of the workspace window in which the selected market's price and the status bar
// change: the new marks reach the market data service, the frame's changes are announced to the
// views (header and status bar read the services again), and the window's content is painted.

#include <benchmark/benchmark.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <boost/asio/io_context.hpp>

#include "bench/IdleWorkspace.h"
#include "bench/OffscreenApplication.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneApp/workspace/Workspace.h"
#include "VeltraneApp/events/EventEngine.h"
#include "VeltraneApp/window/WorkspaceView.h"

namespace {

using namespace veltrane;

// Fonts and the offscreen platform for the whole program.
QApplication& application() { return bench::offscreenApplication(); }

using bench::perp;

// An idle workspace fed directly, under the window's content at its default size.
struct LoadedWindow : bench::IdleWorkspaceWorld {
    std::unique_ptr<WorkspaceView> view;
    std::vector<SocketMessage> priceBatches;
    QImage canvas{1510, 960, QImage::Format_ARGB32_Premultiplied};
    int round = 0;

    LoadedWindow() {
        application();
        open();

        std::vector<Market> catalog{perp("BTC", 0), perp("ETH", 1)};
        AssetContextMap contexts;
        for (const Market& market : catalog) {
            AssetContext context;
            context.markPx = "64250.5";
            context.dayNtlVlm = "1500000000";
            context.openInterest = "25000";
            context.funding = "0.0001";
            context.oraclePx = "64251";
            context.prevDayPx = "63000";
            contexts.emplace(market.coin, context);
        }
        workspace->market().directory().applyCatalog(catalog, contexts, 0, 100);
        for (const char* mark : {"64250.5", "64251.25"}) {
            JSONValue::Array batch;
            for (std::size_t i = 0; i < catalog.size(); ++i) {
                batch.emplace_back(JSONValue::Object{{"markPx", JSONValue(mark)}, {"midPx", JSONValue(mark)},
                                                     {"prevDayPx", "63000"}, {"dayNtlVlm", "1500000000"}});
            }
            JSONValue::Array groups{JSONValue(JSONValue::Array{JSONValue(""), JSONValue(std::move(batch))})};
            priceBatches.push_back(
                SocketMessage{"allDexsAssetCtxs", JSONValue(JSONValue::Object{{"ctxs", JSONValue(std::move(groups))}})});
        }
        view = std::make_unique<WorkspaceView>(*workspace, *preferences, clock, idle.get_executor(), *numbers,
                                               ColorScheme::dark, ColorSchemeContrast::standard, 1,
                                               WorkspaceView::Actions{});
        view->resize(1510, 960);
        view->show();
        QCoreApplication::processEvents();
    }

    // A quarter second later: new marks (the maintenance pass of the frame publishes them) and a new
    // risk list for the status bar.
    void nextFrame(double time) {
        *receipt += 0.25;
        const bool odd = round % 2 == 1;
        (void)workspace->market().directory().ingestPrice(priceBatches[static_cast<std::size_t>(round++ % 2)], *receipt);
        workspace->events().setRiskCoins(odd ? std::set<std::string>{"BTC"} : std::set<std::string>{"BTC", "ETH"});
        workspace->tick(time);
        frames.flush();
    }
};

void BM_FrameWithANewPriceAndStatus(benchmark::State& state) {
    LoadedWindow loaded;
    double time = 10;
    for (auto _ : state) {
        time += 0.25;
        loaded.nextFrame(time);
        QPainter painter(&loaded.canvas);
        loaded.view->render(&painter);
    }
}
BENCHMARK(BM_FrameWithANewPriceAndStatus)->Unit(benchmark::kMicrosecond);

} // namespace
