// The venue's public trades as the large-trade monitor and the trade window take them in. The input is
// a JSON array of messages {"now": receipt time in ms, "trades": [trade, ...]}, fed in order to one
// monitor and one window of coin "BTC" with small capacities, so that eviction and trimming run. Neither
// may fail, and both keep their bounds.

#include "VeltraneCore/l4/LargeTradeMonitor.h"
#include "VeltraneCore/l4/TradeObservationWindow.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <optional>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    std::optional<JSONValue> input;
    fuzz::refusedOnlyByDocumentedErrors([&] { input = JSONValue::parse(fuzz::text(data, size)); });
    if (!input) {
        return 0;
    }
    LargeTradeMonitor monitor("BTC", 4);
    TradeObservationWindow window("BTC", 8);
    for (const JSONValue& message : input->array()) {
        const std::int64_t now = message["now"].int64().value_or(0);
        std::vector<Trade> trades;
        for (const JSONValue& element : message["trades"].array()) {
            fuzz::refusedOnlyByDocumentedErrors([&] { trades.push_back(Trade::fromJSON(element)); });
        }

        const std::vector<Trade> accepted = monitor.ingest(trades, now);
        fuzz::check(accepted.size() <= trades.size(), "the monitor returned more trades than it was given");
        for (const Trade& trade : accepted) {
            fuzz::check(trade.coin == "BTC" && trade.validNotional().has_value(), "the monitor accepted a bad trade");
            fuzz::check(std::find(trades.begin(), trades.end(), trade) != trades.end(), "the monitor made up a trade");
        }
        fuzz::check(monitor.retainedIdentityCount() <= monitor.capacity(), "the monitor kept too many identities");
        if (const auto batch = monitor.takeBatch()) {
            fuzz::check(batch->tradeCount == batch->buyCount + batch->sellCount && batch->tradeCount > 0,
                        "a batch's counts do not add up");
        }

        window.connect(now);
        window.ingest(trades, now);
        fuzz::check(window.count() <= window.capacity(), "the window holds more than its capacity");
        const TradeWindowSummary summary = window.summary(now, 100);
        fuzz::check(summary.largeTradeCount <= summary.tradeCount && summary.tradeCount <= window.count(),
                    "a summary counts more trades than are held");
        fuzz::check(summary.largest.size() <= 3, "a summary lists more than three largest trades");
        fuzz::check(summary.requestedMilliseconds < 0 ||
                        (summary.observedMilliseconds >= 0 &&
                         summary.observedMilliseconds <= summary.requestedMilliseconds),
                    "observed more of the hour than was requested");
        if (message["disconnect"].bool_().value_or(false)) {
            window.disconnect(now);
        }
    }
    return 0;
}
