#pragma once

#include "orders/OrderVocabulary.h"
#include "venue/Market.h"

#include <boost/uuid/uuid.hpp>

#include <optional>
#include <string>

namespace veltrane {

// One validated, rounded order, ready for review, signing and sending. Made only by the order planner;
// every price and size is canonical decimal text already normalised to the market's rules, and these
// texts are what the order encoding sends. Immutable by convention: a new intent is planned rather than
// an old one edited.
struct OrderIntent {
    boost::uuids::uuid id{};
    Market market;
    OrderSide side = OrderSide::buy;
    OrderKind kind = OrderKind::limit;
    std::string size;
    std::string price;
    std::optional<std::string> trigger; // present exactly for stop and take-profit orders
    int leverage = 1;
    bool reduceOnly = false;
    TriggerExecution triggerExecution = TriggerExecution::market;
    TimeInForce timeInForce = TimeInForce::gtc;
    std::string slippagePercent = "10";
    std::string referencePrice;
    ProtectionSizing protectionSizing = ProtectionSizing::fixed;
    double createdAt = 0; // receipt-clock seconds at which the planner made the intent

    // The order's value for display: size times reference price (a text that does not read counts 0).
    double notional() const;
    // notional() divided by leverage.
    double initialMargin() const;
    // "Market", "Limit", or for stop and take-profit the kind's text, a space and the execution's text
    // ("Stop Market", "TP Limit").
    std::string executionTitle() const;
    // "Entire position at trigger" for an entire-position protection order, else the size text.
    std::string sizeSummary() const;
    // Throws OrderValidationError "Preview expired. Create a fresh preview using current market data."
    // unless 0 <= now - createdAt < 30 seconds (an age that is not a number fails too).
    void validateFreshness(double now) const;

    bool operator==(const OrderIntent&) const = default;
};

} // namespace veltrane
