// The workspace's side of take-profit and stop-loss work: whether the draft may carry an entry
// bracket, whether its size can, and whether protection may be executed now.

#include "workspace/Workspace.h"

#include "account/AccountService.h"
#include "marketdata/MarketDataService.h"
#include "orders/OrderPlanner.h"
#include "support/OrderValidationError.h"
#include "text/L10n.h"
#include "workspace/WorkspaceServiceGates.h"
#include "wallet/WorkspaceWallet.h"

namespace veltrane {

bool Workspace::supportsEntryProtection() const {
    const auto& selected = market_->selected();
    return selected && selected->kind == Market::Kind::perp && !*modifyOID_ && !*positionGuard_ &&
           !isConditional(*kind_);
}

std::optional<std::string> Workspace::bracketSizeError() const {
    // The text exactly as typed: plain digits with an optional fraction, above zero; no sign, spaces,
    // grouping marks or exponent.
    try {
        (void)OrderPlanner::positiveDecimal(*size_, "Size");
        return std::nullopt;
    } catch (const OrderValidationError&) {
        return *isUSD_ ? L10n::WorkspaceProtection::enterAnOrderValueGreaterThan0InUsdBefore()
                       : L10n::WorkspaceProtection::enterAnOrderQuantityGreaterThan0BeforeAddingTp();
    }
}

bool Workspace::canExecuteProtection() const {
    // The protection service guards its own work; this only asks whether anything else competes for
    // the wallet or leaves an outcome unverified, and whether the connected wallet is the watched one.
    if (!accountServicesSettled(*this)) return false;
    const auto& connection = wallet_->connection();
    const auto& address = account_->address();
    return connection && address && *address == connection->address();
}

} // namespace veltrane
