/*
 * Turns a typed order draft into prices and sizes the venue's increments allow, and into a
 * complete OrderIntent. preview checks the market rules first, then normalizes the trigger,
 * derives a Pricing pair, cuts the size, tests the minimum value, fills the intent and lets the
 * guards judge it. orderSizing and marketPriceBound run parts of the same path, so they give the
 * same numbers without the other checks. Numbers travel between steps as canonical texts and are
 * read again by positiveDecimal or Decimal::parse. The first rule that fails throws, so the order
 * of checks decides which sentence the user sees.
 */
#include "VeltraneCore/orders/OrderPlanner.h"

#include "VeltraneCore/support/OrderValidationError.h"

#include <boost/uuid/random_generator.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace veltrane {

namespace {

[[noreturn]] void refuse(std::string sentence) { throw OrderValidationError::invalid(std::move(sentence)); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "^[0-9]+(?:\.[0-9]+)?$" without a regex engine (and so without any locale).
bool isPlainPositiveText(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && isDigit(text[i])) ++i;
    // A digit must come first, which refuses ".5", "-1" and the empty text. "1e3" fails at the
    // point test below.
    if (i == 0) return false;
    if (i == n) return true;
    if (text[i] != '.') return false;
    const std::size_t fractionStart = ++i;
    while (i < n && isDigit(text[i])) ++i;
    // "5." ends with no digit after the point, so i still equals fractionStart and the text is
    // refused.
    return i == n && i > fractionStart;
}

// Brings a 64-bit count into a range that the cast to int cannot change.
int clampPlaces(std::int64_t places) {
    return static_cast<int>(std::clamp<std::int64_t>(places, -1000, 1000));
}

const Decimal minimumOrderValue{10};

// The venue price and the price the size is computed at.
struct Pricing {
    // Sent to the venue and used for the minimum-value test; sizingPrice converts a USD amount
    // into a size and becomes the intent's reference price.
    std::string venuePrice;
    Decimal sizingPrice;
};

// With a mark of 100 and 5 percent slippage, a buy gets the venue price 105 and a sell 95, while
// both are sized at 100.
Pricing marketPricing(const OrderDraft& draft) {
    const std::optional<Decimal> mark = OrderPlanner::markDecimal(draft.mark);
    if (!mark) {
        refuse("Waiting for a live market price");
    }
    const Decimal fraction = OrderPlanner::slippageFraction(draft.slippagePercent);
    const Decimal factor = draft.side == OrderSide::buy ? Decimal(1) + fraction : Decimal(1) - fraction;
    const Decimal bound = *mark * factor;
    return {OrderPlanner::normalizePrice(bound.canonicalText(), draft.market, OrderPlanner::limitRounding(draft.side)),
            *mark};
}

Pricing triggerMarketPricing(const OrderDraft& draft, std::string_view trigger) {
    // preview passes a trigger that is already normalized, orderSizing the text as typed;
    // normalizing here gives both the same price. The draft's slippage plays no part: a buy
    // triggered at 200 is priced at 220 and sized at 200.
    const std::string normalized = OrderPlanner::normalizePrice(trigger, draft.market);
    const Decimal sizing = OrderPlanner::positiveDecimal(normalized, "Trigger");
    // A triggered market order executes up to 10 % beyond its trigger.
    const Decimal factor = draft.side == OrderSide::buy ? Decimal::parse("1.1").value() : Decimal::parse("0.9").value();
    const Decimal venue = sizing * factor;
    return {OrderPlanner::normalizePrice(venue.canonicalText(), draft.market, OrderPlanner::limitRounding(draft.side)),
            sizing};
}

Pricing limitPricing(const OrderDraft& draft) {
    const Decimal::Rounding rounding = OrderPlanner::typedLimitRounding(draft.kind, draft.side);
    // The size is computed at the rounded price, not the typed one, so price and size of the
    // intent agree.
    std::string normalized = OrderPlanner::normalizePrice(draft.price, draft.market, rounding);
    const Decimal value = OrderPlanner::positiveDecimal(normalized, "Price");
    return {std::move(normalized), value};
}

bool executesAtMarket(const OrderDraft& draft) {
    return draft.kind == OrderKind::market ||
           (isConditional(draft.kind) && draft.triggerExecution == TriggerExecution::market);
}

// The trigger text is read by the middle branch alone, which is why callers may pass an empty one
// for market and limit orders.
Pricing pricing(const OrderDraft& draft, std::string_view trigger) {
    if (draft.kind == OrderKind::market) {
        return marketPricing(draft);
    }
    if (executesAtMarket(draft)) {
        return triggerMarketPricing(draft, trigger);
    }
    return limitPricing(draft);
}

std::string sizeFor(const OrderDraft& draft, const Decimal& sizingPrice) {
    if (draft.isUSD) {
        const Decimal notional = OrderPlanner::positiveDecimal(draft.size, "Notional");
        // 100 USD at a price of 30 with two size decimals gives 3.333… and is cut to 3.33.
        return OrderPlanner::normalizeSize((notional / sizingPrice).canonicalText(), draft.market.sizeDecimals);
    }
    return OrderPlanner::normalizeSize(draft.size, draft.market.sizeDecimals);
}

bool isValidatorPerp(const Market& market) {
    return market.kind == Market::Kind::perp && market.assetID >= 0 && market.assetID <= 9999 &&
           market.coin.find(':') == std::string::npos;
}

// Whole-position protection is only offered for a position TP/SL of a validator perpetual.
bool entirePositionDraftIsSound(const OrderDraft& draft) {
    if (!isValidatorPerp(draft.market)) return false;
    if (!isConditional(draft.kind) || !draft.reduceOnly) return false;
    if (draft.isUSD) return false;
    if (!draft.positionGuard || draft.positionGuard->purpose != PositionIntentPurpose::protect) return false;
    // A draft without a modification guard passes; one that modifies a fixed-quantity original may
    // not turn it into whole-position protection.
    if (draft.modificationGuard && !draft.modificationGuard->original().isEntirePositionProtection()) return false;
    return true;
}

// Stop buys and take-profit sells fire above the mark; stop sells and take-profit buys below it.
bool triggerFiresAbove(const OrderDraft& draft) {
    // Compares two yes-or-no answers: a stop buy (yes, yes) and a take-profit sell (no, no) fire
    // above. Any kind that is not a stop counts as a take-profit, so callers must have checked
    // isConditional first.
    return (draft.kind == OrderKind::stop) == (draft.side == OrderSide::buy);
}

// A stop fires as the market moves through its trigger and must then fill: a buy's price may not lie
// below the trigger, nor a sell's above it. Both prices are rounded alike, so this refuses only what was
// typed on the wrong side; it holds whatever the rounding, before anything is signed.
void checkStopFills(const OrderDraft& draft, const std::string& price, const std::string& trigger) {
    if (draft.kind != OrderKind::stop) return;
    // Compared as numbers because texts would order "9.5" after "10". Equal prices pass: a stop
    // buy triggered at 100 accepts a price of 100 and refuses 99.
    const Decimal priceValue = Decimal::parse(price).value();
    const Decimal triggerValue = Decimal::parse(trigger).value();
    if (draft.side == OrderSide::buy && priceValue < triggerValue) {
        refuse("Stop loss limit price must be at or above its trigger price");
    }
    if (draft.side == OrderSide::sell && priceValue > triggerValue) {
        refuse("Stop loss limit price must be at or below its trigger price");
    }
}

} // namespace

// The text pattern runs before the decimal reader, so signs, exponents and blanks never reach it.
// Zero matches the pattern and is refused by the sign test.
Decimal OrderPlanner::positiveDecimal(std::string_view text, std::string_view label) {
    if (isPlainPositiveText(text)) {
        DecimalStatus status;
        const std::optional<Decimal> value = Decimal::parse(text, &status);
        // A reading rounded to the type's 38 digits may lie above what was typed, and cutting a size
        // down would then round it up: such a number is refused, never used rounded.
        if (value && !value->isNaN() && status.inexact) {
            refuse(std::string(label) + " has more than 38 significant digits");
        }
        // Requires a finite double as well, since normalizePrice takes the logarithm of the price
        // as a double.
        if (value && !value->isNaN() && value->sign() > 0 && std::isfinite(value->toDouble())) {
            return *value;
        }
    }
    refuse(std::string(label) + " must be a positive decimal number");
}

Decimal::Rounding OrderPlanner::limitRounding(OrderSide side) {
    return side == OrderSide::buy ? Decimal::Rounding::down : Decimal::Rounding::up;
}

Decimal::Rounding OrderPlanner::typedLimitRounding(OrderKind kind, OrderSide side) {
    return isConditional(kind) ? Decimal::Rounding::plain : limitRounding(side);
}

// Places are the smaller of 4 minus the power of ten of the leading digit and the market's
// allowance. For a perpetual with two size decimals the allowance is 4: 123.456 keeps two places
// and becomes 123.46 under plain rounding, while 0.0123456 would have six and is held to four,
// giving 0.0123.
std::string OrderPlanner::normalizePrice(std::string_view text, const Market& market, Decimal::Rounding rounding) {
    const Decimal price = positiveDecimal(text, "Price");
    const std::int64_t priceDecimals = market.kind == Market::Kind::perp ? 6 : 8;
    const std::int64_t allowed = std::max<std::int64_t>(priceDecimals - market.sizeDecimals, 0);
    const double magnitude = price.toDouble();
    if (!std::isfinite(magnitude)) {
        refuse("Price is too large");
    }
    // Whole prices leave before the five-figure rule, so 123456 keeps all six of its digits.
    if (price.rounded(0, Decimal::Rounding::down) == price) {
        return price.canonicalText();
    }
    const double g = std::floor(std::log10(magnitude));
    // At or above 100000 the count would turn negative; held at zero, it rounds 123456.7 to the
    // whole number 123457 under plain rounding.
    const double significant = std::max(4.0 - g, 0.0);
    const std::int64_t places = std::min(static_cast<std::int64_t>(significant), allowed);
    const Decimal rounded = price.rounded(clampPlaces(places), rounding);
    // A price can vanish in rounding: 0.00001 at four places becomes zero.
    if (!(rounded.sign() > 0)) {
        refuse("Price is below this market's minimum increment");
    }
    return rounded.canonicalText();
}

std::string OrderPlanner::normalizeSize(std::string_view text, std::int64_t decimals) {
    const Decimal size = positiveDecimal(text, "Size");
    // Cutting down keeps the order from exceeding what was typed: with two decimals 0.0199 becomes
    // 0.01, and 0.009 becomes zero and is refused.
    const Decimal rounded = size.rounded(clampPlaces(decimals), Decimal::Rounding::down);
    if (!(rounded.sign() > 0)) {
        refuse("Size is below this market's minimum increment");
    }
    return rounded.canonicalText();
}

Decimal OrderPlanner::slippageFraction(std::string_view percent) {
    static const Decimal lowest = Decimal::parse("0.01").value();
    static const Decimal highest{10};
    const Decimal value = positiveDecimal(percent, "Slippage");
    if (value < lowest || value > highest) {
        refuse("Enter slippage between 0.01% and 10%");
    }
    // Limits are tested in percent, before the division: "0.5" returns 0.005.
    return value / Decimal(100);
}

std::optional<Decimal> OrderPlanner::markDecimal(double mark) {
    if (!std::isfinite(mark) || !(mark > 0)) {
        return std::nullopt;
    }
    const Decimal value = Decimal::fromDouble(mark);
    // Tested again after the conversion, so that neither a NaN nor a zero decimal is handed on as
    // a price.
    if (value.isNaN() || value.sign() <= 0) {
        return std::nullopt;
    }
    return value;
}

// Fills in just the members marketPricing reads, so the bound equals the one preview would
// compute. Should marketPricing come to read another member, it has to be set here too.
std::string OrderPlanner::marketPriceBound(double mark, const Market& market, OrderSide side,
                                           std::string_view slippagePercent) {
    OrderDraft draft;
    draft.market = market;
    draft.side = side;
    draft.kind = OrderKind::market;
    draft.mark = mark;
    draft.slippagePercent = std::string(slippagePercent);
    return marketPricing(draft).venuePrice;
}

OrderIntent OrderPlanner::preview(const OrderDraft& draft, double now) {
    const Market& market = draft.market;
    if (market.isBuilderPerp()) {
        refuse("DXM-3 markets are available for market data only. Trading is not available yet.");
    }
    if (!market.supportedMarginMode()) {
        refuse("Market margin rules are unavailable. Refresh the market catalog before trading.");
    }
    if (draft.leverage < 1 || draft.leverage > market.maxLeverage) {
        refuse("Leverage exceeds the market limit");
    }
    if (draft.protectionSizing == ProtectionSizing::entirePosition && !entirePositionDraftIsSound(draft)) {
        refuse("Entire-position protection requires a validator perpetual position TP/SL draft without a fixed USD "
               "amount or fixed-quantity modification");
    }
    if (market.kind == Market::Kind::spot && (draft.reduceOnly || isConditional(draft.kind))) {
        refuse("Spot supports market and limit orders without reduce-only");
    }

    std::optional<std::string> trigger;
    if (isConditional(draft.kind)) {
        if (!draft.trigger || draft.trigger->empty()) {
            refuse("Enter a trigger price");
        }
        // Normalized before the comparison with the mark, so the direction test judges the trigger
        // that goes into the intent, not the typed one.
        trigger = normalizePrice(*draft.trigger, market);
        if (!std::isfinite(draft.mark) || !(draft.mark > 0)) {
            refuse("Waiting for a live mark price");
        }
        const std::optional<Decimal> triggerValue = Decimal::parse(*trigger);
        if (!triggerValue || triggerValue->isNaN()) {
            refuse("Waiting for a live mark price");
        }
        const double triggerNumber = triggerValue->toDouble();
        if (triggerFiresAbove(draft)) {
            // Written as a negated comparison, as is the one below, so a trigger equal to the mark
            // is refused in both directions.
            if (!(triggerNumber > draft.mark)) {
                refuse("Trigger must be above the current mark price");
            }
        } else if (!(triggerNumber < draft.mark)) {
            refuse("Trigger must be below the current mark price");
        }
    }

    // The trigger is absent just for market and limit orders, whose pricing does not read it.
    const Pricing priced = pricing(draft, trigger.value_or(std::string()));
    if (trigger) {
        checkStopFills(draft, priced.venuePrice, *trigger);
    }
    std::string size = sizeFor(draft, priced.sizingPrice);

    // Reduce-only orders are exempt, so a small remaining position can still be closed. The value
    // uses the venue price, not the sizing price: a 10 USD market sell at a mark of 100 with 5
    // percent slippage has size 0.1 and counts as 9.5, which is refused.
    if (!draft.reduceOnly) {
        const Decimal value = Decimal::parse(size).value() * Decimal::parse(priced.venuePrice).value();
        if (value < minimumOrderValue) {
            refuse("Order value at the price limit is $" + value.canonicalText() +
                   " after size rounding; it must be at least $10");
        }
    }

    const bool isMarket = draft.kind == OrderKind::market;
    OrderIntent intent;
    intent.id = boost::uuids::random_generator()();
    intent.market = market;
    intent.side = draft.side;
    intent.kind = draft.kind;
    intent.size = std::move(size);
    intent.price = priced.venuePrice;
    intent.trigger = std::move(trigger);
    intent.leverage = draft.leverage;
    intent.reduceOnly = draft.reduceOnly;
    intent.triggerExecution = draft.triggerExecution;
    intent.timeInForce = isMarket ? TimeInForce::ioc : draft.timeInForce;
    // Other kinds carry "10", the percentage triggerMarketPricing applies, whatever the draft
    // says.
    intent.slippagePercent = isMarket ? draft.slippagePercent : "10";
    intent.referencePrice = priced.sizingPrice.canonicalText();
    intent.positionGuard = draft.positionGuard;
    intent.modificationGuard = draft.modificationGuard;
    intent.protectionSizing = draft.protectionSizing;
    intent.createdAt = now;

    // Both guards compare members of the finished intent, such as side, kind and protection
    // sizing, so they have to run after all of them are assigned.
    if (intent.positionGuard) {
        intent.positionGuard->validateDraft(intent);
    }
    if (intent.modificationGuard) {
        intent.modificationGuard->validateDraft(intent);
    }
    return intent;
}

OrderSizing OrderPlanner::orderSizing(const OrderDraft& draft) {
    // Passes the typed trigger unchecked; an empty one fails inside pricing if the order executes
    // at market once triggered.
    const Pricing priced = pricing(draft, draft.trigger.value_or(std::string()));
    std::string size = sizeFor(draft, priced.sizingPrice);
    return {std::move(size), priced.venuePrice, priced.sizingPrice.canonicalText()};
}

} // namespace veltrane
