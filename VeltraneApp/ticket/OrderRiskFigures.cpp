/*
 * Copies an order's risk estimate into plain figures and formats them as texts. The path runs one
 * way: the figures are read from the estimate, the liquidation distance is derived from that copy,
 * and orderRiskMetricsText turns both into strings. Comparisons are made on the Decimal values and
 * only the money texts go through double, so display rounding does not decide which notes appear.
 */
#include "VeltraneApp/ticket/OrderRiskFigures.h"

#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/orders/OrderRiskEstimate.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/OrderEntryView.h"

namespace veltrane {

OrderRiskFigures OrderRiskFigures::of(const OrderRiskEstimate& risk) {
    OrderRiskFigures figures;
    figures.marginMode = risk.marginMode();
    figures.resultingSignedSize = risk.resultingSignedSize();
    figures.assumedFillPrice = risk.assumedFillPrice();
    figures.resultingEntryPrice = risk.resultingEntryPrice();
    figures.projectedEquity = risk.projectedEquity();
    figures.initialMarginRequired = risk.initialMarginRequired();
    figures.maintenanceMarginRequired = risk.maintenanceMarginRequired();
    figures.additionalMarginRequired = risk.additionalMarginRequired();
    figures.liquidationPrice = risk.liquidationPrice();
    figures.tierMaxLeverage = risk.tierMaxLeverage();
    figures.pendingIsolatedLeverage = risk.pendingIsolatedLeverage();
    return figures;
}

// Distance from the assumed fill to the liquidation price, in percent of the fill. A long filled
// at 100 with liquidation at 80 gives (100 - 80) / 100 * 100 = 20; a short filled at 100 with
// liquidation at 125 gives 25. A negative result means the fill already lies past the liquidation
// price. The division needs a non-zero assumedFillPrice whenever a liquidation price is present.
std::optional<Decimal> OrderRiskFigures::liquidationDistance() const {
    if (!liquidationPrice) return std::nullopt;
    const Decimal difference = resultingSignedSize > Decimal(0) ? assumedFillPrice - *liquidationPrice
                                                                : *liquidationPrice - assumedFillPrice;
    return difference / assumedFillPrice * Decimal(100);
}

OrderRiskMetricsText orderRiskMetricsText(const OrderRiskFigures& figures, const std::string& symbol,
                                          NumberFormattingStyle style) {
    const NumberDisplay numbers{style};
    const std::string none(kUnavailableFigure);
    // Selling 2 against a long of 2 leaves exactly zero and counts as closed; the maintenance and
    // missing-liquidation notes below are then left out.
    const bool closed = figures.resultingSignedSize.isZero();
    OrderRiskMetricsText text;
    text.position = closed ? L10n::Common::closed()
                           : numbers.significant(figures.resultingSignedSize, {1, 38}) + " " + symbol;
    text.entry = figures.resultingEntryPrice ? numbers.significant(*figures.resultingEntryPrice, {1, 6}) : none;
    text.liquidation = figures.liquidationPrice ? numbers.significant(*figures.liquidationPrice, {1, 6}) : none;
    // The distance is absent exactly when the liquidation price is, so both show the placeholder
    // together.
    if (const auto distance = figures.liquidationDistance()) {
        text.distance = numbers.decimal(*distance, {2, 2}) + "%";
        text.gaugeName = L10n::OrderEntryView::estimatedLiquidationDistancePercent(numbers.significant(*distance, {1, 6}));
    } else {
        text.distance = none;
    }
    // Any mode other than "cross" takes the general title.
    text.marginTitle = figures.marginMode == "cross" ? L10n::OrderEntryView::estCrossInitialMargin()
                                                     : L10n::Common::estInitialMargin();
    text.initialMargin = numbers.money(figures.initialMarginRequired.toDouble());
    text.maintenance = numbers.money(figures.maintenanceMarginRequired.toDouble());
    // At exactly the maintenance margin the position is already liquidatable: only equity strictly
    // above it is safe.
    if (!closed && !(figures.maintenanceMarginRequired < figures.projectedEquity)) {
        // With maintenance at 50, an equity of 50 sets this note and 50.01 does not.
        text.belowMaintenance = L10n::OrderEntryView::thisScenarioIsBelowMaintenanceMargin();
    }
    // Does not look at closed: a shortfall is reported even when the order ends the position.
    if (figures.additionalMarginRequired > Decimal(0)) {
        text.shortfall = L10n::OrderEntryView::scenarioMarginShortfallTradingCapacityIsCheckedSeparately(
            numbers.money(figures.additionalMarginRequired.toDouble()));
    }
    // An open position without a liquidation price needs this explanation beside the placeholder;
    // a closed one has nothing to liquidate.
    if (!closed && !figures.liquidationPrice) {
        text.noLiquidation = L10n::OrderEntryView::noPositiveLiquidationPriceSolutionInThisScenario();
    }
    text.assumptions = L10n::OrderEntryView::assumesAFullFillAtWithOtherMarketsFixedAnd(
        numbers.significant(figures.assumedFillPrice, {1, 6}), std::to_string(figures.tierMaxLeverage));
    // Only the presence of the leverage matters here; its value does not enter the note.
    if (figures.pendingIsolatedLeverage) {
        text.isolatedNote = L10n::OrderEntryView::existingIsolatedCollateralIsHeldConstantHereItsRiskEstimate();
    }
    return text;
}

} // namespace veltrane
