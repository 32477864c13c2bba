#include "VeltraneApp/workspace/WorkspaceOrderFocus.h"

#include "VeltraneApp/workspace/WorkspacePanels.h"
#include "VeltraneCore/support/UUIDText.h"

namespace veltrane {

WorkspaceOrderFocus::WorkspaceOrderFocus(ChangeNotifier& notifier, WorkspacePanels& panels)
    : panels_(panels), token_(notifier, {}), target_(notifier, WorkspaceWindowRole::main), pending_(notifier, false) {}

void WorkspaceOrderFocus::request(WorkspaceWindowRole role) {
    if (role == WorkspaceWindowRole::main) panels_.setShowTradingPanel(true);
    target_.set(role);
    pending_.set(true);
    // A fresh token makes every request a change, even with the same target still pending.
    token_.set(randomUUID());
}

void WorkspaceOrderFocus::renewToken() { token_.set(randomUUID()); }

} // namespace veltrane
