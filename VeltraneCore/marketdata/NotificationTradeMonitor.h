#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "VeltraneCore/l4/LargeTradeMonitor.h"
#include "VeltraneCore/venue/Trade.h"

namespace veltrane {

// The large trades of one market gathered between two tape publications, handed on as one
// notification.
struct NotificationTradeBatch {
    std::int64_t tradeCount = 0;
    std::int64_t buyCount = 0;
    std::int64_t sellCount = 0;
    // Sum of price x size; absent once a trade had none or the sum stopped being finite.
    std::optional<double> notional;
    // Sum of the sizes; absent once a size did not read or the sum stopped being finite.
    std::optional<double> quantity;
    // The trade of the greatest notional; the earlier one on a tie.
    Trade largest;
    // The monitor had to forget trade identities, so the batch may be incomplete.
    bool capacityLimited = false;

    void append(const Trade& trade);

    bool operator==(const NotificationTradeBatch&) const = default;
};

// The selected market's trade filter and large-trade collector: it returns only trades not seen before
// and gathers the large ones of a whole publication interval into one pending batch. The trades present
// when a stream (re)starts form a baseline and never raise a notification.
struct NotificationTradeMonitor {
    LargeTradeMonitor monitor;
    bool needsBaseline = true;
    std::optional<NotificationTradeBatch> pending;

    NotificationTradeMonitor(std::string coin, std::int64_t capacity) : monitor(std::move(coin), capacity) {}

    // The new trades of a message received at `now` (wall-clock milliseconds), in order.
    std::vector<Trade> ingest(std::span<const Trade> trades, std::int64_t now);
    // The same, answering with the positions of those trades in `trades` instead of copies.
    std::vector<std::size_t> ingestIndices(std::span<const Trade> trades, std::int64_t now);
};

} // namespace veltrane
