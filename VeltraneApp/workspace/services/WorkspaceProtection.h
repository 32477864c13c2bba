#pragma once

// Take-profit and stop-loss batches, as the workspace reaches them: the narrow view of the protection
// service (protection/, above the workspace, which the workspace builds through the factory it is
// given), and the idle one of a workspace built without it: never busy, nothing to review, no
// preview; its operations change nothing.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "VeltraneCore/orders/OrderIntent.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/OpenOrder.h"

namespace veltrane {

class Clock;
class FrameChanges;
class SettingsStore;
class VeltraneAPI;
class WorkspaceTradingSession;
class WorkspaceWallet;

class WorkspaceProtection {
public:
    virtual ~WorkspaceProtection() = default;

    virtual bool busy() const = 0;
    virtual bool needsReview() const = 0;
    virtual bool hasPreview() const = 0;
    // The outcome of a submitted batch is shown for review.
    virtual bool hasResults() const = 0;
    virtual bool requiresSessionAuthorization() const = 0;
    virtual const std::optional<std::string>& detail() const = 0;
    virtual const std::string& takeProfit() const = 0;
    virtual const std::string& stopLoss() const = 0;
    virtual void setTakeProfit(std::string text) = 0;
    virtual void setStopLoss(std::string text) = 0;

    virtual void walletChanged() = 0;
    // False, changing nothing, while busy or while results need review.
    virtual bool prepare(const Market& market, const std::optional<OrderIntent>& parent,
                         const std::optional<std::vector<OpenOrder>>& originals,
                         const std::optional<OpenOrder>& linkedParent) = 0;
    virtual Task<void> makePreview() = 0;
    virtual Task<void> confirm(bool requireTradingSession) = 0;
};

// The workspace's own services a protection service is built over.
struct ProtectionServiceContext {
    std::shared_ptr<VeltraneAPI> api;
    WorkspaceWallet& wallet;
    WorkspaceTradingSession& session;
    std::shared_ptr<SettingsStore> preferences;
    std::shared_ptr<Clock> clock;
    std::function<double()> receiptClock;
    FrameChanges* frames = nullptr;
    // Where records that must reach the disk before a request leaves are written; where the service's
    // tasks run when empty.
    boost::asio::any_io_executor fileWorker;
};

using ProtectionFactory = std::function<std::unique_ptr<WorkspaceProtection>(const ProtectionServiceContext&)>;

class IdleProtectionService final : public WorkspaceProtection {
public:
    bool busy() const override { return false; }
    bool needsReview() const override { return false; }
    bool hasPreview() const override { return false; }
    bool hasResults() const override { return false; }
    bool requiresSessionAuthorization() const override { return false; }
    const std::optional<std::string>& detail() const override { return detail_; }
    const std::string& takeProfit() const override { return empty_; }
    const std::string& stopLoss() const override { return empty_; }
    void setTakeProfit(std::string) override {}
    void setStopLoss(std::string) override {}
    void walletChanged() override {}
    bool prepare(const Market&, const std::optional<OrderIntent>&, const std::optional<std::vector<OpenOrder>>&,
                 const std::optional<OpenOrder>&) override {
        return false;
    }
    Task<void> makePreview() override { co_return; }
    Task<void> confirm(bool) override { co_return; }

private:
    std::optional<std::string> detail_;
    std::string empty_;
};

} // namespace veltrane
