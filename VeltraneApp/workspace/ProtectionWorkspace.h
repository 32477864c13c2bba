#pragma once

// What the position-protection panel needs of the workspace around it. The workspace implements it; the
// views include this header instead of the workspace's own, so a change to the workspace's other state
// rebuilds none of them.

#include "VeltraneApp/workspace/WalletOperationsWorkspace.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

class ProtectionWorkspace : public virtual WalletOperationsWorkspace {
public:
    ~ProtectionWorkspace() override = default;

    // The panel's gate (read again when a press's task runs) and its confirmation.
    virtual bool canExecuteProtection() const = 0;
    virtual Task<void> confirmProtection() = 0;
    // The network the header names while the workspace has no protection service to ask.
    virtual NetworkEnvironment environment() const = 0;
};

} // namespace veltrane
