// The order draft: the fields the order ticket edits, their change rules, and the commands that put a
// clicked book level, a side or a protection sizing into the draft.

#include "VeltraneApp/workspace/Workspace.h"

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/text/l10n/Workspace.h"
#include "VeltraneApp/workspace/OrderDraftRules.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneApp/review/WorkspaceReview.h"
#include "VeltraneApp/workspace/services/ProtectionService.h"

namespace veltrane {

bool Workspace::draftCommandsAllowed() const { return !*placingOrder_ && !execution_->busy(); }

void Workspace::setSide(OrderSide value) { side_.set(value); }

void Workspace::setSlippagePercent(std::string value) {
    const bool changed = value != *slippagePercent_;
    slippagePercent_.set(value);
    if (!changed) return;
    // An unacceptable text stays in the field for the user to correct, but is never kept.
    if (OrderDraftRules::acceptsSlippage(value)) {
        preferences_->setString(WorkspacePreferences::slippageKey, std::move(value));
    }
    if (execution_->busy()) return;  // the order under review is being executed as reviewed
    setPreview(std::nullopt);
    review_->clear();
    setDraftError(std::nullopt);
}

void Workspace::setKind(OrderKind value) {
    kind_.set(value);
    if (isConditional(value)) setEntryTPSLEnabled(false);
}

// A refusal names what was typed: once that text changes, the line under the ticket would describe an
// order that is no longer the draft, so it goes and the next check speaks for the new text.
void Workspace::setSize(std::string value) {
    if (size_.set(std::move(value))) setDraftError(std::nullopt);
}
void Workspace::setPrice(std::string value) {
    if (price_.set(std::move(value))) setDraftError(std::nullopt);
}
void Workspace::setTrigger(std::string value) {
    if (trigger_.set(std::move(value))) setDraftError(std::nullopt);
}
void Workspace::setLeverage(std::int64_t value) { leverage_.set(value); }

void Workspace::setReduceOnly(bool value) {
    reduceOnly_.set(value);
    if (value) setEntryTPSLEnabled(false);
}

void Workspace::setEntryTPSLEnabled(bool value) {
    const bool changed = entryTPSLEnabled_.set(value);
    if (value) setReduceOnly(false);
    if (changed) setDraftError(std::nullopt);
}

void Workspace::setEntryProtectionUnit(EntryProtectionUnit value) { entryProtectionUnit_.set(value); }
void Workspace::setEntryTakeProfit(std::string value) {
    if (entryTakeProfit_.set(std::move(value))) setDraftError(std::nullopt);
}
void Workspace::setEntryStopLoss(std::string value) {
    if (entryStopLoss_.set(std::move(value))) setDraftError(std::nullopt);
}
void Workspace::setTriggerExecution(TriggerExecution value) { triggerExecution_.set(value); }
void Workspace::setTimeInForce(TimeInForce value) { timeInForce_.set(value); }

void Workspace::setPositionGuard(std::optional<PositionIntentGuard> value) {
    const bool guarded = value.has_value();
    positionGuard_.set(std::move(value));
    if (guarded) setEntryTPSLEnabled(false);
}

void Workspace::assignProtectionSizing(ProtectionSizing value) { protectionSizing_.set(value); }

void Workspace::setPreviousPositionPresentation(std::optional<PositionPresentationSnapshot> value) {
    previousPositionPresentation_.set(std::move(value));
}

void Workspace::setIsUSD(bool value) { isUSD_.set(value); }
void Workspace::setDraftError(std::optional<std::string> value) { draftError_.set(std::move(value)); }
void Workspace::setPreview(std::optional<OrderIntent> value) { preview_.set(std::move(value)); }
void Workspace::setPreviewAddress(std::optional<std::string> value) { previewAddress_.set(std::move(value)); }
void Workspace::setPreviewModifyOID(std::optional<std::uint64_t> value) { previewModifyOID_.set(value); }
void Workspace::setPreviewOrigin(WorkspaceWindowRole value) { previewOrigin_.set(value); }

void Workspace::setModifyOID(std::optional<std::uint64_t> value) {
    modifyOID_.set(value);
    if (value) setEntryTPSLEnabled(false);
}

void Workspace::setModificationGuard(std::optional<OrderModificationGuard> value) {
    modificationGuard_.set(std::move(value));
}

bool Workspace::canUseBook(const std::string& coin) {
    const auto& selected = market_->selected();
    const auto& book = market_->book();
    if (selected && selected->coin == coin && book && book->coin == coin && market_->canUseBookQuotes()) return true;
    setDraftError(L10n::Workspace::waitingForAFreshOrderBook());
    return false;
}

void Workspace::useBookPrice(const std::string& price, const std::string& coin) {
    if (!draftCommandsAllowed() || !canUseBook(coin)) return;
    setPrice(price);
    const bool entirePosition = *protectionSizing_ == ProtectionSizing::entirePosition;
    if (entirePosition) {
        setKind(*kind_);
    } else if (*modificationGuard_) {
        setKind((*modificationGuard_)->kind());
    } else {
        setKind(OrderKind::limit);
    }
    if (entirePosition) setTriggerExecution(TriggerExecution::limit);
    if (*modificationGuard_ && isConditional(*kind_)) setTriggerExecution(TriggerExecution::limit);
    requestOrderFocus(WorkspaceWindowRole::main);
}

void Workspace::useBookSize(const std::string& size, const std::string& coin) {
    if (!draftCommandsAllowed()) return;
    // Checked before the book: the size of an entire-position protection is the position's.
    if (*protectionSizing_ == ProtectionSizing::entirePosition) {
        setDraftError(L10n::Workspace::chooseFixedQuantityBeforeChangingProtectionSize());
        return;
    }
    if (!canUseBook(coin)) return;
    setSize(size);
    setIsUSD(false);  // the book's sizes are in base units
}

void Workspace::selectOrderSide(OrderSide value) {
    if (value == *side_) return;
    if (!draftCommandsAllowed() || protection_->busy() || *modificationGuard_ ||
        *protectionSizing_ == ProtectionSizing::entirePosition) {
        return;
    }
    if (*positionGuard_) {
        // The other side no longer closes, protects or reverses the position the draft came from.
        setPositionGuard(std::nullopt);
        setReduceOnly(false);
    }
    setSide(value);
    setPreview(std::nullopt);
    setPreviewAddress(std::nullopt);
    setPreviewModifyOID(std::nullopt);
    review_->clear();
    setDraftError(std::nullopt);
}

bool Workspace::setProtectionSizing(ProtectionSizing value) {
    const auto& guard = *positionGuard_;
    std::optional<Position> position;
    if (guard && guard->purpose == PositionIntentPurpose::protect && !*modificationGuard_ && draftCommandsAllowed() &&
        !*preview_ && account_->state() && account_->positionDataFresh()) {
        position = OrderDraftRules::guardedPosition(*guard, account_->positions());
    }
    if (!position) {
        setDraftError(L10n::Workspace::positionChangedOrExpiredPrepareTheProtectionAgain());
        return false;
    }
    if (value == ProtectionSizing::entirePosition) {
        setSize(OrderDraftRules::entirePositionSize(*position));
        setIsUSD(false);
        setReduceOnly(true);
        setLeverage(position->leverage.value);
    }
    assignProtectionSizing(value);
    setDraftError(std::nullopt);
    return true;
}

void Workspace::newOrder() {
    if (!draftCommandsAllowed()) return;
    setEntryTPSLEnabled(false);
    setEntryProtectionUnit(EntryProtectionUnit::percent);
    setEntryTakeProfit({});
    setEntryStopLoss({});
    setModifyOID(std::nullopt);
    setModificationGuard(std::nullopt);
    setPositionGuard(std::nullopt);
    assignProtectionSizing(ProtectionSizing::fixed);
    setSize({});
    setDraftError(std::nullopt);
    setPreview(std::nullopt);
}

void Workspace::requestOrderFocus(WorkspaceWindowRole role) {
    if (role == WorkspaceWindowRole::main) setShowTradingPanel(true);
    orderFocusTarget_.set(role);
    orderFocusPending_.set(true);
    // A fresh token makes every request a change, even with the same target still pending.
    orderFocusToken_.set(randomUUID());
}

} // namespace veltrane
