/*
 * Works out what a position would gain or lose at a given price, refusing inputs that leave
 * nothing to compute.
 */
#include "VeltraneCore/assistant/AgentPositionAnalysis.h"

#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/ReviewDecimal.h"

namespace veltrane {

Decimal AgentPositionAnalysis::hypotheticalPnL(const Position& position, const Decimal& target) {
    if (!(target > Decimal(0)) || !position.entryPx) {
        throw OrderValidationError::invalid("目标价格或入场价格不可用。");
    }
    const auto entry = ReviewDecimal::parse(*position.entryPx);
    const auto size = ReviewDecimal::parse(position.szi);
    if (!(entry > Decimal(0)) || size.isZero()) throw OrderValidationError::invalid("没有可计算的仓位。");
    // The sign of the size carries the direction: entry 100, target 90 and size -2 give (90 - 100)
    // * -2 = 20.
    const auto result = (target - entry) * size;
    if (result.isNaN()) throw OrderValidationError::invalid("盈亏计算超出可用范围。");
    return result;
}

}  // namespace veltrane
