#pragma once

// The line that states the builder fee inside a fee estimate: "Includes $1.50 VeltraneX fee (0.1%).",
// the amount as money with two fraction digits in the user's number style. Nothing for an estimate
// without a builder fee.

#include <optional>
#include <string>

#include "VeltraneCore/design/NumberFormattingStyle.h"
#include "VeltraneCore/orders/OrderFeeEstimate.h"

namespace veltrane::BuilderFeeEstimateCaption {

std::optional<std::string> text(const OrderFeeEstimate& estimate, NumberFormattingStyle style);

} // namespace veltrane::BuilderFeeEstimateCaption
