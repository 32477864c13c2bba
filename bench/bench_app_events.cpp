// The event feed's hot paths: recording an event into a full inbox (written to its file every time)
// and turning a burst of account events into feed entries.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "events/EventEngine.h"
#include "events/LocalNotificationService.h"
#include "support/SettingsStore.h"
#include "support/UUIDText.h"

namespace veltrane {
namespace {

WorkspaceEvent event(int index) {
    WorkspaceEvent e;
    e.id = randomUUID();
    e.time = std::chrono::system_clock::now();
    e.title = "ETH order";
    e.detail = "#" + std::to_string(index) + " · Buy 0.25 ETH at $3,012.5 · " + std::string(120, 'x');
    e.category = LocalMessageCategory::orders;
    e.sourceID = "order:" + std::to_string(index) + ":open";
    e.allowsSystemNotification = false;
    return e;
}

// One record into an inbox already holding 300 entries: the oldest falls off and the whole inbox is
// written to its file (atomically, flushed to disk).
void BM_RecordIntoAFullInbox(benchmark::State& state) {
    QTemporaryDir folder;
    FrameChanges frames;
    LocalNotificationService::Options options;
    options.inboxFile = std::filesystem::path(folder.path().toStdString()) / "notifications.inbox.v1.json";
    LocalNotificationService service(std::make_shared<InMemorySettingsStore>(), nullptr, frames, std::move(options));
    int index = 0;
    for (; index < 300; ++index) service.record(event(index), NetworkEnvironment::mainnet, std::nullopt, false);
    for (auto _ : state) {
        auto stored = service.record(event(index++), NetworkEnvironment::mainnet, std::nullopt, false);
        benchmark::DoNotOptimize(stored);
    }
    frames.flush();
}
BENCHMARK(BM_RecordIntoAFullInbox)->Unit(benchmark::kMillisecond);

// 500 account events of every kind, against 100 open orders and a catalog of 200 markets.
void BM_Consume500AccountEvents(benchmark::State& state) {
    const char* payloads[] = {
        R"({"coin":"ETH","status":"open","oid":42})",   R"({"coin":"ETH","before":"1","size":"2"})",
        R"({"coin":"BTC","value":5,"type":"cross"})",   R"({"coin":"SOL","side":"B","size":"3","price":"150"})",
        R"({"coin":"ETH","usdc":"-1.25"})",             R"({"coin":"USDC","total":"1000"})",
        R"({"type":"deposit","usdc":"100"})",           R"({"coin":"ETH","status":"filled","oid":7})",
    };
    const AccountEventKind kinds[] = {AccountEventKind::order,   AccountEventKind::position, AccountEventKind::leverage,
                                      AccountEventKind::fill,    AccountEventKind::funding,  AccountEventKind::balance,
                                      AccountEventKind::ledger,  AccountEventKind::order};
    std::vector<AccountEvent> events;
    for (int i = 0; i < 500; ++i)
        events.push_back(AccountEvent{"e" + std::to_string(i), kinds[i % 8], 0, JSONValue::parse(payloads[i % 8])});
    std::vector<OpenOrder> orders(100);
    for (int i = 0; i < 100; ++i) {
        orders[static_cast<std::size_t>(i)].coin = i == 99 ? "ETH" : "C" + std::to_string(i);
        orders[static_cast<std::size_t>(i)].oid = i == 99 ? 42 : i;
        orders[static_cast<std::size_t>(i)].limitPx = "3000";
        orders[static_cast<std::size_t>(i)].sz = "1";
        orders[static_cast<std::size_t>(i)].side = "B";
    }
    std::vector<Market> markets;
    for (int i = 0; i < 200; ++i)
        markets.emplace_back(i == 199 ? "ETH" : "C" + std::to_string(i), "S" + std::to_string(i), i, 2, 50,
                             Market::Kind::perp, false, std::nullopt, std::nullopt, std::nullopt, false,
                             std::nullopt, std::nullopt);
    const SharedList<OpenOrder> orderList(std::move(orders));
    const SharedList<Market> marketList(std::move(markets));
    FrameChanges frames;
    EventEngine engine(frames);
    for (auto _ : state) {
        engine.consume(events, orderList, marketList);
        benchmark::DoNotOptimize(engine.events().data());
        frames.flush();
    }
}
BENCHMARK(BM_Consume500AccountEvents)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace veltrane
