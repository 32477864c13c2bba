// The event feed's hot paths: recording an event into a full inbox, the main thread's share of a burst
// of fills (the inbox file is written on the file worker, once for the burst) and turning a burst of
// account events into feed entries.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QTemporaryDir>
#include <boost/asio/io_context.hpp>

#include "VeltraneApp/events/EventEngine.h"
#include "VeltraneApp/events/LocalNotificationService.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/support/UUIDText.h"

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

// A service over a full inbox (300 entries, on disk), its main thread an io_context the bench runs and
// its delay on a manual clock.
struct FullInbox {
    QTemporaryDir folder;
    FrameChanges frames;
    boost::asio::io_context main;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<LocalNotificationService> service;
    int index = 0;

    FullInbox() {
        LocalNotificationService::Options options;
        options.main = main.get_executor();
        options.inboxFile = std::filesystem::path(folder.path().toStdString()) / "notifications.inbox.v1.json";
        options.inboxWrites.clock = clock;
        service = std::make_unique<LocalNotificationService>(std::make_shared<InMemorySettingsStore>(), nullptr,
                                                             frames, std::move(options));
        for (; index < 300; ++index) record();
        service->flushInbox();
    }
    ~FullInbox() {
        service.reset();
        main.restart();
        main.poll();
    }
    void record() {
        auto stored = service->record(event(index++), NetworkEnvironment::mainnet, std::nullopt, false);
        benchmark::DoNotOptimize(stored);
    }
    // The delay passes: the main thread hands the inbox's copy to the file worker.
    void delayPasses() {
        // The records' turn of the loop starts the delay; then it passes.
        main.restart();
        main.poll();
        clock->advance(CoalescedFileWriter::kDefaultDelay, [this] {
            main.restart();
            main.poll();
        });
    }
    // Waits for the file worker's write.
    void waitForTheDisk() const {
        while (!service->inboxWriter()->isCurrent()) std::this_thread::yield();
    }
};

// One record into an inbox already holding 300 entries: the oldest falls off; the file's write is only
// marked due.
void BM_RecordIntoAFullInbox(benchmark::State& state) {
    FullInbox inbox;
    for (auto _ : state) inbox.record();
    inbox.frames.flush();
}
BENCHMARK(BM_RecordIntoAFullInbox)->Unit(benchmark::kMicrosecond);

// An order filling in 100 parts: 100 records into a full inbox and, when the delay has passed, the
// one copy handed to the file worker. The worker's durable write of the whole inbox is waited for
// outside the measurement.
void BM_BurstOf100FillsOnTheMainThread(benchmark::State& state) {
    FullInbox inbox;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) inbox.record();
        inbox.delayPasses();
        state.PauseTiming();
        inbox.waitForTheDisk();
        inbox.frames.flush();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BurstOf100FillsOnTheMainThread)->Unit(benchmark::kMillisecond);

// For comparison, the same burst with the inbox written on the main thread at every record (encoded
// whole, flushed to disk, renamed, its folder flushed), as each record once did.
void BM_BurstOf100FillsEachWrittenOnTheMainThread(benchmark::State& state) {
    FullInbox inbox;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            inbox.record();
            inbox.service->flushInbox();
        }
        state.PauseTiming();
        inbox.frames.flush();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BurstOf100FillsEachWrittenOnTheMainThread)->Unit(benchmark::kMillisecond);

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
