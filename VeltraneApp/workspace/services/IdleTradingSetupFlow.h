#pragma once

// The agent-key trading session (session/) and the enable-trading flow, as the workspace reaches
// them. The idle flow serves a workspace without the session: never busy; its operations change nothing.

#include <cstdint>
#include <functional>
#include <string>

#include "VeltraneApp/session/WorkspaceTradingSession.h"
#include "VeltraneApp/session/WorkspaceTradingSetup.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

class IdleTradingSetupFlow final : public WorkspaceTradingSetup {
public:
    bool busy() const override { return false; }
    void clearOperation() override {}
    bool cancel() override { return true; }
};

} // namespace veltrane
