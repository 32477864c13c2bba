/*
 * Turns account fee rates into the range of amounts an order may cost, and later tests that range
 * against a newer one. The estimate first settles a maker and a taker rate, adds the builder rate
 * to both, and multiplies by the notional. How the order can execute decides which of the two
 * rates bound the range.
 */
#include "VeltraneCore/orders/OrderFeeEstimate.h"

#include "VeltraneCore/orders/OrderIntent.h"
#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/ReviewDecimal.h"

#include <cmath>

namespace veltrane {

namespace {

// Fees are only estimated where they are charged in USDC: the venue's own perpetuals and spot pairs
// quoted in token 0. Builder-deployed perpetuals settle in their own collateral.
bool hasSupportedCollateral(const Market& market) {
    if (market.kind == Market::Kind::perp) {
        return market.assetID <= 9999;
    }
    return market.quoteTokenIndex == 0;
}

// Orders that may rest on the book and may also cross it on arrival.
bool mayRestOrTake(const OrderIntent& intent) {
    if (intent.kind == OrderKind::limit) {
        // A limit with another time in force is not a mix: estimate has already priced post-only
        // at the maker rate and leaves the rest at the taker rate.
        return intent.timeInForce == TimeInForce::gtc;
    }
    return isConditional(intent.kind) && intent.triggerExecution == TriggerExecution::limit;
}

} // namespace

OrderFeeEstimate OrderFeeEstimate::estimate(const UserFeeRates& rates, const OrderIntent& intent,
                                            const std::optional<BuilderFee>& builder) {
    const Market& market = intent.market;
    if (!hasSupportedCollateral(market)) {
        throw OrderValidationError::invalid("Fee estimates for this market's collateral are not supported yet");
    }
    const bool spot = market.kind == Market::Kind::spot;
    // Parsed from text so that the share is exactly 0.2, which a binary double cannot hold.
    static const Decimal stablePairShare = Decimal::parse("0.2").value();
    const Decimal multiplier = spot && market.isStablePair ? stablePairShare : Decimal(1);
    const Decimal keptShare = Decimal(1) - rates.referralDiscount;

    // On a stable spot pair a maker rate of 0.0004 becomes 0.00008, and a 0.04 discount then
    // leaves 0.0000768.
    Decimal maker = (spot ? rates.spotMaker : rates.perpMaker) * multiplier;
    // The discount shrinks charges only; a rebate keeps its full size.
    if (maker > 0) {
        maker *= keptShare;
    }
    Decimal taker = (spot ? rates.spotTaker : rates.perpTaker) * multiplier * keptShare;

    const Decimal notional = ReviewDecimal::parse(intent.size) * ReviewDecimal::parse(intent.referencePrice);
    // A zero size or price is refused here too, as is a product beyond the range of a double.
    if (notional.isNaN() || !(notional > 0) || !std::isfinite(notional.toDouble())) {
        throw OrderValidationError::invalid("Order value is too large to estimate fees");
    }

    // The builder rate is added after the stable-pair share and the discount, so neither reduces
    // it.
    std::optional<BuilderFee> applied = builder ? builder->applicable(intent) : std::nullopt;
    const Decimal builderRate = applied ? applied->rate() : Decimal(0);
    maker += builderRate;
    taker += builderRate;

    Decimal lowerRate = taker;
    Decimal upperRate = taker;
    if (intent.kind == OrderKind::limit && intent.timeInForce == TimeInForce::postOnly) {
        lowerRate = maker;
        upperRate = maker;
    } else if (mayRestOrTake(intent)) {
        // Comparing the rates keeps lower from exceeding upper even when maker is the dearer one.
        // For a notional of 1000 with maker 0.0001 and taker 0.0004, the range is 0.1 to 0.4.
        lowerRate = taker < maker ? taker : maker;
        upperRate = taker < maker ? maker : taker;
    }

    OrderFeeEstimate result;
    result.lower = notional * lowerRate;
    result.upper = notional * upperRate;
    result.maximumRate = upperRate;
    result.builder = std::move(applied);
    result.builderAmount = notional * builderRate;
    return result;
}

void OrderFeeEstimate::validate(const OrderFeeEstimate& current) const {
    // Tested first, so a changed builder fee is reported as such even if it also raised the
    // maximum rate.
    if (builder != current.builder) {
        throw BuilderFeeError::make(BuilderFeeError::Case::feeChanged);
    }
    // An equal or lower current rate passes. The amounts are not compared, so a different notional
    // alone does not fail.
    if (maximumRate < current.maximumRate) {
        throw OrderValidationError::invalid(
            "Account fees increased. Create a new preview to review the current estimate.");
    }
}

} // namespace veltrane
