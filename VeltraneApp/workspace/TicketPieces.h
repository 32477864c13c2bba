#pragma once

// What the order ticket's views (the entry form, its account summary, the position close actions, the
// order and cancel confirmations and the enable-trading panel) are made with: the workspace's pieces
// they read and edit themselves (the draft with its change rules, the placement flow with the order
// under review, the presentation router, the wallet-operation gate, the focus request, the shown
// panels), the services beside them, and the few commands that reach across several of them.
//
// Plain references, handed out by the workspace when a view is made; each outlives the views. The
// ticket's estimates, notices and submit button follow the services that can hold the wallet (the
// one record of them: the wallet, the trading session and its setup, the execution of orders, the
// pending outcomes of funding, transfers, margin and protection, and the watched account), the
// review of orders and the trading limits; the cancellation records its outcome as an event; the
// confirmation reads the hold-to-confirm preference. `changes` is the workspace's notifier itself, so
// a weak pointer to it says whether the workspace is still there.

#include "VeltraneApp/workspace/LeverageCommands.h"
#include "VeltraneApp/workspace/ProtectionCommands.h"
#include "VeltraneApp/workspace/TicketCommands.h"
#include "VeltraneApp/workspace/WalletServices.h"
#include "VeltraneApp/workspace/WorkspaceOrderDraft.h"
#include "VeltraneApp/workspace/WorkspaceOrderFocus.h"
#include "VeltraneApp/workspace/WorkspacePanels.h"
#include "VeltraneApp/workspace/WorkspacePlacementFlow.h"
#include "VeltraneApp/workspace/WorkspacePresentationRouter.h"

namespace veltrane {

class ChangeNotifier;
class EventEngine;
class MarketBookGate;
class MarketDirectory;
class MarketStreamStatus;
class SettingsStore;
class TradingLimitService;
class WalletOperationGate;
class WorkspaceReview;

struct TicketPieces {
    ChangeNotifier& changes;
    WorkspaceOrderDraft& draft;
    WorkspacePlacementFlow& placement;
    WorkspacePresentationRouter& router;
    WalletOperationGate& walletGate;
    WorkspaceOrderFocus& orderFocus;
    WorkspacePanels& panels;
    TicketCommands& commands;
    // The leverage button: the account's leverage here, and the editor it opens.
    LeverageCommands& leverage;
    // Whether the draft may carry an entry take-profit/stop-loss.
    ProtectionCommands& protectionCommands;

    // The catalog, the selection and its context; the book the prices are quoted from; the selected
    // market's connection.
    const MarketDirectory& marketDirectory;
    MarketBookGate& bookGate;
    const MarketStreamStatus& marketStatus;
    const WalletServices& services;
    WorkspaceReview& review;
    TradingLimitService& tradingLimits;
    EventEngine& events;
    SettingsStore& preferences;
};

} // namespace veltrane
