#pragma once

#include "VeltraneCore/orders/BuilderFee.h"
#include "VeltraneCore/orders/OrderVocabulary.h"
#include "VeltraneCore/signing/WireValue.h"

#include <cstdint>
#include <optional>
#include <string>

namespace veltrane {

struct OrderIntent;

// Builders of the venue's exchange actions. Key order is part of the signed bytes and is fixed here.
// Prices, sizes and trigger prices are already-rounded decimal texts and are copied unchanged.
namespace ExchangeAction {

// One order object: "a", "b", "p", "s", "r", "t" and, when a client order id is given, "c".
WireValue orderWire(std::uint64_t assetID, bool buy, const std::string& price, const std::string& size,
                    bool reduceOnly, OrderKind kind, const std::optional<std::string>& trigger,
                    const std::optional<std::string>& cloid, TriggerExecution triggerExecution,
                    TimeInForce timeInForce);

// An order action holding one order built from the intent; grouping "positionTpsl" for an
// entire-position protection order (size "0"), else "na".
WireValue place(const OrderIntent& intent, const std::optional<std::string>& cloid = std::nullopt);

// The same action carrying the builder fee when one is given and applies to the intent (a perpetual
// order, or a spot sell); BuilderFeeError invalidRate for a perpetual order and a rate above 0.1 %.
WireValue place(const OrderIntent& intent, const std::optional<std::string>& cloid,
                const std::optional<BuilderFee>& builder);

// An order action holding the given order objects, grouping "na".
WireValue orderAction(WireValue::Array wires);

// {"type": "cancel", "cancels": [{"a": assetID, "o": oid}]}
WireValue cancel(std::uint64_t assetID, std::uint64_t oid);

// {"type": "batchModify", "modifies": [{"oid": oid, "order": order}], "a": true}
WireValue modify(std::uint64_t oid, const OrderIntent& intent, const std::optional<std::string>& cloid = std::nullopt);

// {"type": "updateLeverage", "asset": assetID, "isCross": cross, "leverage": value}
WireValue leverage(std::uint64_t assetID, std::uint64_t value, bool cross);

} // namespace ExchangeAction

} // namespace veltrane
