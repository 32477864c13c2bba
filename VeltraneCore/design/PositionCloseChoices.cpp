/*
 * Builds the close picker by preparing a draft order for each percentage, at market and as a limit
 * order, and keeping only the draft's size text. The position's size is parsed once up front, and
 * that result serves the side label, the footer and the reason shown on disabled choices. The
 * parsed value never reaches the drafts: they read the position themselves, so whether a choice is
 * enabled depends on its own draft alone.
 */
#include "VeltraneCore/design/PositionCloseChoices.h"

#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/orders/OrderGuards.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/PositionCard.h"

namespace veltrane {
namespace {

PositionCloseChoices::Choice prepareChoice(const Position& position, const Market& market, bool sizeReads,
                                           int percentage, bool limit) {
    PositionCloseChoices::Choice choice;
    choice.percentage = percentage;
    choice.limit = limit;
    try {
        // Both operands are decimals, so 25 becomes 0.25; dividing the plain integers would give 0
        // for every choice below 100.
        const Decimal fraction = Decimal(percentage) / Decimal(100);
        choice.size = PositionOrderDraft::prepare(position, market, PositionIntentPurpose::close, fraction,
                                                  limit ? OrderKind::limit : OrderKind::market)
                          .size;
    } catch (const std::exception&) {
        // Any refusal only disables the choice; its reason is one of the two fixed tooltips below.
        choice.size.reset();
    }
    if (choice.size) {
        choice.sizeText = *choice.size;
        choice.help = L10n::PositionCard::preparePreviewAndConfirmationFollow(*choice.size, market.symbol);
    } else {
        choice.sizeText = std::string(kUnavailableFigure);
        // `sizeReads` only tells that the size text parsed, not that it was large enough, so it
        // picks between the two reasons after a refusal.
        choice.help = sizeReads ? L10n::PositionCard::quantityIsBelowThisMarketSSizeIncrement()
                                : L10n::PositionCard::positionQuantityIsUnavailable();
    }
    choice.accessibilityLabel =
        L10n::PositionCard::closePercent(limit ? L10n::Common::limit() : L10n::Common::market(), percentage);
    return choice;
}

} // namespace

PositionCloseChoices PositionCloseChoices::prepare(const Position& position, const Market& market) {
    PositionCloseChoices choices;
    std::optional<Decimal> size;
    try {
        size = ReviewDecimal::parse(std::string_view(position.szi));
    } catch (const std::exception&) {
        size.reset();
    }

    choices.title = L10n::Common::close2() + market.symbol;
    // The sign of the size carries the side: "2.5" is a long, "-2.5" a short. Zero has a value but
    // no sign, so it ends in the placeholder branch with unreadable text.
    if (size && size->sign() > 0) {
        choices.sideLabel = L10n::Common::long_();
    } else if (size && size->sign() < 0) {
        choices.sideLabel = L10n::Common::short_();
    } else {
        choices.sideLabel = std::string(kUnavailableFigure);
    }
    // One index ties the percentages to both rows, so i = 1 fills the 50 percent choice in each.
    // The rows are fixed at four entries and must grow with `percentages`, or these writes run
    // past their end.
    for (std::size_t i = 0; i < percentages.size(); ++i) {
        choices.marketRow[i] = prepareChoice(position, market, size.has_value(), percentages[i], false);
        choices.limitRow[i] = prepareChoice(position, market, size.has_value(), percentages[i], true);
    }
    choices.footer = size ? L10n::PositionCard::chooseAFractionToPrepareAnEditableOrder()
                          : L10n::PositionCard::positionQuantityUnavailableRefreshTheAccount();
    return choices;
}

} // namespace veltrane
