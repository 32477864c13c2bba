// The workspace's state between launches: its restore when the workspace is built, the panels the
// user chose to show and their interplay with the expanded chart, the activity tab, the names of the
// split views' stored sizes and the reopening of the execution window.

#include "VeltraneApp/workspace/Workspace.h"

#include <algorithm>
#include <limits>

namespace veltrane {

namespace {

constexpr std::string_view kExecutionWindowOpenKey = "window.v1.execution.open";

} // namespace

WorkspacePreferences Workspace::persisted() const { return WorkspacePreferences(*preferences_, environment_); }

void Workspace::restorePersistedState() {
    const WorkspacePreferences preferences = persisted();
    preferences.migrateLegacyKeys();

    // The lists are taken as read: their change rules would write them back.
    RestoredMarketLists lists = restoreMarketLists(preferences);
    favorites_.set(std::move(lists.favorites));
    favoriteOrder_.set(std::move(lists.favoriteOrder));
    sidebarScope_.set(lists.sidebarScope);
    recent_.set(std::move(lists.recent));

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

void Workspace::setShowActivity(bool value) {
    showActivity_.set(value);
    if (value && *isChartExpanded_) setIsChartExpanded(false);
    persisted().setFlag("showActivity", value);
}

void Workspace::setShowSidebar(bool value) {
    showSidebar_.set(value);
    if (value && *isChartExpanded_) setIsChartExpanded(false);
    persisted().setFlag("showSidebar", value);
}

void Workspace::setShowTradingPanel(bool value) {
    showTradingPanel_.set(value);
    if (value && *isChartExpanded_) setIsChartExpanded(false);
    persisted().setFlag("showTradingPanel", value);
}

bool Workspace::sidebarVisible() const { return *showSidebar_ && !*isChartExpanded_; }
bool Workspace::tradingPanelVisible() const { return *showTradingPanel_ && !*isChartExpanded_; }
bool Workspace::activityVisible() const { return *showActivity_ && !*isChartExpanded_; }

// Hiding a panel the expanded chart already hides would change the user's choice unseen.
void Workspace::setSidebarVisible(bool value) {
    if (*isChartExpanded_ && !value) return;
    setShowSidebar(value);
}

void Workspace::setTradingPanelVisible(bool value) {
    if (*isChartExpanded_ && !value) return;
    setShowTradingPanel(value);
}

void Workspace::setActivityVisible(bool value) {
    if (*isChartExpanded_ && !value) return;
    setShowActivity(value);
}

void Workspace::setActivity(ActivityTab value) {
    activity_.set(value);
    persisted().setText("activityTab", std::string(rawValue(value)));
}

void Workspace::resetPanelLayout() {
    setIsChartExpanded(false);
    const std::int64_t revision = *layoutRevision_;
    layoutRevision_.set(revision == std::numeric_limits<std::int64_t>::max() ? 0 : revision + 1);
    persisted().setInteger("layoutRevision", *layoutRevision_);
}

std::string Workspace::layoutName(WorkspaceSplitRole role) const {
    return persisted().key("layout.v1." + std::to_string(*layoutRevision_) + "." + std::string(rawValue(role)));
}

void Workspace::executionWindowOpened() { persisted().setFlag(kExecutionWindowOpenKey, true); }

void Workspace::executionWindowClosed() {
    // Quitting closes the window too; it stays marked open so that the next launch reopens it.
    if (WorkspaceApplicationLifecycle::terminating()) return;
    persisted().setFlag(kExecutionWindowOpenKey, false);
}

void Workspace::restoreDetachedWindows(const std::function<void()>& open) {
    if (restoredWindows_) return;
    restoredWindows_ = true;
    if (persisted().flag(kExecutionWindowOpenKey).value_or(false) && open) open();
}

} // namespace veltrane
