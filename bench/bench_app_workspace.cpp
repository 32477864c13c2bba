// The workspace's frame tick: a frame with nothing buffered (the two flushes and the frame's change
// announcements, no maintenance), and a maintenance pass over a catalog of 1,000 perpetuals with
// marks that change every quarter second and an account holding 300 positions (so the unified
// readout is computed again on every pass).

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneApp/workspace/Workspace.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "bench/IdleWorkspace.h"
#include "tests/account/AccountStreamFixtures.h"

namespace {

using namespace veltrane;

using bench::perp;

// A workspace whose tasks never run (their executor is never driven): its services are fed directly.
struct LoadedWorkspace : bench::IdleWorkspaceWorld {
    std::vector<SocketMessage> priceBatches;
    SocketMessage state;
    SocketMessage dexStates;
    int round = 0;

    explicit LoadedWorkspace(int markets, int positions) {
        open();

        std::vector<Market> catalog;
        AssetContextMap contexts;
        for (int i = 0; i < markets; ++i) {
            catalog.push_back(perp("C" + std::to_string(i), i));
            AssetContext context;
            context.markPx = std::to_string(100 + i) + ".5";
            contexts.emplace(catalog.back().coin, context);
        }
        workspace->market().directory().applyCatalog(catalog, contexts, 0, 100);
        // Two price batches whose marks differ, so every maintenance pass sees new marks.
        for (const char* cents : {".5", ".75"}) {
            JSONValue::Array batch;
            for (int i = 0; i < markets; ++i) {
                const std::string mark = std::to_string(100 + i) + cents;
                batch.emplace_back(JSONValue::Object{{"markPx", JSONValue(mark)}, {"midPx", JSONValue(mark)},
                                                     {"prevDayPx", "99.5"}, {"dayNtlVlm", "1234567.5"}});
            }
            JSONValue::Array groups{JSONValue(JSONValue::Array{JSONValue(""), JSONValue(std::move(batch))})};
            priceBatches.push_back(
                SocketMessage{"allDexsAssetCtxs", JSONValue(JSONValue::Object{{"ctxs", JSONValue(std::move(groups))}})});
        }

        using namespace veltrane::accounttest;
        std::vector<PositionSpec> held;
        JSONValue::Array heldJSON;
        for (int i = 0; i < positions; ++i) {
            held.push_back({"C" + std::to_string(i), "1.5"});
            heldJSON.push_back(positionJSON(held.back()));
        }
        state = clearinghouse(stateJSON(1, held));
        const JSONValue dexes(JSONValue::Array{JSONValue(JSONValue::Array{
            JSONValue(""), object({{"crossMaintenanceMarginUsed", "0"}, {"assetPositions", JSONValue(heldJSON)}})})});
        dexStates = message("allDexsClearinghouseState", object({{"user", kWatched}, {"clearinghouseStates", dexes}}));
        workspace->account().watch(kWatched, AccountWatchSource::manual);
        workspace->account().ingest(state, *receipt);
        workspace->account().ingest(openOrders({}), *receipt);
        workspace->account().ingest(spotState({}), *receipt);
        workspace->account().ingest(dexStates, *receipt);
        workspace->tick(1);
    }

    // A quarter second later: new marks of every market, and the account's data received again.
    void nextQuarterSecond() {
        *receipt += 0.25;
        (void)workspace->market().directory().ingestPrice(priceBatches[static_cast<std::size_t>(round++ % 2)], *receipt);
        workspace->account().ingest(state, *receipt);
        workspace->account().ingest(dexStates, *receipt);
    }
};

void BM_TickWithNothingBuffered(benchmark::State& state) {
    LoadedWorkspace loaded(1'000, 300);
    double time = 10;
    loaded.workspace->tick(time);  // the maintenance pass of this stretch
    for (auto _ : state) {
        time += 1e-9;  // frames within the same quarter second: no maintenance
        loaded.workspace->tick(time);
    }
}
BENCHMARK(BM_TickWithNothingBuffered);

void BM_MaintenancePassOverAThousandMarketsAndThreeHundredPositions(benchmark::State& state) {
    LoadedWorkspace loaded(1'000, 300);
    double time = 10;
    for (auto _ : state) {
        state.PauseTiming();
        loaded.nextQuarterSecond();
        state.ResumeTiming();
        time += 0.25;
        loaded.workspace->tick(time);
    }
    state.counters["readout"] = loaded.workspace->account().unifiedReadout() ? 1 : 0;
    state.counters["markets"] = static_cast<double>(loaded.workspace->market().directory().markets().size());
    state.counters["marks"] = static_cast<double>(loaded.workspace->market().directory().freshMarks().size());
    state.counters["positions"] = static_cast<double>(loaded.workspace->account().positions().size());
}
BENCHMARK(BM_MaintenancePassOverAThousandMarketsAndThreeHundredPositions)->Unit(benchmark::kMicrosecond);

} // namespace
