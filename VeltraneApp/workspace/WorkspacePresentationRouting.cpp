// When the one presentation of the trading window may be closed and what closing it undoes, and the
// commands that open a presentation of their own: the watch-only wallet, an order cancellation and a
// book inspection. Every refusal leaves the workspace unchanged and shows only in the result.

#include "VeltraneApp/workspace/Workspace.h"

#include <algorithm>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneCore/support/Error.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneApp/workspace/services/BalanceTransferService.h"
#include "VeltraneApp/workspace/services/DashboardRecoveryService.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneApp/workspace/services/FundingService.h"
#include "VeltraneApp/workspace/services/IsolatedMarginService.h"
#include "VeltraneApp/workspace/services/ProtectionService.h"
#include "VeltraneApp/workspace/services/TradingSessionService.h"

namespace veltrane {

namespace {

bool isPanel(const std::optional<WorkspacePresentation>& shown, Overlay overlay) {
    return shown && shown->id() == WorkspacePresentation::ID{overlay};
}

bool fundingSettled(const WorkspaceFunding& funds) {
    return funds.phase() == FundingPhase::idle || funds.phase() == FundingPhase::failed;
}

} // namespace

bool Workspace::presentationDismissDisabled() const {
    const auto shown = presentation();
    // Two kinds of running work may still be closed, which stops them: a session approval that can be
    // withdrawn, from the enable-trading panel or from the session panel.
    const bool setupExempt =
        isPanel(shown, Overlay::enableTrading) && tradingSetup_->busy() && session_->canCancelApproval();
    const bool sessionExempt = isPanel(shown, Overlay::tradingSession) && session_->canCancelApproval();
    const bool leverageShown = shown && std::holds_alternative<WorkspacePresentation::Leverage>(shown->value);

    if (placingOrder()) return true;
    if (execution_->busy() && !leverageShown) return true;
    if (margins_->confirming()) return true;
    if (!fundingSettled(*funds_)) return true;
    if (protection_->busy() || transfers_->busy()) return true;
    if (session_->busy() && !setupExempt && !sessionExempt) return true;
    if (tradingSetup_->busy() && !setupExempt) return true;
    return wallet_->verifyingOwnership() || dashboard_->busy();
}

std::optional<WorkspaceWindowRole> Workspace::dismissPresentation(const WorkspacePresentation::ID& id) {
    // A stale request never closes a newer presentation.
    const auto shown = presentation();
    if (!shown || shown->id() != id) return std::nullopt;
    if (presentationDismissDisabled()) return std::nullopt;
    if (id == WorkspacePresentation::ID{Overlay::enableTrading}) {
        if (tradingSetup_->cancel()) setOverlay(std::nullopt);
        return std::nullopt;
    }
    if (id == WorkspacePresentation::ID{Overlay::tradingSession} && !session_->cancelPendingApproval()) {
        return std::nullopt;
    }

    if (preview()) {
        dismissPreview();
        return previewOrigin();
    }
    if (*cancelReview_) {
        setCancelReview(std::nullopt);
        setCancelReviewAddress(std::nullopt);
        return std::nullopt;
    }
    if (const auto& adjustment = *leverageAdjustment_) {
        execution_->cancelLeverageUpdate(adjustment->id);
        setLeverageAdjustment(std::nullopt);
        return std::nullopt;
    }
    if (*orderInspection_) {
        setOrderInspection(std::nullopt);
        return std::nullopt;
    }
    if (*overlay_ == Overlay::walletConnect || *overlay_ == Overlay::account) abandonWalletPairing();
    setOverlay(std::nullopt);
    return std::nullopt;
}

void Workspace::abandonWalletPairing() {
    if (const auto pairing = wallet_->pairingWalletID()) wallet_->removeWallet(*pairing, false);
}

void Workspace::presentWatchWallet() {
    // From either panel that offers the watch-only entry: the WalletConnect panel and, without a
    // wallet, the account panel.
    const auto shown = presentation();
    if (!(isPanel(shown, Overlay::walletConnect) || isPanel(shown, Overlay::account)) || presentationDismissDisabled()) return;
    abandonWalletPairing();
    setOverlay(Overlay::watchWallet);
}

bool Workspace::addWatchOnlyWallet(const std::string& address) {
    if (!isPanel(presentation(), Overlay::watchWallet) || !canRequestWalletOperation()) return false;
    // The wallet service keeps the error text of an address it refuses.
    if (!wallet_->addWatchOnlyAccount(address, market_->environment())) return false;
    setOverlay(std::nullopt);
    return true;
}

bool Workspace::requestOrderCancellation(const OpenOrder& order) {
    if (!canRequestWalletOperation() || presentationShowing()) return false;
    const auto& orders = *account_->orders();
    if (std::find(orders.begin(), orders.end(), order) == orders.end()) return false;
    const auto& connection = wallet_->connection();
    const auto& address = account_->address();
    if (connection && address && *address == connection->address()) {
        setCancelReview(order);
        setCancelReviewAddress(connection->address());
        execution_->reset();
        return true;
    }
    // Another account is shown: the account panel lets the user connect its wallet.
    if (canRequestWalletOperation() && !presentationShowing()) setOverlay(Overlay::account);
    return true;
}

std::optional<Workspace::CancellationTarget> Workspace::cancellationTarget(
    const OpenOrder& order, const std::optional<std::string>& expectedAddress) const {
    if (execution_->busy()) return std::nullopt;
    if (!fundingSettled(*funds_) || funds_->unknown()) return std::nullopt;
    if (protection_->busy() || protection_->needsReview()) return std::nullopt;
    if (transfers_->busy() || session_->busy()) return std::nullopt;
    if (wallet_->verifyingOwnership() || dashboard_->busy()) return std::nullopt;
    if (*cancelReview_ != order) return std::nullopt;
    if (!expectedAddress || *cancelReviewAddress_ != expectedAddress) return std::nullopt;
    const auto& connection = wallet_->connection();
    if (!connection || connection->address() != *expectedAddress) return std::nullopt;
    if (account_->address() != expectedAddress) return std::nullopt;
    const auto& markets = *market_->markets();
    const auto market = std::find_if(markets.begin(), markets.end(),
                                     [&](const Market& candidate) { return candidate.coin == order.coin; });
    if (market == markets.end()) return std::nullopt;
    return CancellationTarget{*market, *expectedAddress};
}

void Workspace::inspectBookOrders(L4OrderIdentity::Side side, const Decimal& price) {
    if (!canRequestWalletOperation() || presentationShowing() || !market_->canInspectL4Orders()) return;
    try {
        setOrderInspection(market_->inspectionTarget(side, price));
    } catch (const Error&) {
        setOrderInspection(std::nullopt);
    }
}

const SharedList<OpenOrder>& Workspace::bookAccountOrders() const { return account_->orders(); }

ChangeNotifier& Workspace::bookAccountChanges() { return *account_; }

void Workspace::dismissOrderInspection(const boost::uuids::uuid& targetID) {
    dismissPresentation(WorkspacePresentation::ID{WorkspacePresentation::ID::OrderInspection{targetID}});
}

} // namespace veltrane
