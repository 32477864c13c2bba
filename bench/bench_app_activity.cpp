// The activity tables' hot paths: the open-orders model after one change among 100 to 20,000 orders
// (target under 1 ms, and flat in the number of orders: the work follows what changed), in a copy of the
// list and in the stream's own list, a repaint of the visible rows of a 1,400 x 410 pt table at 2,000 rows (under 3 ms), the
// positions' derived values for 300 positions against 2,000 orders (under 3 ms) and a market name
// through the coin index (under 100 ns).

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <boost/asio/io_context.hpp>

#include "bench/IdleWorkspace.h"
#include "bench/VisibleRowsRepaint.h"
#include "bench/OffscreenApplication.h"
#include "VeltraneApp/activity/ActivityContext.h"
#include "VeltraneApp/activity/ActivityTableView.h"
#include "VeltraneApp/activity/OpenOrdersTableModel.h"
#include "VeltraneApp/activity/PositionsTableModel.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/design/PositionProtectionReadout.h"
#include "VeltraneCore/design/PositionReadout.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneApp/workspace/Workspace.h"

namespace {

using namespace veltrane;

std::string coinOf(int i) { return "C" + std::to_string(i % 300); }

OpenOrder order(int i, const std::string& size = "0.5") {
    OpenOrder o;
    o.coin = coinOf(i);
    o.limitPx = std::to_string(100 + i % 50) + ".5";
    o.sz = size;
    o.side = i % 2 ? "A" : "B";
    o.oid = 1'000 + i;
    o.timestamp = 1'700'000'000'000 + i;
    o.orderType = i % 3 == 0 ? "Take Profit Market" : (i % 3 == 1 ? "Stop Market" : "Limit");
    o.reduceOnly = i % 3 != 2;
    o.isTrigger = i % 3 != 2;
    if (i % 3 != 2) o.triggerPx = std::to_string(90 + i % 20);
    o.tif = "Gtc";
    return o;
}

std::vector<OpenOrder> orders(int changed = -1, int count = 2'000) {
    std::vector<OpenOrder> list;
    list.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) list.push_back(order(i, i == changed ? "0.75" : "0.5"));
    return list;
}

struct Tables : bench::IdleWorkspaceWorld {
    std::unique_ptr<ActivityContext> context;

    Tables() {
        bench::offscreenApplication();
        open();
        context = std::make_unique<ActivityContext>(workspace->activityPieces(), *numbers, Palette{ColorScheme::dark});
    }
};

// One changed order (the middle one) among state.range(0) open orders, changed in the list the way the
// account stream changes it (one logged step); the list's own copy on write is left out of the time.
void BM_OpenOrdersModelOneChange(benchmark::State& state) {
    Tables t;
    OpenOrdersTableModel model(*t.context);
    const int count = static_cast<int>(state.range(0));
    const OpenOrdersTableModel::Details details;
    SharedList<OpenOrder> shown(orders(-1, count));
    model.apply(shown, details);
    const OpenOrder sizes[] = {order(count / 2, "0.75"), order(count / 2, "0.5")};
    bool flip = false;
    for (auto _ : state) {
        state.PauseTiming();
        SharedList<OpenOrder> next = shown;
        next.assign(static_cast<std::size_t>(count / 2), sizes[flip ? 1 : 0]);
        flip = !flip;
        state.ResumeTiming();
        model.apply(next, details);
        state.PauseTiming();
        // The list shown before is released outside the time, as the stream's own copy would be (the
        // writer's copy keeps the storage it replaced, so it is moved out of the loop, not dropped in it).
        shown = std::move(next);
        state.ResumeTiming();
    }
}
// Every iteration's untimed copy costs the whole list (milliseconds at 20,000 orders) against the
// microseconds timed: at the library's own iteration count, sized for the timed part alone, the copies
// took minutes. A fixed count, enough for a stable mean, keeps the program within a minute.
BENCHMARK(BM_OpenOrdersModelOneChange)->Arg(100)->Arg(1'000)->Arg(2'000)->Arg(5'000)->Arg(20'000)->Iterations(2'000)->Unit(benchmark::kMicrosecond);

// The same change made the way the stream's list makes it now: the list itself is changed by one logged
// step while the model still holds the revision before (the list takes back the storage the model let go
// and replays the step, instead of copying every order). The list's change is left out of the time.
void BM_OpenOrdersModelOneChangeOfTheStreamsList(benchmark::State& state) {
    Tables t;
    OpenOrdersTableModel model(*t.context);
    const int count = static_cast<int>(state.range(0));
    const OpenOrdersTableModel::Details details;
    SharedList<OpenOrder> list(orders(-1, count));
    model.apply(list, details);
    const OpenOrder sizes[] = {order(count / 2, "0.75"), order(count / 2, "0.5")};
    bool flip = false;
    for (auto _ : state) {
        state.PauseTiming();
        list.assign(static_cast<std::size_t>(count / 2), sizes[flip ? 1 : 0]);
        flip = !flip;
        state.ResumeTiming();
        model.apply(list, details);
    }
}
// The list's untimed change and the pause around it cost several times the microsecond timed: at the
// library's own count, sized for the timed part alone (half a million iterations), this and the next
// benchmark took most of the program's minute and a half. A fixed count keeps a stable mean.
BENCHMARK(BM_OpenOrdersModelOneChangeOfTheStreamsList)
    ->Arg(100)->Arg(1'000)->Arg(2'000)->Arg(5'000)->Arg(20'000)->Iterations(20'000)->Unit(benchmark::kMicrosecond);

// The same change with its details: every order has its placed size, and the changed order's details
// change with it, as an order update brings them (the details' own change is left out of the time).
void BM_OpenOrdersModelOneChangeWithItsDetails(benchmark::State& state) {
    Tables t;
    OpenOrdersTableModel model(*t.context);
    const int count = static_cast<int>(state.range(0));
    SharedList<OpenOrder> list(orders(-1, count));
    OpenOrdersTableModel::Details details;
    for (const OpenOrder& o : list) details.insert_or_assign(o.oid, OpenOrderDisplayDetails{o, Decimal::parse("2"), std::nullopt});
    model.apply(list, details);
    const OpenOrder sizes[] = {order(count / 2, "0.75"), order(count / 2, "0.5")};
    bool flip = false;
    for (auto _ : state) {
        state.PauseTiming();
        const OpenOrder& changed = sizes[flip ? 1 : 0];
        list.assign(static_cast<std::size_t>(count / 2), changed);
        details.insert_or_assign(changed.oid, OpenOrderDisplayDetails{changed, Decimal::parse(flip ? "2" : "3"), std::nullopt});
        flip = !flip;
        state.ResumeTiming();
        model.apply(list, details);
    }
}
BENCHMARK(BM_OpenOrdersModelOneChangeWithItsDetails)
    ->Arg(100)->Arg(1'000)->Arg(5'000)->Arg(20'000)->Iterations(20'000)->Unit(benchmark::kMicrosecond);

// The same change arriving in a list read whole (a snapshot), compared order by order.
void BM_OpenOrdersModelOneChangeInASnapshot(benchmark::State& state) {
    Tables t;
    OpenOrdersTableModel model(*t.context);
    const int count = static_cast<int>(state.range(0));
    const SharedList<OpenOrder> a(orders(-1, count));
    const SharedList<OpenOrder> b(orders(count / 2, count));
    const OpenOrdersTableModel::Details details;
    model.apply(a, details);
    bool flip = false;
    for (auto _ : state) {
        model.apply(flip ? a : b, details);
        flip = !flip;
    }
}
BENCHMARK(BM_OpenOrdersModelOneChangeInASnapshot)->Arg(100)->Arg(1'000)->Arg(20'000)->Unit(benchmark::kMicrosecond);

void BM_RepaintVisibleRows(benchmark::State& state) {
    Tables t;
    OpenOrdersTableModel model(*t.context);
    model.apply(SharedList<OpenOrder>(orders()), {});
    ActivityTableView::Metrics metrics;
    metrics.divider = true;
    metrics.headerLines = 2;
    metrics.headerHeight = 40;
    ActivityTableView view(&model, metrics, Palette{ColorScheme::dark}, 1);
    bench::repaintVisibleRows(state, view);
}
BENCHMARK(BM_RepaintVisibleRows)->Unit(benchmark::kMicrosecond);

void BM_PositionDerivedValues(benchmark::State& state) {
    const std::vector<OpenOrder> list = orders();
    std::vector<Position> positions;
    for (int i = 0; i < 300; ++i) {
        Position p;
        p.coin = coinOf(i);
        p.szi = i % 2 ? "-1.5" : "2";
        p.entryPx = "100";
        p.liquidationPx = "80";
        p.positionValue = "200";
        p.unrealizedPnl = "3.5";
        p.returnOnEquity = "0.05";
        p.marginUsed = "20";
        p.leverage = Leverage("cross", 10, std::nullopt);
        positions.push_back(p);
    }
    for (auto _ : state) {
        const auto grouped = PositionsTableModel::groupOrders(list);
        for (const Position& p : positions) {
            const auto group = grouped.find(p.coin);
            PositionProtectionReadout protection =
                group == grouped.end() ? PositionProtectionReadout() : PositionProtectionReadout(p, group->second);
            PositionReadout readout(p, 101.0, true);
            benchmark::DoNotOptimize(protection);
            benchmark::DoNotOptimize(readout);
        }
    }
}
BENCHMARK(BM_PositionDerivedValues)->Unit(benchmark::kMicrosecond);

void BM_NameThroughTheIndex(benchmark::State& state) {
    std::vector<Market> markets;
    for (int i = 0; i < 500; ++i) markets.push_back(bench::perp("C" + std::to_string(i), i));
    const MarketNameIndex index{std::span<const Market>(markets)};
    const std::string coin = "C250";
    for (auto _ : state) benchmark::DoNotOptimize(index.name(coin));
}
BENCHMARK(BM_NameThroughTheIndex);

} // namespace
