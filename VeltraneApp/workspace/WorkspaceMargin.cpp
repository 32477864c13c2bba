// The workspace's side of isolated margin: opening the margin panel for one isolated position of the
// watched account, with the position handed to the margin service as the account shows it now.

#include "VeltraneApp/workspace/Workspace.h"

#include <algorithm>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneApp/workspace/services/WorkspaceMargins.h"
#include "VeltraneApp/workspace/WalletOperationGate.h"
#include "VeltraneCore/support/ReviewDecimal.h"

namespace veltrane {

bool Workspace::prepareIsolatedMargin(const Position& position) {
    if (!walletGate_->canStartWalletOperation()) return false;
    if (position.leverage.type != "isolated") return false;
    // Only the connected wallet can sign for the account, so it must be the watched one.
    const auto& connection = wallet_->connection();
    const auto& watched = account_->address();
    if (!connection || !watched || *watched != connection->address()) return false;
    if (!account_->state() || !account_->positionDataFresh()) return false;

    // The account must still hold this position as offered: same coin, non-zero size and leverage.
    const std::vector<Position> positions = account_->positions();
    const auto current = std::find_if(positions.begin(), positions.end(),
                                      [&](const Position& held) { return held.coin == position.coin; });
    if (current == positions.end() || current->leverage != position.leverage) return false;
    const auto size = ReviewDecimal::parseIfValid(current->szi);
    const auto offered = ReviewDecimal::parseIfValid(position.szi);
    if (!size || size->isZero() || !offered || !(*size == *offered)) return false;

    const auto& markets = *market_->directory().markets();
    const auto market = std::find_if(markets.begin(), markets.end(),
                                     [&](const Market& candidate) { return candidate.coin == position.coin; });
    if (market == markets.end()) return false;
    const Market chosen = *market;  // a copy: the service keeps its own
    const Position held = *current;
    if (!margins_->prepare(held, chosen, connection->address())) return false;
    router_.setOverlay(Overlay::margin);
    return true;
}

} // namespace veltrane
