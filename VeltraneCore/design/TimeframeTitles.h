#pragma once

#include <string>

#include "VeltraneCore/venue/Candle.h"

namespace veltrane {

// The short title of a timeframe ("15m"), as the timeframe picker and chart labels show it.
std::string localizedTitle(Timeframe timeframe);
// The spoken name of a timeframe ("15 minutes").
std::string accessibilityTitle(Timeframe timeframe);

} // namespace veltrane
