#pragma once

// What every view of the workspace observes: the one notifier on which the workspace announces each
// change of its own state, and the presentation router the views open, read and close the one
// presentation through (and ask whether a wallet operation may start). Each narrow view of the
// workspace builds on it, so the workspace answers it once for all of them.

namespace veltrane {

class ChangeNotifier;
class WorkspacePresentationRouter;

class ObservedWorkspace {
public:
    virtual ~ObservedWorkspace() = default;

    // Announces every change of the workspace's own state. It is the workspace object itself, so a
    // weak pointer to it says whether the workspace is still there.
    virtual ChangeNotifier& workspaceChanges() = 0;
    virtual WorkspacePresentationRouter& router() = 0;
    virtual const WorkspacePresentationRouter& router() const = 0;
};

} // namespace veltrane
