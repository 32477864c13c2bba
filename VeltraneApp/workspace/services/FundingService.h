#pragma once

// Deposits, withdrawals and sends, as the workspace reaches them. IdleFundingService is the service
// before the funding subsystem's exists: idle, no unverified outcome, no status monitor to run.

#include <optional>
#include <string>
#include <string_view>

#include "support/Task.h"

namespace veltrane {

enum class FundingPhase {
    idle,
    checking,
    authorizing,
    preparingTransaction,
    sendingTransaction,
    signing,
    submitting,
    switchingNetwork,
    checkingStatus,
    failed,
};

std::string_view rawValue(FundingPhase phase);

class FundingService {
public:
    virtual ~FundingService() = default;

    virtual FundingPhase phase() const = 0;
    virtual const std::optional<std::string>& detail() const = 0;
    virtual bool unknown() const = 0;
    virtual bool needsDepositNetworkSwitch() const = 0;

    // Starts the status loop; does nothing when it already runs.
    virtual void startStatusMonitoring() = 0;
    virtual void walletChanged() = 0;
    virtual Task<void> makePreview() = 0;
    virtual Task<void> prepareDepositNetwork() = 0;
    virtual Task<void> confirm() = 0;
};

class IdleFundingService final : public FundingService {
public:
    FundingPhase phase() const override { return FundingPhase::idle; }
    const std::optional<std::string>& detail() const override { return detail_; }
    bool unknown() const override { return false; }
    bool needsDepositNetworkSwitch() const override { return false; }
    void startStatusMonitoring() override {}
    void walletChanged() override {}
    Task<void> makePreview() override { co_return; }
    Task<void> prepareDepositNetwork() override { co_return; }
    Task<void> confirm() override { co_return; }

private:
    std::optional<std::string> detail_;
};

} // namespace veltrane
