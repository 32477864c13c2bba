#pragma once

#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/venue/Market.h"

#include <cstdint>
#include <optional>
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

    // 1 / (2 x maxLeverage): the share of the notional held as maintenance margin in this tier.
    Decimal maintenanceRate() const;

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

    // The tier a notional value falls in: the last one starting at or below it (a notional exactly on a
    // bound belongs to the tier that starts there). Throws "Invalid position notional" for a negative
    // notional and "Risk calculation exceeds decimal limits" for one that is not finite.
    const MarginTier& tier(const Decimal& notional) const;

    // The maintenance margin of a position of this notional: notional x the tier's rate minus its
    // deduction, never below 0. The tier lookup's refusals pass on.
    Decimal maintenance(const Decimal& notional) const;

    // The price at which a position of `signedSize` (positive long, negative short), marked at `mark`
    // and backed by `equity`, meets its maintenance margin plus `otherMaintenance` (that of the other
    // positions sharing the equity). Each tier's candidate is accepted only when its notional lies in
    // that tier; a candidate within 10^-28 (relative, at least absolute) of a tier's own bound is
    // snapped to that bound, so a price exactly on a bound is found by the tier starting there. Absent
    // for a flat position and when no tier accepts its candidate (the equity never runs out). Throws
    // "Invalid liquidation inputs" for a mark not above 0 or a negative other maintenance and "Risk
    // calculation exceeds decimal limits".
    std::optional<Decimal> liquidationPrice(const Decimal& mark, const Decimal& signedSize, const Decimal& equity,
                                            const Decimal& otherMaintenance) const;

    // The value itself, or OrderValidationError "Risk calculation exceeds decimal limits" when it is
    // NaN or does not convert to a finite double: every margin and risk amount passes this check.
    static const Decimal& finite(const Decimal& value);

    std::int64_t id() const noexcept { return id_; }
    const std::vector<MarginTier>& tiers() const noexcept { return tiers_; }

    bool operator==(const MarginTable&) const = default;

private:
    std::int64_t id_ = 0;
    std::vector<MarginTier> tiers_;
};

} // namespace veltrane
