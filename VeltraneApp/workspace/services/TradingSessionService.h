#pragma once

// The agent-key trading session (session/) and the enable-trading flow, as the workspace reaches
// them. The idle flow stands in until the flow exists: never busy; its operations change nothing.

#include <cstdint>
#include <functional>
#include <string>

#include "session/WorkspaceTradingSession.h"
#include "support/Task.h"

namespace veltrane {

// The enable-trading flow over the session and wallet services.
class TradingSetupFlow {
public:
    virtual ~TradingSetupFlow() = default;

    virtual bool busy() const = 0;
    // Forgets the running activation and resets the steps.
    virtual void clearOperation() = 0;
    // Ends the flow's operation unless its approval can no longer be withdrawn; whether it did.
    virtual bool cancel() = 0;
};

class IdleTradingSetupFlow final : public TradingSetupFlow {
public:
    bool busy() const override { return false; }
    void clearOperation() override {}
    bool cancel() override { return true; }
};

} // namespace veltrane
