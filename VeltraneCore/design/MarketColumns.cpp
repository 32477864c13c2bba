/*
 * Works out the content width from which the ladder's three columns take their shares.
 */
#include "VeltraneCore/design/MarketColumns.h"

#include <cmath>

namespace veltrane {

double MarketColumns::content() const noexcept {
    const double inner = width - 30 * textScale;
    // NaN fails `inner < 0`, so it needs its own test.
    return std::isnan(inner) || inner < 0 ? 0 : inner;
}

} // namespace veltrane
