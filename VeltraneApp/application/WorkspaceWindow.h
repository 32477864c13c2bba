#pragma once

// The main workspace window ("workspace"): 1510 × 960 points at first, never smaller than 1080 × 700,
// its frame kept across launches. Its centre is the workspace's columns (sidebar, content, trading
// panel), whose outer columns follow the workspace's panel flags and whose sizes are kept under the
// workspace's layout name. It also keeps crash reporting's context up to date. Each time it is shown it tells the application, which starts the
// workspace the first time and reopens the quick-execution window when it was open at the last quit.
// Main thread only.

#include <memory>

#include <QSize>
#include <boost/asio/any_io_executor.hpp>

#include "application/SceneWindow.h"

namespace veltrane {

class Clock;
class SettingsStore;
class SplitPersistence;
class WindowPersistence;
class Workspace;
class WorkspaceColumnsLayout;

class WorkspaceWindow : public SceneWindow {
    Q_OBJECT

public:
    static constexpr QSize kDefaultSize{1510, 960};
    static constexpr QSize kMinimumSize{1080, 700};

    WorkspaceWindow(Workspace& workspace, SettingsStore& preferences, std::shared_ptr<Clock> clock,
                    boost::asio::any_io_executor main, ColorScheme scheme, double scale);
    ~WorkspaceWindow() override;

    // "workspace.<network>.window.v1.main".
    static std::string persistenceName(const Workspace& workspace);

    Workspace& workspace() const { return workspace_; }
    WindowPersistence& persistence() const { return *persistence_; }
    // The window's centre: the workspace's columns.
    WorkspaceColumnsLayout* content() const { return content_; }
    SplitPersistence* columnsPersistence() const { return columnsPersistence_; }

Q_SIGNALS:
    void shown();

protected:
    void showEvent(QShowEvent* event) override;
    void rebuildContent() override;
    void scaleChanged() override;

private:
    // The columns' flags and stored sizes from the workspace.
    void followWorkspace();
    // The workspace's context for crash reports: an L4 book or not, the stream's state, the chart.
    void reportContext();

    Workspace& workspace_;
    SettingsStore& preferences_;
    std::shared_ptr<Clock> clock_;
    boost::asio::any_io_executor main_;
    WindowPersistence* persistence_ = nullptr;
    WorkspaceColumnsLayout* content_ = nullptr;
    SplitPersistence* columnsPersistence_ = nullptr;
};

} // namespace veltrane
