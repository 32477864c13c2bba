// Account service frame publication: a clean frame (nothing staged: freshness and the silence check
// only), and a dirty frame over full lists (2,000 fills, funding, ledger and order-history records,
// 200 open orders with their display details) in which one list changed; and one order's update among
// 100 to 20,000 open orders whose published list a reader holds, from the intake to the published frame
// (the work should follow the change, not the number of orders).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneCore/support/SharedList.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/venue/HTTPTransport.h"
#include "VeltraneCore/venue/SocketMessage.h"
#include "VeltraneCore/venue/VeltraneAPI.h"

namespace {

using namespace veltrane;

const std::string kAddress = "0xabcdef0123456789abcdef0123456789abcdef01";
constexpr std::int64_t kBase = 1'700'000'000'000;

JSONValue object(JSONValue::Object members) { return JSONValue(std::move(members)); }

SocketMessage message(std::string channel, JSONValue::Object data) {
    data.emplace_back("user", kAddress);
    return SocketMessage{std::move(channel), object(std::move(data))};
}

JSONValue order(std::int64_t oid, std::string size = "1") {
    return object({{"coin", "BTC"}, {"limitPx", std::to_string(40'000 + oid)}, {"sz", std::move(size)}, {"side", "B"},
                   {"oid", oid}, {"timestamp", kBase + oid}, {"orderType", "Limit"}, {"reduceOnly", false},
                   {"tif", "Gtc"}, {"origSz", "2"}});
}

JSONValue fill(std::int64_t i) {
    return object({{"coin", "ETH"}, {"px", "3000.5"}, {"sz", "0.1"}, {"side", i % 2 ? "B" : "A"},
                   {"time", kBase + i}, {"tid", i}, {"fee", "0.01"}, {"closedPnl", "0"}, {"oid", i}});
}

JSONValue funding(std::int64_t i) {
    return object({{"time", kBase + i},
                   {"coin", "coin" + std::to_string(i)},
                   {"usdc", "-0.5"},
                   {"szi", "1"},
                   {"fundingRate", "0.0001"}});
}

JSONValue ledger(std::int64_t i) {
    return object({{"time", kBase + i},
                   {"hash", "0x" + std::to_string(1'000'000 + i)},
                   {"delta", object({{"type", "deposit"}, {"usdc", std::to_string(i) + ".25"}})}});
}

JSONValue history(std::int64_t i) {
    return object({{"order", order(100'000 + i)}, {"status", "filled"}, {"statusTimestamp", kBase + i}});
}

// A watch whose loops never run (their executor is never driven), fed directly through its intake.
struct FullAccount {
    boost::asio::io_context idle;
    FrameChanges frames;
    std::unique_ptr<AccountService> service;
    std::int64_t nextFill = 2'000;

    explicit FullAccount(std::int64_t orderCount = 200) {
        auto api = VeltraneAPI::create(NetworkEnvironment::mainnet, HTTPTransport());
        AccountService::Options options;
        options.main = idle.get_executor();
        options.clock = std::make_shared<ManualClock>(kBase);
        options.receiptClock = [] { return 100.0; };
        options.frames = &frames;
        service = std::make_unique<AccountService>(api, [] { return std::shared_ptr<MarketStreamTransport>(); },
                                                   options);
        service->onEvents = [](std::vector<AccountEvent> events) { benchmark::DoNotOptimize(events); };
        service->watch(kAddress, AccountWatchSource::manual);

        JSONValue::Array orders, fills, fundings, ledgers, records;
        for (std::int64_t i = 0; i < orderCount; ++i) orders.push_back(order(i));
        for (std::int64_t i = 0; i < 2'000; ++i) {
            fills.push_back(fill(i));
            fundings.push_back(object({{"time", kBase + i}, {"delta", funding(i)}}));
            ledgers.push_back(ledger(i));
            records.push_back(history(i));
        }
        const JSONValue state = object({{"assetPositions", JSONValue(JSONValue::Array{})},
                                        {"marginSummary", object({{"accountValue", "100"},
                                                                  {"totalMarginUsed", "0"},
                                                                  {"totalNtlPos", "0"}})},
                                        {"withdrawable", "100"},
                                        {"time", kBase}});
        service->ingest(message("clearinghouseState", {{"dex", ""}, {"clearinghouseState", state}}), 100);
        service->ingest(message("openOrders", {{"dex", ""}, {"orders", JSONValue(std::move(orders))}}), 100);
        service->ingest(message("spotState", {{"spotState", object({{"balances", JSONValue(JSONValue::Array{})}})}}),
                        100);
        service->ingest(message("userFills", {{"fills", JSONValue(std::move(fills))}, {"isSnapshot", true}}), 100);
        service->ingest(message("userFundings", {{"fundings", JSONValue(std::move(fundings))}, {"isSnapshot", true}}),
                        100);
        service->ingest(message("userNonFundingLedgerUpdates",
                                {{"nonFundingLedgerUpdates", JSONValue(std::move(ledgers))}, {"isSnapshot", true}}),
                        100);
        service->history()->onOrdersLoaded(kAddress, std::vector<JSONValue>(records.begin(), records.end()));
        service->flushFrame(100);
        frames.flush();
    }

    void addFill() {
        service->ingest(message("userFills", {{"fills", JSONValue(JSONValue::Array{fill(nextFill++)})}}), 100);
    }
};

void BM_CleanFrame(benchmark::State& state) {
    FullAccount account;
    for (auto _ : state) account.service->flushFrame(100);
}
BENCHMARK(BM_CleanFrame);

// One new fill per frame; the intake that stages it is not timed, the frame that publishes it is.
void BM_DirtyFrameOneListChanged(benchmark::State& state) {
    FullAccount account;
    for (auto _ : state) {
        state.PauseTiming();
        account.addFill();
        state.ResumeTiming();
        account.service->flushFrame(100);
    }
    state.counters["fills"] = static_cast<double>(account.service->fills().size());
    state.counters["orders"] = static_cast<double>(account.service->orders().size());
    state.counters["details"] = static_cast<double>(account.service->orderDisplayDetails().size());
    state.counters["history"] = static_cast<double>(account.service->historicalOrders().size());
}
BENCHMARK(BM_DirtyFrameOneListChanged)->Unit(benchmark::kMicrosecond);

// One order's size changes through an order update (intake and frame timed) among state.range(0) open
// orders; the list published before stays held by a reader until the frame, as the open-orders table
// holds the list it shows, so the stream's change meets a shared list.
void BM_OneOrderUpdateAmongOrders(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    FullAccount account(count);
    SharedList<OpenOrder> shown = account.service->orders();
    const std::int64_t oid = count / 2;
    std::int64_t time = kBase + 10'000;
    bool flip = false;
    for (auto _ : state) {
        JSONValue::Array updates{
            object({{"order", order(oid, flip ? "1" : "0.5")}, {"status", "open"}, {"statusTimestamp", ++time}})};
        flip = !flip;
        account.service->ingest(SocketMessage{"orderUpdates", JSONValue(std::move(updates))}, 100);
        account.service->flushFrame(100);
        shown = account.service->orders();
    }
    state.counters["orders"] = static_cast<double>(account.service->orders().size());
}
BENCHMARK(BM_OneOrderUpdateAmongOrders)->Arg(100)->Arg(1'000)->Arg(5'000)->Arg(20'000)->Unit(benchmark::kMicrosecond);

} // namespace
