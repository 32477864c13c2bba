#pragma once

// The keyboard focus request of the order tickets: which window's ticket should take the focus, whether
// the request still waits to be served, and a token that changes with every request so that a repeated
// request for the same window is a change too. A request for the main window also shows its trading
// panel, since that is where its ticket sits.
//
// A piece of its own because the ticket views serve the request and the workspace's commands make it:
// both reach it directly. Confined to the main thread; its fields announce on the notifier it is given
// (the workspace's).

#include <boost/uuid/uuid.hpp>

#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/workspace/WorkspaceTypes.h"

namespace veltrane {

class WorkspacePanels;

class WorkspaceOrderFocus {
public:
    WorkspaceOrderFocus(ChangeNotifier& notifier, WorkspacePanels& panels);
    WorkspaceOrderFocus(const WorkspaceOrderFocus&) = delete;
    WorkspaceOrderFocus& operator=(const WorkspaceOrderFocus&) = delete;

    const boost::uuids::uuid& token() const { return *token_; }
    const WorkspaceWindowRole& target() const { return *target_; }
    const bool& pending() const { return *pending_; }

    // Asks the ticket of `role`'s window to take the keyboard focus (for the main window, showing its
    // trading panel first).
    void request(WorkspaceWindowRole role);
    // The ticket that takes the requested focus marks the request served, before it focuses; a workspace
    // that drops its account's drafts drops the request too.
    void setPending(bool value) { pending_.set(value); }
    // A fresh token without a request: the workspace's first, so that no two workspaces share one.
    void renewToken();

private:
    WorkspacePanels& panels_;
    Published<boost::uuids::uuid> token_;
    Published<WorkspaceWindowRole> target_;
    Published<bool> pending_;
};

} // namespace veltrane
