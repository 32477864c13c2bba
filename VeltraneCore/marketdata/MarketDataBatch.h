#pragma once

#include <optional>
#include <vector>

#include "marketdata/PreparedMarketBook.h"
#include "marketdata/ReceivedMarketMessage.h"

namespace veltrane {

// What a book transport hands over per receive: the newest book prepared since the previous batch
// (older unread books are replaced, never queued) and every other message since then, in arrival order.
// A batch without a book but with messages is normal: only other channels spoke.
struct MarketDataBatch {
    std::optional<PreparedMarketBook> book;
    std::vector<ReceivedMarketMessage> messages;

    bool operator==(const MarketDataBatch&) const = default;
};

} // namespace veltrane
