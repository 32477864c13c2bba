/*
 * Reads the position out of whichever action is held and decides whether a reply is still fresh.
 */
#include "VeltraneCore/assistant/AgentReply.h"

#include <cmath>

namespace veltrane {

const Position& AgentAction::position() const noexcept {
    return std::visit([](const auto& action) -> const Position& { return action.position; }, value);
}

bool AgentReply::isFresh(double now) const noexcept {
    if (!std::isfinite(now)) return false;
    const double start = startedAt;
    if (!std::isfinite(start) || start < 0) return false;
    // At 1e18 adding 15 rounds back to 1e18, so the next check fails.
    const double end = start + freshSeconds;
    if (!std::isfinite(end) || !(end > start)) return false;
    return start <= now && now <= end;
}

}  // namespace veltrane
