// The workspace's state between launches: its restore when the workspace is built, and the panels,
// activity tab, layout names and execution window, which the panels piece keeps.

#include "VeltraneApp/workspace/Workspace.h"

namespace veltrane {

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

    panels_.restore(preferences);
}

void Workspace::setShowActivity(bool value) { panels_.setShowActivity(value); }
void Workspace::setShowSidebar(bool value) { panels_.setShowSidebar(value); }
void Workspace::setShowTradingPanel(bool value) { panels_.setShowTradingPanel(value); }

bool Workspace::sidebarVisible() const { return panels_.sidebarVisible(); }
bool Workspace::tradingPanelVisible() const { return panels_.tradingPanelVisible(); }
bool Workspace::activityVisible() const { return panels_.activityVisible(); }
void Workspace::setSidebarVisible(bool value) { panels_.setSidebarVisible(value); }
void Workspace::setTradingPanelVisible(bool value) { panels_.setTradingPanelVisible(value); }
void Workspace::setActivityVisible(bool value) { panels_.setActivityVisible(value); }

void Workspace::setActivity(ActivityTab value) { panels_.setActivity(value); }
void Workspace::resetPanelLayout() { panels_.resetPanelLayout(); }
std::string Workspace::layoutName(WorkspaceSplitRole role) const { return panels_.layoutName(role); }
void Workspace::executionWindowOpened() { panels_.executionWindowOpened(); }
void Workspace::executionWindowClosed() { panels_.executionWindowClosed(); }
void Workspace::restoreDetachedWindows(const std::function<void()>& open) { panels_.restoreDetachedWindows(open); }

} // namespace veltrane
