/*
 * Builds protection batches from constants alone, so repeated calls give equal values. An intent
 * takes the shared market, is paired with a role and a numbered client id to form a leg, and
 * batchOf wraps the legs with one owner and creation time. The bracket uses id numbers 1 to 3, the
 * position batch 4 and 5, and the modify batch 6 and 7, so no client id occurs in two batches. The
 * modify batch also needs childOrder for the resting orders that its guards describe.
 */
#pragma once

// Fixed take-profit / stop-loss batches for tests: hand-made legs with fixed client order ids, so that
// their action can be compared byte for byte with the oracle vectors of
// tests/fixtures/signing/protection_actions.txt (tools/gen_signing_oracle.py writes the same values).

#include "VeltraneCore/orders/ProtectionBatch.h"

#include <cstdint>
#include <optional>
#include <string>

namespace veltrane::test {

// Passing another coin changes only the first argument; the second stays "BTC".
inline Market protectionMarket(std::string coin = "BTC", std::int64_t assetID = 3) {
    return Market(std::move(coin), "BTC", assetID, 5, 40, Market::Kind::perp, false, std::nullopt, std::nullopt,
                  std::nullopt, false, std::nullopt, std::nullopt);
}

// The 30 fixed hex digits and the two appended ones make a 128-bit id. Only the low eight bits of
// n count: 26 ends the id in "1a", and 257 gives the same id as 1.
inline std::string fixedClientID(int n) {
    static const char* digits = "0123456789abcdef";
    std::string id = "0x0123456789abcdef0123456789abcd";
    id += digits[(n >> 4) & 0xf];
    id += digits[n & 0xf];
    return id;
}

inline OrderIntent legIntent(OrderSide side, OrderKind kind, std::string size, std::string price,
                             std::optional<std::string> trigger, TriggerExecution execution, bool reduceOnly,
                             ProtectionSizing sizing = ProtectionSizing::fixed) {
    OrderIntent intent;
    intent.market = protectionMarket();
    intent.side = side;
    intent.kind = kind;
    intent.size = std::move(size);
    intent.price = std::move(price);
    intent.trigger = std::move(trigger);
    intent.reduceOnly = reduceOnly;
    intent.triggerExecution = execution;
    // The kind decides this, not the trigger execution: a stop that executes at market is still
    // gtc.
    intent.timeInForce = kind == OrderKind::market ? TimeInForce::ioc : TimeInForce::gtc;
    intent.protectionSizing = sizing;
    intent.createdAt = 1000;
    return intent;
}

inline ProtectionBatch batchOf(ProtectionBatch::Mode mode, std::vector<ProtectionLeg> legs) {
    ProtectionBatch batch;
    batch.owner = "0x00000000000000000000000000000000000000ab";
    batch.mode = mode;
    batch.legs = std::move(legs);
    batch.createdAt = 1000;
    return batch;
}

// Limit buy entry of 0.015 at 64000; take-profit at 70000 executing as a limit at 69900; stop-loss at
// 60000 executing at market (bound 54000).
inline ProtectionBatch fixedBracket() {
    using enum OrderSide;
    // The receipt tests address these legs by index, so entry, take-profit, stop-loss must stay in
    // this order. The stop's bound of 54000 lies 10% below its trigger.
    return batchOf(ProtectionBatch::Mode::bracket,
                   {{ProtectionRole::entry,
                     legIntent(buy, OrderKind::limit, "0.015", "64000", std::nullopt, TriggerExecution::market, false),
                     fixedClientID(1)},
                    {ProtectionRole::takeProfit,
                     legIntent(sell, OrderKind::takeProfit, "0.015", "69900", "70000", TriggerExecution::limit, true),
                     fixedClientID(2)},
                    {ProtectionRole::stopLoss,
                     legIntent(sell, OrderKind::stop, "0.015", "54000", "60000", TriggerExecution::market, true),
                     fixedClientID(3)}});
}

// Entire-position protection of a short of 0.5: the legs buy and are sent with size "0".
inline ProtectionBatch fixedPosition() {
    using enum OrderSide;
    // A short gains as the price falls, so the take-profit trigger lies below the stop trigger.
    // The legs buy, so their prices lie above their triggers: 63800 is 58000 plus 10%.
    return batchOf(ProtectionBatch::Mode::position,
                   {{ProtectionRole::takeProfit,
                     legIntent(buy, OrderKind::takeProfit, "0.5", "63800", "58000", TriggerExecution::market, true,
                               ProtectionSizing::entirePosition),
                     fixedClientID(4)},
                    {ProtectionRole::stopLoss,
                     legIntent(buy, OrderKind::stop, "0.5", "66100", "66000", TriggerExecution::limit, true,
                               ProtectionSizing::entirePosition),
                     fixedClientID(5)}});
}

// A child take-profit or stop-loss of a resting parent order, as the venue lists it.
inline OpenOrder childOrder(std::int64_t oid, bool takeProfit, std::string trigger, std::string size = "0.2",
                            std::string side = "A") {
    OpenOrder order;
    order.coin = "BTC";
    // Copied, not moved, because triggerPx still needs the string further down.
    order.limitPx = trigger;
    order.sz = std::move(size);
    order.side = std::move(side);
    order.oid = oid;
    order.timestamp = 1700000000000;
    order.orderType = takeProfit ? "Take Profit Market" : "Stop Market";
    order.reduceOnly = true;
    order.tif = std::nullopt;
    order.isTrigger = true;
    order.triggerPx = std::move(trigger);
    order.isPositionTpsl = false;
    return order;
}

// Replaces two children (take-profit 1234567890, stop-loss 1234567891) of 0.2 with new triggers.
inline ProtectionBatch fixedModify() {
    using enum OrderSide;
    const std::string owner = "0x00000000000000000000000000000000000000ab";
    // The intents carry the new triggers, 71000 and 59000, while the guards hold the resting
    // orders with the old ones, 70000 and 60000. Both bounds lie 10% below the new triggers: 63900
    // and 53100.
    OrderIntent tp = legIntent(sell, OrderKind::takeProfit, "0.2", "63900", "71000", TriggerExecution::market, true);
    tp.modificationGuard = OrderModificationGuard(owner, childOrder(1234567890, true, "70000"), protectionMarket());
    OrderIntent sl = legIntent(sell, OrderKind::stop, "0.2", "53100", "59000", TriggerExecution::market, true);
    sl.modificationGuard = OrderModificationGuard(owner, childOrder(1234567891, false, "60000"), protectionMarket());
    return batchOf(ProtectionBatch::Mode::modify, {{ProtectionRole::takeProfit, tp, fixedClientID(6)},
                                                   {ProtectionRole::stopLoss, sl, fixedClientID(7)}});
}

} // namespace veltrane::test
