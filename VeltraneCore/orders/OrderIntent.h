#pragma once

#include "VeltraneCore/orders/OrderGuards.h"
#include "VeltraneCore/orders/OrderVocabulary.h"
#include "VeltraneCore/venue/Market.h"

#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
    std::optional<PositionIntentGuard> positionGuard;         // prepared from a live position
    std::optional<OrderModificationGuard> modificationGuard; // replaces an open order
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

    // Checks the intent against the account's current position (in any market, or absent): the
    // position guard's check when it carries one, then, for a reduce-only order, that it trades against
    // a position in its market and does not exceed it. The strict decimal reader's error passes on.
    void validatePosition(const std::optional<Position>& current) const;

    // Ties the intent to the order id and account an execution is about to act on: no id means a plain
    // new order (no modification guard); an id must match the guard's order and account, and the guard
    // must still accept the intent. Throws "The modification target or account changed. Prepare the
    // order again." otherwise.
    void validateModificationTarget(std::optional<std::uint64_t> oid, std::string_view address) const;

    bool operator==(const OrderIntent&) const = default;
};

} // namespace veltrane
