#pragma once

// The main workspace window ("workspace"): 1510 × 960 points at first, never smaller than 1080 × 700,
// its frame kept across launches. Its content is the workspace view (toolbar, the columns with the
// centre column, status bar, sheet and ribbon). It also keeps crash reporting's context up to date.
// Each time it is shown it tells the application, which starts the workspace the first time and
// reopens the quick-execution window when it was open at the last quit. Main thread only.

#include <functional>
#include <memory>
#include <string_view>

#include <QSize>
#include <QUrl>
#include <boost/asio/any_io_executor.hpp>

#include "application/SceneWindow.h"

namespace veltrane {

class ChartPane;
class Clock;
class NumberFormattingPreferences;
class OrderEntryView;
class SidebarView;
class SettingsStore;
class SplitPersistence;
class WindowPersistence;
class Workspace;
class WorkspaceColumnsLayout;
class WorkspaceView;

class WorkspaceWindow : public SceneWindow {
    Q_OBJECT

public:
    static constexpr QSize kDefaultSize{1510, 960};
    static constexpr QSize kMinimumSize{1024, 640};

    WorkspaceWindow(Workspace& workspace, SettingsStore& preferences, NumberFormattingPreferences& numbers,
                    std::shared_ptr<Clock> clock, boost::asio::any_io_executor main, ColorScheme scheme, double scale);
    ~WorkspaceWindow() override;

    // "workspace.<network>.window.v1.main".
    static std::string persistenceName(const Workspace& workspace);

    Workspace& workspace() const { return workspace_; }
    WindowPersistence& persistence() const { return *persistence_; }
    // The window's content, and its columns.
    WorkspaceView* view() const { return view_; }
    WorkspaceColumnsLayout* content() const;
    SplitPersistence* columnsPersistence() const;

    // How the window opens another window by its identifier ("execution", "settings") and a web page.
    void setOpenWindowAction(std::function<void(std::string_view)> open) { openWindow_ = std::move(open); }
    void setOpenURLAction(std::function<void(const QUrl&)> open) { openURL_ = std::move(open); }

Q_SIGNALS:
    void shown();

protected:
    void showEvent(QShowEvent* event) override;
    void rebuildContent() override;
    void scaleChanged() override;
    void motionChanged() override;

private:
    // The workspace's context for crash reports: an L4 book or not, the stream's state, the chart.
    void reportContext();

    Workspace& workspace_;
    SettingsStore& preferences_;
    NumberFormattingPreferences& numbers_;
    std::shared_ptr<Clock> clock_;
    boost::asio::any_io_executor main_;
    WindowPersistence* persistence_ = nullptr;
    WorkspaceView* view_ = nullptr;
    // The animated views this window places in the workspace view's slots.
    ChartPane* chart_ = nullptr;
    OrderEntryView* ticket_ = nullptr;
    SidebarView* sidebar_ = nullptr;
    std::function<void(std::string_view)> openWindow_;
    std::function<void(const QUrl&)> openURL_;
};

} // namespace veltrane
