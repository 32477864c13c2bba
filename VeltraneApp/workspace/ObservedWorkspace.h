#pragma once

// What every view of the workspace observes: the one notifier on which the workspace announces each
// change of its own state. Each narrow view of the workspace builds on it, so the workspace answers it
// once for all of them.

namespace veltrane {

class ChangeNotifier;

class ObservedWorkspace {
public:
    virtual ~ObservedWorkspace() = default;

    // Announces every change of the workspace's own state. It is the workspace object itself, so a
    // weak pointer to it says whether the workspace is still there.
    virtual ChangeNotifier& workspaceChanges() = 0;
};

} // namespace veltrane
