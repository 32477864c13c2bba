#pragma once

// The display values of one open order: its placed size, its value, whether it only reduces a position
// and when it fires. Building one never fails.

#include <optional>
#include <string>

#include "VeltraneCore/design/NumberFormattingStyle.h"
#include "VeltraneCore/design/OpenOrderDisplayDetails.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/venue/OpenOrder.h"

namespace veltrane {

struct OpenOrderReadout {
    std::optional<Decimal> originalSize; // the placed size
    std::optional<Decimal> orderValue;   // remaining size times limit price, USD
    std::string reduceOnly;              // "Yes", "No" or "—"
    std::string triggerCondition;        // the venue's condition, "N/A", "Mark ≥ 35.5" or "—"

    // `details` count only while they still match the order; the trigger price is shown in `style`.
    OpenOrderReadout(const OpenOrder& order, const OpenOrderDisplayDetails* details, NumberFormattingStyle style);

    bool operator==(const OpenOrderReadout&) const = default;
};

} // namespace veltrane
