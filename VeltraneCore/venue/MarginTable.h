#pragma once

#include "support/Decimal.h"
#include "support/JSONValue.h"
#include "venue/Market.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace veltrane {

// One tier of a perpetual market's margin table: from `lowerBound` (a notional value in the quote
// currency, inclusive) on, at most `maxLeverage`. The deduction keeps the maintenance charge
// continuous across tier bounds.
struct MarginTier {
    Decimal lowerBound;
    std::int64_t maxLeverage = 1;
    Decimal maintenanceDeduction;

    bool operator==(const MarginTier&) const = default;
};

// A perpetual market's margin table as the venue publishes it in its "meta" reply: at least one tier,
// the first starting at 0, lower bounds rising strictly and maximum leverage never rising.
class MarginTable {
public:
    // Builds the table from (lower bound, maximum leverage) pairs in order and computes the deductions.
    // Throws OrderValidationError "Missing initial margin tier" (an id below 1, no pairs, a first
    // bound other than 0), "Invalid margin tier" (a negative bound, a leverage below 1), "Invalid
    // margin tier ordering" (bounds not rising, leverage rising) or "Risk calculation exceeds decimal
    // limits".
    MarginTable(std::int64_t id, const std::vector<std::pair<Decimal, std::int64_t>>& bounds);

    // The table of a validator perpetual from the "meta" reply, after checking that the reply still
    // describes the market the catalog gave (its margin rules, name, listing and maximum leverage). A
    // market without a published table of its identifier gets the single tier of its maximum
    // leverage when that is at most 50. Every refusal is an OrderValidationError.
    static MarginTable parse(const JSONValue& meta, const Market& market);

    std::int64_t id() const noexcept { return id_; }
    const std::vector<MarginTier>& tiers() const noexcept { return tiers_; }

    bool operator==(const MarginTable&) const = default;

private:
    std::int64_t id_ = 0;
    std::vector<MarginTier> tiers_;
};

} // namespace veltrane
