#pragma once

// What the account would look like if a perpetual order filled completely at its reference price: the
// resulting position and entry, the equity backing it, the margins it needs, its liquidation price and
// whether more margin must be added. Shown in the order review and compared again after a leverage
// change just before the order is sent. Exact decimal arithmetic throughout.

#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/venue/AccountState.h"
#include "VeltraneCore/venue/ActiveAssetData.h"
#include "VeltraneCore/venue/MarginTable.h"
#include "VeltraneCore/venue/OrderRiskReads.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

struct OrderFeeEstimate;
struct OrderIntent;

class OrderRiskEstimate {
public:
    // The estimate for `intent` from the account's state, its trading data for the intent's market
    // (`asset`), the market's margin table, the account abstraction text of the venue and the order's
    // fee estimate (its `upper` amount is assumed). Only the "default" and "disabled" abstractions are
    // estimated. Throws OrderValidationError with a sentence for the user; the refusals of the trading
    // data, the intent's position check, the margin table and the strict decimal reader pass on.
    static OrderRiskEstimate preview(const OrderIntent& intent, std::string_view address, const AccountState& account,
                                     const ActiveAssetData& asset, const MarginTable& table,
                                     std::string_view abstraction, const OrderFeeEstimate& fees);

    // The same from the venue client's order-risk reads.
    static OrderRiskEstimate preview(const OrderIntent& intent, std::string_view address, const OrderRiskReads& reads,
                                     const ActiveAssetData& asset, const OrderFeeEstimate& fees);

    // Called on the reviewed estimate with one computed again after the leverage update: throws
    // "Position changed since the risk preview. Create a new preview." when the coin, margin mode or
    // current position size differ, and "The leverage update reduced isolated margin. Review the
    // updated liquidation estimate in a new preview." when applying the pending isolated leverage left
    // less equity behind the position than reviewed.
    void validateCurrent(const OrderRiskEstimate& current) const;

    const std::string& coin() const noexcept { return coin_; }
    // "cross" or "isolated": the account's margin type in the market.
    const std::string& marginMode() const noexcept { return marginMode_; }
    const Decimal& currentSignedSize() const noexcept { return currentSignedSize_; }
    const Decimal& resultingSignedSize() const noexcept { return resultingSignedSize_; }
    const Decimal& assumedFillPrice() const noexcept { return assumedFillPrice_; }
    // Absent when the order leaves no position.
    const std::optional<Decimal>& resultingEntryPrice() const noexcept { return resultingEntryPrice_; }
    // Cross: the account's equity after the fill; isolated: the position's margin. Fees deducted.
    const Decimal& projectedEquity() const noexcept { return projectedEquity_; }
    const Decimal& initialMarginRequired() const noexcept { return initialMarginRequired_; }
    const Decimal& maintenanceMarginRequired() const noexcept { return maintenanceMarginRequired_; }
    const Decimal& additionalMarginRequired() const noexcept { return additionalMarginRequired_; }
    const std::optional<Decimal>& liquidationPrice() const noexcept { return liquidationPrice_; }
    std::int64_t tierMaxLeverage() const noexcept { return tierMaxLeverage_; }
    // The isolated position's leverage must change to the intent's before the order is sent.
    bool pendingIsolatedLeverage() const noexcept { return pendingIsolatedLeverage_; }

    // Distance from the fill price to the liquidation price in percent of the fill price, negative when
    // the liquidation price lies on the wrong side; absent without a liquidation price.
    std::optional<Decimal> liquidationDistance() const;
    // The position would open at or below its maintenance margin.
    bool belowMaintenance() const;

    bool operator==(const OrderRiskEstimate&) const = default;

private:
    OrderRiskEstimate() = default;

    std::string coin_;
    std::string marginMode_;
    Decimal currentSignedSize_;
    Decimal resultingSignedSize_;
    Decimal assumedFillPrice_;
    std::optional<Decimal> resultingEntryPrice_;
    Decimal projectedEquity_;
    Decimal initialMarginRequired_;
    Decimal maintenanceMarginRequired_;
    Decimal additionalMarginRequired_;
    std::optional<Decimal> liquidationPrice_;
    std::int64_t tierMaxLeverage_ = 0;
    bool pendingIsolatedLeverage_ = false;
};

} // namespace veltrane
