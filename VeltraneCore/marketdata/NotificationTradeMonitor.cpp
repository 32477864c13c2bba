/*
 * Passes trades through monitor, returns the accepted ones and folds the large ones into pending.
 * Until a call has accepted something, needsBaseline keeps large trades out of pending. append
 * keeps running totals, each dropped for good once a trade cannot be added to it.
 */
#include "VeltraneCore/marketdata/NotificationTradeMonitor.h"

#include <cmath>

#include "VeltraneCore/support/JSONValue.h"

namespace veltrane {

namespace {

std::optional<double> notionalOf(const Trade& trade) noexcept {
    const auto price = parseDouble(trade.px);
    const auto size = parseDouble(trade.sz);
    if (!price || !size || !std::isfinite(*price) || !std::isfinite(*size) || *price <= 0 || *size <= 0) {
        return std::nullopt;
    }
    return *price * *size;
}

} // namespace

void NotificationTradeBatch::append(const Trade& trade) {
    ++tradeCount;
    if (trade.side == "B") {
        ++buyCount;
    } else {
        ++sellCount;
    }
    // The totals fail separately: a price of 0 with a size of 2 empties notional but still adds 2
    // to quantity.
    if (notional) {
        const auto value = notionalOf(trade);
        notional = value ? std::optional<double>(*notional + *value) : std::nullopt;
        if (notional && !std::isfinite(*notional)) notional.reset();
    }
    if (quantity) {
        const auto size = parseDouble(trade.sz);
        quantity = size ? std::optional<double>(*quantity + *size) : std::nullopt;
        if (quantity && !std::isfinite(*quantity)) quantity.reset();
    }
    // Strictly less, so the earlier of two equal trades stays.
    if (largest.notional() < trade.notional()) largest = trade;
}

std::vector<Trade> NotificationTradeMonitor::ingest(std::span<const Trade> trades, std::int64_t now) {
    std::vector<Trade> accepted;
    for (const std::size_t index : ingestIndices(trades, now)) accepted.push_back(trades[index]);
    return accepted;
}

std::vector<std::size_t> NotificationTradeMonitor::ingestIndices(std::span<const Trade> trades, std::int64_t now) {
    if (needsBaseline) {
        std::vector<std::size_t> learned = monitor.ingestIndices(trades, now);
        if (!learned.empty()) needsBaseline = false;
        return learned;
    }
    // Trade by trade, so that each large one is gathered as it is seen.
    std::vector<std::size_t> accepted;
    accepted.reserve(trades.size());
    monitor.ingestEach(
        trades, now, [&](std::size_t index) { accepted.push_back(index); },
        [&](const LargeTradeBatch& batch) {
            // The totals start at 0.0, not empty, or append would never add to them. The counts
            // start at 0 because append counts this same trade next.
            if (!pending) pending = NotificationTradeBatch{0, 0, 0, 0.0, 0.0, batch.largest, false};
            pending->append(batch.largest);
        });
    return accepted;
}

} // namespace veltrane
