/*
 * Derives the shown figures of an open order from the order itself and, while they still match it,
 * from its extra details. The constructor settles first whether the details count, then fills the
 * fields; the helpers answer unreadable input with an empty value or a dash instead of an error.
 */
#include "VeltraneCore/design/OpenOrderReadout.h"

#include <string_view>

#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/support/Unicode.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/OpenOrderReadout.h"

namespace veltrane {

namespace {

bool isTriggerOrderType(std::string_view type) {
    return type == "Stop Market" || type == "Stop Limit" || type == "Take Profit Market" ||
           type == "Take Profit Limit";
}

std::optional<Decimal> valueOf(const OpenOrder& order) {
    const std::optional<Decimal> size = ReviewDecimal::parseIfValid(order.sz);
    const std::optional<Decimal> price = ReviewDecimal::parseIfValid(order.limitPx);
    // A size of zero is accepted and gives a value of 0, while the price must be above zero: size
    // 2 at price 0 has no value.
    if (!size || !price || size->sign() < 0 || !(price->sign() > 0)) return std::nullopt;
    DecimalStatus status;
    const Decimal value = Decimal::multiply(*size, *price, &status);
    if (status.failed() || value.isNaN()) return std::nullopt;
    return value;
}

std::string conditionOf(const OpenOrder& order, const OpenOrderDisplayDetails* details, NumberFormattingStyle style) {
    const std::string_view type = order.orderType ? std::string_view(*order.orderType) : std::string_view();
    // isTrigger is optional, and an absent value does not equal false. An order that leaves it out
    // and is not a "Limit" therefore goes on to the venue's text, and gets the dash further down
    // if there is none.
    if (order.isTrigger == false || type == "Limit") return L10n::Common::na();
    if (details && details->triggerCondition) {
        const std::string& stated = *details->triggerCondition;
        // A blank text or "N/A" from the venue tells nothing, so the condition is then worked out
        // from the order's type, side and trigger price.
        if (!removingWhitespace(stated).empty() && stated != "N/A") return stated;
    }
    const std::string unavailable(kUnavailableFigure);
    if (order.isTrigger != true || !isTriggerOrderType(type)) return unavailable;
    if (order.side != "A" && order.side != "B") return unavailable;
    const std::optional<Decimal> trigger = ReviewDecimal::parseIfValid(order.triggerPx);
    if (!trigger || !(trigger->sign() > 0)) return unavailable;
    // A selling take-profit and a buying stop fire as the mark rises to the trigger; a selling stop and
    // a buying take-profit as it falls to it.
    const bool sells = order.side == "A";
    const bool takesProfit = type.starts_with("Take Profit");
    // The two flags differ exactly when the order fires on a fall. A selling stop has true and
    // false, giving "≤"; a selling take-profit has true and true, giving "≥".
    const std::string_view sign = sells != takesProfit ? "\u2264" : "\u2265";
    return L10n::OpenOrderReadout::mark(sign) +
           NumberDisplay{style}.significant(*trigger, DigitRange{1, Decimal::precision});
}

} // namespace

OpenOrderReadout::OpenOrderReadout(const OpenOrder& order, const OpenOrderDisplayDetails* details,
                                   NumberFormattingStyle style) {
    const OpenOrderDisplayDetails* counted = details && details->matches(order) ? details : nullptr;
    // An order that protects the entire position gets neither a placed size nor a value; both
    // fields stay empty.
    const bool entirePosition = order.isEntirePositionProtection();
    if (!entirePosition && counted) originalSize = counted->originalSize;
    if (!order.reduceOnly) {
        reduceOnly = std::string(kUnavailableFigure);
    } else {
        reduceOnly = *order.reduceOnly ? L10n::Common::yes() : L10n::Common::no();
    }
    if (!entirePosition) orderValue = valueOf(order);
    triggerCondition = conditionOf(order, counted, style);
}

} // namespace veltrane
