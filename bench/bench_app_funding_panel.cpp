// The funding sheet's cost: one full repaint of the sheet holding a CCTP deposit preview with its
// details open, drawn at device pixel ratio 2 (target under 8 ms).

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

#include <QImage>
#include <QPainter>
#include <boost/asio/io_context.hpp>

#include "VeltraneApp/funding/FundingPanel.h"
#include "VeltraneApp/funding/FundingPreviewSummary.h"
#include "VeltraneApp/funding/FundingService.h"
#include "VeltraneApp/workspace/Workspace.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/support/UUIDText.h"
#include "bench/IdleWorkspace.h"
#include "bench/OffscreenApplication.h"
#include "tests/app/FundingTestParts.h"

namespace veltrane {

// The bench's own way in: the preview as a review would leave it.
struct FundingServiceTestAccess {
    // Writes the preview state directly, so the sheet can be filled without running a review.
    static void setPreview(FundingService& s, FundingPreview preview) { s.preview_.set(std::move(preview)); }
};

} // namespace veltrane

namespace {

using namespace veltrane;

// Builds the sheet once, ready to draw. The panel is a member here while the workspace and number
// preferences belong to the base, so the panel is destroyed before them.
struct PreviewedDeposit : bench::IdleWorkspaceWorld {
    FundingService* funds = nullptr;
    std::unique_ptr<FundingPanel> panel;
    QImage canvas;

    PreviewedDeposit() {
        // The application has to exist before any widget is created.
        bench::offscreenApplication();
        clock = std::make_shared<ManualClock>(1'700'000'000'000, 1000);
        open([this](WorkspaceParameters& p) {
            // The workspace receives the service, and funds only keeps a plain pointer to it. The
            // code below dereferences that pointer, so make must return a FundingService.
            p.fundingFactory = [this](const FundingServiceContext& context) {
                auto made = FundingService::make(context);
                funds = dynamic_cast<FundingService*>(made.get());
                return made;
            };
        });
        const std::string owner = "0x2b5ad5c4795c026514f8317c7a215e218dccd6cf";
        // Stamped with the clock's present reading. Nothing here advances that clock, so the quote
        // does not age while the benchmark runs. Its network and source match the intent's.
        const CCTPFeeQuote quote{NetworkEnvironment::mainnet, 12'345, USDCSourceNetwork::arbitrum, Decimal(0),
                                 clock->monotonicSeconds()};
        auto intent = CCTPDepositIntent::make(owner, "25", NetworkEnvironment::mainnet, FundingSource::perp,
                                              USDCSourceNetwork::arbitrum, CCTPAuthorization::allowance, quote,
                                              std::nullopt, *clock, test::fundingConfiguration());
        CCTPDepositSnapshot snapshot;
        // The allowance of 10 is below the 25 being deposited, so the preview shows a deposit that
        // its allowance does not cover.
        snapshot.allowance = Decimal(10);
        // Set before the panel is built, so the panel finds the preview in place from the start.
        // The intent and snapshot are moved from here and must not be used afterwards.
        FundingServiceTestAccess::setPreview(
            *funds, FundingPreview{FundingPreview::CCTP{std::move(intent), std::move(snapshot),
                                                        WalletConnection::make(owner, 42161, randomUUID())}});
        FundingPanel::Options options;
        options.numbers = numbers.get();
        options.main = idle.get_executor();
        options.clock = clock;
        panel = std::make_unique<FundingPanel>(workspace->fundingPieces(), *funds, std::move(options));
        // Must be set before show(), which then lays the panel out without putting a window on
        // screen.
        panel->setAttribute(Qt::WA_DontShowOnScreen);
        panel->resize(480, 560);
        panel->show();
        // Opening the details changes the layout, so the pending events are handled next, before
        // timing, and not during the first repaint.
        for (FundingDetails* details : panel->findChildren<FundingDetails*>()) details->setExpanded(true);
        QApplication::processEvents();
        // The image is 960 by 1120 pixels; at ratio 2 that is 480 by 560 points, the panel's own
        // size. Without the ratio the panel would cover only the top left quarter.
        canvas = QImage(QSize(480, 560) * 2, QImage::Format_ARGB32_Premultiplied);
        canvas.setDevicePixelRatio(2);
    }
};

void BM_FundingSheetRepaintWithPreview(benchmark::State& state) {
    PreviewedDeposit sheet;
    for (auto _ : state) {
        // Clears the previous pass's pixels, so each repaint starts from the same background. The
        // fill counts towards the measured time.
        sheet.canvas.fill(Qt::white);
        QPainter painter(&sheet.canvas);
        sheet.panel->render(&painter);
        // Painting is finished before the pixels are read and before the next pass fills the image
        // again.
        painter.end();
        benchmark::DoNotOptimize(sheet.canvas.constBits());
    }
}
BENCHMARK(BM_FundingSheetRepaintWithPreview)->Unit(benchmark::kMillisecond);

} // namespace
