#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "VeltraneCore/venue/Trade.h"

namespace veltrane {

// The large trades collected since the pending batch was last taken.
struct LargeTradeBatch {
    std::string coin;
    std::int64_t tradeCount = 0;
    std::int64_t buyCount = 0;
    std::int64_t sellCount = 0;
    // Sum of the trades' notionals; absent once the sum stopped being finite.
    std::optional<double> notional;
    // The trade with the greatest notional; the earlier one on a tie.
    Trade largest;
    // Collected while identities had been dropped for capacity, so a repeat may have been counted.
    bool capacityLimited = false;

    bool operator==(const LargeTradeBatch&) const = default;
};

// Watches the public trades of one coin, recognises each trade once even when a later message repeats
// it, and collects the trades of at least `largeNotional` into a pending batch. Recently seen trade
// identities are kept up to a capacity; when that bound had to drop identities the monitor says so
// (`capacityLimited`) instead of counting a possible repeat silently.
//
// A plain value with one owner on one thread. Times are wall-clock milliseconds since the Unix epoch.
class LargeTradeMonitor {
public:
    static constexpr double largeNotional = 50'000;
    // Identities older than this before the receipt are forgotten; trades that old are not reported.
    static constexpr std::int64_t recentMilliseconds = 60'000;
    // How far a trade may be stamped ahead of the receipt.
    static constexpr std::int64_t aheadMilliseconds = 5'000;

    // A capacity below 1 is taken as 1. Starts in the baseline state: the first trades only teach it
    // what was already traded.
    LargeTradeMonitor(std::string coin, std::int64_t capacity);

    const std::string& coin() const noexcept { return coin_; }
    std::int64_t capacity() const noexcept { return capacity_; }
    std::int64_t retainedIdentityCount() const noexcept { return retainedIdentityCount_; }
    // Newest trade time among identities dropped for capacity.
    std::optional<std::int64_t> ignoredThrough() const noexcept { return ignoredThrough_; }
    bool capacityLimited() const noexcept { return ignoredThrough_.has_value(); }

    // Takes one trades message received at `now` and returns, in input order, the trades that belong to
    // this monitor: its coin, a valid notional and a time at most 5 s after the receipt. These are the
    // trades for the tape, so they are returned whatever the clock did: a receipt time earlier than
    // the last one (a wall-clock correction) is taken as the last one, and a negative one as 0.
    std::vector<Trade> ingest(std::span<const Trade> trades, std::int64_t now);
    // The same, answering with the positions in `trades` of the returned trades instead of copies.
    std::vector<std::size_t> ingestIndices(std::span<const Trade> trades, std::int64_t now);
    // What `ingest` of a message of that one trade and then `takeBatch` do, for each trade in turn,
    // without building a list per trade: calls `accept(index)` for each trade that ingest would return
    // and `report(batch)` for each batch taken.
    template <class Accept, class Report>
    void ingestEach(std::span<const Trade> trades, std::int64_t now, Accept&& accept, Report&& report) {
        for (std::size_t index = 0; index < trades.size(); ++index) {
            if (ingestOne(trades[index], now)) accept(index);
            if (pending_) report(*takeBatch());
        }
    }
    // The pending batch, which is cleared.
    std::optional<LargeTradeBatch> takeBatch() noexcept;
    // Back to the baseline state: the next trades are recorded without being reported.
    void reconnect() noexcept { needsBaseline_ = true; }

private:
    struct Bounds {
        std::int64_t lower;
        std::int64_t upper;
    };
    // Takes the receipt time of a message: moves the clock on, prunes, and gives the accepted times.
    Bounds receive(std::int64_t now);
    void prune(std::int64_t lower, std::int64_t now);
    // The notional of a trade that belongs to this monitor; none otherwise.
    std::optional<double> admit(const Trade& trade, const Bounds& bounds) const noexcept;
    // Records an admitted trade's identity, and the trade in the batch when it is new and large.
    void remember(const Trade& trade, double notional, const Bounds& bounds, bool baseline);
    // The end of every message: the capacity, the count and the batch's mark.
    void settle();
    // ingest of a message of one trade; true when it would return the trade.
    bool ingestOne(const Trade& trade, std::int64_t now);
    void record(const Trade& trade, double notional);
    void trimToCapacity();

    std::string coin_;
    std::int64_t capacity_;
    std::int64_t retainedIdentityCount_ = 0;
    // A trade's identity within one coin: its time and trade number (the id text without the coin).
    struct Identity {
        std::int64_t time;
        std::int64_t tid;
        bool operator==(const Identity&) const = default;
    };
    // Oldest first: by time, then as the id texts order trades of one time (trade numbers compared as
    // text). Pruning and trimming both take from the front, so each costs what it removes.
    struct OldestFirst {
        using is_transparent = void;
        bool operator()(const Identity& a, const Identity& b) const noexcept;
        // Against a bare time: the identities of earlier times come first.
        bool operator()(const Identity& a, std::int64_t time) const noexcept { return a.time < time; }
        bool operator()(std::int64_t time, const Identity& b) const noexcept { return time < b.time; }
    };
    std::set<Identity, OldestFirst> seen_;
    bool needsBaseline_ = true;
    std::optional<LargeTradeBatch> pending_;
    std::optional<std::int64_t> lastReceipt_;
    std::optional<std::int64_t> ignoredThrough_;
    std::optional<std::int64_t> lastPrunedSecond_;
};

} // namespace veltrane
