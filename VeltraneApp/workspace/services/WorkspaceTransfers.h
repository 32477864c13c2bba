#pragma once

// Transfers between the spot and perpetual balances, as the workspace and the transfer panel reach
// them: the narrow view of the balance transfer service (activity/, above the workspace, which the
// workspace builds through the factory it is given), and the idle one of a workspace built without
// it: never busy, no unverified outcome, no preview; its operations change nothing.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "VeltraneCore/funding/BalanceTransferIntent.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

class ChangeNotifier;
class Clock;
class FrameChanges;
class SettingsStore;
class VeltraneAPI;
class WorkspaceWallet;

class WorkspaceTransfers {
public:
    virtual ~WorkspaceTransfers() = default;

    virtual bool busy() const = 0;
    // The last submitted transfer has no verified outcome.
    virtual bool unknown() const = 0;
    virtual void walletChanged() = 0;

    // The form: the amount as typed and the direction (true moves spot USDC to the perpetual balance).
    virtual const std::string& amount() const {
        static const std::string none;
        return none;
    }
    virtual void setAmount(std::string) {}
    virtual bool toPerp() const { return true; }
    virtual void setToPerp(bool) {}
    // The reviewed transfer waiting for confirmation.
    virtual const std::optional<BalanceTransferIntent>& preview() const {
        static const std::optional<BalanceTransferIntent> none;
        return none;
    }
    // Back to the form with its values; nothing while busy.
    virtual void clearPreview() {}
    // The status or error line under the form.
    virtual const std::optional<std::string>& detail() const {
        static const std::optional<std::string> none;
        return none;
    }
    virtual Task<void> makePreview() { co_return; }
    virtual Task<void> confirm() { co_return; }
    // The user has checked the account after an unverified outcome.
    virtual void acknowledgeReview() {}
    // Where the service announces its changes; none for one that never changes.
    virtual ChangeNotifier* changes() { return nullptr; }
};

// The workspace's own services a transfer service is built over.
struct TransferServiceContext {
    std::shared_ptr<VeltraneAPI> api;
    WorkspaceWallet& wallet;
    std::shared_ptr<SettingsStore> preferences;
    std::shared_ptr<Clock> clock;
    FrameChanges* frames = nullptr;
    // Where records that must reach the disk before a request leaves are written; where the service's
    // tasks run when empty.
    boost::asio::any_io_executor fileWorker;
};

using TransferFactory = std::function<std::unique_ptr<WorkspaceTransfers>(const TransferServiceContext&)>;

class IdleBalanceTransferService final : public WorkspaceTransfers {
public:
    bool busy() const override { return false; }
    bool unknown() const override { return false; }
    void walletChanged() override {}
};

} // namespace veltrane
