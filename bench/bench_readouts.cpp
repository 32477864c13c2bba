// Readouts the activity panel builds for every row each time it draws: a position's display values and
// protection prices among 200 open orders, and one open-order row with its details and trigger text.
// Also the one-line order texts: the sentence of each fill of the account stream (fills arrive in bursts,
// read on several threads) and the execution detail of a placed order.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "VeltraneCore/design/OpenOrderDisplayDetails.h"
#include "VeltraneCore/design/OpenOrderReadout.h"
#include "VeltraneCore/design/OrderNotificationReadout.h"
#include "VeltraneCore/design/OrderResultReadout.h"
#include "VeltraneCore/design/PositionProtectionReadout.h"
#include "VeltraneCore/design/PositionReadout.h"
#include "VeltraneCore/support/JSONValue.h"

namespace {

using namespace veltrane;

// Fixture whose numbers hang together: margin 4760 is the position value 47600 over the leverage
// of 10, and the liquidation price 91000 lies below the entry of 95000, as it must for a long.
// Change one and the related ones need to follow.
Position btcLong() {
    Position p;
    p.coin = "BTC";
    p.szi = "0.5";
    p.entryPx = "95000";
    p.liquidationPx = "91000";
    p.positionValue = "47600";
    p.unrealizedPnl = "100.5";
    p.returnOnEquity = "0.0125";
    p.marginUsed = "4760";
    p.leverage = Leverage("cross", 10, std::nullopt);
    return p;
}

// Coin and trigger are pasted into the JSON unescaped, so they must not contain quotes or
// backslashes. The order id goes in as a bare number, the trigger as quoted text.
OpenOrder stop(std::int64_t oid, const char* coin, const char* trigger) {
    return OpenOrder::fromJSON(JSONValue::parse(
        std::string(R"({"coin":")") + coin + R"(","limitPx":"0","sz":"0.5","side":"A","oid":)" +
        std::to_string(oid) + R"(,"timestamp":1,"orderType":"Stop Market","reduceOnly":true,"isTrigger":true,)"
        R"("triggerPx":")" + trigger + "\"}"));
}

void PositionRow(benchmark::State& state) {
    const Position position = btcLong();
    std::vector<OpenOrder> orders;
    // Ids 0, 10, ... 190 are BTC, so 20 of the 200 orders share the position's coin and 180 do
    // not. The 20 all carry the same trigger, 92000.5, between liquidation and entry.
    for (int i = 0; i < 200; ++i) orders.push_back(stop(i, i % 10 == 0 ? "BTC" : "ETH", "92000.5"));
    for (auto _ : state) {
        // Both readouts are built inside the loop because their construction is part of the
        // measured row; parsing the orders stays outside.
        const PositionReadout readout(position, 94123.4, true);
        const PositionProtectionReadout protection(position, orders);
        benchmark::DoNotOptimize(readout.riskFraction());
        benchmark::DoNotOptimize(PositionProtectionReadout::prices(protection.stopLossPrices,
                                                                   NumberFormattingStyle::commaDot));
    }
}
BENCHMARK(PositionRow);

void OpenOrderRow(benchmark::State& state) {
    const JSONValue raw = JSONValue::parse(
        R"({"coin":"BTC","limitPx":"0","sz":"0.5","origSz":"1","side":"A","oid":7,"timestamp":1,)"
        R"("orderType":"Take Profit Market","reduceOnly":true,"isTrigger":true,"triggerPx":"99500.5"})");
    // Dereferenced without a check: the JSON above must stay one that fromRaw accepts.
    const OpenOrderDisplayDetails details = *OpenOrderDisplayDetails::fromRaw(raw, nullptr);
    const OpenOrder order = details.order;
    for (auto _ : state) {
        // The details go in by pointer, so they are declared outside the loop and outlive each
        // readout.
        const OpenOrderReadout readout(order, &details, NumberFormattingStyle::commaDot);
        benchmark::DoNotOptimize(readout.triggerCondition.data());
    }
}
BENCHMARK(OpenOrderRow);

Market ethPerp() {
    return Market("ETH", "ETH", 1, 4, 25, Market::Kind::perp, false, std::nullopt, std::nullopt, std::nullopt, false,
                  std::nullopt, std::nullopt);
}

void OrderNotificationReadoutFill(benchmark::State& state) {
    const JSONValue fill = JSONValue::parse(
        R"({"side":"B","size":"0.5","coin":"ETH","price":"3141.5","time":1700000000000,"oid":77,"tid":9,)"
        R"("fee":"0.01","crossed":true,"dir":"Open Long"})");
    const Market market = ethPerp();
    for (auto _ : state) {
        std::string text = OrderNotificationReadout::fill(fill, &market);
        benchmark::DoNotOptimize(text.data());
    }
}
// Runs with 1, 2 and 4 threads. Each thread executes the whole function, with its own parsed fill
// and market.
BENCHMARK(OrderNotificationReadoutFill)->ThreadRange(1, 4);

void OrderResultReadoutSubmitted(benchmark::State& state) {
    // Filled in by hand instead of through the planner, so only the text building is timed. The
    // sell's limit of 2950.5 sits below its trigger of 3000.
    OrderIntent intent;
    intent.market = ethPerp();
    intent.side = OrderSide::sell;
    intent.kind = OrderKind::stop;
    intent.size = "0.25";
    intent.price = "2950.5";
    intent.trigger = "3000";
    for (auto _ : state) {
        std::string text = OrderResultReadout::submitted(intent);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(OrderResultReadoutSubmitted);

} // namespace
