#pragma once

// What the open-orders table shows of an order beyond the typed open order: the size it was placed with
// and the venue's own text for when a trigger order fires. Both come from the venue's raw open-order
// entries and are carried forward from the previous details of the same order when a newer entry leaves
// them out.

#include <optional>
#include <string>

#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/venue/OpenOrder.h"

namespace veltrane {

struct OpenOrderDisplayDetails {
    OpenOrder order;                              // the order these details were read with
    std::optional<Decimal> originalSize;          // the placed size, never negative
    std::optional<std::string> triggerCondition;  // the venue's text, as sent

    // The details in one raw open-order entry ("origSz", "triggerCondition"), taking what the entry
    // leaves out from `previous` when those still describe the same order. Nothing when the entry does
    // not decode as an open order or has a negative order id. Never fails.
    static std::optional<OpenOrderDisplayDetails> fromRaw(const JSONValue& raw,
                                                          const OpenOrderDisplayDetails* previous);

    // Whether these details still describe `current`: the same order (id, coin, side, time, prices,
    // type and flags where both tell) that has not grown beyond the placed size.
    bool matches(const OpenOrder& current) const;

    bool operator==(const OpenOrderDisplayDetails&) const = default;
};

} // namespace veltrane
