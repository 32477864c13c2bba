#pragma once

// What placing an order and executing protection both wait for: no execution, funding, transfer,
// margin or session work runs, and none of them left an outcome unverified.

#include "VeltraneApp/workspace/WalletOperationsWorkspace.h"
#include "VeltraneApp/workspace/services/WorkspaceTransfers.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneApp/workspace/services/WorkspaceFunding.h"
#include "VeltraneApp/workspace/services/WorkspaceMargins.h"
#include "VeltraneApp/workspace/services/IdleTradingSetupFlow.h"

namespace veltrane {

inline bool accountServicesSettled(const WalletOperationsWorkspace& w) {
    if (w.execution().busy() || w.execution().unresolvedClientID()) return false;
    if (w.margins().busy() || w.margins().unknown()) return false;
    const FundingPhase funding = w.funds().phase();
    if ((funding != FundingPhase::idle && funding != FundingPhase::failed) || w.funds().unknown()) return false;
    if (w.transfers().busy() || w.transfers().unknown()) return false;
    return !w.session().busy();
}

} // namespace veltrane
