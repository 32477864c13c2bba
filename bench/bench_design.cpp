/*
 * Times how numbers become display text and how a unified account's figures are worked out. The
 * formatting cases cycle through small fixed tables, so one result averages values of different
 * sizes. The readout case builds a large synthetic account once, outside the loop, and then
 * calculates from the same inputs on every iteration. Its markets, marks, balances and DEX states
 * refer to each other by token index, coin and DEX name, so a change to one generator must be
 * matched in the others.
 */
#include "VeltraneCore/design/Format.h"
#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/design/UnifiedAccountReadout.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace veltrane;

// A ladder's prices, from large to tiny, so every price precision is exercised.
constexpr std::array<double, 8> kPrices = {64123.5, 1234.56, 98.765, 1.2345, 0.5, 0.0123456, 0.00012345, 0};

void priceCommaDot(benchmark::State& state) {
    const NumberDisplay display{NumberFormattingStyle::commaDot};
    std::size_t i = 0;
    for (auto _ : state) {
        // The mask works because the table holds exactly eight prices. The zero at its end is
        // formatted as often as the rest.
        auto text = display.price(kPrices[i++ & 7]);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(priceCommaDot);

// Uses the same prices in the same order as the comma-and-dot case, so a difference between the
// two results comes from the style alone.
void priceSpaceComma(benchmark::State& state) {
    const NumberDisplay display{NumberFormattingStyle::spaceComma};
    std::size_t i = 0;
    for (auto _ : state) {
        auto text = display.price(kPrices[i++ & 7]);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(priceSpaceComma);

void decimalSize(benchmark::State& state) {
    const NumberDisplay display{};
    const Decimal size = *Decimal::parse("12345.678901");
    for (auto _ : state) {
        auto text = display.decimal(size, {0, 4});
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(decimalSize);

// The display and the index are local, so each of the four threads has its own. Any slowdown
// against the single-threaded cases comes from something shared beneath the price call, or from
// the machine itself.
void priceFromManyThreads(benchmark::State& state) {
    const NumberDisplay display{};
    std::size_t i = 0;
    for (auto _ : state) {
        auto text = display.price(kPrices[i++ & 7]);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(priceFromManyThreads)->Threads(4);

// 1,000 markets (spot pairs priced in USDC and builder perpetuals over 9 DEXes), 10 DEX states with
// 300 positions between them, and a spot balance for every priced token.
struct UnifiedInputs {
    JSONValue spot;
    // An array of pairs, each a DEX name followed by that DEX's state.
    JSONValue dexStates;
    std::vector<Market> markets;
    // Keyed by coin and filled for the spot markets only; the perpetuals get no entry.
    std::unordered_map<std::string, double> marks;
};

// Indexes 0 to 499 become spot pairs and 500 to 999 perpetuals. The output is the same on every
// call, which keeps runs comparable.
UnifiedInputs unifiedInputs() {
    UnifiedInputs in;
    JSONValue::Array balances;
    balances.push_back(JSONValue(JSONValue::Object{{"coin", "USDC"}, {"token", 0}, {"total", "1000000"}}));
    for (int i = 0; i < 1000; ++i) {
        Market m;
        if (i < 500) {
            m.coin = "@" + std::to_string(i + 1);
            m.kind = Market::Kind::spot;
            // Token 0 is USDC, the quote of every market here, so base tokens start at 1. For i =
            // 3 the coin is "@4", its base token 4 and its mark 1.75.
            m.baseTokenIndex = i + 1;
            m.quoteTokenIndex = 0;
            in.marks[m.coin] = 1.0 + i * 0.25;
            // Only the first 100 spot tokens are held, which makes 101 balances with USDC; the
            // other 400 have a mark but no balance. For i = 7 the entry is coin "@8", token 8,
            // total "7.125".
            if (i < 100) {
                balances.push_back(JSONValue(
                    JSONValue::Object{{"coin", m.coin}, {"token", i + 1}, {"total", std::to_string(i) + ".125"}}));
            }
        } else {
            // Spreads the perpetuals over DEXes 1 to 9. For i = 500 the remainder is 5, so the
            // coin is "dex6:A500" and the asset ID 100000 + 60000 + 500 = 160500.
            const int dex = 1 + (i % 9);
            m.coin = "dex" + std::to_string(dex) + ":A" + std::to_string(i);
            m.kind = Market::Kind::perp;
            m.assetID = 100000 + dex * 10000 + i;
            m.quoteTokenIndex = 0;
        }
        in.markets.push_back(std::move(m));
    }
    in.spot = JSONValue(JSONValue::Object{{"balances", JSONValue(std::move(balances))}});
    JSONValue::Array states;
    for (int dex = 0; dex < 10; ++dex) {
        JSONValue::Array positions;
        for (int p = 0; p < 30; ++p) {
            // Of each 30 positions, 10 are isolated and 20 cross, while the sign of the size
            // alternates separately. Both margin modes therefore occur with long and short
            // positions.
            const bool cross = p % 3 != 0;
            positions.push_back(JSONValue(JSONValue::Object{
                {"position", JSONValue(JSONValue::Object{
                                 {"szi", p % 2 ? "-1.5" : "2.25"},
                                 {"unrealizedPnl", "-12.345"},
                                 {"positionValue", "1234.5678"},
                                 {"marginUsed", "100.5"},
                                 {"leverage", JSONValue(JSONValue::Object{{"type", cross ? "cross" : "isolated"},
                                                                          {"value", 5}})}})}}));
        }
        // The names for 1 to 9 must match the prefixes given to the perpetual coins above, since
        // the name is what ties a state to its markets.
        const std::string name = dex == 0 ? "" : "dex" + std::to_string(dex);
        states.push_back(JSONValue(JSONValue::Array{
            JSONValue(name), JSONValue(JSONValue::Object{{"crossMaintenanceMarginUsed", "321.75"},
                                                         {"assetPositions", JSONValue(std::move(positions))}})}));
    }
    in.dexStates = JSONValue(std::move(states));
    return in;
}

void unifiedReadout(benchmark::State& state) {
    const UnifiedInputs in = unifiedInputs();
    for (auto _ : state) {
        auto readout = UnifiedAccountReadout::calculate(in.spot, in.dexStates, in.markets, in.marks);
        benchmark::DoNotOptimize(readout);
    }
}
BENCHMARK(unifiedReadout)->Unit(benchmark::kMicrosecond);

// One book row's size: the value as the ladder holds it, at least the market's size decimals, read
// under the user's style as every row does.
void formatBookQuantity(benchmark::State& state) {
    // Declared before the preferences built on it, so it is destroyed after them.
    InMemorySettingsStore store;
    const NumberFormattingPreferences preferences(store);
    // The sizes have six, one, five and no decimals as written, so the two market decimals passed
    // below fall under some of them and above others.
    const std::array<Decimal, 4> sizes = {*Decimal::parse("12345.678901"), *Decimal::parse("0.5"),
                                          *Decimal::parse("1.50000"), *Decimal::parse("250")};
    std::size_t i = 0;
    for (auto _ : state) {
        auto text = Format::bookQuantity(preferences, sizes[i++ & 3], 2);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(formatBookQuantity)->Name("Format.bookQuantity");

} // namespace
