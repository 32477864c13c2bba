/*
 * Builds the single sentence that announces a placed order, a resting order or a fill. The three
 * entry points take side, quantity, symbol and price from their own source and meet in one
 * sentence helper. On the way, venue text is bounded by OrderResultReadout, numbers are restyled
 * by figure, and price adds the quote last. Side words, quantities and quotes come from
 * OrderResultReadout, so the notification and the order result use the same words.
 */
#include "VeltraneCore/design/OrderNotificationReadout.h"

#include <array>

#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/design/OrderResultReadout.h"
#include "VeltraneCore/text/L10nLookup.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/TextArgument.h"
#include "VeltraneCore/text/TextCatalog.h"

namespace veltrane {

namespace {

constexpr std::string_view kMissing = "\xE2\x80\x94"; // em dash

// "<side> <quantity> <symbol> at <price>" from the catalog. The entry has no accessor; it is looked up
// once.
std::string sentence(std::string_view side, std::string_view quantity, std::string_view symbol,
                     std::string_view price) {
    // A function-local static is initialised once even when several threads arrive together, so
    // later calls reuse the entry without another lookup.
    static const TextEntry* const entry = L10n::findEntry("orderNotificationReadout.trade");
    // The order of the four arguments must be the order in which the catalog text numbers its
    // gaps.
    const std::array<TextArgument, 4> arguments{side, quantity, symbol, price};
    if (entry == nullptr) {
        // Unreachable with the generated catalog, which holds the entry.
        return std::string(side) + " " + std::string(quantity) + " " + std::string(symbol) + " at " +
               std::string(price);
    }
    return TextCatalog::shared().formatted(*entry, arguments);
}

} // namespace

// "310" with "USDC" gives "$310"; "0.05" with "BTC" gives "0.05 BTC". The comparison is exact, so
// "usdc" would be written after the price.
std::string OrderNotificationReadout::price(std::string_view price, std::string_view quote) {
    if (quote == "USDC" || quote == "USD") {
        std::string text = "$";
        text.append(price);
        return text;
    }
    std::string text(price);
    text.append(" ").append(quote);
    return text;
}

std::string OrderNotificationReadout::figure(const std::string& text, std::optional<NumberFormattingStyle> style) {
    if (!style) return text;
    const std::optional<Decimal> value = Decimal::parse(text);
    // Words reach this method too, such as the entire-position phrase that stands in for a size.
    // They do not read as a decimal and come back unchanged.
    if (!value || value->isNaN()) return text;
    // No fraction digit is required and up to 38 are kept, so trailing zeros go: "1.50" becomes
    // "1.5".
    return NumberDisplay{*style}.decimal(*value, {0, 38});
}

std::string OrderNotificationReadout::submitted(const OrderIntent& intent, std::optional<NumberFormattingStyle> style) {
    // The number is restyled before the quote is attached, because a text with "$" in front would
    // no longer read as a decimal and would keep its old separators.
    return sentence(OrderResultReadout::sideWord(intent.side), figure(OrderResultReadout::quantity(intent), style),
                    OrderResultReadout::outside(intent.market.symbol),
                    price(figure(intent.price, style), OrderResultReadout::quoteWord(&intent.market)));
}

std::optional<std::string> OrderNotificationReadout::open(const OpenOrder& order, const Market* market,
                                                          std::optional<NumberFormattingStyle> style) {
    if (!OrderResultReadout::readable(order)) return std::nullopt;
    const std::string symbol = OrderResultReadout::outside(market ? std::string_view(market->symbol)
                                                                  : std::string_view(order.coin));
    // readable has already refused a side other than "A" or "B", so what is not "B" here is a
    // sell.
    return sentence(OrderResultReadout::sideWord(order.side == "B" ? OrderSide::buy : OrderSide::sell),
                    figure(OrderResultReadout::quantity(order), style), symbol,
                    price(figure(OrderResultReadout::outside(order.limitPx), style), OrderResultReadout::quoteWord(market)));
}

std::string OrderNotificationReadout::fill(const JSONValue& payload, const Market* market,
                                           std::optional<NumberFormattingStyle> style) {
    const auto member = [&payload](std::string_view key) { return payload[key].string(); };
    const std::optional<std::string_view> side = member("side");
    const std::optional<std::string_view> size = member("size");
    const std::optional<std::string_view> coin = member("coin");
    const std::optional<std::string_view> fillPrice = member("price");
    std::string symbol;
    // The market's symbol is preferred over the coin named in the payload; the account word fills
    // the gap when neither is there.
    if (market) {
        symbol = OrderResultReadout::outside(market->symbol);
    } else if (coin) {
        symbol = OrderResultReadout::outside(*coin);
    } else {
        symbol = L10n::Common::account();
    }
    // An absent side does not equal "B" and so reads as a sell. Size and price are bounded before
    // figure sees them, so a text that is no decimal is still shown in its bounded form.
    return sentence(OrderResultReadout::sideWord(side == "B" ? OrderSide::buy : OrderSide::sell),
                    size ? figure(OrderResultReadout::outside(*size), style) : std::string(kMissing), symbol,
                    price(fillPrice ? figure(OrderResultReadout::outside(*fillPrice), style) : std::string(kMissing),
                          OrderResultReadout::quoteWord(market)));
}

} // namespace veltrane
