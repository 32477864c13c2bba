#pragma once

// The order planner: the number rules the order ticket calls while the user types, and the maker of
// every OrderIntent. Pure functions over values: no clock, no I/O; every failure is an
// OrderValidationError carrying the sentence the user sees.

#include "VeltraneCore/orders/OrderGuards.h"
#include "VeltraneCore/orders/OrderIntent.h"
#include "VeltraneCore/orders/OrderVocabulary.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/venue/Market.h"

#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

// An order as the user typed it, with the live values the planner needs beside it.
struct OrderDraft {
    Market market;
    OrderSide side = OrderSide::buy;
    OrderKind kind = OrderKind::limit;
    std::string size;        // base units, or a notional in the quote currency when isUSD
    bool isUSD = false;
    std::string price;       // the limit price; read by limit orders and limit-executing triggers
    std::optional<std::string> trigger; // read by stop and take-profit orders
    double mark = 0;         // the live mark; not finite or not above zero means none is known
    int leverage = 1;
    bool reduceOnly = false;
    TriggerExecution triggerExecution = TriggerExecution::market;
    TimeInForce timeInForce = TimeInForce::gtc;
    std::optional<PositionIntentGuard> positionGuard;
    std::optional<OrderModificationGuard> modificationGuard;
    ProtectionSizing protectionSizing = ProtectionSizing::fixed;
    std::string slippagePercent; // in percent; read by market orders
};

// The sizes the ticket shows live: canonical texts of the normalised size and venue price, and of the
// price the size was computed at.
struct OrderSizing {
    std::string size;
    std::string price;
    std::string referencePrice;

    bool operator==(const OrderSizing&) const = default;
};

struct OrderPlanner {
    OrderPlanner() = delete;

    // One or more ASCII digits, optionally a point and one or more digits, the whole text; read as an
    // exact decimal whatever the process locale. Zero fails. "<label> must be a positive decimal number";
    // a number the decimal type cannot hold exactly fails "<label> has more than 38 significant digits".
    static Decimal positiveDecimal(std::string_view text, std::string_view label);

    // Rounds a price to the market's increments: a whole price is kept as it is; a fractional one keeps
    // five significant figures, but no more places than 6 (perpetual) or 8 (spot) minus the market's
    // size decimals. Only plain, down and up are meaningful modes here.
    static std::string normalizePrice(std::string_view text, const Market& market,
                                      Decimal::Rounding rounding = Decimal::Rounding::plain);

    // How a price the order may trade at rounds to the market's increments: a buy's down and a sell's
    // up, so that rounding never lets an order pay more, or sell for less, than the trader allowed
    // (whether the price is a typed limit or a market order's slippage bound).
    static Decimal::Rounding limitRounding(OrderSide side);

    // How the typed limit price of an order of this kind rounds: a limit order's by its side
    // (limitRounding); a stop's or take-profit's to the nearest, as its trigger is. Two prices rounded
    // alike keep their order, while a limit rounded toward one side beside a trigger rounded to the
    // nearest can cross it, leaving a fired stop resting away from the market it should fill in.
    static Decimal::Rounding typedLimitRounding(OrderKind kind, OrderSide side);

    // Cuts a size down to `decimals` places; a size that cuts down to zero fails.
    static std::string normalizeSize(std::string_view text, std::int64_t decimals);

    // The slippage text in percent (0.01 to 10, both inclusive) as a fraction.
    static Decimal slippageFraction(std::string_view percent);

    // The exact decimal of a live mark, read from its shortest round-trip text; absent unless the mark
    // is finite and above zero.
    static std::optional<Decimal> markDecimal(double mark);

    // The slippage bound of a market order, rounded toward the mark (limitRounding) so rounding never
    // widens slippage.
    static std::string marketPriceBound(double mark, const Market& market, OrderSide side,
                                        std::string_view slippagePercent);

    // Turns a draft into an intent created at `now`, or throws the first failing rule's sentence. A stop
    // whose price lies on the far side of its trigger from where a fired order fills (a buy below it, a
    // sell above it) is refused: it would rest unfilled once the market has moved through the trigger.
    // A take-profit's limit may lie on either side: beyond its trigger it rests, as the trader asked.
    static OrderIntent preview(const OrderDraft& draft, double now);

    // Only the price and size steps of preview, for the ticket's live display: no market, leverage,
    // spot, trigger-direction or minimum-value check.
    static OrderSizing orderSizing(const OrderDraft& draft);
};

} // namespace veltrane
