#pragma once

// The remembered dashboard of the network, as the workspace reaches it. IdleDashboardRecoveryService
// is the service before the wallet subsystem's recovery exists: it remembers nothing and never runs.

#include <functional>
#include <memory>

#include "wallet/WorkspaceWallet.h"

namespace veltrane {

// What the application hands the dashboard recovery (its stores and unlock); opaque here.
class DashboardRecoveryServices {
public:
    virtual ~DashboardRecoveryServices() = default;
};

class DashboardRecoveryService {
public:
    virtual ~DashboardRecoveryService() = default;

    virtual bool busy() const = 0;
    // Cancels an unlock in progress.
    virtual void cancel() = 0;

    std::function<void(const RememberedDashboard&)> onRestore;
};

class IdleDashboardRecoveryService final : public DashboardRecoveryService {
public:
    bool busy() const override { return false; }
    void cancel() override {}
};

} // namespace veltrane
