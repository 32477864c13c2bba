#pragma once

// Watches the account's open positions against live marks and reports a position once when it comes
// within 5 % of its liquidation price. Coins whose risk cannot be judged at the moment (no mark, no
// readable size or liquidation price, stale account data) are kept apart, and a coin at risk stays at
// risk while it cannot be judged, so it does not warn again when it can.

#include "VeltraneCore/venue/Position.h"

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace veltrane {

struct PositionRiskWarning {
    std::string coin;
    double distance = 0; // from the mark to the liquidation price, in percent of the mark

    bool operator==(const PositionRiskWarning&) const = default;
};

class PositionRiskMonitor {
public:
    // Below this distance, in percent of the mark, a position is at risk.
    static constexpr double threshold = 5;

    // Evaluates the positions (`marks` maps a coin to its mark price) and returns a warning for each
    // coin that newly entered the at-risk set, in the order of `positions`. With `accountFresh` false
    // nothing is judged: every open coin and every coin at risk becomes unavailable.
    std::vector<PositionRiskWarning> update(const std::vector<Position>& positions,
                                            const std::unordered_map<std::string, double>& marks, bool accountFresh);

    // Coins within 5 % of liquidation at the last fresh evaluation, or since unjudged.
    const std::set<std::string>& atRisk() const noexcept { return atRisk_; }
    // Coins whose risk the last evaluation could not judge.
    const std::set<std::string>& unavailable() const noexcept { return unavailable_; }

private:
    std::set<std::string> atRisk_;
    std::set<std::string> unavailable_;
};

} // namespace veltrane
