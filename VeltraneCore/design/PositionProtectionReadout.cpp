/*
 * Sorts protective trigger orders into take-profit and stop-loss price lists. Both public
 * constructors work out a coin and the side that closes it, then assign the result of the private
 * constructor, where all filtering happens. An early return in either leaves the two lists empty,
 * which prices() shows as "--".
 */
#include "VeltraneCore/design/PositionProtectionReadout.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>

#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/orders/ProtectionReceipt.h"
#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/support/ReviewDecimal.h"

namespace veltrane {

namespace {

// Keeps "could not be read" (no value) apart from "has no children" (an empty list). The
// parent-order constructor gives up on the former, while the scan over open orders just excludes
// nothing for that order.
std::optional<std::vector<OpenOrder>> readableChildren(const OpenOrder& parent) {
    try {
        return ProtectionOrders::children(parent);
    } catch (const Error&) {
        return std::nullopt;
    }
}

// Sorting has to come first, because std::unique only drops equal neighbours: 3, 1, 3 becomes 1,
// 3, 3 and then 1, 3.
std::vector<Decimal> ascendingDistinct(std::vector<Decimal> prices) {
    std::sort(prices.begin(), prices.end(), [](const Decimal& a, const Decimal& b) { return a < b; });
    prices.erase(std::unique(prices.begin(), prices.end()), prices.end());
    return prices;
}

} // namespace

PositionProtectionReadout::PositionProtectionReadout(const Position& position, const std::vector<OpenOrder>& orders) {
    const std::optional<Decimal> size = ReviewDecimal::parseIfValid(position.szi);
    if (!size || size->isZero()) return;
    // A long closes by selling on the ask side, a short by buying on the bid side.
    *this = PositionProtectionReadout(position.coin, size->sign() > 0 ? "A" : "B", orders);
}

// Children close what the parent opens, so a resting buy ("B") looks for children on "A" and the
// reverse. They pass through the same filter as account orders, so a child that is not a
// reduce-only trigger of the parent's coin is left out here too.
PositionProtectionReadout::PositionProtectionReadout(const OpenOrder& parentOrder) {
    if (parentOrder.side != "A" && parentOrder.side != "B") return;
    const std::optional<std::vector<OpenOrder>> children = readableChildren(parentOrder);
    if (!children) return;
    *this = PositionProtectionReadout(parentOrder.coin, parentOrder.side == "B" ? "A" : "B", *children);
}

PositionProtectionReadout::PositionProtectionReadout(const std::string& coin, const std::string& closingSide,
                                                     const std::vector<OpenOrder>& orders) {
    // The take-profit and stop-loss children of an entry order protect that order's future position,
    // not the current one, even where the venue also lists them among the open orders.
    std::set<std::int64_t> childIDs;
    // This pass must finish before the filtering starts, since a child may stand in the list ahead
    // of its parent.
    for (const OpenOrder& order : orders) {
        // A reduce-only order does not open a position, so its children are not withheld from the
        // current one.
        if (order.reduceOnly == true) continue;
        if (const auto children = readableChildren(order)) {
            for (const OpenOrder& child : *children) childIDs.insert(child.oid);
        }
    }

    std::vector<Decimal> takeProfit;
    std::vector<Decimal> stopLoss;
    for (const OpenOrder& order : orders) {
        if (order.coin != coin || order.side != closingSide) continue;
        if (order.oid < 0 || childIDs.contains(order.oid)) continue;
        if (order.reduceOnly != true || order.isTrigger != true) continue;
        // An order that carries children of its own is not counted as protection.
        if (order.children && !order.children->empty()) continue;
        const std::optional<Decimal> size = ReviewDecimal::parseIfValid(order.sz);
        // The size must parse in either case. A size of "0" is accepted only from an order that
        // protects the entire position; a negative one also needs that exemption.
        if (!size || !(size->sign() > 0 || order.isEntirePositionProtection())) continue;
        const std::optional<Decimal> trigger = ReviewDecimal::parseIfValid(order.triggerPx);
        if (!trigger || !(trigger->sign() > 0)) continue;
        if (!order.orderType) continue;
        const std::string& type = *order.orderType;
        // The kind comes from the exact order type text, letter case included; a trigger order
        // with any other type enters neither list.
        if (type == "Take Profit Market" || type == "Take Profit Limit") {
            takeProfit.push_back(*trigger);
        } else if (type == "Stop Market" || type == "Stop Limit") {
            stopLoss.push_back(*trigger);
        }
    }
    takeProfitPrices = ascendingDistinct(std::move(takeProfit));
    stopLossPrices = ascendingDistinct(std::move(stopLoss));
}

std::string PositionProtectionReadout::prices(const std::vector<Decimal>& prices, NumberFormattingStyle style) {
    if (prices.empty()) return "--";
    const NumberDisplay display{style};
    std::string text;
    for (std::size_t i = 0; i < prices.size(); ++i) {
        if (i > 0) text += ", ";
        text += display.significant(prices[i], DigitRange{1, Decimal::precision});
    }
    return text;
}

} // namespace veltrane
