/*
 * Combines the busy flags and unverified outcomes of the wallet services into yes-or-no answers,
 * computed anew at each call. canRequestWalletOperation() looks at running work only, while
 * accountServicesSettled() also refuses on an outcome still unknown and is the base of the order
 * and protection answers. All inputs are held by reference and must outlive the gate.
 */
#include "VeltraneApp/workspace/WalletOperationGate.h"

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneApp/session/WorkspaceTradingSession.h"
#include "VeltraneApp/session/WorkspaceTradingSetup.h"
#include "VeltraneApp/wallet/DashboardRecoveryService.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneApp/workspace/WalletServices.h"
#include "VeltraneApp/workspace/WorkspacePlacementFlow.h"
#include "VeltraneApp/workspace/WorkspacePresentationRouter.h"
#include "VeltraneApp/workspace/services/WorkspaceFunding.h"
#include "VeltraneApp/workspace/services/WorkspaceMargins.h"
#include "VeltraneApp/workspace/services/WorkspaceProtection.h"
#include "VeltraneApp/workspace/services/WorkspaceTransfers.h"

namespace veltrane {

namespace {

// A failed funding counts as settled, or it would block other wallet work until its phase changed.
// An unverified funding outcome is a separate question, asked through funds.unknown().
bool walletGateFundingSettled(FundingPhase phase) { return phase == FundingPhase::idle || phase == FundingPhase::failed; }

} // namespace

// Binding the flag by reference lets orderOperationsAvailable() see a stop that happens after
// construction.
WalletOperationGate::WalletOperationGate(ChangeNotifier& changes, const WalletServices& services,
                                         const WorkspacePlacementFlow& placement,
                                         const WorkspacePresentationRouter& router, const bool& stopped)
    : changes_(changes), services_(services), placement_(placement), router_(router), stopped_(stopped) {}

bool WalletOperationGate::canRequestWalletOperation() const {
    const WalletServices& s = services_;
    return !placement_.placingOrder() && !s.tradingSetup.busy() && !s.execution.busy() && !s.margins.busy() &&
           walletGateFundingSettled(s.funds.phase()) && !s.protection.busy() && !s.transfers.busy() &&
           !s.session.busy() && !s.wallet.connecting() && !s.wallet.verifyingOwnership() && !s.dashboard.busy();
}

bool WalletOperationGate::presentationShowing() const { return router_.presentationShowing(); }

bool WalletOperationGate::canStartWalletOperation() const {
    // A panel that is itself the shown presentation gets false here; canRequestWalletOperation()
    // leaves the router out.
    return canRequestWalletOperation() && !router_.presentationShowing();
}

bool WalletOperationGate::accountServicesSettled() const {
    const WalletServices& s = services_;
    // An execution that is no longer busy still refuses while it holds the client ID of an
    // unresolved order.
    if (s.execution.busy() || s.execution.unresolvedClientID()) return false;
    if (s.margins.busy() || s.margins.unknown()) return false;
    if (!walletGateFundingSettled(s.funds.phase()) || s.funds.unknown()) return false;
    if (s.transfers.busy() || s.transfers.unknown()) return false;
    return !s.session.busy();
}

bool WalletOperationGate::orderOperationsAvailable() const {
    const WalletServices& s = services_;
    // placement_ is not asked, so a placement under way does not by itself turn this answer false,
    // as it does in canRequestWalletOperation().
    if (stopped_ || !accountServicesSettled()) return false;
    if (s.protection.busy() || s.protection.needsReview()) return false;
    if (s.wallet.verifyingOwnership() || s.wallet.connecting()) return false;
    if (s.dashboard.busy()) return false;
    return !s.tradingSetup.busy();
}

bool WalletOperationGate::connectedWalletIsWatched() const {
    const auto& connection = services_.wallet.connection();
    const auto& address = services_.account.address();
    // Addresses that differ only in letter case count as different accounts here.
    return connection && address && *address == connection->address();
}

bool WalletOperationGate::canExecuteProtection() const { return accountServicesSettled() && connectedWalletIsWatched(); }

} // namespace veltrane
