#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "venue/Trade.h"

namespace veltrane {

// What one coin's last hour of observed trades says: how many there were, the large ones among them,
// and how much of the hour was actually watched. Equal when every field is equal.
struct TradeWindowSummary {
    std::string coin;
    // Trades held with a time in [window start, now].
    std::int64_t tradeCount = 0;
    // Those whose notional is at least the threshold.
    std::int64_t largeTradeCount = 0;
    double buyNotional = 0;
    double sellNotional = 0;
    // The large trades, largest notional first (the newer first on a tie), at most 3.
    std::vector<Trade> largest;
    // Milliseconds of [window start, now] covered by observation periods.
    std::int64_t observedMilliseconds = 0;
    // now - window start: a full hour once now is an hour past the epoch.
    std::int64_t requestedMilliseconds = 0;
    // Trades of the hour were evicted for capacity.
    bool capacityLimited = false;
    // Invalid trades were dropped within the hour.
    bool invalidDataDropped = false;

    bool truncated() const noexcept { return capacityLimited || invalidDataDropped; }
    // The whole hour was watched and nothing was lost.
    bool continuousCoverage() const noexcept {
        return observedMilliseconds == requestedMilliseconds && !capacityLimited && !invalidDataDropped;
    }

    bool operator==(const TradeWindowSummary&) const = default;
};

// The trades of one coin actually received during the last hour, with the periods in which they were
// being received, so that a quiet hour can be told from an unwatched one. Trades are grouped by minute,
// so that an hour's end drops whole minutes and eviction orders only the oldest minute.
//
// A plain value without clock, I/O or lock: every operation takes the current time (milliseconds since
// 1970). One owner mutates it; a copy may be summarised on another thread.
class TradeObservationWindow {
public:
    static constexpr std::int64_t hourMilliseconds = 3'600'000;
    // How far a trade may be stamped ahead of its receipt.
    static constexpr std::int64_t aheadMilliseconds = 5'000;

    // A capacity below 1 is taken as 1.
    TradeObservationWindow(std::string coin, std::int64_t capacity);

    const std::string& coin() const noexcept { return coin_; }
    std::int64_t capacity() const noexcept { return capacity_; }
    // Number of trades held.
    std::int64_t count() const noexcept { return count_; }

    // Opens an observation period at `at` unless one is open.
    void connect(std::int64_t at) noexcept;
    // Closes the open period as [start, max(start, at)], then prunes at `at`.
    void disconnect(std::int64_t at);
    // Takes one message's trades received at `now`: trades of another coin or more than an hour old are
    // skipped, malformed ones (or ones more than 5 s ahead of `now`) are dropped and recorded, and a
    // repeated trade replaces the one held. Then evicts the oldest trades down to the capacity.
    void ingest(std::span<const Trade> trades, std::int64_t now);
    // Trades with a notional of at least `threshold` are large. Does not change the window.
    TradeWindowSummary summary(std::int64_t now, double threshold) const;

private:
    // Within one window the coin is fixed, so time and trade number identify a trade.
    struct TradeKey {
        std::int64_t time;
        std::int64_t tid;
        bool operator==(const TradeKey&) const = default;
    };
    struct TradeKeyHash {
        std::size_t operator()(const TradeKey& key) const noexcept;
    };
    struct Held {
        Trade trade;
        double notional;
    };
    struct Period {
        std::int64_t start;
        std::int64_t end;
    };
    // One minute's trades, stored contiguously so that a summary reads them in one sweep. Trades mostly
    // arrive oldest first; while they do (`ordered`), a repeat is found by halving the held trades,
    // and eviction takes the oldest from the front by moving `front` past them, closing the gap only
    // once it is half the bucket, so a full window pays per evicted trade, not per held one. The first
    // trade out of order builds an index from identity to position, kept from then on.
    struct Bucket {
        std::vector<Held> trades;  // those before `front` are evicted
        std::unordered_map<TradeKey, std::size_t, TradeKeyHash> positions;  // while not `ordered`
        std::size_t front = 0;
        bool ordered = true;

        std::size_t held() const noexcept { return trades.size() - front; }
        // Drops the evicted front and moves the positions with the survivors.
        void closeFront();
    };

    void prune(std::int64_t at);
    void evictToCapacity();

    std::string coin_;
    std::int64_t capacity_;
    std::map<std::int64_t, Bucket> buckets_;
    std::int64_t count_ = 0;
    std::vector<Period> intervals_;
    std::optional<std::int64_t> connectedAt_;
    std::optional<std::int64_t> evictedThrough_;
    std::optional<std::int64_t> invalidThrough_;
    std::optional<std::int64_t> lastPrunedMinute_;
};

} // namespace veltrane
