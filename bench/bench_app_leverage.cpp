// The order ticket's leverage button on every redraw: whether the editor may open and the account's
// current leverage in the selected market, read from a fresh trading-limit snapshot with a connected
// wallet that is the watched account (every condition holds, so the whole gate is walked).

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneApp/workspace/TradingLimitService.h"
#include "VeltraneCore/marketdata/MarketStreamTransport.h"
#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/support/UUIDText.h"
#include "bench/IdleWorkspace.h"
#include "bench/OffscreenApplication.h"
#include "tests/app/QuietWorkspaceWallet.h"

namespace veltrane {
namespace {

const std::string kOwner = "0x2b5ad5c4795c026514f8317c7a215e218dccd6cf";

struct Wallet final : test::QuietWorkspaceWallet {
    std::optional<WalletConnection> current = WalletConnection::make(kOwner, 42161, randomUUID());
    const std::optional<WalletConnection>& connection() const override { return current; }
    Task<void> validateConnection(WalletConnection) override { co_return; }
    std::uint64_t lastActionNonce() const override { return 0; }
    std::uint64_t advanceActionNonce(std::int64_t start) override { return static_cast<std::uint64_t>(start); }
};

// A stream that never connects: its sleeps on the manual clock, which never moves, last forever.
struct SilentTransport final : MarketStreamTransport {
    std::shared_ptr<Clock> clock;
    explicit SilentTransport(std::shared_ptr<Clock> c) : clock(std::move(c)) {}
    Task<void> connect(NetworkEnvironment, std::vector<JSONValue::Object>, bool) override {
        co_await clock->sleep(std::chrono::hours(24));
    }
    Task<ReceivedMarketMessage> receivePacket() override {
        co_await clock->sleep(std::chrono::hours(24));
        throw CancellationError();
    }
    Task<void> disconnect() override { co_return; }
};

struct LeverageGate : bench::IdleWorkspaceWorld {
    LeverageGate() {
        bench::offscreenApplication();
        open([this](WorkspaceParameters& p) {
            p.streamTransportFactory = [clock = clock] { return std::make_shared<SilentTransport>(clock); };
            p.walletService = std::make_unique<Wallet>();
            p.tradingLimitRead = [](std::string address, Market market) -> Task<ActiveAssetData> {
                ActiveAssetData data;
                data.user = address;
                data.coin = market.coin;
                data.leverage = Leverage("cross", 20, std::nullopt);
                data.maxTradeSzs = {"12.5", "12.5"};
                data.availableToTrade = {"250000", "250000"};
                data.markPx = "64250.5";
                co_return data;
            };
        });
        const Market btc = bench::perp("BTC", 0);
        AssetContext context;
        context.markPx = "64250.5";
        context.midPx = "64250.5";
        workspace->market().directory().applyCatalog({btc}, {{btc.coin, context}}, 0, 100);
        workspace->market().select(btc, *receipt);
        workspace->account().watch(kOwner, AccountWatchSource::manual);
        workspace->tradingLimits().watch(kOwner, btc);
        // The read answers at once; every task then sleeps on the manual clock, which never moves.
        idle.poll();
    }
};

LeverageGate& gate() {
    // Never destroyed: selecting a market starts stream work that may outlive a benchmark.
    static LeverageGate* const world = new LeverageGate();
    return *world;
}

void BM_LeverageButtonGateAndValue(benchmark::State& state) {
    Workspace& w = *gate().workspace;
    if (!w.leverageCommands().canAdjustLeverage() || !w.leverageCommands().currentMarketLeverage()) {
        state.SkipWithError("the gate does not hold");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(w.leverageCommands().canAdjustLeverage());
        benchmark::DoNotOptimize(w.leverageCommands().currentMarketLeverage());
    }
}
BENCHMARK(BM_LeverageButtonGateAndValue);

} // namespace
} // namespace veltrane
