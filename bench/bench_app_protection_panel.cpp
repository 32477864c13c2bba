// The protection panel's costs in its results state, three legs with their replaced originals: one
// repaint after a change of the service (every member read again, the blocks decided, the panel drawn;
// target under 2 ms) and the rebuild of the results block when the kept rows change.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <boost/asio/io_context.hpp>

#include "VeltraneApp/protection/ProtectionPanel.h"
#include "VeltraneApp/protection/ProtectionResultsView.h"
#include "VeltraneApp/protection/ProtectionService.h"
#include "VeltraneApp/workspace/Workspace.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "bench/IdleWorkspace.h"
#include "bench/OffscreenApplication.h"

namespace {

using namespace veltrane;

// Times the protection panel and its results block, both drawn into an image. A record is stored
// in the preferences, a workspace is opened with the protection service, and a panel shown on it
// must then be in its results state. The repaint benchmark refreshes that one panel each round,
// while the rebuild benchmark needs no workspace and makes a new results view from equal rows
// every time.
const std::string kOwner = "0x2b5ad5c4795c026514f8317c7a215e218dccd6cf";

std::vector<ProtectionResultRow> threeLegs() {
    const auto row = [](ProtectionRole role, char digit, ProtectionLegStatus status,
                        std::optional<std::uint64_t> original) {
        ProtectionResultRow r;
        r.role = role;
        r.clientID = "0x" + std::string(31, '0') + digit;
        r.status = std::move(status);
        r.originalOID = original;
        return r;
    };
    std::vector<ProtectionResultRow> rows{
        row(ProtectionRole::entry, '1', ProtectionLegStatus::filled(101, "0.5", "2990.5"), std::nullopt),
        row(ProtectionRole::takeProfit, '2', ProtectionLegStatus::rejected("Order would immediately trigger."), 70),
        row(ProtectionRole::stopLoss, '3', ProtectionLegStatus::unknown("Submission pending; check this order before retrying."), 71)};
    // The first leg has no original, the second has one with a known status, and the third has
    // only the id 71, so each case appears once.
    rows[1].originalStatus = ProtectionLegStatus::observed(70, OrderLifecycle::canceled("Canceled by the user."));
    return rows;
}

struct KeptResults : bench::IdleWorkspaceWorld {
    // Declared in the derived type, so the panel is destroyed before the workspace whose pieces it
    // was given.
    std::unique_ptr<ProtectionPanel> panel;

    KeptResults() {
        bench::offscreenApplication();
        const ProtectionRecord record{kOwner, NetworkEnvironment::mainnet, "ETH", 787'000'000, threeLegs()};
        // Written before open(), so the record is already in the preferences when the workspace is
        // created. The key and the record name the same network.
        preferences->setString(ProtectionRecord::storageKey(NetworkEnvironment::mainnet), record.encoded());
        open([](WorkspaceParameters& parameters) { parameters.protectionFactory = &ProtectionService::make; });
        ProtectionPanel::Options options;
        options.scheme = ColorScheme::dark;
        options.numbers = numbers.get();
        options.main = idle.get_executor();
        panel = std::make_unique<ProtectionPanel>(workspace->protectionPieces(), std::move(options));
        panel->resize(570, 620);
        panel->show();
        QApplication::processEvents();
        // Stops the run if the stored record did not bring up the results state, since the timings
        // would then describe other content. Unlike an assert, this also works with NDEBUG
        // defined.
        if (panel->state() != ProtectionPanel::State::results) std::abort();
    }
};

void BM_ProtectionResultsRepaint(benchmark::State& state) {
    KeptResults kept;
    QImage canvas(kept.panel->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        kept.panel->refresh();
        // The canvas is reused, so the last round's pixels are cleared first; translucent parts
        // would otherwise be blended over them.
        canvas.fill(Qt::transparent);
        kept.panel->render(&canvas);
        benchmark::DoNotOptimize(canvas.constBits());
    }
}
BENCHMARK(BM_ProtectionResultsRepaint)->Unit(benchmark::kMicrosecond);

void BM_ProtectionResultsRebuild(benchmark::State& state) {
    bench::offscreenApplication();
    const auto rows = threeLegs();
    for (auto _ : state) {
        // The view and its canvas are made and destroyed inside the timed loop, so their setup and
        // teardown count towards the result.
        ProtectionResultsView view(rows, kOwner, ColorScheme::dark, ColorSchemeContrast::standard, 1);
        view.resize(520, view.sizeHint().height());
        QImage canvas(view.size(), QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        view.render(&canvas);
        benchmark::DoNotOptimize(canvas.constBits());
    }
}
BENCHMARK(BM_ProtectionResultsRebuild)->Unit(benchmark::kMicrosecond);

} // namespace
