#include "VeltraneApp/workspace/WorkspacePanels.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

namespace veltrane {

namespace {

constexpr std::string_view kExecutionWindowOpenKey = "window.v1.execution.open";

} // namespace

WorkspacePanels::WorkspacePanels(ChangeNotifier& notifier, std::function<WorkspacePreferences()> persisted,
                                 std::function<bool()> presenting)
    : persisted_(std::move(persisted)),
      presenting_(std::move(presenting)),
      activity_(notifier, ActivityTab::positions),
      isChartExpanded_(notifier, false),
      showActivity_(notifier, true),
      showSidebar_(notifier, true),
      showTradingPanel_(notifier, true),
      sidebarHasRoom_(notifier, true),
      layoutRevision_(notifier, 0) {}

void WorkspacePanels::restore(const WorkspacePreferences& preferences) {
    // What was read is taken as it stands, not written back: a default or a value the workspace does
    // not show is read the same way at the next start, and the file stays as the user's choices left
    // it (writing it at every start costs a synchronous, flushed file replacement each).
    showActivity_.set(preferences.flag("showActivity").value_or(true));
    showSidebar_.set(preferences.flag("showSidebar").value_or(true));
    showTradingPanel_.set(preferences.flag("showTradingPanel").value_or(true));
    if ((*showActivity_ || *showSidebar_ || *showTradingPanel_) && *isChartExpanded_) setIsChartExpanded(false);

    const auto storedTab = preferences.text("activityTab");
    const ActivityTab tab = (storedTab ? parseActivityTab(*storedTab) : std::nullopt).value_or(ActivityTab::positions);
    const bool visible = std::find(kVisibleActivityTabs.begin(), kVisibleActivityTabs.end(), tab) != kVisibleActivityTabs.end();
    activity_.set(visible ? tab : ActivityTab::positions);

    layoutRevision_.set(restoreLayoutRevision(preferences));
}

void WorkspacePanels::setIsChartExpanded(bool value) { isChartExpanded_.set(value); }

bool WorkspacePanels::exitChartExpansion() {
    if (!*isChartExpanded_ || presenting_()) return false;
    setIsChartExpanded(false);
    return true;
}

void WorkspacePanels::setShowActivity(bool value) {
    showActivity_.set(value);
    if (value && *isChartExpanded_) setIsChartExpanded(false);
    persisted_().setFlag("showActivity", value);
}

void WorkspacePanels::setShowSidebar(bool value) {
    showSidebar_.set(value);
    if (value && *isChartExpanded_) setIsChartExpanded(false);
    persisted_().setFlag("showSidebar", value);
}

void WorkspacePanels::setShowTradingPanel(bool value) {
    showTradingPanel_.set(value);
    if (value && *isChartExpanded_) setIsChartExpanded(false);
    persisted_().setFlag("showTradingPanel", value);
}

bool WorkspacePanels::sidebarVisible() const { return *showSidebar_ && !*isChartExpanded_; }
bool WorkspacePanels::tradingPanelVisible() const { return *showTradingPanel_ && !*isChartExpanded_; }
bool WorkspacePanels::activityVisible() const { return *showActivity_ && !*isChartExpanded_; }

// Hiding a panel the expanded chart already hides would change the user's choice unseen.
void WorkspacePanels::setSidebarVisible(bool value) {
    if (*isChartExpanded_ && !value) return;
    // The window would answer it with a collapse, having stored a choice that is not drawn.
    if (value && !*sidebarHasRoom_) return;
    setShowSidebar(value);
}

void WorkspacePanels::setSidebarHasRoom(bool value) { sidebarHasRoom_.set(value); }

void WorkspacePanels::setTradingPanelVisible(bool value) {
    if (*isChartExpanded_ && !value) return;
    setShowTradingPanel(value);
}

void WorkspacePanels::setActivityVisible(bool value) {
    if (*isChartExpanded_ && !value) return;
    setShowActivity(value);
}

void WorkspacePanels::setActivity(ActivityTab value) {
    activity_.set(value);
    persisted_().setText("activityTab", std::string(rawValue(value)));
}

void WorkspacePanels::resetPanelLayout() {
    setIsChartExpanded(false);
    const std::int64_t revision = *layoutRevision_;
    layoutRevision_.set(revision == std::numeric_limits<std::int64_t>::max() ? 0 : revision + 1);
    persisted_().setInteger("layoutRevision", *layoutRevision_);
}

std::string WorkspacePanels::layoutName(WorkspaceSplitRole role) const {
    return persisted_().key("layout.v1." + std::to_string(*layoutRevision_) + "." + std::string(rawValue(role)));
}

void WorkspacePanels::executionWindowOpened() { persisted_().setFlag(kExecutionWindowOpenKey, true); }

void WorkspacePanels::executionWindowClosed() {
    // Quitting closes the window too; it stays marked open so that the next launch reopens it.
    if (WorkspaceApplicationLifecycle::terminating()) return;
    persisted_().setFlag(kExecutionWindowOpenKey, false);
}

void WorkspacePanels::restoreDetachedWindows(const std::function<void()>& open) {
    if (restoredWindows_) return;
    restoredWindows_ = true;
    if (persisted_().flag(kExecutionWindowOpenKey).value_or(false) && open) open();
}

} // namespace veltrane
