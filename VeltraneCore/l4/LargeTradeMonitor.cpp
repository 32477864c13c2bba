/*
 * Sorts out which trades of a message belong to the coin and gathers the large ones not seen
 * before into a pending batch. A message first passes receive, which fixes the time bounds and
 * prunes, then admit for each trade, remember for the admitted ones and settle at the end. The
 * identities in seen_ and the mark in ignoredThrough_ carry over between messages, so a repeated
 * trade is still returned to the caller but not counted again in the batch.
 */
#include "VeltraneCore/l4/LargeTradeMonitor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace veltrane {

namespace {

// Comparing with the maximum less `positive` keeps the check itself from overflowing, which holds
// only while `positive` is not negative.
std::int64_t saturatingAdd(std::int64_t value, std::int64_t positive) noexcept {
    return value > std::numeric_limits<std::int64_t>::max() - positive ? std::numeric_limits<std::int64_t>::max()
                                                                        : value + positive;
}

} // namespace

LargeTradeMonitor::LargeTradeMonitor(std::string coin, std::int64_t capacity)
    : coin_(std::move(coin)), capacity_(std::max<std::int64_t>(capacity, 1)) {}

// Within one time, trade number 10 comes before 9, because "10" is the smaller text. A 64-bit
// number takes at most 20 characters with its sign, so the buffers always suffice.
bool LargeTradeMonitor::OldestFirst::operator()(const Identity& a, const Identity& b) const noexcept {
    if (a.time != b.time) return a.time < b.time;
    if (a.tid == b.tid) return false;
    char left[24];
    char right[24];
    const auto leftEnd = std::to_chars(left, left + sizeof left, a.tid).ptr;
    const auto rightEnd = std::to_chars(right, right + sizeof right, b.tid).ptr;
    return std::string_view(left, static_cast<std::size_t>(leftEnd - left)) <
           std::string_view(right, static_cast<std::size_t>(rightEnd - right));
}

LargeTradeMonitor::Bounds LargeTradeMonitor::receive(std::int64_t now) {
    // The receipt time only moves forward. A step back of the wall clock must not cost the tape its
    // trades, so it is absorbed here rather than refusing the message.
    now = std::max<std::int64_t>(now, lastReceipt_.value_or(0));
    lastReceipt_ = now;
    // A receipt at 100,000 gives 40,000 to 105,000; one at 30,000 gives 0 to 35,000.
    const Bounds bounds{now >= recentMilliseconds ? now - recentMilliseconds : 0, saturatingAdd(now, aheadMilliseconds)};
    prune(bounds.lower, now);
    return bounds;
}

std::optional<double> LargeTradeMonitor::admit(const Trade& trade, const Bounds& bounds) const noexcept {
    // Only the upper bound is tested here: a trade older than the lower one is still returned, and
    // remember keeps it out of the batch.
    if (trade.coin != coin_ || trade.time > bounds.upper) return std::nullopt;
    return trade.validNotional();
}

void LargeTradeMonitor::remember(const Trade& trade, double notional, const Bounds& bounds, bool baseline) {
    // At or before ignoredThrough_ an identity may already have been dropped, so such a trade
    // cannot be told from a repeat and is left out.
    if (trade.time < bounds.lower || (ignoredThrough_ && trade.time <= *ignoredThrough_)) return;
    // The identity goes in before the baseline test, so a baseline trade that is repeated later is
    // not reported as new.
    if (!seen_.insert(Identity{trade.time, trade.tid}).second) return;
    if (!baseline && notional >= largeNotional) record(trade, notional);
}

void LargeTradeMonitor::settle() {
    trimToCapacity();
    retainedIdentityCount_ = static_cast<std::int64_t>(seen_.size());
    // Runs after the trim, so a batch started by the very message that forced the trim is marked
    // too.
    if (ignoredThrough_ && pending_) {
        pending_->capacityLimited = true;
    }
}

std::vector<Trade> LargeTradeMonitor::ingest(std::span<const Trade> trades, std::int64_t now) {
    std::vector<Trade> accepted;
    for (const std::size_t index : ingestIndices(trades, now)) accepted.push_back(trades[index]);
    return accepted;
}

std::vector<std::size_t> LargeTradeMonitor::ingestIndices(std::span<const Trade> trades, std::int64_t now) {
    const Bounds bounds = receive(now);
    std::vector<std::size_t> accepted;
    std::vector<double> notionals;
    for (std::size_t index = 0; index < trades.size(); ++index) {
        if (const auto notional = admit(trades[index], bounds)) {
            accepted.push_back(index);
            notionals.push_back(*notional);
        }
    }
    // Pruning may have shrunk the set even so. The baseline state stays, waiting for a message
    // with an admitted trade.
    if (accepted.empty()) {
        retainedIdentityCount_ = static_cast<std::int64_t>(seen_.size());
        return accepted;
    }

    // The baseline covers the whole message here, but just one admitted trade in ingestOne.
    const bool baseline = needsBaseline_;
    needsBaseline_ = false;
    for (std::size_t i = 0; i < accepted.size(); ++i) remember(trades[accepted[i]], notionals[i], bounds, baseline);
    settle();
    return accepted;
}

bool LargeTradeMonitor::ingestOne(const Trade& trade, std::int64_t now) {
    const Bounds bounds = receive(now);
    const auto notional = admit(trade, bounds);
    if (!notional) {
        retainedIdentityCount_ = static_cast<std::int64_t>(seen_.size());
        return false;
    }
    const bool baseline = needsBaseline_;
    needsBaseline_ = false;
    remember(trade, *notional, bounds, baseline);
    settle();
    return true;
}

std::optional<LargeTradeBatch> LargeTradeMonitor::takeBatch() noexcept {
    std::optional<LargeTradeBatch> batch = std::move(pending_);
    // A moved-from optional still holds a value, so without the reset the next record would add to
    // an emptied batch.
    pending_.reset();
    return batch;
}

void LargeTradeMonitor::prune(std::int64_t lower, std::int64_t now) {
    // At most once per second of receipt time, however many messages arrive: identities that expire
    // within a second stay until the next one.
    const std::int64_t second = now / 1000;
    if (!lastPrunedSecond_ || *lastPrunedSecond_ != second) {
        seen_.erase(seen_.begin(), seen_.lower_bound(lower));
        lastPrunedSecond_ = second;
    }
    // Checked at every receipt: once the lower bound has passed the mark, that bound alone refuses
    // those times.
    if (ignoredThrough_ && *ignoredThrough_ < lower) {
        ignoredThrough_.reset();
    }
}

void LargeTradeMonitor::record(const Trade& trade, double notional) {
    const bool buy = trade.side == "B";
    if (!pending_) {
        pending_ = LargeTradeBatch{coin_, 1, buy ? 1 : 0, buy ? 0 : 1, notional, trade, false};
        return;
    }
    LargeTradeBatch& batch = *pending_;
    batch.tradeCount += 1;
    (buy ? batch.buyCount : batch.sellCount) += 1;
    if (batch.notional) {
        const double sum = *batch.notional + notional;
        batch.notional = std::isfinite(sum) ? std::optional<double>(sum) : std::nullopt;
    }
    const auto largest = batch.largest.validNotional();
    if (!largest || notional > *largest) {
        batch.largest = trade;
    }
}

void LargeTradeMonitor::trimToCapacity() {
    if (static_cast<std::int64_t>(seen_.size()) <= capacity_) {
        return;
    }
    // A quarter at once, so that the next trim is a quarter of the capacity away.
    const std::int64_t drop = std::max<std::int64_t>(capacity_ / 4, 1);
    // With capacity 100 and 101 identities, 25 are to drop, 75 stay and 26 go. With capacity 1,
    // one still stays.
    const std::int64_t keep = std::max<std::int64_t>(capacity_ - drop, 1);
    auto removeCount = static_cast<std::size_t>(static_cast<std::int64_t>(seen_.size()) - keep);
    // The oldest go; the last of them holds the newest removed time.
    std::int64_t newestRemoved = seen_.begin()->time;
    while (removeCount-- > 0) {
        newestRemoved = seen_.begin()->time;
        seen_.erase(seen_.begin());
    }
    ignoredThrough_ = std::max(newestRemoved, ignoredThrough_.value_or(newestRemoved));
}

} // namespace veltrane
