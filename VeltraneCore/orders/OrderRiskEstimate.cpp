/*
 * Estimates margins, entry price and liquidation price of a position as they would stand after an
 * order fills at its reference price. preview matches the intent with the account snapshot, works
 * out the resulting signed size, tier and leverage in an Order, and passes that to crossMargins or
 * isolatedMargins, which supply equity and margin figures for the result. Snapshots that
 * contradict themselves or each other are refused by exception. On the stored estimate,
 * validateCurrent compares it with a newer one, while liquidationDistance and belowMaintenance
 * derive figures from it.
 */
#include "VeltraneCore/orders/OrderRiskEstimate.h"

#include "VeltraneCore/orders/OrderFeeEstimate.h"
#include "VeltraneCore/orders/OrderIntent.h"
#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/ReviewDecimal.h"

#include <algorithm>
#include <vector>

namespace veltrane {

namespace {

[[noreturn]] void refuse(const char* sentence) { throw OrderValidationError::invalid(sentence); }

constexpr const char* invalidInputs = "Invalid risk preview inputs";
constexpr const char* inconsistentMaintenance = "Cross maintenance snapshot is inconsistent";
constexpr const char* inconsistentInitial = "Cross initial margin snapshot is inconsistent";

const Decimal& finite(const Decimal& value) { return MarginTable::finite(value); }

Decimal atLeastZero(const Decimal& value) { return value < 0 ? Decimal(0) : value; }

// How far a venue snapshot may lag behind itself (one micro-unit of USDC) before its margin totals are
// taken as contradicting its own positions.
const Decimal snapshotSlack = Decimal::parse("0.000001").value();

struct ReadPosition {
    // Points into the AccountState given to readPositions, so that account must outlive the list.
    const Position* position;
    Decimal size;
};

bool isIsolated(const ReadPosition& p) { return p.position->leverage.type == "isolated"; }
bool isCross(const ReadPosition& p) { return p.position->leverage.type == "cross"; }

// Every position of the account with its signed size; a size that does not read or a margin type the
// estimate does not know refuses the whole snapshot.
std::vector<ReadPosition> readPositions(const AccountState& account) {
    std::vector<ReadPosition> positions;
    positions.reserve(account.assetPositions.size());
    for (const AccountState::AssetPosition& asset : account.assetPositions) {
        ReadPosition read{&asset.position, ReviewDecimal::parse(asset.position.szi)};
        if (!isIsolated(read) && !isCross(read)) {
            refuse("Unknown position margin mode");
        }
        positions.push_back(read);
    }
    return positions;
}

// The margins of the position after the fill, and what the rest of the account contributes.
struct Margins {
    Decimal projectedEquity;
    Decimal initialMargin;
    Decimal additionalMargin;
    // Set by crossMargins; isolatedMargins leaves its default, as an isolated position answers for
    // itself alone.
    Decimal otherMaintenance;
};

struct Order {
    // Signed, like resultingSize: above zero is a long, below zero a short. The order's own size
    // further down is a magnitude.
    Decimal currentSize;
    Decimal resultingSize;
    Decimal price;
    Decimal size;
    bool adds = false; // trades on the side of the current position
    Decimal positionInitialMargin;
    Decimal effectiveLeverage;
    Decimal feeUpper;
};

Margins crossMargins(const Order& order, const std::vector<ReadPosition>& positions, const ReadPosition* current,
                     const AccountState& account, const MarginTable& table, const std::string& coin) {
    // Entries with size zero do not count as open isolated positions.
    const bool anyIsolated = std::any_of(positions.begin(), positions.end(),
                                         [](const ReadPosition& p) { return isIsolated(p) && !p.size.isZero(); });
    if (anyIsolated && !account.crossMarginSummary) {
        refuse("Cross account summary is unavailable");
    }
    // With isolated positions open, the account-wide summary counts their margin as well.
    const AccountState::Summary& summary =
        account.crossMarginSummary ? *account.crossMarginSummary : account.marginSummary;
    const Decimal accountValue = ReviewDecimal::parse(summary.accountValue);

    // A size other than zero implies that current is set, because preview uses zero when the
    // account has no such position. The dereferences below rest on this.
    const bool hasPosition = !order.currentSize.isZero();
    const Decimal positionValue = hasPosition ? ReviewDecimal::parse(current->position->positionValue) : Decimal(0);
    if (positionValue < 0 || (hasPosition && positionValue.isZero())) {
        refuse("Current position value is unavailable");
    }
    const Decimal currentMaintenance = table.maintenance(positionValue);

    Decimal reportedMaintenance;
    if (account.crossMaintenanceMarginUsed) {
        reportedMaintenance = ReviewDecimal::parse(*account.crossMaintenanceMarginUsed);
    } else {
        // Without the account's figure, this position's own maintenance is all that can be known, which
        // is only the whole when no other cross position shares the equity.
        const bool otherCross = std::any_of(positions.begin(), positions.end(), [&](const ReadPosition& p) {
            return p.position->coin != coin && isCross(p) && !p.size.isZero();
        });
        if (otherCross) {
            refuse(inconsistentMaintenance);
        }
        reportedMaintenance = currentMaintenance;
    }
    // With a computed maintenance of 12, a reported 11.9999995 passes and 11.99 is refused. The
    // tiny negative difference that can pass is lifted to zero below.
    if (reportedMaintenance < 0 || reportedMaintenance + snapshotSlack < currentMaintenance) {
        refuse(inconsistentMaintenance);
    }

    Margins margins;
    margins.otherMaintenance = atLeastZero(reportedMaintenance - currentMaintenance);
    // The snapshot's mark is derived from the position: a value of 1000 over a size of 10 gives
    // 100. Without a position the order price stands in, which avoids dividing by zero and makes
    // the price change below zero.
    const Decimal markedPrice = hasPosition ? positionValue / order.currentSize.abs() : order.price;
    // Revalues the existing size from the mark to the fill price. An account value of 500, a long
    // of 10 marked at 100, a fill at 101 and a fee of 1 give 509; a short of 10 would give 489.
    // The ordered size opens at the fill price and so adds no gain or loss.
    margins.projectedEquity = accountValue + order.currentSize * (order.price - markedPrice) - order.feeUpper;

    const Decimal currentMarginUsed = hasPosition ? ReviewDecimal::parse(current->position->marginUsed) : Decimal(0);
    const Decimal totalMarginUsed = ReviewDecimal::parse(summary.totalMarginUsed);
    if (currentMarginUsed < 0 || totalMarginUsed < 0 || totalMarginUsed + snapshotSlack < currentMarginUsed) {
        refuse(inconsistentInitial);
    }
    // Swaps this position's old margin for its new one: a total of 300 with 100 used here and 150
    // needed afterwards gives 350. Against an equity of 320, the additional margin is then 30.
    margins.initialMargin = atLeastZero(totalMarginUsed - currentMarginUsed) + order.positionInitialMargin;
    margins.additionalMargin = atLeastZero(margins.initialMargin - margins.projectedEquity);
    return margins;
}

Margins isolatedMargins(const Order& order, const ReadPosition* current, const ActiveAssetData& asset,
                        OrderSide side) {
    const bool hasPosition = !order.currentSize.isZero();
    const Decimal currentMagnitude = order.currentSize.abs();
    Decimal keptEquity;
    Decimal reducedSize;
    if (hasPosition) {
        // The position's own cash figure takes precedence; the asset data's figure is the
        // fallback.
        const auto& rawUsd = current->position->leverage.rawUsd ? current->position->leverage.rawUsd
                                                                 : asset.leverage.rawUsd;
        const Decimal isolatedCash = ReviewDecimal::parse(rawUsd);
        // Cash is negative for a typical leveraged long: -900 plus 10 at a price of 100 leaves an
        // equity of 100.
        const Decimal isolatedEquity = isolatedCash + order.currentSize * order.price;
        if (!order.adds) {
            // Capped at the current size, so an order of 15 against a position of 10 closes 10 and
            // the other 5 open on the opposite side.
            reducedSize = std::min(currentMagnitude, order.size);
        }
        // Equity shrinks in proportion to the part closed: closing 4 of 10 keeps 60 of an equity
        // of 100. A full close or a flip keeps none.
        keptEquity = isolatedEquity * (Decimal(1) - reducedSize / currentMagnitude);
    }
    const Decimal addedSize = order.size - reducedSize;
    const Decimal addedMargin = addedSize * order.price / order.effectiveLeverage;

    Margins margins;
    margins.projectedEquity =
        order.resultingSize.isZero() ? Decimal(0) : keptEquity + addedMargin - order.feeUpper;
    // Entry 0 is for buys, entry 1 for sells. It is read even when nothing is added, so an
    // unreadable figure also fails a pure reduction.
    const Decimal available = ReviewDecimal::parse(asset.availableToTrade[side == OrderSide::buy ? 0 : 1]);
    if (addedSize > 0) {
        // An added margin of 100 and a fee of 1 against 60 available leave 41 to find. A negative
        // fee does not lower the need, and a negative available amount counts as zero.
        margins.additionalMargin = atLeastZero(addedMargin + atLeastZero(order.feeUpper) - atLeastZero(available));
    }
    margins.initialMargin = order.positionInitialMargin;
    return margins;
}

} // namespace

// Validation comes first because the later arithmetic relies on it: one position at most for the
// coin, price and size above zero, leverage within the market's range and a margin table that fits
// the market.
OrderRiskEstimate OrderRiskEstimate::preview(const OrderIntent& intent, std::string_view address,
                                             const AccountState& account, const ActiveAssetData& asset,
                                             const MarginTable& table, std::string_view abstraction,
                                             const OrderFeeEstimate& fees) {
    // Unified and portfolio margin accounts pool collateral in ways these margins do not model.
    if (abstraction != "default" && abstraction != "disabled") {
        refuse("Liquidation estimates for unified or portfolio margin are unavailable");
    }
    const Market& market = intent.market;
    asset.validate(address, market);

    const std::vector<ReadPosition> positions = readPositions(account);
    const ReadPosition* current = nullptr;
    for (const ReadPosition& p : positions) {
        if (p.position->coin != market.coin) {
            continue;
        }
        // Two entries for one coin would make the current size ambiguous, so the snapshot is
        // refused instead of taking either.
        if (current) {
            refuse("Duplicate position in risk snapshot");
        }
        current = &p;
    }
    intent.validatePosition(current ? std::optional<Position>(*current->position) : std::nullopt);

    Order order;
    order.currentSize = current ? current->size : Decimal(0);
    order.price = ReviewDecimal::parse(intent.referencePrice);
    order.size = ReviewDecimal::parse(intent.size);
    if (!(order.price > 0) || !(order.size > 0)) {
        refuse(invalidInputs);
    }
    // The first tier must carry the market's maximum leverage, which refuses a table that does not
    // fit this market.
    if (intent.leverage < 1 || intent.leverage > market.maxLeverage ||
        table.tiers().front().maxLeverage != market.maxLeverage) {
        refuse(invalidInputs);
    }
    const Decimal signedOrderSize = intent.side == OrderSide::buy ? order.size : -order.size;
    order.resultingSize = finite(order.currentSize + signedOrderSize);
    // False without a current position, whose sign is zero while the order's is not; the uses
    // below test for a position first.
    order.adds = signedOrderSize.sign() == order.currentSize.sign();

    if (!order.currentSize.isZero() && current->position->leverage.type != asset.leverage.type) {
        refuse("Position margin mode changed. Refresh the preview.");
    }

    // Values the whole position after the fill, not the order: a long of 10 plus a buy of 5 at 100
    // gives 1500, and that picks the tier.
    const Decimal notional = order.resultingSize.abs() * order.price;
    const MarginTier& tier = table.tier(notional);
    // A reduce-only order does not change the leverage; anything else trades at the intent's.
    const std::int64_t leverageInForce = intent.reduceOnly ? asset.leverage.value : intent.leverage;
    // The tier caps the leverage: 20 in a tier that allows 10 becomes 10, so a notional of 1500
    // needs an initial margin of 150.
    order.effectiveLeverage = Decimal(std::min(tier.maxLeverage, leverageInForce));
    order.positionInitialMargin = notional / order.effectiveLeverage;
    const Decimal positionMaintenance = table.maintenance(notional);
    order.feeUpper = finite(fees.upper);

    std::optional<Decimal> entryPrice;
    if (order.resultingSize.isZero()) {
        entryPrice = std::nullopt;
    } else if (order.currentSize.isZero() || order.currentSize.sign() != order.resultingSize.sign()) {
        entryPrice = order.price; // a new position, or one flipped to the other side
    } else {
        // Read in this branch alone, so a new, flipped or closed position does not depend on the
        // old entry price.
        const Decimal currentEntry = ReviewDecimal::parse(current->position->entryPx);
        if (!(currentEntry > 0)) {
            refuse("Current entry price is unavailable");
        }
        // Adding averages by size: 10 at 100 plus 5 at 130 gives 110. A reduction leaves the entry
        // price as it was.
        entryPrice = order.adds ? (order.currentSize.abs() * currentEntry + order.size * order.price) /
                                      order.resultingSize.abs()
                                : currentEntry;
    }

    const Margins margins = asset.leverage.type == "cross"
                                ? crossMargins(order, positions, current, account, table, market.coin)
                                : isolatedMargins(order, current, asset, intent.side);

    OrderRiskEstimate estimate;
    estimate.coin_ = market.coin;
    estimate.marginMode_ = asset.leverage.type;
    estimate.currentSignedSize_ = order.currentSize;
    estimate.resultingSignedSize_ = order.resultingSize;
    estimate.assumedFillPrice_ = order.price;
    estimate.projectedEquity_ = finite(margins.projectedEquity);
    estimate.initialMarginRequired_ = finite(margins.initialMargin);
    estimate.maintenanceMarginRequired_ = finite(positionMaintenance + margins.otherMaintenance);
    estimate.additionalMarginRequired_ = finite(margins.additionalMargin);
    // Stays absent when the order closes the position exactly.
    if (entryPrice) {
        estimate.resultingEntryPrice_ = finite(*entryPrice);
    }
    estimate.liquidationPrice_ =
        table.liquidationPrice(order.price, order.resultingSize, margins.projectedEquity, margins.otherMaintenance);
    estimate.tierMaxLeverage_ = tier.maxLeverage;
    // Marks an open isolated position whose leverage the intent would change. Its kept equity was
    // computed from the cash held before that change, which is why validateCurrent looks at this
    // flag.
    estimate.pendingIsolatedLeverage_ = estimate.marginMode_ == "isolated" && !order.currentSize.isZero() &&
                                        !intent.reduceOnly && asset.leverage.value != intent.leverage;
    return estimate;
}

OrderRiskEstimate OrderRiskEstimate::preview(const OrderIntent& intent, std::string_view address,
                                             const OrderRiskReads& reads, const ActiveAssetData& asset,
                                             const OrderFeeEstimate& fees) {
    return preview(intent, address, reads.account, asset, reads.table, reads.abstraction, fees);
}

// Called on the earlier preview with the newer one as argument; the order matters, as the second
// check is not symmetric.
void OrderRiskEstimate::validateCurrent(const OrderRiskEstimate& current) const {
    if (coin_ != current.coin_ || marginMode_ != current.marginMode_ ||
        currentSignedSize_ != current.currentSignedSize_) {
        refuse("Position changed since the risk preview. Create a new preview.");
    }
    // Covers a leverage update that has gone through since: it was pending in the earlier estimate
    // and no longer is. Equity that fell from 120 to 80 is refused; equal or higher equity passes.
    if (pendingIsolatedLeverage_ && !current.pendingIsolatedLeverage_ &&
        current.projectedEquity_ < projectedEquity_) {
        refuse("The leverage update reduced isolated margin. Review the updated liquidation estimate in a new "
               "preview.");
    }
}

std::optional<Decimal> OrderRiskEstimate::liquidationDistance() const {
    if (!liquidationPrice_) {
        return std::nullopt;
    }
    // Measured so that room before liquidation is positive on both sides: with a fill at 100, a
    // long liquidated at 80 has 20 percent and a short liquidated at 130 has 30. A liquidation
    // price already passed gives a negative distance.
    const Decimal difference = resultingSignedSize_ > 0 ? assumedFillPrice_ - *liquidationPrice_
                                                        : *liquidationPrice_ - assumedFillPrice_;
    return difference / assumedFillPrice_ * Decimal(100);
}

bool OrderRiskEstimate::belowMaintenance() const {
    // Equity exactly at the maintenance margin counts as below it, while a closed position does
    // not count at all.
    return !resultingSignedSize_.isZero() && !(projectedEquity_ > maintenanceMarginRequired_);
}

} // namespace veltrane
