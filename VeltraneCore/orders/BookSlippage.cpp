/*
 * Walks one side of the book level by level until the quantity is filled, then compares the
 * average price with the mid. Buying 2 with a best bid of 99 and asks of 1 at 101 and 1 at 103
 * costs 204, averages 102 against a mid of 100 and gives 2 %.
 */
#include "VeltraneCore/orders/BookSlippage.h"

#include <algorithm>
#include <cmath>

namespace veltrane {

std::optional<double> estimatedSlippagePercent(const OrderBook& book, OrderSide side, double quantity) {
    if (!std::isfinite(quantity) || !(quantity > 0)) {
        return std::nullopt;
    }
    const auto bids = book.bids();
    const auto asks = book.asks();
    if (bids.empty() || asks.empty()) {
        return std::nullopt;
    }
    const double bestBid = bids.front().price();
    const double bestAsk = asks.front().price();
    // Equal best prices pass; only an ask below the bid counts as crossed.
    if (!std::isfinite(bestBid) || !(bestBid > 0) || !std::isfinite(bestAsk) || bestAsk < bestBid) {
        return std::nullopt;
    }
    const double mid = (bestBid + bestAsk) * 0.5;
    if (!std::isfinite(mid)) {
        return std::nullopt;
    }

    const bool buying = side == OrderSide::buy;
    const auto taken = buying ? asks : bids;
    // Starts at the first level's own price, so that level passes the order check.
    double previous = taken.front().price();
    double cost = 0;
    double remaining = quantity;
    for (const BookLevel& level : taken) {
        const double price = level.price();
        const double size = level.size();
        if (!std::isfinite(price) || !(price > 0) || !std::isfinite(size) || !(size > 0)) {
            return std::nullopt;
        }
        // A level back toward the mid means the side is out of order.
        if (buying ? price < previous : price > previous) {
            return std::nullopt;
        }
        previous = price;
        const double fill = std::min(size, remaining);
        cost += price * fill;
        remaining -= fill;
        // The last fill equals what remained, so the subtraction gives exactly zero. Levels beyond
        // it are not checked.
        if (remaining <= 0) {
            const double average = cost / quantity;
            const double percent = (buying ? average - mid : mid - average) / mid * 100;
            if (!std::isfinite(percent)) {
                return std::nullopt;
            }
            return percent;
        }
    }
    return std::nullopt; // too thin
}

} // namespace veltrane
