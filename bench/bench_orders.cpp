// Order road hot paths: planning one order from a typed draft (the ticket re-plans on every keystroke;
// the aim is well under 5 microseconds), the ticket's live sizing, and the slippage estimate walking a
// 500-level side of the book.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "VeltraneCore/orders/BookSlippage.h"
#include "VeltraneCore/orders/OrderPlanner.h"

namespace {

using namespace veltrane;

Market btc() {
    return Market("BTC", "BTC", 0, 5, 40, Market::Kind::perp, false, std::nullopt, std::nullopt, std::nullopt, false,
                  std::nullopt, std::nullopt);
}

OrderDraft marketDraft() {
    OrderDraft d;
    d.market = btc();
    d.side = OrderSide::buy;
    d.kind = OrderKind::market;
    d.size = "250";
    d.isUSD = true;
    d.mark = 64123.4;
    d.leverage = 10;
    d.slippagePercent = "0.5";
    return d;
}

OrderDraft limitDraft() {
    OrderDraft d = marketDraft();
    d.kind = OrderKind::limit;
    d.isUSD = false;
    d.size = "0.01234";
    d.price = "63999.5";
    return d;
}

void BM_PreviewMarketOrder(benchmark::State& state) {
    const OrderDraft draft = marketDraft();
    for (auto _ : state) {
        OrderIntent intent = OrderPlanner::preview(draft, 1.0);
        benchmark::DoNotOptimize(intent);
    }
}
BENCHMARK(BM_PreviewMarketOrder);

void BM_PreviewLimitOrder(benchmark::State& state) {
    const OrderDraft draft = limitDraft();
    for (auto _ : state) {
        OrderIntent intent = OrderPlanner::preview(draft, 1.0);
        benchmark::DoNotOptimize(intent);
    }
}
BENCHMARK(BM_PreviewLimitOrder);

void BM_OrderSizing(benchmark::State& state) {
    const OrderDraft draft = marketDraft();
    for (auto _ : state) {
        OrderSizing sizing = OrderPlanner::orderSizing(draft);
        benchmark::DoNotOptimize(sizing);
    }
}
BENCHMARK(BM_OrderSizing);

OrderBook deepBook(int levels) {
    OrderBook book;
    book.coin = "BTC";
    book.levels.resize(2);
    for (int i = 0; i < levels; ++i) {
        book.levels[0].push_back(BookLevel{std::to_string(64000 - i) + ".5", "0.75", 3});
        book.levels[1].push_back(BookLevel{std::to_string(64001 + i) + ".5", "0.75", 3});
    }
    return book;
}

// The whole side is walked: the quantity takes all 500 levels.
void BM_SlippageEstimate500Levels(benchmark::State& state) {
    const OrderBook book = deepBook(500);
    for (auto _ : state) {
        auto percent = estimatedSlippagePercent(book, OrderSide::buy, 0.75 * 500);
        benchmark::DoNotOptimize(percent);
    }
}
BENCHMARK(BM_SlippageEstimate500Levels);

} // namespace
