// The assistant's hot paths: parsing one 200-character question against a catalog of 1,000 markets
// (the whole-word search runs once per market), and the fills answer over the venue's 2,000 fills
// (de-duplication, sort, fee totals by asset, lines) from an in-memory reading.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "VeltraneCore/assistant/AgentQuery.h"
#include "VeltraneCore/assistant/AgentResponder.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/text/TextCatalog.h"

namespace {

using namespace veltrane;

// Coins run from "C0" upward with symbols "SYM0" upward. Indexes divisible by three are spot
// markets, so the parser meets both kinds. The count must be at least 501, because entry 500 is
// written by an unchecked index once the loop ends.
std::vector<Market> markets(int count) {
    std::vector<Market> out;
    for (int i = 0; i < count; ++i) {
        Market m;
        m.coin = "C" + std::to_string(i);
        m.symbol = "SYM" + std::to_string(i);
        m.kind = i % 3 == 0 ? Market::Kind::spot : Market::Kind::perp;
        out.push_back(std::move(m));
    }
    // The one market the question can name by symbol sits in the middle of the catalog, so a
    // search from the front passes 500 other entries before it.
    out[500].symbol = "ETH";
    out[500].kind = Market::Kind::perp;
    return out;
}

void BM_ParseQuestion(benchmark::State& state) {
    const auto catalog = markets(1000);
    std::string question =
        "what if my ETH position reaches 4,200 and the funding rate stays where it is now, "
        "how large would the pnl be at that price after fees and the current open interest";
    while (question.size() < 200) question += " please";
    // The text has 163 characters and each " please" adds 7, so six rounds bring it to 205. The
    // cut then removes the last five, which makes the length exactly 200 wherever the padding
    // stops.
    question.resize(200);
    const std::optional<Market> selected = catalog[500];
    for (auto _ : state) {
        auto query = AgentQuery::parse(question, catalog, selected, NumberFormattingStyle::commaDot);
        benchmark::DoNotOptimize(query);
    }
}
BENCHMARK(BM_ParseQuestion)->Unit(benchmark::kMicrosecond);

// Hands back the same fills on every call.
class FillsReading final : public AgentReading {
public:
    // Takes the list by value and moves it into the member, so a caller that passes an rvalue pays
    // for no copy here.
    explicit FillsReading(std::vector<Fill> fills) : fills_(std::move(fills)) {}
    Task<AgentCatalog> catalog() override { co_return AgentCatalog{}; }
    Task<AccountState> account(std::string) override { co_return AccountState{}; }
    Task<std::vector<OpenOrder>> orders(std::string) override { co_return std::vector<OpenOrder>{}; }
    // The member is copied, not moved, because the next iteration needs the same list again. The
    // copy of all 2,000 fills is therefore part of the measured time.
    Task<std::vector<Fill>> fills(std::string) override { co_return fills_; }
    Task<JSONValue> spotBalances(std::string) override { co_return JSONValue(); }
    Task<JSONValue> accountMode(std::string) override { co_return JSONValue(); }
    Task<JSONValue> fundingHistory(std::string, std::int64_t, std::int64_t) override { co_return JSONValue(); }
    Task<std::vector<Candle>> minuteCandles(std::string, std::int64_t, std::int64_t) override {
        co_return std::vector<Candle>{};
    }

private:
    std::vector<Fill> fills_;
};

void BM_FillsAnswer(benchmark::State& state) {
    std::vector<Fill> fills;
    for (int i = 0; i < 2000; ++i) {
        Fill f;
        f.coin = i % 2 ? "ETH" : "BTC";
        f.px = "3000.5";
        f.sz = "0.25";
        f.side = i % 3 ? "B" : "A";
        // The multiplier shares no factor with 100,000, so all 2,000 times differ and arrive out
        // of order: i = 12 gives an offset of 95,028 and i = 13 gives 2,947. A list already in
        // time order would leave a sort little to do.
        f.time = 1'700'000'000'000 + (i * 7919) % 100'000;
        f.tid = i;
        // Every fifth fill carries a negative fee and, on the next line, every fourth has no fee
        // token. The two patterns meet at every twentieth fill, so totals must cope with both at
        // once.
        f.fee = i % 5 ? "0.0123" : "-0.001";
        f.feeToken = i % 4 ? std::optional<std::string>("USDC") : std::nullopt;
        f.closedPnl = "0";
        fills.push_back(std::move(f));
    }
    InMemorySettingsStore store;
    NumberFormattingPreferences preferences(store);
    TextCatalog catalog;
    boost::asio::io_context context;
    const AgentResponder responder(std::make_shared<FillsReading>(std::move(fills)), std::make_shared<ManualClock>(),
                                   preferences, catalog, context.get_executor());
    const AgentQuery query{AgentTool::plain(AgentTool::Case::fills), std::nullopt, false};
    for (auto _ : state) {
        // The coroutine is only queued here, since no thread is running the context yet. Its work
        // happens inside run() below, on the benchmark thread.
        auto future = boost::asio::co_spawn(
            context, responder.respond("fills", query, std::string("0xab"), std::nullopt), boost::asio::use_future);
        // A run() that ends for lack of work leaves the context stopped. Without the restart, the
        // second iteration's run() would return at once, and get() would then wait forever on this
        // same thread.
        context.restart();
        context.run();
        // Also rethrows whatever the coroutine threw, so a failing answer ends the benchmark
        // instead of being timed as a reply.
        auto reply = future.get();
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_FillsAnswer)->Unit(benchmark::kMicrosecond);

}  // namespace
