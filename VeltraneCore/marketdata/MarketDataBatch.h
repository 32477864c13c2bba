#pragma once

#include <memory>
#include <vector>

#include "VeltraneCore/marketdata/PreparedMarketBook.h"
#include "VeltraneCore/marketdata/ReceivedMarketMessage.h"

namespace veltrane {

// What a book transport hands over per receive: the newest book prepared since the previous batch
// (older unread books are replaced, never queued) and every other message since then, in arrival order.
// A batch without a book but with messages is normal: only other channels spoke.
// The book is immutable and shared: a pool that fans one book out to many views hands every one of
// them the same object instead of a copy. Null means no book since the previous batch.
struct MarketDataBatch {
    std::shared_ptr<const PreparedMarketBook> book;
    std::vector<ReceivedMarketMessage> messages;

    // Equal books compare by content, not by identity.
    bool operator==(const MarketDataBatch& other) const {
        const bool sameBook = book == other.book || (book && other.book && *book == *other.book);
        return sameBook && messages == other.messages;
    }
};

} // namespace veltrane
