#pragma once

// The fee estimate of one order: the range of amounts it may cost between its maker and taker charge,
// with the builder fee it carries. Amounts are exact decimal products in the market's quote currency.

#include "VeltraneCore/orders/BuilderFee.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/venue/UserFeeRates.h"

#include <optional>

namespace veltrane {

struct OrderIntent;

struct OrderFeeEstimate {
    Decimal lower;       // smallest amount the order can cost
    Decimal upper;       // largest amount the order can cost
    Decimal maximumRate; // the rate behind `upper`, builder rate included
    std::optional<BuilderFee> builder; // the builder fee this order carries, if any
    Decimal builderAmount; // the builder's part: notional x builder rate (0 without one)

    // The estimate of an intent under the account's rates and the app's builder fee. Throws
    // OrderValidationError for a market whose collateral is not USDC ("Fee estimates for this market's
    // collateral are not supported yet") or a notional that is not above zero or cannot be computed
    // ("Order value is too large to estimate fees"); the strict decimal reader's error and the builder
    // fee's invalidRate pass on.
    static OrderFeeEstimate estimate(const UserFeeRates& rates, const OrderIntent& intent,
                                     const std::optional<BuilderFee>& builder);

    // Called on the reviewed estimate with one computed again just before signing: throws
    // BuilderFeeError feeChanged when the builder fees differ and OrderValidationError "Account fees
    // increased. Create a new preview to review the current estimate." when the maximum rate went up.
    void validate(const OrderFeeEstimate& current) const;

    bool operator==(const OrderFeeEstimate&) const = default;
};

} // namespace veltrane
