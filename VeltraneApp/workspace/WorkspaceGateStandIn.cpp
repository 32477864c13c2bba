// The workspace's answers to the market-data settings gate, the last step of the maintenance pass and
// the restore of the persisted layout, until the presentation and persistence state are built around
// them.

#include "workspace/Workspace.h"

#include "workspace/services/DashboardRecoveryService.h"
#include "workspace/services/BalanceTransferService.h"
#include "workspace/services/ExecutionService.h"
#include "workspace/services/FundingService.h"
#include "workspace/services/IsolatedMarginService.h"
#include "workspace/services/ProtectionService.h"
#include "workspace/services/TradingSessionService.h"
#include "workspace/services/WalletService.h"

namespace veltrane {

bool Workspace::canRequestWalletOperation() const {
    const FundingPhase funding = funds_->phase();
    return !*placingOrder_ && !tradingSetup_->busy() && !execution_->busy() && !margins_->busy() &&
           (funding == FundingPhase::idle || funding == FundingPhase::failed) && !protection_->busy() &&
           !transfers_->busy() && !session_->busy() && !wallet_->connecting() && !wallet_->verifyingOwnership() &&
           !dashboard_->busy();
}

bool Workspace::presentationShowing() const {
    return preview_->has_value() || cancelReview_->has_value() || leverageAdjustment_->has_value() ||
           orderInspection_->has_value() || overlay_->has_value();
}

void Workspace::servePendingNotificationsRequest() {}

void Workspace::restorePersistedState() {}

} // namespace veltrane
