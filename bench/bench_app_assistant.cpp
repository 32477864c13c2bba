// The assistant's reply surface: building it for a position reply with eight metrics (the summary, the
// grid and the command rows), and following a change of the position context in place.

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>

#include "VeltraneApp/assistant/AgentResponseSurface.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "bench/OffscreenApplication.h"

namespace {

using namespace veltrane;

QApplication& application() { return bench::offscreenApplication(); }

// A short of 0.5 entered at 2000, so its value is 0.5 × 2000 = 1000 and its margin at 20x is 1000
// / 20 = 50. Its liquidation price lies above the entry, as it does for a short.
Position position() {
    Position p;
    p.coin = "ETH";
    p.szi = "-0.5";
    p.entryPx = "2000";
    p.liquidationPx = "2600";
    p.positionValue = "1000";
    p.unrealizedPnl = "12.5";
    p.returnOnEquity = "0.1";
    p.marginUsed = "50";
    p.leverage = Leverage("cross", 20, std::nullopt);
    return p;
}

// The answer and the metrics are fixed text, not computed from position(). The 23.8% is (2600 -
// 2100) / 2100, with 2100 the mark that context(true) supplies, so changing either price means
// editing these strings by hand.
AgentReply positionReply() {
    AgentReply reply;
    reply.id = "bench";
    reply.question = "What is the risk of my ETH position?";
    reply.answer = "The ETH position is 23.8% from liquidation at the current mark. Liquidation distance changes "
                   "with price, margin and account positions.";
    reply.metrics = {{"Position value", "$1,000.00"}, {"Unrealized PnL", "+$12.50"},
                     {"Liquidation distance", "23.8%"}, {"Entry price", "2,000"},
                     {"Mark price", "2,100"},          {"Liquidation price", "2,600"},
                     {"Margin used", "$50.00"},        {"1h volatility", "0.42%"}};
    reply.position = position();
    reply.accountAddress = "0x1a2b000000000000000000000000000000009a0b";
    reply.source = "Query snapshot";
    return reply;
}

// The flag moves three things together: a fresh context has a mark and may prepare, without an
// explanation; a stale one has no mark, may not prepare and says why.
AgentPositionContext context(bool fresh) {
    AgentPositionContext c;
    c.readout = PositionReadout(position(), fresh ? std::optional<double>(2100) : std::nullopt, fresh);
    c.canPrepare = fresh;
    c.canView = true;
    if (!fresh) c.explanation = "This query snapshot is older than 15 seconds. Run the query again before preparing an action.";
    return c;
}

// Declaration order matters, since numbers is built on store. The members are constructed before
// the constructor body starts the application, so none of them may need a QApplication while being
// built.
struct Inputs {
    InMemorySettingsStore store;
    NumberFormattingPreferences numbers{store};
    AgentReply reply = positionReply();
    Inputs() { application(); }
};

// The surface is local to the loop, so each pass times its destruction as well as its
// construction.
void BM_BuildPositionSurface(benchmark::State& state) {
    Inputs inputs;
    const AgentPositionContext fresh = context(true);
    for (auto _ : state) {
        AgentResponseSurface surface(inputs.reply, fresh, [](AgentPositionCommand) {}, inputs.numbers,
                                     ColorScheme::light, ColorSchemeContrast::standard, 1);
        surface.resize(420, surface.sizeHint().height());
        benchmark::DoNotOptimize(surface.commandRows().size());
    }
}
BENCHMARK(BM_BuildPositionSurface)->Unit(benchmark::kMicrosecond);

void BM_UpdateContextInPlace(benchmark::State& state) {
    Inputs inputs;
    const AgentPositionContext contexts[] = {context(true), context(false)};
    AgentResponseSurface surface(inputs.reply, contexts[0], [](AgentPositionCommand) {}, inputs.numbers,
                                 ColorScheme::light, ColorSchemeContrast::standard, 1);
    surface.resize(420, surface.sizeHint().height());
    std::size_t i = 0;
    for (auto _ : state) {
        // The increment comes first, so the first pass sets the stale context on a surface built
        // with the fresh one. Every pass therefore switches state.
        surface.setContext(contexts[++i % 2]);
        benchmark::DoNotOptimize(surface.explanationLabel());
    }
}
BENCHMARK(BM_UpdateContextInPlace)->Unit(benchmark::kMicrosecond);

} // namespace
