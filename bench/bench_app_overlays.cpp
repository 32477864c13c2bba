// The order confirmation's costs: one rebuild after the review changed (every service read again, the
// content decided, the widgets updated; target under 3 ms) and one repaint of the hold ring halfway
// through a hold (target under 0.3 ms).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <boost/asio/io_context.hpp>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneApp/ticket/ConfirmationOverlay.h"
#include "VeltraneApp/ticket/TicketParts.h"
#include "VeltraneApp/workspace/Workspace.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/support/UUIDText.h"
#include "bench/IdleWorkspace.h"
#include "bench/OffscreenApplication.h"

namespace {

using namespace veltrane;

struct PreviewedOrder : bench::IdleWorkspaceWorld {
    std::unique_ptr<ConfirmationOverlay> overlay;
    double uptime = 10;

    PreviewedOrder() {
        bench::offscreenApplication();
        open();
        const std::vector<Market> catalog{bench::perp("BTC", 0)};
        AssetContextMap contexts;
        AssetContext context;
        context.markPx = "64250.5";
        context.midPx = "64250.5";
        contexts.emplace("BTC", context);
        workspace->market().directory().applyCatalog(catalog, contexts, 0, 100);
        workspace->market().select(catalog.front(), *receipt);
        OrderIntent intent;
        intent.id = randomUUID();
        intent.market = catalog.front();
        intent.kind = OrderKind::limit;
        intent.size = "0.25";
        intent.price = "64000";
        intent.referencePrice = "64000";
        intent.leverage = 10;
        intent.createdAt = *receipt;
        workspace->placement().setPreview(intent);
        ConfirmationOverlay::Options options;
        options.main = idle.get_executor();
        options.receiptClock = [receipt = receipt] { return *receipt; };
        options.uptime = [this] { return uptime; };
        overlay = std::make_unique<ConfirmationOverlay>(workspace->ticketPieces(), intent, *numbers, std::move(options));
        overlay->resize(450, 640);
        overlay->show();
        QApplication::processEvents();
    }
};

// One previewed order for the whole run: selecting its market starts stream work on the network runtime
// that must not outlive the workspace, and the application's own workspace lives as long as the process.
PreviewedOrder& previewedOrder() {
    static PreviewedOrder* const order = new PreviewedOrder();
    return *order;
}

void BM_ConfirmationRebuildAfterReviewChange(benchmark::State& state) {
    PreviewedOrder& order = previewedOrder();
    bool signing = false;
    for (auto _ : state) {
        // The review's account flips between none and the owner: the readiness block changes each time.
        signing = !signing;
        order.workspace->placement().setPreviewAddress(signing ? std::optional<std::string>("0x2b5ad5c4795c026514f8317c7a215e218dccd6cf")
                                                   : std::nullopt);
        order.overlay->refresh();
        benchmark::DoNotOptimize(order.overlay->content());
    }
}
BENCHMARK(BM_ConfirmationRebuildAfterReviewChange)->Unit(benchmark::kMicrosecond);

void BM_HoldRingRepaint(benchmark::State& state) {
    bench::offscreenApplication();
    const Palette colors{ColorScheme::dark, ColorSchemeContrast::standard};
    HoldProgressRing ring([] { return 0.5; }, ticketBuyColor(ColorScheme::dark), colors, 1);
    QImage canvas(ring.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        canvas.fill(Qt::transparent);
        ring.render(&canvas);
        benchmark::DoNotOptimize(canvas.constBits());
    }
}
BENCHMARK(BM_HoldRingRepaint)->Unit(benchmark::kMicrosecond);

} // namespace
