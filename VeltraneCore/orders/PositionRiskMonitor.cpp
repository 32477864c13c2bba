/*
 * Measures how far each open position is from liquidation and warns when a coin enters the danger
 * zone. Each fresh update builds both sets from nothing and swaps them in at the end, so until
 * then the former at-risk set tells a new entry from a continuing one. A coin that is no longer
 * among the open positions drops out of both.
 */
#include "VeltraneCore/orders/PositionRiskMonitor.h"

#include "VeltraneCore/support/ReviewDecimal.h"

#include <cmath>
#include <optional>

namespace veltrane {

namespace {

// A skipped position enters neither set, an unavailable one may keep its earlier at-risk state,
// and the distance is written just for a judged one.
enum class Judgement { skipped, unavailable, judged };

// The distance of an open position from its liquidation price, or why there is none.
Judgement judge(const Position& position, const std::unordered_map<std::string, double>& marks, double& distance) {
    const std::optional<Decimal> size = position.signedQuantity();
    const auto mark = marks.find(position.coin);
    // Tested before the liquidation price, so a position with neither a mark nor a liquidation
    // price is unavailable, not skipped.
    if (!size || mark == marks.end() || !std::isfinite(mark->second) || !(mark->second > 0)) {
        return Judgement::unavailable;
    }
    if (!position.liquidationPx) {
        return Judgement::skipped; // nothing to be liquidated at, as the venue sees it
    }
    if (size->isZero()) {
        return Judgement::unavailable;
    }
    const std::optional<Decimal> liquidation = ReviewDecimal::parseIfValid(position.liquidationPx);
    if (!liquidation || !(*liquidation > 0)) {
        return Judgement::unavailable;
    }
    // The size and liquidation price are usable here, so no distance means one that is not finite.
    const std::optional<double> result = position.liquidationDistance(mark->second);
    if (!result) {
        return Judgement::unavailable;
    }
    distance = *result;
    return Judgement::judged;
}

} // namespace

std::vector<PositionRiskWarning> PositionRiskMonitor::update(const std::vector<Position>& positions,
                                                             const std::unordered_map<std::string, double>& marks,
                                                             bool accountFresh) {
    if (!accountFresh) {
        // The at-risk set itself stays as it was, so stale data neither clears a risk nor causes a
        // second warning once fresh data returns.
        std::set<std::string> unavailable = atRisk_;
        for (const Position& position : positions) {
            if (position.hasExposure()) {
                unavailable.insert(position.coin);
            }
        }
        unavailable_ = std::move(unavailable);
        return {};
    }

    std::set<std::string> atRisk;
    std::set<std::string> unavailable;
    std::vector<PositionRiskWarning> warnings;
    for (const Position& position : positions) {
        if (!position.hasExposure()) {
            continue;
        }
        double distance = 0;
        switch (judge(position, marks, distance)) {
        case Judgement::skipped:
            break;
        case Judgement::unavailable:
            unavailable.insert(position.coin);
            // Carries the earlier state over; without this, a gap in the marks would make the coin
            // warn again.
            if (atRisk_.contains(position.coin)) {
                atRisk.insert(position.coin);
            }
            break;
        case Judgement::judged:
            // Exactly 5 is not at risk. Distances of 6, 4.9, 4.2, 5.3 and 4.8 in turn warn at 4.9
            // and again at 4.8.
            if (distance < threshold) {
                const bool entered = atRisk.insert(position.coin).second;
                // The insertion result keeps a coin listed twice from warning twice in one update.
                if (entered && !atRisk_.contains(position.coin)) {
                    warnings.push_back(PositionRiskWarning{position.coin, distance});
                }
            }
            break;
        }
    }
    atRisk_ = std::move(atRisk);
    unavailable_ = std::move(unavailable);
    return warnings;
}

} // namespace veltrane
