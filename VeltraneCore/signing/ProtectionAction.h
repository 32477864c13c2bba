#pragma once

// The exchange action of a protection batch: the one value the user signs for its two or three orders.
// Key order is part of the signed bytes and is fixed here.

#include "VeltraneCore/orders/BuilderFee.h"
#include "VeltraneCore/signing/WireValue.h"

#include <optional>

namespace veltrane {

struct ProtectionBatch;
struct ProtectionLeg;

namespace ProtectionAction {

// The leg's order object: "a" (asset id), "b" (buys), "p" (price), "s" ("0" for entire-position
// protection, else the size), "r" (reduce-only), "t" ({"trigger": {"isMarket", "triggerPx", "tpsl"}} for
// a conditional order, else {"limit": {"tif"}} with "Ioc" for a market order) and "c" (client order id).
WireValue legWire(const ProtectionLeg& leg);

// Position and bracket: {"type": "order", "orders": [leg wires], "grouping": "positionTpsl" or
// "normalTpsl"}. Modify: {"type": "batchModify", "modifies": [{"oid": replaced order id, "order": leg
// wire}], "a": true}. A modify leg without a modification guard is refused with
// OrderValidationError rather than sent without the order it replaces.
WireValue action(const ProtectionBatch& batch);

// What the user signs: action(batch) with the builder fee as its last member "builder" for the position
// and bracket modes when a fee is given and one of the orders qualifies; a modification never carries
// it. BuilderFeeError invalidRate for a fee above what perpetual orders allow.
WireValue action(const ProtectionBatch& batch, const std::optional<BuilderFee>& builder);

} // namespace ProtectionAction

} // namespace veltrane
