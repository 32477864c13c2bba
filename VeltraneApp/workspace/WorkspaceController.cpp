/*
 * Builds and owns the mainnet workspace and runs its startup as a cancellable task. Startup
 * restores saved wallets first and starts the workspace second, checking before each step that it
 * is still wanted.
 */
#include "VeltraneApp/workspace/WorkspaceController.h"

#include <boost/asio/this_coro.hpp>

#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneApp/workspace/services/WorkspaceFunding.h"
#include "VeltraneApp/events/LocalNotificationService.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneApp/marketdata/MarketDataService.h"

namespace veltrane {

namespace {

// These three values replace whatever the caller put in the parameters; the other settings pass
// through unchanged.
WorkspaceParameters controllerParameters(WorkspaceParameters platform,
                                         const std::shared_ptr<LocalNotificationService>& notifications,
                                         std::shared_ptr<DashboardRecoveryServices> recovery) {
    platform.environment = NetworkEnvironment::mainnet;
    platform.notifications = notifications;
    platform.recovery = std::move(recovery);
    return platform;
}

} // namespace

WorkspaceController::WorkspaceController(std::shared_ptr<SettingsStore> preferences,
                                         std::shared_ptr<LocalNotificationService> notifications,
                                         std::shared_ptr<DashboardRecoveryServices> recovery,
                                         WorkspaceParameters platform)
    : main_(platform.main ? platform.main : boost::asio::any_io_executor(MainExecutor::main())) {
    // Read before the parameters are moved into the workspace below.
    FrameChanges& changes = platform.frameChanges ? *platform.frameChanges : FrameChanges::main();
    notifications_ = notifications ? std::move(notifications) : std::make_shared<LocalNotificationService>(changes);
    // On every construction, before the workspace exists.
    preferences->setString("network", "mainnet");
    // The preference store is moved here, so the network had to be written first; the store must
    // not be null.
    workspace_ = std::make_unique<Workspace>(
        std::move(preferences), controllerParameters(std::move(platform), notifications_, std::move(recovery)));
}

// The body runs before members are destroyed, so the task is told to stop while the workspace
// still exists.
WorkspaceController::~WorkspaceController() { startTask_.cancel(); }

// Calling this again cancels the previous start before a new one is spawned.
void WorkspaceController::startCurrentWorkspace() {
    startTask_.cancel();
    workspace_->walletServices().funds.startStatusMonitoring();
    // The task holds a weak pointer instead of this, because it may resume after the controller is
    // gone.
    QPointer<Workspace> workspace(workspace_.get());
    startTask_ = TaskHandle::spawn(main_, [workspace]() -> Task<void> {
        // A cancelled start skips whatever step it has not begun.
        const auto cancelled = []() -> Task<bool> {
            const auto state = co_await boost::asio::this_coro::cancellation_state;
            co_return state.cancelled() != boost::asio::cancellation_type::none;
        };
        // The controller owns the workspace; a start outliving it (the controller gone) ends here.
        if (!co_await cancelled() && workspace && !workspace->stopped())
            co_await workspace->walletServices().wallet.restoreSavedWallets(workspace->market().environment(),
                                                                            std::nullopt);
        // All conditions are tested again, since the workspace may have been stopped or destroyed
        // while the wallets were being restored.
        if (!co_await cancelled() && workspace && !workspace->stopped()) co_await workspace->start();
    });
}

} // namespace veltrane
