#pragma once

// What the funding panel and its presentations need of the workspace around them. The workspace implements
// it; the views include this header instead of the workspace's own, so a change to the workspace's other
// state rebuilds none of them.

namespace veltrane {

class ChangeNotifier;

class FundingWorkspace {
public:
    virtual ~FundingWorkspace() = default;

    // Announces every change of the workspace's own state.
    virtual ChangeNotifier& workspaceChanges() = 0;
};

} // namespace veltrane
