#include "l4/LargeTradeMonitor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace veltrane {

namespace {

std::int64_t saturatingAdd(std::int64_t value, std::int64_t positive) noexcept {
    return value > std::numeric_limits<std::int64_t>::max() - positive ? std::numeric_limits<std::int64_t>::max()
                                                                        : value + positive;
}

} // namespace

LargeTradeMonitor::LargeTradeMonitor(std::string coin, std::int64_t capacity)
    : coin_(std::move(coin)), capacity_(std::max<std::int64_t>(capacity, 1)) {}

std::vector<Trade> LargeTradeMonitor::ingest(std::span<const Trade> trades, std::int64_t now) {
    // The receipt time only moves forward. A step back of the wall clock must not cost the tape its
    // trades, so it is absorbed here rather than refusing the message.
    now = std::max<std::int64_t>(now, lastReceipt_.value_or(0));
    lastReceipt_ = now;
    const std::int64_t lower = now >= recentMilliseconds ? now - recentMilliseconds : 0;
    const std::int64_t upper = saturatingAdd(now, aheadMilliseconds);

    prune(lower, now);

    std::vector<Trade> accepted;
    std::vector<double> notionals;
    for (const Trade& trade : trades) {
        if (trade.coin != coin_ || trade.time > upper) {
            continue;
        }
        if (const auto notional = trade.validNotional()) {
            accepted.push_back(trade);
            notionals.push_back(*notional);
        }
    }
    if (accepted.empty()) {
        retainedIdentityCount_ = static_cast<std::int64_t>(seen_.size());
        return accepted;
    }

    const bool baseline = needsBaseline_;
    needsBaseline_ = false;
    for (std::size_t i = 0; i < accepted.size(); ++i) {
        const Trade& trade = accepted[i];
        if (trade.time < lower || (ignoredThrough_ && trade.time <= *ignoredThrough_)) {
            continue;
        }
        const auto [entry, inserted] = seen_.try_emplace(Identity{trade.time, trade.tid}, trade.time);
        if (!inserted) {
            entry->second = trade.time;
            continue;
        }
        if (!baseline && notionals[i] >= largeNotional) {
            record(trade, notionals[i]);
        }
    }

    trimToCapacity();
    retainedIdentityCount_ = static_cast<std::int64_t>(seen_.size());
    if (ignoredThrough_ && pending_) {
        pending_->capacityLimited = true;
    }
    return accepted;
}

std::optional<LargeTradeBatch> LargeTradeMonitor::takeBatch() noexcept {
    std::optional<LargeTradeBatch> batch = std::move(pending_);
    pending_.reset();
    return batch;
}

void LargeTradeMonitor::prune(std::int64_t lower, std::int64_t now) {
    // A scan of every identity at most once per second of receipt time, however many messages arrive.
    const std::int64_t second = now / 1000;
    if (!lastPrunedSecond_ || *lastPrunedSecond_ != second) {
        std::erase_if(seen_, [lower](const auto& entry) { return entry.second < lower; });
        lastPrunedSecond_ = second;
    }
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
    // A quarter at once, so that the next full ordering is a quarter of the capacity away.
    const std::int64_t drop = std::max<std::int64_t>(capacity_ / 4, 1);
    const std::int64_t keep = std::max<std::int64_t>(capacity_ - drop, 1);
    const auto removeCount = static_cast<std::size_t>(static_cast<std::int64_t>(seen_.size()) - keep);

    // Erasing through an iterator leaves the other iterators valid.
    using Entry = decltype(seen_)::iterator;
    std::vector<Entry> order;
    order.reserve(seen_.size());
    for (auto entry = seen_.begin(); entry != seen_.end(); ++entry) {
        order.push_back(entry);
    }
    // Among trades of one time, in the order of their id texts: the trade numbers compared as text.
    const auto oldestFirst = [](const Entry& a, const Entry& b) {
        if (a->second != b->second) return a->second < b->second;
        char left[24];
        char right[24];
        const auto leftEnd = std::to_chars(left, left + sizeof left, a->first.tid).ptr;
        const auto rightEnd = std::to_chars(right, right + sizeof right, b->first.tid).ptr;
        return std::string_view(left, static_cast<std::size_t>(leftEnd - left)) <
               std::string_view(right, static_cast<std::size_t>(rightEnd - right));
    };
    const auto pivot = order.begin() + static_cast<std::ptrdiff_t>(removeCount - 1);
    std::nth_element(order.begin(), pivot, order.end(), oldestFirst);
    // Nothing before the pivot sorts after it, so the pivot holds the newest removed time.
    const std::int64_t newestRemoved = (*pivot)->second;
    for (auto entry = order.begin(); entry != pivot + 1; ++entry) {
        seen_.erase(*entry);
    }
    ignoredThrough_ = std::max(newestRemoved, ignoredThrough_.value_or(newestRemoved));
}

} // namespace veltrane
