// The market sidebar's hot paths: the list of a scope computed over the catalog (Markets of 1,000
// with no search; Favorites of 100 with a search), and the visible rows painted again after a
// publication of new contexts with 1,000 markets listed, at device pixel ratios 1 and 2, the
// publication alone for 1,000 and 4,000 markets, and whole data frames of the shown sidebar as the
// toolkit draws them (only what was asked to be drawn): one where two listed prices moved, and one
// where nothing the rows show changed (a frame of trades and books).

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
#include "VeltraneCore/marketdata/MarketCollection.h"
#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneApp/sidebar/SidebarListView.h"
#include "VeltraneApp/sidebar/SidebarView.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneApp/workspace/Workspace.h"
#include "tests/support/ProcessLocale.h"

namespace {

using namespace veltrane;

QApplication& application() { return bench::offscreenApplication(); }

std::vector<Market> catalogOf(int count) {
    std::vector<Market> catalog;
    for (int i = 0; i < count; ++i) catalog.push_back(bench::perp("M" + std::to_string(1000 + i), i));
    return catalog;
}

AssetContextMap contextsOf(const std::vector<Market>& catalog, double shift) {
    AssetContextMap contexts;
    for (std::size_t i = 0; i < catalog.size(); ++i) {
        AssetContext context;
        context.markPx = veltrane::test::plainNumber(10 + double(i) * 0.75 + shift);
        context.prevDayPx = veltrane::test::plainNumber(10 + double(i) * 0.74);
        context.dayNtlVlm = "1500000";
        contexts.emplace(catalog[i].coin, context);
    }
    return contexts;
}

void MarketsOf1000WithoutSearch(benchmark::State& state) {
    const auto catalog = catalogOf(1000);
    const std::set<std::string> none;
    for (auto _ : state) {
        auto listed = MarketCollection::markets(SidebarScope::markets, catalog, none, {}, {}, {}, "", {});
        benchmark::DoNotOptimize(listed.data());
    }
}
BENCHMARK(MarketsOf1000WithoutSearch)->Unit(benchmark::kMillisecond);

void FavoritesOf100WithSearch(benchmark::State& state) {
    const auto catalog = catalogOf(1000);
    std::set<std::string> favorites;
    std::vector<std::string> order;
    for (int i = 0; i < 100; ++i) {
        favorites.insert(catalog[static_cast<std::size_t>(i * 7)].coin);
        order.push_back(catalog[static_cast<std::size_t>(i * 7)].coin);
    }
    for (auto _ : state) {
        auto listed = MarketCollection::markets(SidebarScope::favorites, catalog, favorites, {}, {}, {}, "M10", order);
        benchmark::DoNotOptimize(listed.data());
    }
}
BENCHMARK(FavoritesOf100WithSearch)->Unit(benchmark::kMillisecond);

struct OpenSidebar : bench::IdleWorkspaceWorld {
    std::unique_ptr<SidebarView> sidebar;
    std::vector<Market> catalog;

    explicit OpenSidebar(int markets = 1000) : catalog(catalogOf(markets)) {
        application();
        open();
        workspace->market().directory().applyCatalog(catalog, contextsOf(catalog, 0), 0, 100);
        workspace->marketLists().setSidebarScope(SidebarScope::markets);
        workspace->tick(1);
        frames.flush();
        sidebar = std::make_unique<SidebarView>(workspace->sidebarPieces(), *numbers, clock, ColorScheme::dark,
                                                ColorSchemeContrast::standard, 1);
        sidebar->resize(280, 800);
        sidebar->show();
        QCoreApplication::processEvents();
    }
};

// One publication of new contexts for all 1,000 markets, then the visible rows painted.
void VisibleRowsAfterContexts(benchmark::State& state) {
    OpenSidebar open;
    const double ratio = static_cast<double>(state.range(0));
    QWidget* viewport = open.sidebar->list()->viewport();
    QImage image(viewport->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    const AssetContextMap contexts[] = {contextsOf(open.catalog, 0.5), contextsOf(open.catalog, 0)};
    int round = 0;
    double time = 1;
    for (auto _ : state) {
        // Requested after the last write, as a reload is: the contexts are taken in, not refused as older.
        MarketDataService& market = open.workspace->market();
        market.directory().applyCatalog(open.catalog, contexts[round++ % 2], market.directory().contextRevision(), 100);
        open.workspace->tick(time += 0.016);
        open.frames.flush();
        QPainter painter(&image);
        viewport->render(&painter);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(VisibleRowsAfterContexts)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A data frame of the shown sidebar, drawn as the toolkit draws it: state.range(0) of the first
// (visible) markets' prices moved since the last frame (0: a frame of other data), the frame
// announced, then every posted paint delivered.
void ShownFrameWithMovedPrices(benchmark::State& state) {
    OpenSidebar open;
    const int moved = static_cast<int>(state.range(0));
    AssetContextMap contexts[] = {contextsOf(open.catalog, 0), contextsOf(open.catalog, 0)};
    // Every frame publishes new contexts (a volume of the last market changes); only `moved` of them
    // change a text a row shows.
    contexts[1][open.catalog.back().coin].dayNtlVlm = "1600000";
    for (int i = 0; i < moved; ++i) contexts[1][open.catalog[static_cast<std::size_t>(i)].coin].markPx = "9999";
    int round = 0;
    double time = 1;
    for (auto _ : state) {
        MarketDataService& market = open.workspace->market();
        market.directory().applyCatalog(open.catalog, contexts[round++ % 2], market.directory().contextRevision(), 100);
        open.workspace->tick(time += 0.016);
        open.frames.flush();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(ShownFrameWithMovedPrices)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

// One publication of new contexts for state.range(0) markets with the sidebar open, up to the frame's
// announcement to the views (the sidebar's model updates on it), without painting (target: 4,000
// markets within 2 ms).
void PublicationAfterContexts(benchmark::State& state) {
    OpenSidebar open(static_cast<int>(state.range(0)));
    const AssetContextMap contexts[] = {contextsOf(open.catalog, 0.5), contextsOf(open.catalog, 0)};
    int round = 0;
    double time = 1;
    for (auto _ : state) {
        // Requested after the last write, as a reload is: the contexts are taken in, not refused as older.
        MarketDataService& market = open.workspace->market();
        market.directory().applyCatalog(open.catalog, contexts[round++ % 2], market.directory().contextRevision(), 100);
        open.workspace->tick(time += 0.016);
        open.frames.flush();
    }
}
BENCHMARK(PublicationAfterContexts)->Arg(1'000)->Arg(4'000)->Unit(benchmark::kMillisecond);

} // namespace
