#pragma once

// The main workspace window ("workspace"): 1510 × 960 points at first, never smaller than 1080 × 700,
// its frame kept across launches. Its content is the workspace view (toolbar, the columns with the
// centre column, status bar, sheet and ribbon). It also keeps crash reporting's context up to date.
// Each time it is shown it tells the application, which starts the workspace the first time and
// reopens the quick-execution window when it was open at the last quit. Main thread only.
//
// Built in stages, the content is made over several turns of the event loop (the frame, the chart, the
// activity panel, its history area, the book and tape, the order ticket, the sidebar), each short enough
// that the loop never waits long for it, in the order a whole build makes them, so the keyboard's Tab order
// is the same. The window shows only once the last stage is in place (a show asked before waits for it), so
// nothing is drawn half made and no key reaches a window whose widgets are still to come. A rebuild (a new
// colour scheme) is always whole.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include <QSize>
#include <QUrl>
#include <boost/asio/any_io_executor.hpp>

#include "VeltraneApp/application/SceneWindow.h"

namespace veltrane {

class ActivityView;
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

    enum class Construction { whole, staged };
    // The number of stages a staged construction takes, the first in the constructor.
    static constexpr int kStages = 7;

    WorkspaceWindow(Workspace& workspace, SettingsStore& preferences, NumberFormattingPreferences& numbers,
                    std::shared_ptr<Clock> clock, boost::asio::any_io_executor main, ColorScheme scheme, double scale,
                    Construction construction = Construction::whole);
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

    // Every stage of the content is in place.
    bool built() const { return stage_ >= kStages; }
    // Waits for the window's last stage before it shows.
    void setVisible(bool visible) override;

Q_SIGNALS:
    void shown();
    // The last stage of the content is in place.
    void contentBuilt();

protected:
    void showEvent(QShowEvent* event) override;
    void rebuildContent() override;
    void scaleChanged() override;
    void motionChanged() override;

private:
    // The workspace's context for crash reports: an L4 book or not, the stream's state, the chart.
    void reportContext();
    void buildStage(int stage);
    void buildFrame();
    void buildBookAndTape();
    void buildTicket();
    // The next stage at a later turn of the loop, unless a whole rebuild came first.
    void scheduleStage();
    void finishBuilding();

    Workspace& workspace_;
    SettingsStore& preferences_;
    NumberFormattingPreferences& numbers_;
    std::shared_ptr<Clock> clock_;
    boost::asio::any_io_executor main_;
    WindowPersistence* persistence_ = nullptr;
    WorkspaceView* view_ = nullptr;
    // The animated views this window places in the workspace view's slots.
    ChartPane* chart_ = nullptr;
    ActivityView* activity_ = nullptr;
    OrderEntryView* ticket_ = nullptr;
    SidebarView* sidebar_ = nullptr;
    std::function<void(std::string_view)> openWindow_;
    std::function<void(const QUrl&)> openURL_;
    // The next stage to build, and the build it belongs to (a whole rebuild starts a new one).
    int stage_ = 0;
    std::uint64_t build_ = 0;
    bool showWhenBuilt_ = false;
};

} // namespace veltrane
