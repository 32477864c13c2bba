#include "VeltraneCore/l4/TradeObservationWindow.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace veltrane {

namespace {

constexpr std::int64_t kMinuteMilliseconds = 60'000;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
// A price or size text longer than this is kept whole rather than as digits.
constexpr std::size_t kLongestDigitText = 40;
// Powers of ten that a double holds exactly, for the digits a held trade may have after the point.
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
constexpr std::uint8_t kMostDecimals = 15;
// For a bound of a notional without a division: 10^-k for the digits after the point of price and size.
constexpr double kInversePowersOfTen[] = {1e0,   1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,
                                          1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15,
                                          1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22, 1e-23,
                                          1e-24, 1e-25, 1e-26, 1e-27, 1e-28, 1e-29, 1e-30};

// Times are clock readings, but a reading near the limits of the type must not overflow: the bounds
// saturate instead.
std::int64_t saturatingAdd(std::int64_t value, std::int64_t positive) noexcept {
    return value > kMax - positive ? kMax : value + positive;
}

std::int64_t saturatingSubtract(std::int64_t value, std::int64_t positive) noexcept {
    return value < kMin + positive ? kMin : value - positive;
}

// Integer division truncates toward zero, as the minute number is defined.
std::int64_t minuteOf(std::int64_t time) noexcept { return time / kMinuteMilliseconds; }

std::int64_t windowStart(std::int64_t now) noexcept {
    return std::max<std::int64_t>(0, saturatingSubtract(now, TradeObservationWindow::hourMilliseconds));
}

// A positive finite number read from the whole text.
std::optional<double> positiveFinite(std::string_view text) noexcept {
    const auto value = parseDouble(text);
    if (!value || !std::isfinite(*value) || !(*value > 0)) {
        return std::nullopt;
    }
    return value;
}

// Trade ids of equal time and coin order by their decimal trade numbers compared as text, so tid 100
// comes before tid 99.
bool tidTextLess(std::int64_t a, std::int64_t b) noexcept {
    std::array<char, 24> textA{};
    std::array<char, 24> textB{};
    const auto endA = std::to_chars(textA.data(), textA.data() + textA.size(), a).ptr;
    const auto endB = std::to_chars(textB.data(), textB.data() + textB.size(), b).ptr;
    return std::string_view(textA.data(), static_cast<std::size_t>(endA - textA.data())) <
           std::string_view(textB.data(), static_cast<std::size_t>(endB - textB.data()));
}

// "<digits>" with a point before the last `decimals` of them, zeros in front where there are fewer.
std::string decimalText(std::uint64_t digits, std::uint8_t decimals) {
    std::array<char, 24> buffer{};
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), digits).ptr;
    std::string text(buffer.data(), end);
    if (decimals == 0) {
        return text;
    }
    if (text.size() <= decimals) {
        text.insert(0, decimals + 1 - text.size(), '0');
    }
    text.insert(text.size() - decimals, 1, '.');
    return text;
}

struct DecimalDigits {
    std::uint64_t digits;
    std::uint8_t decimals;
};

// The digits of a text that decimalText gives back exactly; absent for any other text.
std::optional<DecimalDigits> decimalDigits(std::string_view text) {
    if (text.empty() || text.size() > kLongestDigitText) {
        return std::nullopt;
    }
    std::uint64_t digits = 0;
    int decimals = -1;
    for (const char c : text) {
        if (c == '.') {
            if (decimals >= 0) {
                return std::nullopt;
            }
            decimals = 0;
            continue;
        }
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        if (digits > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) {
            return std::nullopt;
        }
        digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
        if (decimals >= 0) {
            ++decimals;
        }
    }
    const DecimalDigits result{digits, static_cast<std::uint8_t>(std::max(decimals, 0))};
    if (result.digits > std::numeric_limits<std::uint32_t>::max() || result.decimals > kMostDecimals ||
        decimalText(result.digits, result.decimals) != text) {
        return std::nullopt;
    }
    return result;
}

// Eviction order within one bucket: the earlier time first, then the trade number compared as text.
bool evictsBefore(std::uint16_t offsetX, std::int64_t tidX, std::uint16_t offsetY, std::int64_t tidY) noexcept {
    return offsetX != offsetY ? offsetX < offsetY : tidTextLess(tidX, tidY);
}

} // namespace

void TradeObservationWindow::Bucket::compact() {
    if (front > 0) {
        trades.erase(trades.begin(), trades.begin() + static_cast<std::ptrdiff_t>(front));
        front = 0;
    }
    if (marked > 0 || indexFront > 0) {
        // The survivors keep their order, and the index follows them to their new places.
        std::vector<std::uint32_t> moved(trades.size(), 0);
        std::uint32_t kept = 0;
        for (std::size_t i = 0; i < trades.size(); ++i) {
            if ((trades[i].flags & Held::evicted) != 0) {
                continue;
            }
            trades[kept] = trades[i];
            moved[i] = kept;
            ++kept;
        }
        trades.resize(kept);
        index.erase(index.begin(), index.begin() + static_cast<std::ptrdiff_t>(indexFront));
        for (std::uint32_t& position : index) {
            position = moved[position];
        }
        indexFront = 0;
        marked = 0;
    }
    trades.shrink_to_fit();
    index.shrink_to_fit();
}

void TradeObservationWindow::Bucket::append(const Held& held) {
    // Grown by a quarter rather than doubled: the minute being filled is most of what a full window
    // holds beyond its trades.
    if (trades.size() == trades.capacity()) {
        trades.reserve(trades.size() + std::max<std::size_t>(trades.size() / 4, 64));
    }
    trades.push_back(held);
}

TradeObservationWindow::TradeObservationWindow(std::string coin, std::int64_t capacity)
    : coin_(std::move(coin)), capacity_(std::max<std::int64_t>(capacity, 1)) {
    static_assert(sizeof(Held) == 24);
}

TradeObservationWindow::Held TradeObservationWindow::compact(const Trade& trade) {
    Held held;
    held.tid = trade.tid;
    held.offset = static_cast<std::uint16_t>(trade.time % kMinuteMilliseconds);
    held.flags = trade.side == "B" ? Held::buy : 0;
    const auto price = decimalDigits(trade.px);
    const auto size = decimalDigits(trade.sz);
    if (price && size) {
        held.priceDigits = static_cast<std::uint32_t>(price->digits);
        held.sizeDigits = static_cast<std::uint32_t>(size->digits);
        held.decimals = static_cast<std::uint8_t>(price->decimals | (size->decimals << 4));
    } else {
        held.flags |= Held::textsAside;
    }
    return held;
}

Trade TradeObservationWindow::expand(const Held& held, std::int64_t time) const {
    Trade trade;
    trade.coin = coin_;
    trade.side = (held.flags & Held::buy) != 0 ? "B" : "A";
    trade.time = time;
    trade.tid = held.tid;
    if ((held.flags & Held::textsAside) != 0) {
        const auto texts = texts_.find(TradeKey{time, held.tid});
        if (texts != texts_.end()) {
            trade.px = texts->second.px;
            trade.sz = texts->second.sz;
        }
    } else {
        trade.px = decimalText(held.priceDigits, held.decimals & 0xF);
        trade.sz = decimalText(held.sizeDigits, held.decimals >> 4);
    }
    return trade;
}

double TradeObservationWindow::notionalOf(const Held& held, std::int64_t time) const {
    if ((held.flags & Held::textsAside) != 0) {
        const auto texts = texts_.find(TradeKey{time, held.tid});
        return texts != texts_.end() ? texts->second.notional : 0;
    }
    // As the texts were read: each an exact integer over an exact power of ten, rounded once.
    const double price = static_cast<double>(held.priceDigits) / kPowersOfTen[held.decimals & 0xF];
    const double size = static_cast<double>(held.sizeDigits) / kPowersOfTen[held.decimals >> 4];
    return price * size;
}

void TradeObservationWindow::keepTexts(const Held& held, std::int64_t time, const Trade& trade, double notional) {
    if ((held.flags & Held::textsAside) != 0) {
        texts_.insert_or_assign(TradeKey{time, held.tid}, Texts{trade.px, trade.sz, notional});
    } else {
        texts_.erase(TradeKey{time, held.tid});
    }
}

void TradeObservationWindow::forgetTexts(const Held& held, std::int64_t time) {
    if ((held.flags & Held::textsAside) != 0) {
        texts_.erase(TradeKey{time, held.tid});
    }
}

void TradeObservationWindow::connect(std::int64_t at) noexcept {
    if (!connectedAt_) {
        connectedAt_ = at;
    }
}

void TradeObservationWindow::disconnect(std::int64_t at) {
    if (connectedAt_) {
        intervals_.push_back(Period{*connectedAt_, std::max(*connectedAt_, at)});
        connectedAt_.reset();
    }
    prune(at);
}

void TradeObservationWindow::prune(std::int64_t at) {
    const std::int64_t minute = minuteOf(at);
    if (lastPrunedMinute_ == minute) {
        return;
    }
    lastPrunedMinute_ = minute;
    const std::int64_t start = windowStart(at);
    // The start minute's bucket stays whole; summaries filter by exact time.
    const std::int64_t firstKeptMinute = minuteOf(start);
    const auto firstKept = buckets_.lower_bound(firstKeptMinute);
    for (auto bucket = buckets_.begin(); bucket != firstKept; ++bucket) {
        count_ -= static_cast<std::int64_t>(bucket->second.held());
    }
    buckets_.erase(buckets_.begin(), firstKept);
    texts_.erase(texts_.begin(), texts_.lower_bound(TradeKey{firstKeptMinute * kMinuteMilliseconds, kMin}));
    // Minutes that are over take few trades more: their spare storage goes.
    for (auto bucket = buckets_.begin(); bucket != buckets_.end() && bucket->first < minute; ++bucket) {
        Bucket& past = bucket->second;
        if (past.trades.capacity() > past.trades.size() || past.index.capacity() > past.index.size()) {
            past.compact();
        }
    }
    std::erase_if(intervals_, [start](const Period& period) { return period.end < start; });
    if (evictedThrough_ && *evictedThrough_ < start) {
        evictedThrough_.reset();
    }
    if (invalidThrough_ && *invalidThrough_ < start) {
        invalidThrough_.reset();
    }
}

void TradeObservationWindow::ingest(std::span<const Trade> trades, std::int64_t now) {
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
        const Held held = compact(trade);
        const auto heldBefore = [](const Held& x, const Held& y) {
            return evictsBefore(x.offset, x.tid, y.offset, y.tid);
        };
        if (bucket->ordered) {
            if (bucket->held() == 0 || heldBefore(bucket->trades.back(), held)) {
                bucket->append(held);
                keepTexts(held, trade.time, trade, *notional);
                ++count_;
                continue;
            }
            // Held trades are in eviction order, which tells trades of one time apart: a repeat is
            // where halving lands.
            const auto same = std::lower_bound(bucket->trades.begin() + static_cast<std::ptrdiff_t>(bucket->front),
                                               bucket->trades.end(), held, heldBefore);
            if (same != bucket->trades.end() && same->offset == held.offset && same->tid == held.tid) {
                *same = held;
                keepTexts(held, trade.time, trade, *notional);
                continue;
            }
            // From here on the held trades are kept in arrival order, and the index orders them.
            bucket->ordered = false;
            bucket->compact();
            bucket->index.resize(bucket->trades.size());
            for (std::size_t i = 0; i < bucket->index.size(); ++i) {
                bucket->index[i] = static_cast<std::uint32_t>(i);
            }
        }
        const std::vector<Held>& held_ = bucket->trades;
        const auto place = std::lower_bound(bucket->index.begin() + static_cast<std::ptrdiff_t>(bucket->indexFront),
                                            bucket->index.end(), held,
                                            [&held_, &heldBefore](std::uint32_t position, const Held& y) {
                                                return heldBefore(held_[position], y);
                                            });
        if (place != bucket->index.end() && held_[*place].offset == held.offset && held_[*place].tid == held.tid) {
            bucket->trades[*place] = held;
        } else {
            bucket->index.insert(place, static_cast<std::uint32_t>(bucket->trades.size()));
            bucket->append(held);
            ++count_;
        }
        keepTexts(held, trade.time, trade, *notional);
    }
    evictToCapacity();
}

void TradeObservationWindow::evictToCapacity() {
    while (count_ > capacity_ && !buckets_.empty()) {
        const auto oldest = buckets_.begin();
        const std::int64_t base = oldest->first * kMinuteMilliseconds;
        Bucket& bucket = oldest->second;
        const auto overflow = static_cast<std::size_t>(count_ - capacity_);
        const std::size_t removeCount = std::min(overflow, bucket.held());
        std::int64_t newestRemoved = evictedThrough_.value_or(kMin);
        if (bucket.ordered) {
            // The oldest are the front ones: step past them.
            for (std::size_t i = bucket.front; i < bucket.front + removeCount; ++i) {
                const Held& evicted = bucket.trades[i];
                newestRemoved = std::max(newestRemoved, base + evicted.offset);
                forgetTexts(evicted, base + evicted.offset);
            }
            bucket.front += removeCount;
        } else {
            // The oldest are the head of the index.
            for (std::size_t i = bucket.indexFront; i < bucket.indexFront + removeCount; ++i) {
                Held& evicted = bucket.trades[bucket.index[i]];
                newestRemoved = std::max(newestRemoved, base + evicted.offset);
                forgetTexts(evicted, base + evicted.offset);
                evicted.flags |= Held::evicted;
            }
            bucket.indexFront += removeCount;
            bucket.marked += removeCount;
        }
        evictedThrough_ = newestRemoved;
        count_ -= static_cast<std::int64_t>(removeCount);
        if (bucket.held() == 0) {
            buckets_.erase(oldest);
        } else if ((bucket.front + bucket.marked) * 4 > bucket.trades.size()) {
            bucket.compact();
        }
    }
}

TradeWindowSummary TradeObservationWindow::summary(std::int64_t now, double threshold) const {
    TradeWindowSummary result;
    result.coin = coin_;
    const std::int64_t start = windowStart(now);

    struct Large {
        const Held* held;
        std::int64_t time;
        double notional;
    };
    // Larger notional first, then the newer trade.
    const auto before = [](const Large& a, const Large& b) {
        return a.notional != b.notional ? a.notional > b.notional : a.time > b.time;
    };
    std::vector<Large> top;
    if (now >= start) {
        const auto last = buckets_.upper_bound(minuteOf(now));
        for (auto bucket = buckets_.lower_bound(minuteOf(start)); bucket != last; ++bucket) {
            const std::int64_t base = bucket->first * kMinuteMilliseconds;
            const Bucket& minute = bucket->second;
            for (auto held = minute.trades.begin() + static_cast<std::ptrdiff_t>(minute.front);
                 held != minute.trades.end(); ++held) {
                const std::int64_t time = base + held->offset;
                if (time < start || time > now || (held->flags & Held::evicted) != 0) {
                    continue;
                }
                ++result.tradeCount;
                if ((held->flags & Held::textsAside) == 0) {
                    // Most trades are far below the threshold: one product of the digits, rounded
                    // three times, bounds the notional well within the margin, so only trades near or
                    // above the threshold pay for the exact notional's divisions.
                    const std::uint64_t product = std::uint64_t{held->priceDigits} * held->sizeDigits;
                    const double bound = static_cast<double>(product) *
                                         kInversePowersOfTen[(held->decimals & 0xF) + (held->decimals >> 4)] *
                                         (1 + 1e-9);
                    if (bound < threshold) {
                        continue;
                    }
                }
                const double notional = notionalOf(*held, time);
                if (!(notional >= threshold)) {
                    continue;
                }
                ++result.largeTradeCount;
                ((held->flags & Held::buy) != 0 ? result.buyNotional : result.sellNotional) += notional;
                // The three largest so far, kept in order.
                const Large candidate{&*held, time, notional};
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
        result.largest.push_back(expand(*large.held, large.time));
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

} // namespace veltrane
