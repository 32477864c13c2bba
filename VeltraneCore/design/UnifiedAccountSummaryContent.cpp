/*
 * Turns a readout into five display rows in a fixed order, each with its title, optional help,
 * formatted value and tone. Absent figures become a placeholder through two small formatting
 * helpers, so an unavailable readout still yields all five rows. Stale data keep their values and
 * lose only the colouring.
 */
#include "VeltraneCore/design/UnifiedAccountSummaryContent.h"

#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/text/l10n/UnifiedAccount.h"

namespace veltrane {
namespace {

constexpr DigitRange twoDigits{2, 2};

std::string money(const NumberDisplay& display, const std::optional<Decimal>& value) {
    return value ? display.money(*value, twoDigits) : std::string(kUnavailableFigure);
}

std::string decimalWithSuffix(const NumberDisplay& display, const std::optional<Decimal>& value,
                              std::string_view suffix) {
    return value ? display.decimal(*value, twoDigits) + std::string(suffix) : std::string(kUnavailableFigure);
}

} // namespace

UnifiedAccountSummaryContent UnifiedAccountSummaryContent::make(const UnifiedAccountReadout& readout, bool fresh,
                                                                NumberFormattingStyle style) {
    using Tone = UnifiedAccountSummaryContent::Tone;
    const NumberDisplay display{style};
    UnifiedAccountSummaryContent content;

    // Parsed from text on the first call and then reused; as a decimal, the bound is compared
    // exactly.
    static const Decimal risky = Decimal::parse(riskyRatio).value();
    // The percentage is for display; the risk test below uses the unscaled ratio. A ratio of 0.96
    // is shown as 96 percent and marked negative, while exactly 0.95 stays plain. An absent ratio
    // counts as 0 there and is not marked.
    const std::optional<Decimal> percent =
        readout.ratio ? std::optional<Decimal>(*readout.ratio * Decimal(100)) : std::nullopt;
    const bool risk = fresh && readout.ratio.value_or(Decimal(0)) > risky;
    content.rows[0] = {L10n::UnifiedAccount::ratio(), L10n::UnifiedAccount::ratioHelp(),
                       decimalWithSuffix(display, percent, "%"), risk ? Tone::negative : Tone::plain};

    content.rows[1] = {L10n::UnifiedAccount::portfolioValue(), std::nullopt, money(display, readout.portfolioValue),
                       Tone::plain};

    Tone pnlTone = Tone::plain;
    if (fresh && readout.unrealizedPNL) {
        const int sign = readout.unrealizedPNL->sign();
        // The tone follows the exact value, not the rounded text, so a tiny loss is still coloured
        // as negative.
        pnlTone = sign < 0 ? Tone::negative : (sign > 0 ? Tone::positive : Tone::plain);
    }
    content.rows[2] = {L10n::UnifiedAccount::unrealizedPNL(), std::nullopt, money(display, readout.unrealizedPNL),
                       pnlTone};

    content.rows[3] = {L10n::UnifiedAccount::maintenanceMargin(), L10n::UnifiedAccount::maintenanceMarginHelp(),
                       money(display, readout.maintenanceMargin), Tone::plain};

    content.rows[4] = {L10n::UnifiedAccount::leverage(), L10n::UnifiedAccount::leverageHelp(),
                       decimalWithSuffix(display, readout.leverage, "x"), Tone::plain};
    return content;
}

} // namespace veltrane
