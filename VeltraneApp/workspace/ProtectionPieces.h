#pragma once

// What the position-protection panel is made with: the presentation router it closes itself through,
// the wallet-operation gate (read again when a press's task runs), the shown panels whose activity
// area a finished batch leads to, the wallet services it follows, its confirmation, where it reads its
// number style when the sheet gives it none, and the network the header names while the workspace has
// no protection service to ask.
//
// Plain references (and one value), handed out by the workspace when a view is made; each outlives the
// views. `changes` is the workspace's notifier itself, so a weak pointer to it says whether the
// workspace is still there.

#include "VeltraneApp/workspace/ProtectionCommands.h"
#include "VeltraneApp/workspace/WalletOperationGate.h"
#include "VeltraneApp/workspace/WalletServices.h"
#include "VeltraneApp/workspace/WorkspacePanels.h"
#include "VeltraneApp/workspace/WorkspacePresentationRouter.h"
#include "VeltraneCore/support/NetworkEnvironment.h"

namespace veltrane {

class ChangeNotifier;
class SettingsStore;

struct ProtectionPieces {
    ChangeNotifier& changes;
    WorkspacePresentationRouter& router;
    WalletOperationGate& walletGate;
    WorkspacePanels& panels;
    const WalletServices& services;
    ProtectionCommands& commands;
    SettingsStore& preferences;
    NetworkEnvironment environment;
};

} // namespace veltrane
