#pragma once

// Deposits, withdrawals and sends, as the workspace reaches them: the narrow view of the funding
// service (funding/, above the workspace, which the workspace builds through the factory it is given),
// and the idle one of a workspace built without it: idle, no unverified outcome, no status monitor to
// run.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>

#include "VeltraneCore/funding/FundingIntent.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

class Clock;
class FrameChanges;
class SettingsStore;
class VeltraneAPI;
class WorkspaceWallet;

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

// What the funding sheet does: a deposit into the venue, a withdrawal out of it, or a send to another
// venue account.
enum class FundingMode { deposit, withdraw, send };

class WorkspaceFunding {
public:
    virtual ~WorkspaceFunding() = default;

    virtual FundingPhase phase() const = 0;
    virtual const std::optional<std::string>& detail() const = 0;
    virtual bool unknown() const = 0;
    virtual bool needsDepositNetworkSwitch() const = 0;
    // Switches the sheet's mode, clearing its preview and state.
    virtual void setMode(FundingMode mode) = 0;
    // The venue balance a withdrawal or send draws on; setting it clears the preview.
    virtual FundingSource source() const = 0;
    virtual void setSource(FundingSource value) = 0;

    // Starts the status loop; does nothing when it already runs.
    virtual void startStatusMonitoring() = 0;
    virtual void walletChanged() = 0;
    virtual Task<void> makePreview() = 0;
    virtual Task<void> prepareDepositNetwork() = 0;
    virtual Task<void> confirm() = 0;
};

// The workspace's own services a funding service is built over.
struct FundingServiceContext {
    std::shared_ptr<VeltraneAPI> api;
    WorkspaceWallet& wallet;
    std::shared_ptr<SettingsStore> preferences;
    std::shared_ptr<Clock> clock;
    FrameChanges* frames = nullptr;
    // Where records that must reach the disk before a request leaves are written; where the service's
    // tasks run when empty.
    boost::asio::any_io_executor fileWorker;
};

using FundingFactory = std::function<std::unique_ptr<WorkspaceFunding>(const FundingServiceContext&)>;

class IdleFundingService final : public WorkspaceFunding {
public:
    FundingPhase phase() const override { return FundingPhase::idle; }
    const std::optional<std::string>& detail() const override { return detail_; }
    bool unknown() const override { return false; }
    bool needsDepositNetworkSwitch() const override { return false; }
    void setMode(FundingMode) override {}
    FundingSource source() const override { return source_; }
    void setSource(FundingSource value) override { source_ = value; }
    void startStatusMonitoring() override {}
    void walletChanged() override {}
    Task<void> makePreview() override { co_return; }
    Task<void> prepareDepositNetwork() override { co_return; }
    Task<void> confirm() override { co_return; }

private:
    std::optional<std::string> detail_;
    FundingSource source_ = FundingSource::perp;
};

} // namespace veltrane
