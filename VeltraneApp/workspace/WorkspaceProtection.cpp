// The workspace's side of take-profit and stop-loss work: whether the draft may carry an entry
// bracket, whether its size can, the preparation of an entry bracket or of a resting parent's linked
// orders, and the confirmation of a prepared batch. Whether protection may be executed now is the
// wallet-operation gate's answer.

#include "VeltraneApp/workspace/Workspace.h"

#include <algorithm>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneApp/events/EventEngine.h"
#include "VeltraneApp/workspace/WalletOperationGate.h"
#include "VeltraneApp/workspace/services/WorkspaceProtection.h"
#include "VeltraneApp/workspace/services/IdleTradingSetupFlow.h"
#include "VeltraneCore/orders/OrderPlanner.h"
#include "VeltraneCore/orders/ProtectionReceipt.h"
#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/WorkspaceProtection.h"

namespace veltrane {

bool Workspace::supportsEntryProtection() const {
    const auto& selected = market_->directory().selected();
    return selected && selected->kind == Market::Kind::perp && !draft_.modifyOID() && !draft_.positionGuard() &&
           !isConditional(draft_.kind());
}

std::optional<std::string> Workspace::bracketSizeError() const {
    // The text exactly as typed: plain digits with an optional fraction, above zero; no sign, spaces,
    // grouping marks or exponent.
    try {
        (void)OrderPlanner::positiveDecimal(draft_.size(), "Size");
        return std::nullopt;
    } catch (const OrderValidationError&) {
        return draft_.isUSD() ? L10n::WorkspaceProtection::enterAnOrderValueGreaterThan0InUsdBefore()
                       : L10n::WorkspaceProtection::enterAnOrderQuantityGreaterThan0BeforeAddingTp();
    }
}

bool Workspace::prepareBracket(bool present) {
    if (!walletGate_->canStartWalletOperation() || !walletGate_->canExecuteProtection()) return false;
    if (draft_.modifyOID() || draft_.positionGuard() || draft_.reduceOnly() || isConditional(draft_.kind())) return false;
    const auto& selected = market_->directory().selected();
    if (!selected || selected->kind != Market::Kind::perp) return false;
    const auto& marks = market_->directory().freshMarks();
    const auto mark = marks.find(selected->coin);
    if (mark == marks.end()) return false;
    if (auto sizeError = bracketSizeError()) {
        draft_.setDraftError(std::move(sizeError));
        return false;
    }

    // The entry alone: no trigger, not reduce-only, no guards, a fixed size.
    OrderDraft draft = draft_.plannerDraft(*selected, mark->second);
    const OrderDraft entryOnly;
    draft.trigger = entryOnly.trigger;
    draft.reduceOnly = entryOnly.reduceOnly;
    draft.positionGuard = entryOnly.positionGuard;
    draft.modificationGuard = entryOnly.modificationGuard;
    draft.protectionSizing = entryOnly.protectionSizing;
    draft.triggerExecution = TriggerExecution::limit;
    std::optional<OrderIntent> entry;
    try {
        entry = OrderPlanner::preview(draft, receiptClock_());
    } catch (const Error& refusal) {
        draft_.setDraftError(refusal.description());
        return false;
    }

    const Market market = *selected;  // a copy: the protection service keeps its own
    if (!protection_->prepare(market, entry, std::nullopt, std::nullopt)) return false;
    if (draft_.entryTPSLEnabled()) {
        protection_->setTakeProfit(draft_.entryTakeProfit());
        protection_->setStopLoss(draft_.entryStopLoss());
    }
    if (present) router_.setOverlay(Overlay::protection);
    draft_.setDraftError(std::nullopt);
    return true;
}

bool Workspace::prepareLinkedProtection(const OpenOrder& parent) {
    if (!walletGate_->canStartWalletOperation() || !walletGate_->canExecuteProtection()) return false;
    const auto& orders = *account_->orders();
    if (std::find(orders.begin(), orders.end(), parent) == orders.end()) return false;
    const auto& markets = *market_->directory().markets();
    const auto market = std::find_if(markets.begin(), markets.end(),
                                     [&](const Market& candidate) { return candidate.coin == parent.coin; });
    if (market == markets.end()) return false;
    std::vector<OpenOrder> children;
    try {
        children = ProtectionOrders::children(parent);
    } catch (const Error& refusal) {
        draft_.setDraftError(refusal.description());
        return false;
    }
    // The protection service seeds its take-profit fields from the first original and its stop-loss
    // fields from the last.
    std::stable_partition(children.begin(), children.end(), [](const OpenOrder& child) {
        return child.orderType && child.orderType->starts_with("Take Profit");
    });
    if (children.size() != 2) return false;
    const Market chosen = *market;
    if (!protection_->prepare(chosen, std::nullopt, std::move(children), parent)) return false;
    router_.setOverlay(Overlay::protection);
    return true;
}

bool Workspace::preparePositionProtection(const Position& position) {
    if (!walletGate_->canStartWalletOperation() || !walletGate_->canExecuteProtection()) return false;
    if (!account_->state() || !account_->positionDataFresh()) return false;
    const std::vector<Position> positions = account_->positions();
    const auto held = std::find_if(positions.begin(), positions.end(),
                                   [&](const Position& candidate) { return candidate.coin == position.coin; });
    if (held == positions.end()) return false;
    const auto size = ReviewDecimal::parseIfValid(held->szi);
    if (!size || size->isZero()) return false;
    const auto& markets = *market_->directory().markets();
    const auto market = std::find_if(markets.begin(), markets.end(), [&](const Market& candidate) {
        return candidate.coin == position.coin && candidate.kind == Market::Kind::perp;
    });
    if (market == markets.end() || market->isBuilderPerp()) return false;
    const Market chosen = *market;  // a copy: the protection service keeps its own
    // No entry draft and no originals: the panel offers a new pair or the position's own orders.
    if (!protection_->prepare(chosen, std::nullopt, std::nullopt, std::nullopt)) return false;
    router_.setOverlay(Overlay::protection);
    return true;
}

Task<void> Workspace::confirmProtection() {
    if (!walletGate_->canExecuteProtection()) co_return;
    if (!placement_.tradingSessionReady()) {
        router_.setOverlay(Overlay::tradingSession);
        co_return;
    }
    QPointer<Workspace> weak(this);
    co_await protection_->confirm(true);
    if (!weak) co_return;
    if (protection_->requiresSessionAuthorization()) router_.setOverlay(Overlay::tradingSession);
    if (const auto& detail = protection_->detail()) {
        events_->record(L10n::Common::tpSlBatch(), *detail, false, LocalMessageCategory::activity, std::nullopt, true);
    }
}

} // namespace veltrane
