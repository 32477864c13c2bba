// The order ticket's cost per redraw: the values it derives from the draft (the planner's sizing, the
// fee text and the book's slippage estimate on a 20-level book), and one repaint of the whole ticket
// after a mark change (the new context reaches the market data service, the frame's changes are
// announced, the ticket reads everything again and paints), and the same frame of the shown ticket as
// the toolkit draws it (only what the refresh asked to be drawn, with the layout passes it asked for).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <boost/asio/io_context.hpp>

#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneApp/ticket/OrderEntryView.h"
#include "VeltraneApp/ticket/OrderTicket.h"
#include "VeltraneApp/workspace/Workspace.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/orders/BookSlippage.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "bench/IdleWorkspace.h"
#include "bench/OffscreenApplication.h"

namespace {

using namespace veltrane;

QApplication& application() { return bench::offscreenApplication(); }

OrderBook bookOfTwentyLevels() {
    OrderBook book;
    book.coin = "BTC";
    book.levels.resize(2);
    for (int i = 0; i < 20; ++i) {
        book.levels[0].push_back(BookLevel{std::to_string(64250 - i), "0." + std::to_string(10 + i), 1});
        book.levels[1].push_back(BookLevel{std::to_string(64251 + i), "0." + std::to_string(10 + i), 1});
    }
    return book;
}

struct LoadedTicket : bench::IdleWorkspaceWorld {
    std::vector<SocketMessage> priceBatches;
    int round = 0;

    LoadedTicket() {
        application();
        open();
        std::vector<Market> catalog{bench::perp("BTC", 0), bench::perp("ETH", 1)};
        AssetContextMap contexts;
        for (const Market& market : catalog) {
            AssetContext context;
            context.markPx = "64250.5";
            context.midPx = "64250.5";
            context.prevDayPx = "63000";
            contexts.emplace(market.coin, context);
        }
        workspace->market().directory().applyCatalog(catalog, contexts, 0, 100);
        workspace->market().select(catalog.front(), *receipt);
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
        workspace->draft().setKind(OrderKind::market);
        workspace->draft().setIsUSD(false);
        workspace->draft().setSize("0.75");
    }

    void nextFrame(double time) {
        *receipt += 0.25;
        (void)workspace->market().directory().ingestPrice(priceBatches[static_cast<std::size_t>(round++ % 2)], *receipt);
        workspace->tick(time);
        frames.flush();
    }
};

// One loaded workspace for the whole run, never destroyed: selecting a market starts stream work on the
// network runtime that may still be running when a benchmark returns.
LoadedTicket& loadedTicket() {
    static LoadedTicket* const loaded = new LoadedTicket();
    return *loaded;
}

// The sizing, the fee text and the slippage estimate one redraw derives.
void BM_TicketDerivedValues(benchmark::State& state) {
    LoadedTicket& loaded = loadedTicket();
    OrderTicket ticket(loaded.workspace->ticketPieces(), *loaded.numbers, loaded.clock);
    const OrderBook book = bookOfTwentyLevels();
    for (auto _ : state) {
        auto sizing = ticket.draftSizing();
        auto fee = ticket.draftFeeText();
        auto slippage = estimatedSlippagePercent(book, OrderSide::buy, 0.75);
        benchmark::DoNotOptimize(sizing);
        benchmark::DoNotOptimize(fee);
        benchmark::DoNotOptimize(slippage);
    }
}
BENCHMARK(BM_TicketDerivedValues)->Unit(benchmark::kMicrosecond);

// A mark change: the ticket reads the workspace again and paints.
void BM_TicketRepaintAfterAMarkChange(benchmark::State& state) {
    LoadedTicket& loaded = loadedTicket();
    OrderEntryView view(loaded.workspace->ticketPieces(), *loaded.numbers, loaded.clock, loaded.idle.get_executor(), false,
                        ColorScheme::dark, ColorSchemeContrast::standard, 1, OrderEntryView::Actions{});
    view.resize(340, 1100);
    view.show();
    QCoreApplication::processEvents();
    QImage canvas(340, 1100, QImage::Format_ARGB32_Premultiplied);
    double time = 10;
    for (auto _ : state) {
        time += 0.25;
        loaded.nextFrame(time);
        view.refresh();
        QPainter painter(&canvas);
        view.render(&painter);
    }
}
BENCHMARK(BM_TicketRepaintAfterAMarkChange)->Unit(benchmark::kMicrosecond);

// A mark change with the ticket shown: its refresh, then every posted layout pass and paint delivered.
void BM_TicketShownFrameAfterAMarkChange(benchmark::State& state) {
    LoadedTicket& loaded = loadedTicket();
    OrderEntryView view(loaded.workspace->ticketPieces(), *loaded.numbers, loaded.clock, loaded.idle.get_executor(), false,
                        ColorScheme::dark, ColorSchemeContrast::standard, 1, OrderEntryView::Actions{});
    view.resize(340, 1100);
    view.show();
    QCoreApplication::processEvents();
    double time = 10;
    for (auto _ : state) {
        time += 0.25;
        loaded.nextFrame(time);
        view.refresh();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_TicketShownFrameAfterAMarkChange)->Unit(benchmark::kMicrosecond);

} // namespace
