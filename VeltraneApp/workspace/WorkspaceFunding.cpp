// The funding sheet's and the isolated-margin panel's commands. Each first makes sure that no other
// wallet operation of the workspace runs or waits for its unverified outcome to be reviewed, then
// hands over to its service and records the outcome text the service leaves in the event feed.

#include "VeltraneApp/workspace/Workspace.h"

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneApp/workspace/services/WorkspaceTransfers.h"
#include "VeltraneApp/events/EventEngine.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneApp/workspace/services/WorkspaceFunding.h"
#include "VeltraneApp/workspace/services/WorkspaceMargins.h"
#include "VeltraneApp/workspace/services/WorkspaceProtection.h"
#include "VeltraneApp/workspace/services/IdleTradingSetupFlow.h"

namespace veltrane {

namespace {

// The funding service guards its own state; this one waits for everything else.
bool fundingAllowed(const Workspace& w) {
    if (w.execution().busy() || w.transfers().busy() || w.session().busy() || w.margins().busy()) return false;
    if (w.protection().busy() || w.protection().needsReview()) return false;
    return !w.execution().unresolvedClientID() && !w.transfers().unknown() && !w.margins().unknown();
}

// The margin service guards its own state; the watched account must be the connected wallet (both
// absent counts as the same).
bool marginAllowed(const Workspace& w) {
    if (w.execution().busy() || w.transfers().busy() || w.session().busy()) return false;
    const FundingPhase phase = w.funds().phase();
    if ((phase != FundingPhase::idle && phase != FundingPhase::failed) || w.funds().unknown()) return false;
    if (w.protection().busy() || w.protection().needsReview()) return false;
    const auto& connection = w.wallet().connection();
    const std::optional<std::string> connected = connection ? std::optional(connection->address()) : std::nullopt;
    return w.account().address() == connected;
}

} // namespace

void Workspace::recordOutcome(const std::string& title, const std::optional<std::string>& detail) {
    if (!detail) return;
    events_->record(title, *detail, false, LocalMessageCategory::activity, std::nullopt, true);
}

Task<void> Workspace::previewFunding() {
    if (!fundingAllowed(*this)) co_return;
    co_await funds_->makePreview();
}

Task<void> Workspace::prepareFundingDepositNetwork() {
    if (!fundingAllowed(*this)) co_return;
    QPointer<Workspace> weak(this);
    co_await funds_->prepareDepositNetwork();
    if (weak) weak->recordOutcome(L10n::Common::depositNetwork(), weak->funds_->detail());
}

Task<void> Workspace::confirmFunding() {
    if (!fundingAllowed(*this)) co_return;
    QPointer<Workspace> weak(this);
    co_await funds_->confirm();
    if (weak) weak->recordOutcome(L10n::Common::funding(), weak->funds_->detail());
}

Task<void> Workspace::confirmMargin() {
    if (!marginAllowed(*this)) co_return;
    QPointer<Workspace> weak(this);
    co_await margins_->confirm();
    if (weak) weak->recordOutcome(L10n::Common::marginAdjustment(), weak->margins_->detail());
}

} // namespace veltrane
