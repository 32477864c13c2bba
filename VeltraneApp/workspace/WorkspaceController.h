#pragma once

// Owns the application's one workspace (of the mainnet) and starts it once: the funding status
// monitor first, then the saved wallets' restore, then the workspace's own start. Confined to the
// main thread.

#include <memory>
#include <optional>

#include "VeltraneApp/workspace/Workspace.h"
#include "VeltraneCore/support/TaskHandle.h"

namespace veltrane {

class LocalNotificationService;

class WorkspaceController {
public:
    // Writes "mainnet" under "network", then builds the workspace with `preferences`, the given
    // notification service (one without store or delivery when null), `recovery` and `platform`
    // (whose environment, notifications and recovery are overridden by these).
    WorkspaceController(std::shared_ptr<SettingsStore> preferences,
                        std::shared_ptr<LocalNotificationService> notifications = nullptr,
                        std::shared_ptr<DashboardRecoveryServices> recovery = nullptr,
                        WorkspaceParameters platform = {});
    ~WorkspaceController();
    WorkspaceController(const WorkspaceController&) = delete;
    WorkspaceController& operator=(const WorkspaceController&) = delete;

    Workspace& workspace() const { return *workspace_; }
    const std::shared_ptr<LocalNotificationService>& notifications() const { return notifications_; }
    bool running() const { return running_; }
    void setRunning(bool value) { running_ = value; }
    // The task of the last startCurrentWorkspace(); empty before the first.
    const TaskHandle& startTask() const { return startTask_; }

    // Cancels the previous start, starts the funding status monitor and then, in a task that holds
    // the workspace, restores the saved wallets and starts the workspace unless cancelled or stopped.
    void startCurrentWorkspace();

private:
    std::shared_ptr<LocalNotificationService> notifications_;
    std::unique_ptr<Workspace> workspace_;
    bool running_ = false;
    TaskHandle startTask_;
    boost::asio::any_io_executor main_;
};

} // namespace veltrane
