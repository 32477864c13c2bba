#pragma once

// What the market sidebar's views (its list, rows, navigation and accessibility) need of the workspace
// around them. The workspace implements it; the views include this header instead of the workspace's own,
// so a change to the workspace's other state rebuilds none of them.

namespace veltrane {

class ChangeNotifier;

class SidebarWorkspace {
public:
    virtual ~SidebarWorkspace() = default;

    // Announces every change of the workspace's own state.
    virtual ChangeNotifier& workspaceChanges() = 0;
};

} // namespace veltrane
