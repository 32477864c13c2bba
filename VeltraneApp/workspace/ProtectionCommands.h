#pragma once

// The take-profit and stop-loss commands: whether the draft may carry an entry bracket and whether its
// size can, the preparation of an entry bracket, of a resting parent's linked orders or of a
// position's pair, and the confirmation of a prepared batch, which runs when the trading session is
// active, else opens the session panel, and records a detail the confirmation leaves as an event. The
// ticket, the activity rows, the placement flow and the protection panel get them among their pieces.

#include <optional>
#include <string>

#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/venue/OpenOrder.h"
#include "VeltraneCore/venue/Position.h"

namespace veltrane {

class ProtectionCommands {
public:
    virtual ~ProtectionCommands() = default;

    virtual bool supportsEntryProtection() const = 0;
    virtual std::optional<std::string> bracketSizeError() const = 0;
    virtual bool prepareBracket(bool present) = 0;
    virtual bool prepareLinkedProtection(const OpenOrder& parent) = 0;
    virtual bool preparePositionProtection(const Position& position) = 0;
    virtual Task<void> confirmProtection() = 0;
};

} // namespace veltrane
