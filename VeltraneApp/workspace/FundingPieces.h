#pragma once

// What the funding panel and its presentations are made with: the presentation router the panel
// closes itself and leads on through, the wallet-operation gate, the wallet services it follows and
// whose busy states it shows, and the funding commands.
//
// Plain references, handed out by the workspace when a view is made; each outlives the views.
// `changes` is the workspace's notifier itself, so a weak pointer to it says whether the workspace is
// still there.

#include "VeltraneApp/workspace/FundingCommands.h"
#include "VeltraneApp/workspace/WalletOperationGate.h"
#include "VeltraneApp/workspace/WalletServices.h"
#include "VeltraneApp/workspace/WorkspacePresentationRouter.h"

namespace veltrane {

class ChangeNotifier;

struct FundingPieces {
    ChangeNotifier& changes;
    WorkspacePresentationRouter& router;
    WalletOperationGate& walletGate;
    const WalletServices& services;
    FundingCommands& commands;
};

} // namespace veltrane
