/*
 * Turns the venue's "meta" reply into a checked table of margin tiers and computes maintenance
 * margin and liquidation prices from it. Parsing first confirms that the catalog's market still
 * matches its universe entry, then finds the table by identifier and hands its bounds to the
 * constructor, which enforces their order and derives each deduction from the tier before. The
 * lookups rely on that order and on the first bound being 0.
 */
#include "VeltraneCore/venue/MarginTable.h"

#include "VeltraneCore/support/JSONFields.h"
#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/ReviewDecimal.h"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

namespace {

[[noreturn]] void refuse(const char* sentence) { throw OrderValidationError::invalid(sentence); }

// 1 / (2 x leverage): the maintenance rate of a tier.
Decimal maintenanceRateOf(std::int64_t maxLeverage) { return Decimal(1) / (Decimal(maxLeverage) * Decimal(2)); }

bool isIsolatedOnlyMode(const std::optional<std::string>& mode) {
    return mode == "noCross" || mode == "strictIsolated";
}

// The universe entry's margin rules must still be the catalog's.
void checkMarginRules(const JSONValue& entry, const Market& market) {
    constexpr const char* changed = "Market margin rules changed. Refresh the market catalog.";
    std::optional<std::string> mode;
    bool onlyIsolated = false;
    if (entry.kind() == JSONValue::Kind::object) {
        const JSONValue& modeValue = entry["marginMode"];
        if (auto text = modeValue.string()) {
            mode = std::string(*text);
        } else if (!modeValue.isNull()) {
            refuse(changed);
        }
        const JSONValue& onlyIsolatedValue = entry["onlyIsolated"];
        if (auto flag = onlyIsolatedValue.bool_()) {
            onlyIsolated = *flag;
        } else if (!onlyIsolatedValue.isNull()) {
            refuse(changed);
        }
    }
    // Derived as Market's constructor derives it, so the two sides compare equal: an entry with
    // "strictIsolated" and no flag gives true, as does a market built from the same values.
    const bool isolatedOnly = onlyIsolated || isIsolatedOnlyMode(mode);
    if (mode != market.marginMode || isolatedOnly != market.onlyIsolated) {
        refuse(changed);
    }
}

void checkLeverageMetadata(const JSONValue& entry, const Market& market) {
    constexpr const char* changed = "Market leverage metadata changed. Refresh the market catalog.";
    if (entry.kind() != JSONValue::Kind::object) refuse(changed);
    if (entry["name"].string() != std::optional<std::string_view>(market.coin)) refuse(changed);
    if (entry["isDelisted"].bool_() == true) refuse(changed);
    if (json::integerValue(entry["maxLeverage"]) != market.maxLeverage) refuse(changed);
}

// Without an identifier the market's maximum leverage stands in. A 20x market then looks up table
// 20 and, if none is published, gets one tier from 0 with a rate of 1/40 = 0.025.
std::int64_t tableIdentifier(const JSONValue& entry, const Market& market) {
    const JSONValue& value = entry["marginTableId"];
    if (value.isNull()) {
        return market.maxLeverage;
    }
    const auto id = json::integerValue(value);
    if (!id || *id < 1) {
        refuse("Invalid margin table identifier");
    }
    return *id;
}

// 10^-28: how close a candidate's notional may come to a tier bound and still count as on it. Far
// below any amount the venue shows, far above the rounding of 38-digit arithmetic on such amounts.
const Decimal boundTolerance = Decimal::parse("1E-28").value();

} // namespace

Decimal MarginTier::maintenanceRate() const { return maintenanceRateOf(maxLeverage); }

// Hands back the reference it was given, so a result made from a temporary has to be copied within
// the same expression, as liquidationPrice does.
const Decimal& MarginTable::finite(const Decimal& value) {
    if (value.isNaN() || !std::isfinite(value.toDouble())) {
        refuse("Risk calculation exceeds decimal limits");
    }
    return value;
}

const MarginTier& MarginTable::tier(const Decimal& notional) const {
    finite(notional);
    if (notional < 0) {
        refuse("Invalid position notional");
    }
    // The first tier starts at 0, so some tier always starts at or below a notional that is not negative.
    const MarginTier* found = &tiers_.front();
    // Stops at the first bound above the notional, which is right only because bounds rise. With
    // bounds 0 and 1000, a notional of 999 gives the first tier and 1000 the second.
    for (const MarginTier& candidate : tiers_) {
        if (candidate.lowerBound > notional) {
            break;
        }
        found = &candidate;
    }
    return *found;
}

Decimal MarginTable::maintenance(const Decimal& notional) const {
    const MarginTier& found = tier(notional);
    Decimal result = notional * found.maintenanceRate() - found.maintenanceDeduction;
    if (result < 0) {
        result = Decimal(0);
    }
    return finite(result);
}

std::optional<Decimal> MarginTable::liquidationPrice(const Decimal& mark, const Decimal& signedSize,
                                                     const Decimal& equity, const Decimal& otherMaintenance) const {
    finite(mark);
    finite(signedSize);
    finite(equity);
    finite(otherMaintenance);
    if (!(mark > 0) || otherMaintenance < 0) {
        refuse("Invalid liquidation inputs");
    }
    // Zero size would make the divisor below zero. With any other size it cannot be, since
    // leverage is at least 1 and the rate therefore at most 1/2.
    if (signedSize.isZero()) {
        return std::nullopt;
    }
    const Decimal size = signedSize.abs();
    // Solves each tier's equation and keeps the first result that lies in its own tier.
    // Maintenance grows at most half as fast as the notional, so equity less maintenance moves one
    // way with the price and meets the requirement at most once. A long of 1 at mark 100 with
    // equity 10, no other maintenance and a single 10x tier gives (100 - 10) / (1 - 0.05), about
    // 94.74.
    for (std::size_t i = 0; i < tiers_.size(); ++i) {
        const MarginTier& current = tiers_[i];
        // Equity moved by s x (P - m) meets O plus this tier's maintenance |s| x P / (2 lambda) - D.
        Decimal price = finite((((otherMaintenance - current.maintenanceDeduction) - equity) + signedSize * mark) /
                               (signedSize - size * current.maintenanceRate()));
        // No positive price solves this tier, for instance when a long has no other maintenance to
        // cover and its equity exceeds its whole value at the mark.
        if (!(price > 0)) {
            continue;
        }
        Decimal notional = finite(price * size);
        const Decimal tolerance = (notional < 1 ? Decimal(1) : notional) * boundTolerance;
        // The notional is set to the bound too, so rounding just below it cannot fail the range
        // test that follows.
        if (current.lowerBound > 0 && !((notional - current.lowerBound).abs() > tolerance)) {
            price = current.lowerBound / size;
            notional = current.lowerBound;
        }
        if (i + 1 < tiers_.size()) {
            const Decimal& next = tiers_[i + 1].lowerBound;
            // A candidate within tolerance of the next bound is left to the next tier. Maintenance
            // is continuous there, so that tier solves to the same price and snaps it; accepting
            // it here would let rounding choose the tier.
            if (tolerance < (notional - next).abs() && current.lowerBound <= notional && notional < next) {
                return price;
            }
        } else if (current.lowerBound <= notional) {
            return price;
        }
    }
    return std::nullopt;
}

MarginTable::MarginTable(std::int64_t id, const std::vector<std::pair<Decimal, std::int64_t>>& bounds) : id_(id) {
    if (id < 1 || bounds.empty() || !bounds.front().first.isZero()) {
        refuse("Missing initial margin tier");
    }
    tiers_.reserve(bounds.size());
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        const auto& [lowerBound, maxLeverage] = bounds[i];
        finite(lowerBound);
        if (lowerBound < 0 || maxLeverage < 1) {
            refuse("Invalid margin tier");
        }
        Decimal deduction;
        if (i > 0) {
            const MarginTier& previous = tiers_.back();
            if (!(lowerBound > previous.lowerBound) || maxLeverage > previous.maxLeverage) {
                refuse("Invalid margin tier ordering");
            }
            // Both tiers must charge the same at the bound they share. Going from 10x to 5x at
            // 1000 raises the deduction by 1000 x (0.1 - 0.05) = 50, which cancels the higher rate
            // exactly at 1000.
            deduction = previous.maintenanceDeduction +
                        lowerBound * (maintenanceRateOf(maxLeverage) - maintenanceRateOf(previous.maxLeverage));
            finite(deduction);
        }
        tiers_.push_back(MarginTier{lowerBound, maxLeverage, deduction});
    }
}

MarginTable MarginTable::parse(const JSONValue& meta, const Market& market) {
    const auto universe = meta["universe"].array();
    if (market.kind != Market::Kind::perp || market.assetID < 0 ||
        static_cast<std::uint64_t>(market.assetID) >= universe.size()) {
        refuse("Margin metadata does not match this market");
    }
    const JSONValue& entry = universe[static_cast<std::size_t>(market.assetID)];
    checkMarginRules(entry, market);
    checkLeverageMetadata(entry, market);
    const std::int64_t id = tableIdentifier(entry, market);

    const JSONValue* match = nullptr;
    // Reads on after a hit so that a second table with the same identifier is noticed; entries of
    // another shape are passed over.
    for (const JSONValue& table : meta["marginTables"].array()) {
        if (table.kind() != JSONValue::Kind::array || table.array().empty() ||
            json::integerValue(table.array()[0]) != id) {
            continue;
        }
        if (match) {
            refuse("Duplicate margin table identifier");
        }
        match = &table;
    }

    if (!match) {
        // The venue leaves out the tables of markets with one plain tier.
        if (id <= 50 && id == market.maxLeverage) {
            return MarginTable(id, {{Decimal(0), market.maxLeverage}});
        }
        refuse("Margin tiers are unavailable for this market");
    }
    if (match->array().size() != 2) {
        refuse("Invalid margin table response");
    }
    std::vector<std::pair<Decimal, std::int64_t>> bounds;
    for (const JSONValue& tier : match->array()[1]["marginTiers"].array()) {
        const auto maxLeverage =
            tier.kind() == JSONValue::Kind::object ? json::integerValue(tier["maxLeverage"]) : std::nullopt;
        if (!maxLeverage) {
            refuse("Invalid tier leverage");
        }
        bounds.emplace_back(ReviewDecimal::parse(tier["lowerBound"].string()), *maxLeverage);
    }
    MarginTable table(id, bounds);
    // As leverage never rises along the tiers, this also keeps every tier at or below the market's
    // maximum.
    if (table.tiers_.front().maxLeverage != market.maxLeverage) {
        refuse("Margin table leverage does not match the market");
    }
    return table;
}

} // namespace veltrane
