/*
 * Runs the funding steps as coroutines behind one shared gate. A command that fundingAllowed()
 * refuses ends at once, with no queueing and no event. Otherwise the funding service does the
 * work; the deposit-network and confirm steps then pass its detail to the event feed, while the
 * preview records nothing.
 */
#include "VeltraneApp/workspace/FundingCommands.h"

#include <QPointer>

#include "VeltraneApp/events/EventEngine.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/session/WorkspaceTradingSession.h"
#include "VeltraneApp/workspace/WalletServices.h"
#include "VeltraneApp/workspace/services/WorkspaceFunding.h"
#include "VeltraneApp/workspace/services/WorkspaceMargins.h"
#include "VeltraneApp/workspace/services/WorkspaceProtection.h"
#include "VeltraneApp/workspace/services/WorkspaceTransfers.h"
#include "VeltraneCore/text/l10n/Common.h"

namespace veltrane {

FundingCommands::FundingCommands(ChangeNotifier& owner, const WalletServices& services, EventEngine& events)
    : owner_(owner), services_(services), events_(events) {}

bool FundingCommands::fundingAllowed() const {
    const WalletServices& s = services_;
    if (s.execution.busy() || s.transfers.busy() || s.session.busy() || s.margins.busy()) return false;
    if (s.protection.busy() || s.protection.needsReview()) return false;
    // Being idle is not enough: an execution that is no longer busy but still has an unresolved
    // client ID gives false here.
    return !s.execution.unresolvedClientID() && !s.transfers.unknown() && !s.margins.unknown();
}

Task<void> FundingCommands::previewFunding() {
    if (!fundingAllowed()) co_return;
    co_await services_.funds.makePreview();
}

Task<void> FundingCommands::prepareFundingDepositNetwork() {
    if (!fundingAllowed()) co_return;
    // Taken before the wait and kept in the coroutine's frame, so it can be tested on resumption
    // without touching members that may be gone.
    QPointer<ChangeNotifier> alive(&owner_);
    co_await services_.funds.prepareDepositNetwork();
    if (!alive) co_return;
    if (const auto& detail = services_.funds.detail()) {
        events_.record(L10n::Common::depositNetwork(), *detail, false, LocalMessageCategory::activity, std::nullopt,
                       true);
    }
}

Task<void> FundingCommands::confirmFunding() {
    if (!fundingAllowed()) co_return;
    QPointer<ChangeNotifier> alive(&owner_);
    co_await services_.funds.confirm();
    if (!alive) co_return;
    // Reached only once the owner is known to exist, as services_ and events_ are read through
    // this. An empty detail records no event.
    if (const auto& detail = services_.funds.detail()) {
        events_.record(L10n::Common::funding(), *detail, false, LocalMessageCategory::activity, std::nullopt, true);
    }
}

} // namespace veltrane
