#pragma once

// What the activity area's views (positions, open orders, histories, events and the balance-transfer panel)
// need of the workspace around them. The workspace implements it; the views include this header instead of
// the workspace's own, so a change to the workspace's other state rebuilds none of them.

namespace veltrane {

class ChangeNotifier;
class TicketWorkspace;

class ActivityWorkspace {
public:
    virtual ~ActivityWorkspace() = default;

    // Announces every change of the workspace's own state.
    virtual ChangeNotifier& workspaceChanges() = 0;

    // The same workspace as the order ticket sees it: the positions' close cell follows the
    // ticket's rule.
    virtual const TicketWorkspace& ticketWorkspace() const = 0;
};

} // namespace veltrane
