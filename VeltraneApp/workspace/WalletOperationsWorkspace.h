#pragma once

// What the views that start a wallet operation (the order ticket, the activity area's rows and transfer
// panel, the funding, isolated-margin, leverage and protection panels) all need of the workspace around
// them: each one's gate reads every other service that can hold the wallet, a panel closes itself through
// the sheet, and a finished operation's result is looked at in the activity area. Each folder's own view of
// the workspace adds what only it needs; the workspace implements them all.

#include <optional>

#include "VeltraneApp/workspace/ObservedWorkspace.h"
#include "VeltraneApp/workspace/WalletServices.h"
#include "VeltraneApp/workspace/WorkspacePanels.h"
#include "VeltraneApp/workspace/WorkspacePresentation.h"
#include "VeltraneApp/workspace/WorkspaceTypes.h"

namespace veltrane {

class SettingsStore;

class WalletOperationsWorkspace : public virtual ObservedWorkspace, public virtual WalletServices {
public:
    // The services of WalletServices: a panel's gate reads them all, and redraws on each one's change.
    // Where a panel reads its number style when the sheet gives it none.
    virtual SettingsStore& preferences() const = 0;

    // The shown panels, whose activity area is where a panel leads to the orders or positions its
    // operation changed.
    virtual WorkspacePanels& panels() = 0;
    virtual const WorkspacePanels& panels() const = 0;
};

} // namespace veltrane
