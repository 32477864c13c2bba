#pragma once

// The main window's arrangement: the panels the user chose to show (activity, sidebar, trading
// panel), the expanded chart that hides them all, the activity tab, the revision under which the
// split views keep their sizes, and the one-time reopening of the execution window. It is a piece of
// its own because it is the user's layout, kept between launches and changed only by the user's
// layout commands: no order, market or wallet rule reads or writes it, so it needs nothing of the
// workspace but its keys and whether a presentation covers the window (the expanded chart stays
// while one does).
//
// Each user change is written to its key at once; the restore at launch takes the stored values as
// they stand and writes nothing.
//
// Confined to the main thread. Its published fields announce on the notifier it is given (the
// workspace), so views see them change with the rest of the workspace at the next frame.

#include <cstdint>
#include <functional>
#include <string>

#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/workspace/WorkspaceLayout.h"
#include "VeltraneApp/workspace/WorkspacePreferences.h"
#include "VeltraneApp/workspace/WorkspaceTypes.h"

namespace veltrane {

class WorkspacePanels {
public:
    // `persisted` gives the typed reads and writes of the workspace's keys of its network, and
    // `presenting` whether a presentation is shown. They are called only from the steps below, never
    // while the piece is being built: the workspace builds the piece before it holds its settings
    // store.
    WorkspacePanels(ChangeNotifier& notifier, std::function<WorkspacePreferences()> persisted,
                    std::function<bool()> presenting);
    WorkspacePanels(const WorkspacePanels&) = delete;
    WorkspacePanels& operator=(const WorkspacePanels&) = delete;

    // MARK: Published

    const ActivityTab& activity() const { return *activity_; }
    const bool& isChartExpanded() const { return *isChartExpanded_; }
    const bool& showActivity() const { return *showActivity_; }
    const bool& showSidebar() const { return *showSidebar_; }
    const bool& showTradingPanel() const { return *showTradingPanel_; }
    // Whether the main window has room for the sidebar beside the content and the trading column, as
    // its columns last measured (not kept between launches).
    const bool& sidebarHasRoom() const { return *sidebarHasRoom_; }
    const std::int64_t& layoutRevision() const { return *layoutRevision_; }
    bool restoredWindows() const { return restoredWindows_; }

    // MARK: Steps

    // Takes the panel flags, the activity tab (a tab the activity view does not show gives
    // positions) and the layout revision as `preferences` read them, writing nothing back; a shown
    // panel collapses the expanded chart.
    void restore(const WorkspacePreferences& preferences);

    void setIsChartExpanded(bool value);
    // Collapses the expanded chart unless something is presented; whether it did.
    bool exitChartExpansion();
    // The user's choice of shown panels; each assignment is kept, and showing a panel collapses the
    // expanded chart.
    void setShowActivity(bool value);
    void setShowSidebar(bool value);
    void setShowTradingPanel(bool value);
    // What is shown: the user's choice unless the chart is expanded. Asking to hide a panel while the
    // chart is expanded changes nothing; asking to show one collapses the chart.
    bool sidebarVisible() const;
    bool tradingPanelVisible() const;
    bool activityVisible() const;
    // Showing the sidebar where the window has no room for it changes nothing.
    void setSidebarVisible(bool value);
    void setSidebarHasRoom(bool value);
    void setTradingPanelVisible(bool value);
    void setActivityVisible(bool value);
    void setActivity(ActivityTab value);
    // Gives every split view a fresh name (so the shell lays it out afresh) and collapses the chart.
    void resetPanelLayout();
    // The name under which the shell keeps a split view's sizes, e.g. "workspace.mainnet.layout.v1.0.columns".
    std::string layoutName(WorkspaceSplitRole role) const;
    // Whether the execution window is open, kept for the next launch.
    void executionWindowOpened();
    void executionWindowClosed();
    // Once per piece: calls `open` when the execution window was open when the last launch ended.
    void restoreDetachedWindows(const std::function<void()>& open);

private:
    const std::function<WorkspacePreferences()> persisted_;
    const std::function<bool()> presenting_;

    Published<ActivityTab> activity_;
    Published<bool> isChartExpanded_;
    Published<bool> showActivity_;
    Published<bool> showSidebar_;
    Published<bool> showTradingPanel_;
    Published<bool> sidebarHasRoom_;
    Published<std::int64_t> layoutRevision_;
    bool restoredWindows_ = false;
};

} // namespace veltrane
