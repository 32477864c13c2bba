/*
 * Joins two separately formatted parts, the amount from NumberDisplay and the rate from
 * BuilderFeeAction, into one catalog sentence; the builder test comes first because the rate is
 * read through that optional.
 */
#include "VeltraneApp/execution/BuilderFeeEstimateCaption.h"

#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/signing/BuilderFeeAction.h"
#include "VeltraneCore/text/l10n/BuilderFees.h"

namespace veltrane::BuilderFeeEstimateCaption {

std::optional<std::string> text(const OrderFeeEstimate& estimate, NumberFormattingStyle style) {
    if (!estimate.builder) return std::nullopt;
    const NumberDisplay display{style};
    return L10n::BuilderFees::included(display.money(estimate.builderAmount, DigitRange{2, 2}),
                                       BuilderFeeAction::percentage(*estimate.builder));
}

} // namespace veltrane::BuilderFeeEstimateCaption
