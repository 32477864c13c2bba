#pragma once

// The one-line result of an order as the execution status shows it: what was placed or filled, the name
// of the price field and the quote currency ("Buy 0.25 ETH · Limit price: 310 USDC"). Sizes and prices
// are shown exactly as the text they arrive as. Pure functions of their arguments and the text catalog:
// any thread may call them, and none throws.
//
// Every text here that came from the venue (symbols, coins, sizes, prices, order types) is bounded as
// outside text before it is shown.

#include <optional>
#include <string>
#include <string_view>

#include "VeltraneCore/orders/OrderIntent.h"
#include "VeltraneCore/orders/OrderVocabulary.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/OpenOrder.h"

namespace veltrane {

struct OrderResultReadout {
    OrderResultReadout() = delete;

    // "<side> <quantity> <symbol> · <price label>: <price> <quote>", then " · Trigger · mark price:
    // <trigger> <quote>" when the intent has a trigger. The label is "Limit price" for a limit order or
    // a trigger that executes as a limit, "Price bound" otherwise (the price is then the slippage bound).
    static std::string submitted(const OrderIntent& intent);

    // "<side> · <size> <symbol> filled at <price> <quote>.", with the sentence on the cancelled rest of
    // an immediate-or-cancel order when `canceledRemainder`. The intent's own size and price are not shown.
    static std::string filled(const OrderIntent& intent, std::string_view size, std::string_view price,
                              bool canceledRemainder);

    // "<side> <quantity> <symbol> · <price label>: <limit price>[ <quote>]" for a resting order, with the
    // market's symbol and quote when one is given (else the order's coin and no quote); nothing when the
    // order is not readable().
    static std::optional<std::string> open(const OpenOrder& order, const Market* market);

    // The pieces both result and notification texts are made of.

    // Whether a resting order can be stated: its side is "B" or "A", its limit price a positive decimal,
    // and its size a positive decimal unless it protects the entire position.
    static bool readable(const OpenOrder& order);
    // "Buy" or "Sell".
    static const std::string& sideWord(OrderSide side);
    // "Entire position at trigger" for an order on the entire position, else its size.
    static std::string quantity(const OrderIntent& intent);
    // The open order's quantity, bounded: "Entire position at trigger" or its size.
    static std::string quantity(const OpenOrder& order);
    // The market's collateral symbol (bounded); "USDC" without one or without a market.
    static std::string quoteWord(const Market* market);
    // A venue text bounded for showing.
    static std::string outside(std::string_view text);
};

} // namespace veltrane
