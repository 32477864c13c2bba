#pragma once

// The protection panel's confirmation: it confirms the prepared batch when the trading session is
// active, else opens the session panel, and records a detail the confirmation leaves as an event. The
// workspace carries it out; the protection panel gets it among its pieces.

#include "VeltraneCore/support/Task.h"

namespace veltrane {

class ProtectionCommands {
public:
    virtual ~ProtectionCommands() = default;

    virtual Task<void> confirmProtection() = 0;
};

} // namespace veltrane
