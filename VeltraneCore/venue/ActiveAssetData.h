#pragma once

#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/Position.h"

#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// The venue's per-account trading data for one perpetual ("activeAssetData" reply): the leverage the
// account holds there, the largest order size and the amount available to trade on each side (buy
// first, then sell) and the mark price. Amounts stay the venue's decimal texts; equality compares
// them as texts, so a republished reply counts as a change only when the venue changed something.
struct ActiveAssetData {
    std::string user;
    std::string coin;
    Leverage leverage;
    std::vector<std::string> maxTradeSzs;
    std::vector<std::string> availableToTrade;
    std::string markPx;

    // Every member is required under its field name; a missing member or one of the wrong JSON type
    // throws JSONError.
    static ActiveAssetData fromJSON(const JSONValue& value);
    JSONValue toJSON() const;

    // Checks that the data belongs to this account (letter case ignored) and this perpetual market
    // (coin compared exactly) and is well formed: a leverage of 1 to the market's maximum of type
    // "cross" or "isolated", two entries per side list. Throws OrderValidationError "Trading limits do
    // not match the requested account and market" otherwise; the strict decimal reader's error for an
    // amount that does not read; "Invalid trading limit response" for a negative maximum size or a
    // mark price that is not above zero.
    void validate(std::string_view address, const Market& market) const;

    bool operator==(const ActiveAssetData&) const = default;
};

} // namespace veltrane
