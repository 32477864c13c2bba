#pragma once

// The one-sentence detail of an order event or a fill, as the event feed and desktop notifications show
// it: side, quantity, symbol, "at" and the price, with a dollar sign before a dollar-quoted price ("Buy
// 0.25 ETH at $310"). The sentence is the catalog text "orderNotificationReadout.trade", read by its
// key. Sizes and prices are shown exactly as the text they arrive as, or, given the trader's number
// style, as exact decimals written in it ("97001" as "97,001" or "97.001"). Pure functions of their arguments
// and the text catalog: any thread may call them (fills arrive in bursts), and none throws.
//
// Every text here that came from the venue (symbols, coins, sizes, prices, the fill's members) is bounded
// as outside text before it is shown.

#include <optional>
#include <string>
#include <string_view>

#include "VeltraneCore/design/NumberFormattingStyle.h"
#include "VeltraneCore/orders/OrderIntent.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/OpenOrder.h"

namespace veltrane {

struct OrderNotificationReadout {
    OrderNotificationReadout() = delete;

    // The sentence of an order this app placed and that rests: its quantity, the market's symbol and the
    // intent's price.
    static std::string submitted(const OrderIntent& intent, std::optional<NumberFormattingStyle> style = std::nullopt);

    // The sentence of a resting order of the account stream, with the market's symbol when one is given
    // (else the order's coin) and its limit price; nothing exactly when OrderResultReadout::open gives
    // nothing for the same order.
    static std::optional<std::string> open(const OpenOrder& order, const Market* market,
                                           std::optional<NumberFormattingStyle> style = std::nullopt);

    // The sentence of a fill announced by the account stream: a JSON object whose "side", "size", "coin"
    // and "price" members are strings. A member that is missing or not a string (or a payload that is no
    // object) leaves its gap filled: "Sell", "—", "Account" and "—". Always gives a sentence.
    static std::string fill(const JSONValue& payload, const Market* market,
                            std::optional<NumberFormattingStyle> style = std::nullopt);

    // A size or price text in `style` when it is an exact decimal; else (or without a style) the text.
    static std::string figure(const std::string& text, std::optional<NumberFormattingStyle> style);

    // "$" directly before the price when the quote is exactly "USDC" or "USD", else the price, a space
    // and the quote.
    static std::string price(std::string_view price, std::string_view quote);
};

} // namespace veltrane
