/*
 * Checks draft input and matches positions without keeping state: each function works from its
 * arguments alone. Sizes arrive as text and are compared as decimals, while coins are compared as
 * exact strings.
 */
#include "VeltraneApp/workspace/OrderDraftRules.h"

#include <algorithm>

#include "VeltraneCore/orders/OrderPlanner.h"
#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/ReviewDecimal.h"

namespace veltrane {

// The planner's own conversion decides, and its result is dropped; only OrderValidationError means
// a refusal, any other exception passes through.
bool OrderDraftRules::acceptsSlippage(std::string_view percent) {
    try {
        OrderPlanner::slippageFraction(percent);
        return true;
    } catch (const OrderValidationError&) {
        return false;
    }
}

std::optional<Position> OrderDraftRules::guardedPosition(const PositionIntentGuard& guard,
                                                         std::span<const Position> positions) {
    for (const Position& position : positions) {
        if (position.coin != guard.coin) continue;
        // Only the first position of the coin counts.
        const auto current = ReviewDecimal::parseIfValid(position.szi);
        const auto recorded = ReviewDecimal::parseIfValid(guard.signedSize);
        // The sign counts: a guard recorded at "1.5" does not match a position now at "-1.5", so a
        // reversed position yields none.
        if (!current || current->isZero() || !recorded || !(*recorded == *current)) return std::nullopt;
        return position;
    }
    return std::nullopt;
}

std::string OrderDraftRules::entirePositionSize(const Position& position) {
    return ReviewDecimal::parse(position.szi).abs().canonicalText();
}

// The pointer leads into the caller's span and is valid only as long as that storage.
const Position* OrderDraftRules::positionOf(std::span<const Position> positions, const std::string& coin) {
    const auto found = std::find_if(positions.begin(), positions.end(),
                                    [&](const Position& position) { return position.coin == coin; });
    return found == positions.end() ? nullptr : &*found;
}

} // namespace veltrane
