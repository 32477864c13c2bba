/*
 * Turns a proposed action into the title of its command row by visiting the variant it holds; an
 * alternative that is neither a reduction nor a protection gets the reversal title.
 */
#include "VeltraneApp/assistant/AgentPositionContext.h"

#include <type_traits>

#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/text/l10n/AgentPresentation.h"
#include "VeltraneCore/text/l10n/Common.h"

namespace veltrane {

std::string commandTitle(const AgentAction& action, NumberFormattingStyle style) {
    return std::visit(
        [style](const auto& proposal) -> std::string {
            using Case = std::decay_t<decltype(proposal)>;
            if constexpr (std::is_same_v<Case, AgentAction::Reduce>) {
                static const Decimal hundred = *Decimal::parse("100");
                // Scaled in decimal arithmetic, so a fraction of 0.25 gives 25. The wide digit
                // range keeps a fraction such as 0.125 at 12.5 instead of rounding it to a whole
                // percent; NaN shows the unavailable figure.
                const Decimal percent = proposal.fraction * hundred;
                const std::string text = percent.isNaN() ? std::string(kUnavailableFigure)
                                                         : NumberDisplay{style}.significant(percent, DigitRange{1, 38});
                return L10n::AgentPresentation::prepareReduction(text);
            } else if constexpr (std::is_same_v<Case, AgentAction::Protection>) {
                return proposal.kind == OrderKind::stop ? L10n::Common::prepareStopLoss()
                                                        : L10n::Common::prepareTakeProfit();
            } else {
                return L10n::Common::prepareReversal();
            }
        },
        action.value);
}

} // namespace veltrane
