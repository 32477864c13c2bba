#pragma once

#include <string>
#include <unordered_map>

#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/JSONValue.h"

namespace veltrane {

// The funding each open position has collected since it was opened.
struct PositionFunding {
    PositionFunding() = delete;

    // From a clearinghouse-state reply: coin to the net funding since the position opened, positive when
    // received and negative when paid (the venue counts payments as positive). Elements without a text
    // coin, with a size that is not a decimal text or is zero, or without a decimal text under
    // "cumFunding"."sinceOpen" are skipped; a later element of the same coin replaces an earlier one.
    // Never fails.
    static std::unordered_map<std::string, Decimal> sinceOpen(const JSONValue& clearinghouseState);
};

} // namespace veltrane
