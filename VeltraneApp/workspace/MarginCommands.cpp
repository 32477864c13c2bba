/*
 * Confirms a margin change around one suspension: a gate read from the wallet services, then the
 * margin service's confirmation, whose detail text becomes an activity event. The gate is read
 * once, before the wait; after it, the owner's life is checked before anything else is touched.
 */
#include "VeltraneApp/workspace/MarginCommands.h"

#include <optional>
#include <string>

#include <QPointer>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/events/EventEngine.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/session/WorkspaceTradingSession.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneApp/workspace/WalletServices.h"
#include "VeltraneApp/workspace/services/WorkspaceFunding.h"
#include "VeltraneApp/workspace/services/WorkspaceMargins.h"
#include "VeltraneApp/workspace/services/WorkspaceProtection.h"
#include "VeltraneApp/workspace/services/WorkspaceTransfers.h"
#include "VeltraneCore/text/l10n/Common.h"

namespace veltrane {

MarginCommands::MarginCommands(ChangeNotifier& owner, const WalletServices& services, EventEngine& events)
    : owner_(owner), services_(services), events_(events) {}

bool MarginCommands::marginAllowed() const {
    const WalletServices& s = services_;
    if (s.execution.busy() || s.transfers.busy() || s.session.busy()) return false;
    const FundingPhase phase = s.funds.phase();
    // Only idle and failed leave the gate open, and an unknown funding outcome closes it even in
    // those two phases.
    if ((phase != FundingPhase::idle && phase != FundingPhase::failed) || s.funds.unknown()) return false;
    if (s.protection.busy() || s.protection.needsReview()) return false;
    const auto& connection = s.wallet.connection();
    // With no connection this is nullopt, so a watched address without a connected wallet fails
    // the comparison below.
    const std::optional<std::string> connected = connection ? std::optional(connection->address()) : std::nullopt;
    return s.account.address() == connected;
}

Task<void> MarginCommands::confirmMargin() {
    if (!marginAllowed()) co_return;
    // Taken before the suspension, because afterwards the members may refer to objects that are
    // gone; the early return has to precede any use of them.
    QPointer<ChangeNotifier> alive(&owner_);
    co_await services_.margins.confirm();
    if (!alive) co_return;
    if (const auto& detail = services_.margins.detail()) {
        events_.record(L10n::Common::marginAdjustment(), *detail, false, LocalMessageCategory::activity,
                       std::nullopt, true);
    }
}

} // namespace veltrane
