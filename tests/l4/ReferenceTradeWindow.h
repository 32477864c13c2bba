// The trade window as it was first built, each trade held whole with an index from identity to
// position: the reference the compact window must match summary for summary.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "VeltraneCore/l4/TradeObservationWindow.h"

namespace veltrane::reference {

class ReferenceWindow {
public:
    static constexpr std::int64_t hourMilliseconds = 3'600'000;
    // How far a trade may be stamped ahead of its receipt.
    static constexpr std::int64_t aheadMilliseconds = 5'000;

    // A capacity below 1 is taken as 1.
    ReferenceWindow(std::string coin, std::int64_t capacity);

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


namespace detail {

constexpr std::int64_t kMinuteMilliseconds = 60'000;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Times are clock readings, but a reading near the limits of the type must not overflow: the bounds
// saturate instead.
inline std::int64_t saturatingAdd(std::int64_t value, std::int64_t positive) noexcept {
    return value > kMax - positive ? kMax : value + positive;
}

inline std::int64_t saturatingSubtract(std::int64_t value, std::int64_t positive) noexcept {
    return value < kMin + positive ? kMin : value - positive;
}

// Integer division truncates toward zero, as the minute number is defined.
inline std::int64_t minuteOf(std::int64_t time) noexcept { return time / kMinuteMilliseconds; }

inline std::int64_t windowStart(std::int64_t now) noexcept {
    return std::max<std::int64_t>(0, saturatingSubtract(now, ReferenceWindow::hourMilliseconds));
}

// A positive finite number read from the whole text.
inline std::optional<double> positiveFinite(std::string_view text) noexcept {
    const auto value = parseDouble(text);
    if (!value || !std::isfinite(*value) || !(*value > 0)) {
        return std::nullopt;
    }
    return value;
}

// Trade ids of equal time and coin order by their decimal trade numbers compared as text, so tid 100
// comes before tid 99.
inline bool tidTextLess(std::int64_t a, std::int64_t b) noexcept {
    std::array<char, 24> textA{};
    std::array<char, 24> textB{};
    const auto endA = std::to_chars(textA.data(), textA.data() + textA.size(), a).ptr;
    const auto endB = std::to_chars(textB.data(), textB.data() + textB.size(), b).ptr;
    return std::string_view(textA.data(), static_cast<std::size_t>(endA - textA.data())) <
           std::string_view(textB.data(), static_cast<std::size_t>(endB - textB.data()));
}

// Eviction order: the earlier time first, then the trade number compared as text.
inline bool evictsBefore(const Trade& x, const Trade& y) noexcept {
    return x.time != y.time ? x.time < y.time : tidTextLess(x.tid, y.tid);
}


} // namespace detail

using namespace detail;

inline void ReferenceWindow::Bucket::closeFront() {
    if (front == 0) {
        return;
    }
    trades.erase(trades.begin(), trades.begin() + static_cast<std::ptrdiff_t>(front));
    for (auto& position : positions) {
        position.second -= front;
    }
    front = 0;
}

inline std::size_t ReferenceWindow::TradeKeyHash::operator()(const TradeKey& key) const noexcept {
    const auto time = static_cast<std::uint64_t>(key.time);
    const auto tid = static_cast<std::uint64_t>(key.tid);
    return std::hash<std::uint64_t>{}(tid * 0x9E3779B97F4A7C15ull ^ (time + (time << 6) + (time >> 2)));
}

inline ReferenceWindow::ReferenceWindow(std::string coin, std::int64_t capacity)
    : coin_(std::move(coin)), capacity_(std::max<std::int64_t>(capacity, 1)) {}

inline void ReferenceWindow::connect(std::int64_t at) noexcept {
    if (!connectedAt_) {
        connectedAt_ = at;
    }
}

inline void ReferenceWindow::disconnect(std::int64_t at) {
    if (connectedAt_) {
        intervals_.push_back(Period{*connectedAt_, std::max(*connectedAt_, at)});
        connectedAt_.reset();
    }
    prune(at);
}

inline void ReferenceWindow::prune(std::int64_t at) {
    const std::int64_t minute = minuteOf(at);
    if (lastPrunedMinute_ == minute) {
        return;
    }
    lastPrunedMinute_ = minute;
    const std::int64_t start = windowStart(at);
    // The start minute's bucket stays whole; summaries filter by exact time.
    const auto firstKept = buckets_.lower_bound(minuteOf(start));
    for (auto bucket = buckets_.begin(); bucket != firstKept; ++bucket) {
        count_ -= static_cast<std::int64_t>(bucket->second.held());
    }
    buckets_.erase(buckets_.begin(), firstKept);
    std::erase_if(intervals_, [start](const Period& period) { return period.end < start; });
    if (evictedThrough_ && *evictedThrough_ < start) {
        evictedThrough_.reset();
    }
    if (invalidThrough_ && *invalidThrough_ < start) {
        invalidThrough_.reset();
    }
}

inline void ReferenceWindow::ingest(std::span<const Trade> trades, std::int64_t now) {
    prune(now);
    // Not clamped at 0: a trade before the hour is skipped, a negative time is invalid.
    const std::int64_t oldest = saturatingSubtract(now, hourMilliseconds);
    const std::int64_t newest = saturatingAdd(now, aheadMilliseconds);
    // A message's trades mostly share a minute: its bucket is looked up once for a run of them.
    Bucket* bucket = nullptr;
    std::int64_t bucketMinute = 0;
    for (const Trade& trade : trades) {
        if (trade.coin != coin_) {
            continue;
        }
        bool valid = trade.time >= 0;
        if (valid && trade.time < oldest) {
            continue;
        }
        std::optional<double> notional;
        if (valid && trade.time <= newest && (trade.side == "A" || trade.side == "B") && trade.tid >= 0) {
            const auto price = positiveFinite(trade.px);
            const auto size = positiveFinite(trade.sz);
            if (price && size && std::isfinite(*price * *size)) {
                notional = *price * *size;
            }
        }
        if (!notional) {
            invalidThrough_ = now;
            continue;
        }
        const std::int64_t minute = minuteOf(trade.time);
        if (!bucket || minute != bucketMinute) {
            bucket = &buckets_[minute];
            bucketMinute = minute;
        }
        if (bucket->ordered) {
            if (bucket->held() == 0 || evictsBefore(bucket->trades.back().trade, trade)) {
                bucket->trades.emplace_back(trade, *notional);
                ++count_;
                continue;
            }
            // Held trades are in eviction order, which tells trades of one time apart: a repeat is
            // where halving lands.
            const auto held = std::lower_bound(bucket->trades.begin() + static_cast<std::ptrdiff_t>(bucket->front),
                                               bucket->trades.end(), trade,
                                               [](const Held& x, const Trade& y) { return evictsBefore(x.trade, y); });
            if (held != bucket->trades.end() && held->trade.time == trade.time && held->trade.tid == trade.tid) {
                *held = Held{trade, *notional};
                continue;
            }
            bucket->ordered = false;
            bucket->closeFront();
            bucket->positions.reserve(bucket->trades.size() + 1);
            for (std::size_t i = 0; i < bucket->trades.size(); ++i) {
                const Trade& kept = bucket->trades[i].trade;
                bucket->positions.emplace(TradeKey{kept.time, kept.tid}, i);
            }
        }
        const auto [position, inserted] =
            bucket->positions.try_emplace(TradeKey{trade.time, trade.tid}, bucket->trades.size());
        if (inserted) {
            bucket->trades.emplace_back(trade, *notional);
            ++count_;
        } else {
            bucket->trades[position->second] = Held{trade, *notional};
        }
    }
    evictToCapacity();
}

inline void ReferenceWindow::evictToCapacity() {
    while (count_ > capacity_ && !buckets_.empty()) {
        const auto oldest = buckets_.begin();
        Bucket& bucket = oldest->second;
        const auto overflow = static_cast<std::size_t>(count_ - capacity_);
        const std::size_t removeCount = std::min(overflow, bucket.held());
        if (bucket.ordered) {
            // The oldest are the front ones: step past them.
            std::int64_t newestRemoved = evictedThrough_.value_or(kMin);
            for (std::size_t i = bucket.front; i < bucket.front + removeCount; ++i) {
                Held& evicted = bucket.trades[i];
                newestRemoved = std::max(newestRemoved, evicted.trade.time);
                evicted = Held{};
            }
            bucket.front += removeCount;
            evictedThrough_ = newestRemoved;
            count_ -= static_cast<std::int64_t>(removeCount);
            if (bucket.held() == 0) {
                buckets_.erase(oldest);
            } else if (bucket.front * 2 > bucket.trades.size()) {
                bucket.closeFront();
            }
            continue;
        }
        bucket.closeFront();

        std::vector<std::size_t> order(bucket.trades.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        const auto earlierFirst = [&bucket](std::size_t a, std::size_t b) {
            return evictsBefore(bucket.trades[a].trade, bucket.trades[b].trade);
        };
        if (removeCount < order.size()) {
            std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(removeCount), order.end(),
                             earlierFirst);
        }
        std::int64_t newestRemoved = evictedThrough_.value_or(kMin);
        std::vector<bool> removed(bucket.trades.size(), false);
        for (std::size_t i = 0; i < removeCount; ++i) {
            const Trade& trade = bucket.trades[order[i]].trade;
            newestRemoved = std::max(newestRemoved, trade.time);
            bucket.positions.erase(TradeKey{trade.time, trade.tid});
            removed[order[i]] = true;
        }
        // Close the gaps and move the survivors' positions with them.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < bucket.trades.size(); ++i) {
            if (removed[i]) {
                continue;
            }
            if (kept != i) {
                bucket.trades[kept] = std::move(bucket.trades[i]);
                const Trade& trade = bucket.trades[kept].trade;
                bucket.positions[TradeKey{trade.time, trade.tid}] = kept;
            }
            ++kept;
        }
        bucket.trades.resize(kept);
        evictedThrough_ = newestRemoved;
        count_ -= static_cast<std::int64_t>(removeCount);
        if (bucket.trades.empty()) {
            buckets_.erase(oldest);
        }
    }
}

inline TradeWindowSummary ReferenceWindow::summary(std::int64_t now, double threshold) const {
    TradeWindowSummary result;
    result.coin = coin_;
    const std::int64_t start = windowStart(now);

    struct Large {
        const Trade* trade;
        double notional;
    };
    // Larger notional first, then the newer trade.
    const auto before = [](const Large& a, const Large& b) {
        return a.notional != b.notional ? a.notional > b.notional : a.trade->time > b.trade->time;
    };
    std::vector<Large> top;
    if (now >= start) {
        const auto last = buckets_.upper_bound(minuteOf(now));
        for (auto bucket = buckets_.lower_bound(minuteOf(start)); bucket != last; ++bucket) {
            const Bucket& minute = bucket->second;
            for (auto held = minute.trades.begin() + static_cast<std::ptrdiff_t>(minute.front);
                 held != minute.trades.end(); ++held) {
                if (held->trade.time < start || held->trade.time > now) {
                    continue;
                }
                ++result.tradeCount;
                if (!(held->notional >= threshold)) {
                    continue;
                }
                ++result.largeTradeCount;
                (held->trade.side == "B" ? result.buyNotional : result.sellNotional) += held->notional;
                // The three largest so far, kept in order.
                const Large candidate{&held->trade, held->notional};
                const auto place = std::find_if(top.begin(), top.end(),
                                                [&](const Large& kept) { return before(candidate, kept); });
                if (place != top.end() || top.size() < 3) {
                    top.insert(place, candidate);
                    if (top.size() > 3) {
                        top.pop_back();
                    }
                }
            }
        }
    }
    for (const Large& large : top) {
        result.largest.push_back(*large.trade);
    }

    // The union of the observation periods within [start, now].
    std::vector<Period> periods;
    periods.reserve(intervals_.size() + 1);
    const auto addClipped = [&](Period period) {
        const Period clipped{std::max(period.start, start), std::min(period.end, now)};
        if (clipped.end >= clipped.start) {
            periods.push_back(clipped);
        }
    };
    for (const Period& period : intervals_) {
        addClipped(period);
    }
    if (connectedAt_) {
        addClipped(Period{*connectedAt_, std::max(now, *connectedAt_)});
    }
    std::sort(periods.begin(), periods.end(), [](const Period& a, const Period& b) { return a.start < b.start; });
    std::int64_t covered = 0;
    std::int64_t reach = start;
    for (const Period& period : periods) {
        const std::int64_t from = std::max(period.start, reach);
        if (from < period.end) {
            covered += period.end - from;
        }
        reach = std::max(reach, period.end);
    }
    result.observedMilliseconds = covered;
    result.requestedMilliseconds = now - start;
    result.capacityLimited = evictedThrough_ && *evictedThrough_ >= start;
    result.invalidDataDropped = invalidThrough_ && *invalidThrough_ >= start;
    return result;
}


} // namespace veltrane::reference
