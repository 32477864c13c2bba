// The single modal presentation the trading window shows, the gate of every command that may end in a
// wallet or exchange request, and the notifications panel the user asked for from a notification.

#include "VeltraneApp/workspace/Workspace.h"

#include "VeltraneApp/workspace/services/BalanceTransferService.h"
#include "VeltraneApp/workspace/services/DashboardRecoveryService.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneApp/workspace/services/FundingService.h"
#include "VeltraneApp/workspace/services/IsolatedMarginService.h"
#include "VeltraneApp/events/LocalNotificationService.h"
#include "VeltraneApp/workspace/services/ProtectionService.h"
#include "VeltraneApp/workspace/services/TradingSessionService.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"

namespace veltrane {

std::optional<WorkspacePresentation> Workspace::presentation() const {
    // The order review covers everything; what it covers waits underneath.
    if (preview()) return WorkspacePresentation{WorkspacePresentation::Order{*preview()}};
    if (*cancelReview_) {
        return WorkspacePresentation{WorkspacePresentation::Cancellation{**cancelReview_, *cancelReviewAddress_}};
    }
    if (*leverageAdjustment_) return WorkspacePresentation{WorkspacePresentation::Leverage{**leverageAdjustment_}};
    if (*orderInspection_) return WorkspacePresentation{WorkspacePresentation::Inspection{**orderInspection_}};
    if (*overlay_) return WorkspacePresentation{WorkspacePresentation::Panel{**overlay_}};
    return std::nullopt;
}

bool Workspace::presentationShowing() const {
    return preview().has_value() || cancelReview_->has_value() || leverageAdjustment_->has_value() ||
           orderInspection_->has_value() || overlay_->has_value();
}

bool Workspace::canRequestWalletOperation() const {
    const FundingPhase funding = funds_->phase();
    return !placingOrder() && !tradingSetup_->busy() && !execution_->busy() && !margins_->busy() &&
           (funding == FundingPhase::idle || funding == FundingPhase::failed) && !protection_->busy() &&
           !transfers_->busy() && !session_->busy() && !wallet_->connecting() && !wallet_->verifyingOwnership() &&
           !dashboard_->busy();
}

void Workspace::servePendingNotificationsRequest() {
    // The request waits while a wallet operation runs or something else is presented.
    if (!notifications_->openRequested() || !canRequestWalletOperation() || presentationShowing()) return;
    notifications_->setOpenRequested(false);
    setOverlay(Overlay::notifications);
}

void Workspace::setOverlay(std::optional<Overlay> value) { overlay_.set(value); }

void Workspace::setOrderInspection(std::optional<L4OrderInspectionTarget> value) {
    orderInspection_.set(std::move(value));
}

void Workspace::setLeverageAdjustment(std::optional<LeverageAdjustment> value) {
    leverageAdjustment_.set(std::move(value));
}

} // namespace veltrane
