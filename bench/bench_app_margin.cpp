// The isolated-margin review surface's derived values: every text it shows for a prepared adjustment
// (equity after the change, the liquidation price from the margin tiers, the available amount, the
// side and leverage), computed whenever a preview is drawn, here on a margin table of ten tiers.

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "VeltraneApp/margin/IsolatedMarginReviewSurface.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/UUIDText.h"

namespace veltrane {
namespace {

IsolatedMarginIntent tenTierIntent(bool adding) {
    const Market eth("ETH", "ETH", 1, 4, 50, Market::Kind::perp, false, std::nullopt, std::nullopt, std::nullopt, false,
                     std::nullopt, std::nullopt);
    // Long 40 ETH at 3,000 (value 120,000) with leverage 10: it sits in the table's third tier.
    const AccountState account = AccountState::fromJSON(JSONValue::parse(
        R"({"assetPositions":[{"type":"oneWay","position":{"coin":"ETH","szi":"40","entryPx":"2950","positionValue":"120000",)"
        R"("unrealizedPnl":"2000","returnOnEquity":"0.1","marginUsed":"20000","leverage":{"type":"isolated","value":10,"rawUsd":"-100000"}}}],)"
        R"("marginSummary":{"accountValue":"50000","totalMarginUsed":"20000","totalNtlPos":"120000"},"withdrawable":"25000","time":7})"));
    std::vector<std::pair<Decimal, std::int64_t>> tiers;
    for (int i = 0; i < 10; ++i) tiers.emplace_back(Decimal(static_cast<std::int64_t>(i) * 50'000), 50 - 4 * i);
    const IsolatedMarginState state("0x2b5ad5c4795c026514f8317c7a215e218dccd6cf", eth, account, "default",
                                    MarginTable(51, tiers));
    return IsolatedMarginIntent(state, adding ? "1250.5" : "2500", adding, NetworkEnvironment::mainnet,
                                WalletConnection::make(state.owner, 42161, randomUUID()), 0);
}

void BM_ReviewSurfaceFigures(benchmark::State& state) {
    const IsolatedMarginIntent intent = tenTierIntent(state.range(0) != 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(IsolatedMarginReviewSurface::figures(intent, NumberFormattingStyle::commaDot));
    }
}
BENCHMARK(BM_ReviewSurfaceFigures)->Arg(1)->Arg(0)->ArgName("adding");

} // namespace
} // namespace veltrane
