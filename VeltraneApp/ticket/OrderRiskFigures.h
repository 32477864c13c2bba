#pragma once

// The figures of one order risk estimate that the risk panel shows, and the panel's texts decided from
// them (numbers in the user's style). Plain values, no Qt.

#include <cstdint>
#include <optional>
#include <string>

#include "VeltraneCore/design/NumberFormattingStyle.h"
#include "VeltraneCore/support/Decimal.h"

namespace veltrane {

class OrderRiskEstimate;

// The figures of one risk estimate that the panel shows.
struct OrderRiskFigures {
    // "cross" for cross margin.
    std::string marginMode;
    Decimal resultingSignedSize;
    Decimal assumedFillPrice;
    std::optional<Decimal> resultingEntryPrice;
    Decimal projectedEquity;
    Decimal initialMarginRequired;
    Decimal maintenanceMarginRequired;
    Decimal additionalMarginRequired;
    std::optional<Decimal> liquidationPrice;
    std::int64_t tierMaxLeverage = 0;
    bool pendingIsolatedLeverage = false;

    static OrderRiskFigures of(const OrderRiskEstimate& risk);

    // Percent of the fill price between the fill and the liquidation price, positive on the safe side
    // (a long above its liquidation price, a short or an empty position below it); none without a
    // liquidation price.
    std::optional<Decimal> liquidationDistance() const;

    bool operator==(const OrderRiskFigures&) const = default;
};

// Every text of the panel, in its order.
struct OrderRiskMetricsText {
    std::string position;
    std::string entry;
    std::string liquidation;
    std::string distance;
    std::string marginTitle;
    std::string initialMargin;
    std::string maintenance;
    // The gauge's accessible name; none (and no gauge) without a liquidation price.
    std::optional<std::string> gaugeName;
    std::optional<std::string> belowMaintenance;
    std::optional<std::string> shortfall;
    std::optional<std::string> noLiquidation;
    std::string assumptions;
    std::optional<std::string> isolatedNote;

    bool operator==(const OrderRiskMetricsText&) const = default;
};

OrderRiskMetricsText orderRiskMetricsText(const OrderRiskFigures& figures, const std::string& symbol,
                                          NumberFormattingStyle style);

} // namespace veltrane
