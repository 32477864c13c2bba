#pragma once

// The enable-trading flow as the workspace and its enable-trading sheet reach it: its two steps, its
// run and the way to abandon it; and nothing more. TradingSetupFlow provides it; a workspace built
// without the session has an idle one.

#include <optional>
#include <string>

#include "VeltraneCore/support/Task.h"

namespace veltrane {

// Where one step of the flow stands.
enum class TradingSetupStep {
    pending,  // not started in this run
    working,  // waiting for the wallet or the venue
    approved, // completed in this run by a new wallet approval
    existing, // nothing had to be approved (or, for the fee step, no builder fee is charged)
    failed,   // ended without success; the flow's detail says why
};

class WorkspaceTradingSetup {
public:
    using Step = TradingSetupStep;

    virtual ~WorkspaceTradingSetup() = default;

    virtual bool busy() const = 0;
    // Forgets the running activation and resets the steps.
    virtual void clearOperation() = 0;
    // Ends the flow's operation unless its approval can no longer be withdrawn; whether it did.
    virtual bool cancel() = 0;

    virtual Step apiStep() const { return Step::pending; }
    virtual Step feeStep() const { return Step::pending; }
    virtual bool completed() const { return false; }
    virtual bool checkingApproval() const { return false; }
    // The text of the step that failed.
    virtual std::optional<std::string> detail() const { return std::nullopt; }
    // Runs the two steps; returns when the run ended, was superseded or was cancelled.
    virtual Task<void> enable() { co_return; }
};

} // namespace veltrane
