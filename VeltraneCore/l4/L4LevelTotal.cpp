/*
 * Runs Decimal's add and subtract with a status and throws on a failed one or on a difference
 * below zero, so callers can store whatever comes back unchecked.
 */
#include "VeltraneCore/l4/L4LevelTotal.h"

namespace veltrane {

Decimal l4exactSum(const Decimal& a, const Decimal& b) {
    DecimalStatus status;
    const Decimal sum = Decimal::add(a, b, &status);
    if (status.failed()) {
        throw L4BookError::arithmeticOverflow();
    }
    return sum;
}

Decimal l4exactNonnegativeDifference(const Decimal& a, const Decimal& b) {
    DecimalStatus status;
    const Decimal difference = Decimal::subtract(a, b, &status);
    if (status.failed() || difference.sign() < 0) {
        throw L4BookError::arithmeticOverflow();
    }
    return difference;
}

} // namespace veltrane
