#pragma once

// What the order ticket's views (the entry form, its account summary, the position close actions, the order
// and cancel confirmations and the enable-trading panel) need of the workspace around them. The workspace
// implements it; the views include this header instead of the workspace's own, so a change to the
// workspace's other state rebuilds none of them.

namespace veltrane {

class ChangeNotifier;
class AccountService;
class MarketDataService;

class TicketWorkspace {
public:
    virtual ~TicketWorkspace() = default;

    // Announces every change of the workspace's own state.
    virtual ChangeNotifier& workspaceChanges() = 0;
    // What the position close cell asks (the activity's positions table asks it too).
    virtual bool canRequestWalletOperation() const = 0;
    virtual bool presentationShowing() const = 0;
    virtual AccountService& account() const = 0;
    virtual MarketDataService& market() const = 0;
};

} // namespace veltrane
