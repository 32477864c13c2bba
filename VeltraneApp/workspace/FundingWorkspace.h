#pragma once

// What the funding panel and its presentations need of the workspace around them. The workspace implements
// it; the views include this header instead of the workspace's own, so a change to the workspace's other
// state rebuilds none of them.

#include "VeltraneApp/workspace/WalletOperationsWorkspace.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

class FundingWorkspace : public virtual WalletOperationsWorkspace {
public:
    ~FundingWorkspace() override = default;

    // The sheet's three funding commands: each waits for no other wallet operation, then hands over to
    // the funding service and records the detail it leaves.
    virtual Task<void> previewFunding() = 0;
    virtual Task<void> prepareFundingDepositNetwork() = 0;
    virtual Task<void> confirmFunding() = 0;
};

} // namespace veltrane
