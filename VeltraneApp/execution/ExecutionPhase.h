#pragma once

// Where an order execution stands: the phases of one placement, cancel or leverage change.

#include <string_view>

namespace veltrane {

enum class ExecutionPhase {
    idle,
    checking,
    wallet,
    signing,
    submitting,
    canceled,
    resting,
    filled,
    triggered,
    leverageUpdated,
    leverageUnverified,
    failed,
    unknown,
};

std::string_view rawValue(ExecutionPhase phase);

} // namespace veltrane
