// The commands around the placement flow (WorkspacePlacementFlow holds the flow itself): the quick
// trade that prepares a new market order, and the roads to the enable-trading panel. They touch the
// draft and the panels, which are the workspace's.

#include "VeltraneApp/workspace/Workspace.h"

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"

namespace veltrane {

void Workspace::quickTrade(OrderSide side, WorkspaceWindowRole role) {
    if (!canRequestWalletOperation() || presentationShowing()) return;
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
    if (!canRequestWalletOperation() || presentationShowing()) return;
    const auto& address = account_->address();
    if (!address) return;
    const auto& connection = wallet_->connection();
    if (connection && connection->address() == *address) {
        clearSetupOperation();
        if (canRequestWalletOperation() && !presentationShowing()) setOverlay(Overlay::enableTrading);
        return;
    }
    setOverlay(Overlay::walletConnect);
}

void Workspace::enableTradingFromSessionManagement() {
    const auto shown = presentation();
    const bool sessionPanel = shown && shown->id() == WorkspacePresentation::ID{Overlay::tradingSession};
    if (!sessionPanel || !canRequestWalletOperation() || !wallet_->connection()) return;
    clearSetupOperation();
    setOverlay(Overlay::enableTrading);
}

} // namespace veltrane
