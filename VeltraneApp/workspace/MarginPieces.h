#pragma once

// What the isolated-margin and leverage panels are made with: the presentation router they close
// themselves through (and whose leverage editor they show), the wallet-operation gate, the shown
// panels whose activity area a finished operation leads to, the wallet services their gates read, the
// margin confirmation and the leverage editor's, the trading limits the editor reads the leverage from
// again, the catalog, and where a panel reads its number style when the sheet gives it none.
//
// Plain references, handed out by the workspace when a view is made; each outlives the views.
// `changes` is the workspace's notifier itself, so a weak pointer to it says whether the workspace is
// still there.

#include "VeltraneApp/workspace/LeverageCommands.h"
#include "VeltraneApp/workspace/MarginCommands.h"
#include "VeltraneApp/workspace/WalletOperationGate.h"
#include "VeltraneApp/workspace/WalletServices.h"
#include "VeltraneApp/workspace/WorkspacePanels.h"
#include "VeltraneApp/workspace/WorkspacePresentationRouter.h"

namespace veltrane {

class ChangeNotifier;
class MarketDirectory;
class SettingsStore;
class TradingLimitService;

struct MarginPieces {
    ChangeNotifier& changes;
    WorkspacePresentationRouter& router;
    WalletOperationGate& walletGate;
    WorkspacePanels& panels;
    const WalletServices& services;
    MarginCommands& margin;
    LeverageCommands& leverage;
    TradingLimitService& tradingLimits;
    const MarketDirectory& marketDirectory;
    SettingsStore& preferences;
};

} // namespace veltrane
