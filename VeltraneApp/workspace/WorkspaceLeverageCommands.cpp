/*
 * Gates, opens and confirms a leverage change, with the router's leverage adjustment as the shared
 * state that says whether the editor is open and for which request. Preparing copies the market,
 * connection and leverage into an adjustment with a random id; confirming recognises the editor by
 * that id before, during and after the awaited update. Leverage is read from a snapshot taken anew
 * for each question, and a successful update flows back into the draft and the trading limits.
 */
#include "VeltraneApp/workspace/WorkspaceLeverageCommands.h"

#include <QPointer>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneApp/marketdata/MarketDirectory.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneApp/workspace/TradingLimitService.h"
#include "VeltraneApp/workspace/WalletOperationGate.h"
#include "VeltraneApp/workspace/WalletServices.h"
#include "VeltraneApp/workspace/WorkspaceOrderDraft.h"
#include "VeltraneApp/workspace/WorkspacePresentationRouter.h"
#include "VeltraneApp/workspace/services/WorkspaceFunding.h"
#include "VeltraneApp/workspace/services/WorkspaceMargins.h"
#include "VeltraneApp/workspace/services/WorkspaceProtection.h"
#include "VeltraneApp/workspace/services/WorkspaceTransfers.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/CoroutineFrameWarning.h"
#include "VeltraneCore/support/UUIDText.h"

namespace veltrane {

// Stores references only, so what is passed in must outlive this object. `stopped` is a reference
// too, which lets a confirmation already under way see the flag being set later.
WorkspaceLeverageCommands::WorkspaceLeverageCommands(ChangeNotifier& owner, const WalletServices& services,
                                                     WalletOperationGate& walletGate,
                                                     WorkspacePresentationRouter& router, WorkspaceOrderDraft& draft,
                                                     TradingLimitService& tradingLimits,
                                                     const MarketDirectory& directory, const Clock& clock,
                                                     const bool& stopped)
    : owner_(owner), services_(services), walletGate_(walletGate), router_(router), draft_(draft),
      tradingLimits_(tradingLimits), directory_(directory), clock_(clock), stopped_(stopped) {}

std::optional<Leverage> WorkspaceLeverageCommands::currentMarketLeverage() const {
    const auto snapshot = tradingLimits_.snapshot(services_.account.address(), directory_.selected(), clock_.wallMilliseconds());
    if (!snapshot) return std::nullopt;
    return snapshot->leverage;
}

bool WorkspaceLeverageCommands::canAdjustLeverage() const {
    if (!walletGate_.canStartWalletOperation()) return false;
    if (services_.execution.unresolvedClientID()) return false;
    // Only the connected wallet can sign for the account, so it must be the watched one.
    const auto& connection = services_.wallet.connection();
    const auto& watched = services_.account.address();
    // Two absent addresses do not count as a match: either one missing refuses.
    if (!connection || !watched || *watched != connection->address()) return false;
    if (!currentMarketLeverage()) return false;
    const auto& market = directory_.selected();
    if (!market || market->kind != Market::Kind::perp || market->isBuilderPerp()) return false;
    return !services_.funds.unknown() && !services_.margins.unknown() && !services_.transfers.unknown() &&
           !services_.protection.needsReview();
}

void WorkspaceLeverageCommands::prepareLeverageAdjustment() {
    if (!canAdjustLeverage()) return;
    const auto& market = directory_.selected();
    const auto& connection = services_.wallet.connection();
    // Taken with a later clock reading than the gate's, so it can be none although the gate has
    // just passed: data 14,999 ms old there may be 15,000 ms old here, no longer under the 15 s
    // limit. The editor is then simply not opened.
    const auto snapshot = tradingLimits_.snapshot(services_.account.address(), market, clock_.wallMilliseconds());
    if (!market || !connection || !snapshot) return;
    // Without a maximum of at least 1 no leverage is valid here, so no update could be sent.
    if (market->kind != Market::Kind::perp || market->isBuilderPerp() || market->maxLeverage < 1) {
        router_.setLeverageAdjustment(std::nullopt);
        return;
    }
    // A snapshot that does not fit this address and market throws; caught here, it ends as a
    // closed editor instead of reaching the caller.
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

Task<void> WorkspaceLeverageCommands::confirmLeverageAdjustment(LeverageAdjustment adjustment, std::int64_t value) {
    // The weaker of the gate's two questions: opening also requires that nothing is presented,
    // which the open editor itself would fail.
    if (!walletGate_.canRequestWalletOperation()) co_return;
    const auto& open = router_.leverageAdjustment();
    if (!open || open->id != adjustment.id) co_return;  // closed or replaced meanwhile

    // Held weakly: a workspace that goes away makes the update stale instead of being kept alive. While
    // it is there, so is this object, which it owns.
    QPointer<ChangeNotifier> weak(&owner_);
    // `weak` has to be tested first, because all the rest, `stopped_` included, is reached through
    // `this`, which is valid only while the owner lives. The id, market and address are copies, so
    // the check compares the present state with what the editor was opened for.
    auto isCurrent = [weak, this, id = adjustment.id, market = adjustment.market,
                      address = adjustment.connection.address()] {
        if (!weak || stopped_) return false;
        const auto& held = router_.leverageAdjustment();
        if (!held || held->id != id) return false;
        const auto& selected = directory_.selected();
        if (!selected || !(*selected == market)) return false;
        const auto& watched = services_.account.address();
        return watched.has_value() && *watched == address;
    };
    WorkspaceExecution& execution = services_.execution;
    const bool updated = co_await execution.updateLeverage(adjustment, value, std::move(isCurrent));
    // Must come before any member is touched, since the owner may have gone during the await.
    if (!weak || !updated) co_return;

    // Looked up again because the selection and the watched account may have moved during the
    // await. If 10 is confirmed for one market and another is selected when the update succeeds,
    // the draft keeps its own leverage and no re-read is asked for here.
    const auto& selected = directory_.selected();
    const auto& watched = services_.account.address();
    if (selected && *selected == adjustment.market && watched && *watched == adjustment.connection.address()) {
        if (draft_.leverage() != value) draft_.setLeverage(value);
        // Reads the account's leverage back at once.
        tradingLimits_.watch(watched, selected, true);
    }
    // Independent of the market check above; an editor opened in the meantime has another id and
    // stays open.
    if (const auto& still = router_.leverageAdjustment(); still && still->id == adjustment.id) {
        router_.setLeverageAdjustment(std::nullopt);
    }
}

} // namespace veltrane
