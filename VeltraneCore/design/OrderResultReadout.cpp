/*
 * Puts the outcome of an order into one line: submitted, filled or resting. The three builders
 * start from the side word and share the helpers for quantity, quote and bounded venue text, which
 * the notification sentences use as well. readable is the gate for orders read from the venue:
 * open gives nothing for an order that fails it.
 */
#include "VeltraneCore/design/OrderResultReadout.h"

#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/ExecutionService.h"

namespace veltrane {

namespace {

constexpr std::string_view kSeparator = " \xC2\xB7 ";

// Text that does not parse counts as not positive, so one test covers unreadable, zero and
// negative figures.
bool positive(const std::string& text) {
    const std::optional<Decimal> value = ReviewDecimal::parseIfValid(text);
    return value && value->sign() > 0;
}

// Tells whether the price is a limit the trader set or a bound on a market execution. A stop that
// executes as limit counts as limit priced; a stop that executes as market does not, and its price
// gets the bound label.
bool limitPriced(const OrderIntent& intent) {
    return intent.kind == OrderKind::limit ||
           (isConditional(intent.kind) && intent.triggerExecution == TriggerExecution::limit);
}

} // namespace

std::string OrderResultReadout::outside(std::string_view text) { return OutsideText::message(text); }

bool OrderResultReadout::readable(const OpenOrder& order) {
    if (order.side != "B" && order.side != "A") return false;
    if (!positive(order.limitPx)) return false;
    // An entire-position protection passes without a look at its size, because quantity shows a
    // phrase in place of that number.
    return order.isEntirePositionProtection() || positive(order.sz);
}

// Hands back the catalog's own string by reference, so the accessors must go on returning
// references; one that returned a value would leave the caller with a dangling reference.
const std::string& OrderResultReadout::sideWord(OrderSide side) {
    return side == OrderSide::buy ? L10n::Common::buy() : L10n::Common::sell();
}

std::string OrderResultReadout::quantity(const OrderIntent& intent) {
    return intent.protectionSizing == ProtectionSizing::entirePosition ? L10n::ExecutionService::entirePositionAtTrigger()
                                                                       : intent.size;
}

std::string OrderResultReadout::quantity(const OpenOrder& order) {
    return order.isEntirePositionProtection() ? L10n::ExecutionService::entirePositionAtTrigger() : outside(order.sz);
}

// No market, or a market without a collateral symbol, counts as quoted in USDC, which the
// notification price then shows as a dollar sign.
std::string OrderResultReadout::quoteWord(const Market* market) {
    if (market == nullptr || !market->collateralSymbol) return "USDC";
    return outside(*market->collateralSymbol);
}

std::string OrderResultReadout::submitted(const OrderIntent& intent) {
    const std::string quote = quoteWord(&intent.market);
    const std::string& label = limitPriced(intent) ? L10n::Common::limitPrice() : L10n::Common::priceBound();
    // This is a copy, so the appends below do not change the catalog's string. A buy of 0.25 ETH
    // at 310 reads as side, "0.25 ETH", separator, label, then ": 310 USDC".
    std::string text = sideWord(intent.side);
    text.append(" ").append(quantity(intent)).append(" ").append(outside(intent.market.symbol));
    text.append(kSeparator).append(label).append(": ").append(intent.price).append(" ").append(quote);
    // The trigger part is added when the intent carries a trigger price, in the same quote as the
    // order price.
    if (intent.trigger) {
        text.append(kSeparator).append(L10n::Common::triggerMarkPrice()).append(": ");
        text.append(*intent.trigger).append(" ").append(quote);
    }
    return text;
}

std::string OrderResultReadout::filled(const OrderIntent& intent, std::string_view size, std::string_view price,
                                       bool canceledRemainder) {
    // Size and price are the amounts passed in, not the intent's own, so a partial fill shows what
    // was really filled. Each gets its unit before it enters the catalog sentence, as in "0.25
    // ETH" and "310 USDC", which leaves a translation free to place them.
    const std::string sizePart = outside(size) + " " + outside(intent.market.symbol);
    const std::string pricePart = outside(price) + " " + quoteWord(&intent.market);
    const std::string sentence =
        canceledRemainder ? L10n::ExecutionService::filledAtRemainingIocQuantityWasCanceled(sizePart, pricePart)
                          : L10n::ExecutionService::filledAt(sizePart, pricePart);
    std::string text = sideWord(intent.side);
    text.append(kSeparator).append(sentence);
    return text;
}

std::optional<std::string> OrderResultReadout::open(const OpenOrder& order, const Market* market) {
    if (!readable(order)) return std::nullopt;
    // Only the exact word counts: the venue writes its market-executed trigger types "Stop Market" and
    // "Take Profit Market".
    const bool priceBound = order.orderType && order.orderType->find("Market") != std::string::npos;
    std::string text = sideWord(order.side == "B" ? OrderSide::buy : OrderSide::sell);
    text.append(" ").append(quantity(order)).append(" ");
    // Without a market the coin from the order stands in for the symbol.
    text.append(outside(market ? std::string_view(market->symbol) : std::string_view(order.coin)));
    text.append(kSeparator).append(priceBound ? L10n::Common::priceBound() : L10n::Common::limitPrice());
    text.append(": ").append(outside(order.limitPx));
    // The quote is left out when no market is given, although quoteWord would answer "USDC" for
    // null; the line then ends with the bare price.
    if (market) text.append(" ").append(quoteWord(market));
    return text;
}

} // namespace veltrane
