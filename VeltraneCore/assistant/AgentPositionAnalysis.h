#pragma once

#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/venue/Position.h"

namespace veltrane {

// Profit and loss of a position at a hypothetical price.
struct AgentPositionAnalysis {
    AgentPositionAnalysis() = delete;

    // (target - entry) x signed size, in exact decimal arithmetic: a long gains above its entry, a short
    // below. Fails with OrderValidationError: a fixed sentence, or the decimal reader's own error.
    static Decimal hypotheticalPnL(const Position& position, const Decimal& target);
};

}  // namespace veltrane
