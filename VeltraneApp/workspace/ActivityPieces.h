#pragma once

// What the activity area's views (positions, open orders, histories, events and the balance-transfer
// panel) are made with: the presentation router they open panels and the cancellation through, the
// wallet-operation gate their buttons and menus follow, the shown panels with the chosen tab, the
// wallet services (the watched account and its histories, the wallet's connection, the transfer,
// execution and session services whose busy states gate the transfer panel, the funding a balance
// row's send button prepares), the catalog and marks, the event feed, and the few commands that reach
// across several pieces.
//
// Plain references, handed out by the workspace when a view is made; each outlives the views.
// `changes` is the workspace's notifier itself, so a weak pointer to it says whether the workspace is
// still there.

#include "VeltraneApp/workspace/ActivityCommands.h"
#include "VeltraneApp/workspace/ProtectionCommands.h"
#include "VeltraneApp/workspace/WalletOperationGate.h"
#include "VeltraneApp/workspace/WalletServices.h"
#include "VeltraneApp/workspace/WorkspacePanels.h"
#include "VeltraneApp/workspace/WorkspacePresentationRouter.h"

namespace veltrane {

class ChangeNotifier;
class EventEngine;
class MarketDirectory;

struct ActivityPieces {
    ChangeNotifier& changes;
    WorkspacePresentationRouter& router;
    WalletOperationGate& walletGate;
    WorkspacePanels& panels;
    ActivityCommands& commands;
    // A position's and a resting parent's take-profit and stop-loss.
    ProtectionCommands& protection;
    const WalletServices& services;
    const MarketDirectory& marketDirectory;
    EventEngine& events;
};

} // namespace veltrane
