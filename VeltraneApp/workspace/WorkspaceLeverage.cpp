// The workspace's side of the leverage editor: when it may open, opening it on the account's fresh
// leverage, and applying a confirmed update's outcome to the draft and the trading limits.

#include "VeltraneApp/workspace/Workspace.h"

#include <QPointer>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneApp/workspace/TradingLimitService.h"
#include "VeltraneApp/workspace/services/WorkspaceTransfers.h"
#include "VeltraneApp/workspace/services/WorkspaceFunding.h"
#include "VeltraneApp/workspace/services/WorkspaceMargins.h"
#include "VeltraneApp/workspace/services/WorkspaceProtection.h"
#include "VeltraneApp/workspace/WalletOperationGate.h"
#include "VeltraneCore/support/CoroutineFrameWarning.h"
#include "VeltraneCore/support/UUIDText.h"

namespace veltrane {

std::optional<Leverage> Workspace::currentMarketLeverage() const {
    const auto snapshot = tradingLimits_->snapshot(account_->address(), market_->directory().selected(), clock_->wallMilliseconds());
    if (!snapshot) return std::nullopt;
    return snapshot->leverage;
}

bool Workspace::canAdjustLeverage() const {
    if (!walletGate_->canStartWalletOperation()) return false;
    if (execution_->unresolvedClientID()) return false;
    // Only the connected wallet can sign for the account, so it must be the watched one.
    const auto& connection = wallet_->connection();
    const auto& watched = account_->address();
    if (!connection || !watched || *watched != connection->address()) return false;
    if (!currentMarketLeverage()) return false;
    const auto& market = market_->directory().selected();
    if (!market || market->kind != Market::Kind::perp || market->isBuilderPerp()) return false;
    return !funds_->unknown() && !margins_->unknown() && !transfers_->unknown() && !protection_->needsReview();
}

void Workspace::prepareLeverageAdjustment() {
    if (!canAdjustLeverage()) return;
    const auto& market = market_->directory().selected();
    const auto& connection = wallet_->connection();
    const auto snapshot = tradingLimits_->snapshot(account_->address(), market, clock_->wallMilliseconds());
    if (!market || !connection || !snapshot) return;
    // Without a maximum of at least 1 no leverage is valid here, so no update could be sent.
    if (market->kind != Market::Kind::perp || market->isBuilderPerp() || market->maxLeverage < 1) {
        router_.setLeverageAdjustment(std::nullopt);
        return;
    }
    try {
        snapshot->validate(connection->address(), *market);
    } catch (const std::exception&) {
        router_.setLeverageAdjustment(std::nullopt);
        return;
    }
    // An update resends the current mode, which such a market accepts only as isolated.
    if (market->onlyIsolated && snapshot->leverage.type != "isolated") {
        router_.setLeverageAdjustment(std::nullopt);
        return;
    }
    router_.setLeverageAdjustment(LeverageAdjustment{randomUUID(), *market, *connection, snapshot->leverage});
}

Task<void> Workspace::confirmLeverageAdjustment(LeverageAdjustment adjustment, std::int64_t value) {
    if (!walletGate_->canRequestWalletOperation()) co_return;
    const auto& open = router_.leverageAdjustment();
    if (!open || open->id != adjustment.id) co_return;  // closed or replaced meanwhile

    // Held weakly: a workspace that goes away makes the update stale instead of being kept alive.
    QPointer<Workspace> weak(this);
    auto isCurrent = [weak, id = adjustment.id, market = adjustment.market,
                      address = adjustment.connection.address()] {
        if (!weak || weak->stopped()) return false;
        const auto& held = weak->router().leverageAdjustment();
        if (!held || held->id != id) return false;
        const auto& selected = weak->market().directory().selected();
        if (!selected || !(*selected == market)) return false;
        const auto& watched = weak->account().address();
        return watched.has_value() && *watched == address;
    };
    WorkspaceExecution& execution = *execution_;
    const bool updated = co_await execution.updateLeverage(adjustment, value, std::move(isCurrent));
    if (!weak || !updated) co_return;

    const auto& selected = market_->directory().selected();
    const auto& watched = account_->address();
    if (selected && *selected == adjustment.market && watched && *watched == adjustment.connection.address()) {
        if (draft_.leverage() != value) draft_.setLeverage(value);
        // Reads the account's leverage back at once.
        tradingLimits_->watch(watched, selected, true);
    }
    if (const auto& still = router_.leverageAdjustment(); still && still->id == adjustment.id) {
        router_.setLeverageAdjustment(std::nullopt);
    }
}

} // namespace veltrane
