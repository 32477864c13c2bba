// The workspace's state between launches: its restore when the workspace is built. The market lists
// and the panels, each kept by its piece, take their values in that order.

#include "VeltraneApp/workspace/Workspace.h"

namespace veltrane {

WorkspacePreferences Workspace::persisted() const { return WorkspacePreferences(*preferences_, environment_); }

void Workspace::restorePersistedState() {
    const WorkspacePreferences preferences = persisted();
    preferences.migrateLegacyKeys();

    marketLists_.restore(preferences);
    panels_.restore(preferences);
}

} // namespace veltrane
