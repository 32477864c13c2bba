/*
 * Reads the extra display facts of an open order from its raw JSON entry and fills gaps from the
 * details read before. fromRaw decodes the order first, then asks matches whether the previous
 * details may lend their values. The readout applies the same test before it uses details with a
 * possibly newer order.
 */
#include "VeltraneCore/design/OpenOrderDisplayDetails.h"

#include <string_view>

#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/ReviewDecimal.h"

namespace veltrane {

namespace {

// Equal texts, or two texts that read as the same decimal (1.50 and 1.5). A text that does not read
// never equals a different text.
bool samePrice(const std::string& a, const std::string& b) {
    if (a == b) return true;
    const std::optional<Decimal> left = ReviewDecimal::parseIfValid(a);
    const std::optional<Decimal> right = ReviewDecimal::parseIfValid(b);
    return left && right && *left == *right;
}

template <class T>
bool agreeWhereBothTell(const std::optional<T>& a, const std::optional<T>& b) {
    // A value missing on either side is no disagreement: nothing against true passes, false
    // against true does not.
    return !a || !b || *a == *b;
}

} // namespace

std::optional<OpenOrderDisplayDetails> OpenOrderDisplayDetails::fromRaw(const JSONValue& raw,
                                                                        const OpenOrderDisplayDetails* previous) {
    std::optional<OpenOrder> order;
    try {
        order = OpenOrder::fromJSON(raw);
    } catch (const Error&) {
        return std::nullopt;
    }
    if (order->oid < 0) return std::nullopt;
    // Previous details that fail the match are dropped whole, so the size or condition of another
    // order is not carried over.
    const OpenOrderDisplayDetails* prior = previous && previous->matches(*order) ? previous : nullptr;

    OpenOrderDisplayDetails details{*order, std::nullopt, std::nullopt};
    const JSONValue& placed = raw["origSz"];
    // A null size takes the prior one. A size that is present but unreadable, negative or not a
    // string leaves the field empty, so an older figure does not stand in for it.
    if (placed.isNull()) {
        if (prior) details.originalSize = prior->originalSize;
    } else if (const std::optional<std::string_view> text = placed.string()) {
        try {
            const Decimal size = ReviewDecimal::parse(*text);
            if (size.sign() >= 0) details.originalSize = size;
        } catch (const OrderValidationError&) {
        }
    }
    // Unlike the size, a condition of another JSON type also falls back to the prior text.
    if (const std::optional<std::string_view> condition = raw["triggerCondition"].string()) {
        details.triggerCondition = std::string(*condition);
    } else if (prior) {
        details.triggerCondition = prior->triggerCondition;
    }
    return details;
}

bool OpenOrderDisplayDetails::matches(const OpenOrder& current) const {
    if (current.oid != order.oid || current.coin != order.coin || current.side != order.side ||
        current.timestamp != order.timestamp) {
        return false;
    }
    if (!samePrice(current.limitPx, order.limitPx)) return false;
    if (!agreeWhereBothTell(current.orderType, order.orderType)) return false;
    if (current.triggerPx && order.triggerPx && !samePrice(*current.triggerPx, *order.triggerPx)) return false;
    if (!agreeWhereBothTell(current.reduceOnly, order.reduceOnly)) return false;
    if (!agreeWhereBothTell(current.isTrigger, order.isTrigger)) return false;
    if (current.isEntirePositionProtection() || !originalSize) return true;
    const std::optional<Decimal> remaining = ReviewDecimal::parseIfValid(current.sz);
    // A partly filled order has less left than was placed: 3 left of 5 still matches, 6 left of 5
    // does not. An unreadable remaining size does not count against the match.
    return !remaining || *remaining <= *originalSize;
}

} // namespace veltrane
