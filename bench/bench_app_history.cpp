// The history tables' hot paths: the trade-history model after the swap of a cursor of 1,000 to
// 100,000 records (0.5 % newer fills merged on top of the rest; target under 5 ms at 100,000, and
// linear in the records), a repaint of the visible rows of that
// table at 1,400 x 410 pt (under 2 ms) and the live fills model after one new fill among 2,000 (under
// 500 µs).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <boost/asio/io_context.hpp>

#include "bench/IdleWorkspace.h"
#include "bench/VisibleRowsRepaint.h"
#include "bench/OffscreenApplication.h"
#include "VeltraneCore/account/AccountHistoryCursor.h"
#include "VeltraneApp/activity/ActivityContext.h"
#include "VeltraneApp/activity/ActivityTableLayout.h"
#include "VeltraneApp/activity/ActivityTableView.h"
#include "VeltraneApp/activity/HistoryTableModels.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneApp/workspace/Workspace.h"

namespace {

using namespace veltrane;

constexpr std::int64_t kStart = 1'600'000'000'000;

std::string fillText(std::int64_t i) {
    return R"({"coin":"C)" + std::to_string(i % 300) + R"(","px":")" + std::to_string(100 + i % 50) +
           R"(.5","sz":"0.25","side":")" + (i % 2 ? "A" : "B") + R"(","dir":"Open Long","time":)" +
           std::to_string(kStart + i) + R"(,"tid":)" + std::to_string(i) +
           R"(,"fee":"0.019","feeToken":"USDC","closedPnl":"1.5"})";
}

JSONValue page(std::int64_t from, std::int64_t to) {
    std::string text = "[";
    for (std::int64_t i = from; i < to; ++i) {
        if (i > from) text += ",";
        text += fillText(i);
    }
    return JSONValue::parse(text + "]");
}

Fill fill(std::int64_t i) { return JSONValue::parse(fillText(i)).decode<Fill>(); }

struct History : bench::IdleWorkspaceWorld {
    std::unique_ptr<ActivityContext> context;
    AccountHistoryReadState before;
    AccountHistoryReadState after;

    explicit History(bool cursors = true, std::int64_t records = 100'000) {
        bench::offscreenApplication();
        open();
        context = std::make_unique<ActivityContext>(workspace->activityPieces(), *numbers, Palette{ColorScheme::dark});
        if (!cursors) return;
        const std::int64_t kept = records - records / 200;
        auto first = std::make_shared<AccountHistoryCursor>(AccountHistoryKind::fills,
                                                            AccountHistoryWindow(0, kStart + 200'000), records);
        first->append(page(0, kept));
        // The merged cursor is a copy with the next page folded in, as the history service makes it.
        auto second = std::make_shared<AccountHistoryCursor>(*first);
        second->append(page(kept - 1, records));
        before.cursor = first;
        after.cursor = second;
    }
};

// The swap to a cursor of state.range(0) records.
void BM_TradeHistoryIndexAfterSwap(benchmark::State& state) {
    History h(true, state.range(0));
    HistoryFillTableModel model(*h.context, HistoryFillTableModel::Source::tradeHistory);
    for (auto _ : state) {
        state.PauseTiming();
        model.applyHistory(h.before);
        for (int row = 0; row < 12; ++row) model.cell(row, 0);
        state.ResumeTiming();
        model.applyHistory(h.after);
        benchmark::DoNotOptimize(model.rowCount());
    }
}
// The untimed swap back (and the first rows read again) costs far more than the microseconds timed at
// the smaller sizes: at the library's own count (nearly 90,000 iterations at 1,000 records) the
// program took a minute. A fixed count, about the library's own at 100,000 records, keeps a stable mean.
BENCHMARK(BM_TradeHistoryIndexAfterSwap)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Iterations(2'000)->Unit(benchmark::kMillisecond);

void BM_TradeHistoryRepaintVisibleRows(benchmark::State& state) {
    History h;
    HistoryFillTableModel model(*h.context, HistoryFillTableModel::Source::tradeHistory);
    model.applyHistory(h.after);
    ActivityTableView::Metrics metrics;
    metrics.spacing = 0;
    metrics.rowHeight = ActivityTableLayout::rowHeight;
    metrics.headerHeight = ActivityTableLayout::headerHeight;
    metrics.headerMinimumScale = 1;
    metrics.fixedWidths = model.widths();
    ActivityTableView view(&model, metrics, Palette{ColorScheme::dark}, 1);
    bench::repaintVisibleRows(state, view);
}
BENCHMARK(BM_TradeHistoryRepaintVisibleRows)->Unit(benchmark::kMicrosecond);

void BM_FillsModelOneNewFill(benchmark::State& state) {
    History h(false);
    std::vector<Fill> fills;
    for (std::int64_t i = 2'000; i > 0; --i) fills.push_back(fill(i));
    const SharedList<Fill> before(fills);
    fills.insert(fills.begin(), fill(2'001));
    fills.pop_back();
    const SharedList<Fill> after(fills);
    HistoryFillTableModel model(*h.context, HistoryFillTableModel::Source::recent);
    for (auto _ : state) {
        state.PauseTiming();
        model.applyRecent(before);
        for (int row = 0; row < 12; ++row) model.cell(row, 0);
        state.ResumeTiming();
        model.applyRecent(after);
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_FillsModelOneNewFill)->Unit(benchmark::kMicrosecond);

} // namespace
