// The commands around the placement flow (WorkspacePlacementFlow holds the flow itself): the quick
// trade that prepares a new market order, and the roads to the enable-trading panel. They touch the
// draft and the panels, which are the workspace's.

#include "VeltraneApp/workspace/Workspace.h"

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneApp/workspace/WalletOperationGate.h"

namespace veltrane {

void Workspace::quickTrade(OrderSide side, WorkspaceWindowRole role) {
    if (!walletGate_->canStartWalletOperation()) return;
    newOrder();
    draft_.setSide(side);
    draft_.setIsUSD(true);
    draft_.setKind(OrderKind::market);
    draft_.setReduceOnly(false);
    draft_.setPrice({});
    draft_.setTrigger({});
    draft_.setTriggerExecution(TriggerExecution::market);
    draft_.setTimeInForce(TimeInForce::gtc);
    orderFocus_.request(role);
}

void Workspace::enableTrading() {
    if (!walletGate_->canStartWalletOperation()) return;
    const auto& address = account_->address();
    if (!address) return;
    const auto& connection = wallet_->connection();
    if (connection && connection->address() == *address) {
        clearSetupOperation();
        if (walletGate_->canStartWalletOperation()) {
            router_.setOverlay(Overlay::enableTrading);
        }
        return;
    }
    router_.setOverlay(Overlay::walletConnect);
}

void Workspace::enableTradingFromSessionManagement() {
    const auto shown = router_.presentation();
    const bool sessionPanel = shown && shown->id() == WorkspacePresentation::ID{Overlay::tradingSession};
    if (!sessionPanel || !walletGate_->canRequestWalletOperation() || !wallet_->connection()) return;
    clearSetupOperation();
    router_.setOverlay(Overlay::enableTrading);
}

} // namespace veltrane
