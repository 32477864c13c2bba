#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "VeltraneCore/venue/Trade.h"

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
        auto operator<=>(const TradeKey&) const = default;
    };
    // A held trade in 24 bytes: a full hour of a busy coin is 100,000 of them. The coin is the window's,
    // the side one bit; price and size texts are kept as their decimal digits and the number of digits
    // after the point, which gives back the very text the venue sent for every plain decimal, and the
    // notional is made from them again as reading the texts made it (an exact integer over an exact
    // power of ten is one correctly rounded division). A text that does not come back so (an exponent,
    // a leading zero, more digits than 32 bits hold or more than 15 after the point) is kept whole beside
    // the trades with the notional, under its identity.
    struct Held {
        std::int64_t tid = 0;
        std::uint32_t priceDigits = 0;
        std::uint32_t sizeDigits = 0;
        // Milliseconds into the bucket's minute: held times are never negative.
        std::uint16_t offset = 0;
        // The price's digits after the point in the low four bits, the size's in the high four.
        std::uint8_t decimals = 0;
        std::uint8_t flags = 0;

        static constexpr std::uint8_t buy = 1;
        static constexpr std::uint8_t textsAside = 2;
        // Evicted from a bucket whose index orders it.
        static constexpr std::uint8_t evicted = 4;
    };
    struct Texts {
        std::string px;
        std::string sz;
        double notional = 0;
    };
    struct Period {
        std::int64_t start;
        std::int64_t end;
    };
    // One minute's trades, stored contiguously so that a summary reads them in one sweep. Trades mostly
    // arrive oldest first; while they do (`ordered`), a repeat is found by halving the held trades,
    // and eviction takes the oldest from the front by moving `front` past them. The first trade out of
    // order builds `index`: the positions of the held trades in eviction order, so that a repeat is
    // found by halving it, trades that follow in order append to it, and eviction takes its head (from
    // `indexFront`), marking the trades it takes. Either way the evicted are dropped once they are a
    // quarter of the bucket, so a full window pays per evicted trade, not per held one. Positions are 32
    // bits: a bucket holds at most the capacity and one message.
    struct Bucket {
        std::vector<Held> trades;  // those before `front`, and those marked evicted, are evicted
        std::vector<std::uint32_t> index;  // while not `ordered`; those before `indexFront` are evicted
        std::size_t front = 0;
        std::size_t indexFront = 0;
        std::size_t marked = 0;
        bool ordered = true;

        std::size_t held() const noexcept { return trades.size() - front - marked; }
        // Drops the evicted trades and gives back spare storage.
        void compact();
        void append(const Held& held);
    };

    static Held compact(const Trade& trade);
    Trade expand(const Held& held, std::int64_t time) const;
    // The notional the trade had when it was taken.
    double notionalOf(const Held& held, std::int64_t time) const;
    // Keeps or forgets the texts of a trade taking the place of `held`.
    void keepTexts(const Held& held, std::int64_t time, const Trade& trade, double notional);
    void forgetTexts(const Held& held, std::int64_t time);

    void prune(std::int64_t at);
    void evictToCapacity();

    std::string coin_;
    std::int64_t capacity_;
    std::map<std::int64_t, Bucket> buckets_;
    std::map<TradeKey, Texts> texts_;
    std::int64_t count_ = 0;
    std::vector<Period> intervals_;
    std::optional<std::int64_t> connectedAt_;
    std::optional<std::int64_t> evictedThrough_;
    std::optional<std::int64_t> invalidThrough_;
    std::optional<std::int64_t> lastPrunedMinute_;
};

} // namespace veltrane
