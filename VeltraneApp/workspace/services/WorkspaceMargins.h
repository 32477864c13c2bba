#pragma once

// Isolated margin changes, as the workspace reaches them: the narrow view of the isolated-margin
// service (margin/, above the workspace, which the workspace builds through the factory it is given),
// and the idle one of a workspace built without it: never busy or confirming, no unverified outcome,
// and it takes no position.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/Position.h"

namespace veltrane {

class Clock;
class FrameChanges;
class SettingsStore;
class VeltraneAPI;
class WorkspaceWallet;

class WorkspaceMargins {
public:
    virtual ~WorkspaceMargins() = default;

    virtual bool busy() const = 0;
    virtual bool confirming() const = 0;
    // The last submission's outcome is unverified and awaits the user's acknowledgement.
    virtual bool unknown() const = 0;
    virtual const std::optional<std::string>& detail() const = 0;

    // Resets the amount, market, detail and preview.
    virtual void walletChanged() = 0;
    virtual Task<void> confirm() = 0;
    // Takes the connected account's isolated position (as the account shows it) in `market` for the
    // next adjustment; false, changing nothing, while busy or while an outcome is unverified.
    virtual bool prepare(const Position& position, const Market& market, const std::string& owner) = 0;
};

// The workspace's own services an isolated-margin service is built over.
struct MarginServiceContext {
    std::shared_ptr<VeltraneAPI> api;
    WorkspaceWallet& wallet;
    std::shared_ptr<SettingsStore> preferences;
    std::shared_ptr<Clock> clock;
    std::function<double()> receiptClock;
    FrameChanges* frames = nullptr;
    // Where records that must reach the disk before a request leaves are written; where the service's
    // tasks run when empty.
    boost::asio::any_io_executor fileWorker;
};

using MarginFactory = std::function<std::unique_ptr<WorkspaceMargins>(const MarginServiceContext&)>;

class IdleIsolatedMarginService final : public WorkspaceMargins {
public:
    bool busy() const override { return false; }
    bool confirming() const override { return false; }
    bool unknown() const override { return false; }
    const std::optional<std::string>& detail() const override { return detail_; }
    void walletChanged() override {}
    Task<void> confirm() override { co_return; }
    bool prepare(const Position&, const Market&, const std::string&) override { return false; }

private:
    std::optional<std::string> detail_;
};

} // namespace veltrane
