// The workspace's side of the order draft: the commands that put a clicked book level, a side or a
// protection sizing into it check first what only the workspace knows (no placement or execution
// runs, the book is the selected market's and fresh, the position is still the one the protection
// was prepared from) and drop the review a change makes stale.

#include "VeltraneApp/workspace/Workspace.h"

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/text/l10n/Workspace.h"
#include "VeltraneApp/workspace/OrderDraftRules.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneApp/review/WorkspaceReview.h"
#include "VeltraneApp/workspace/services/WorkspaceProtection.h"

namespace veltrane {

bool Workspace::draftCommandsAllowed() const { return !placement_.placingOrder() && !execution_->busy(); }

void Workspace::setSlippagePercent(std::string value) {
    // An unacceptable text stays in the field for the user to correct, but is never kept.
    const bool acceptable = OrderDraftRules::acceptsSlippage(value);
    if (!draft_.setSlippagePercent(value)) return;
    if (acceptable) preferences_->setString(WorkspacePreferences::slippageKey, std::move(value));
    if (execution_->busy()) return;  // the order under review is being executed as reviewed
    placement_.setPreview(std::nullopt);
    review_->clear();
    draft_.setDraftError(std::nullopt);
}

void Workspace::setPreviousPositionPresentation(std::optional<PositionPresentationSnapshot> value) {
    previousPositionPresentation_.set(std::move(value));
}

bool Workspace::canUseBook(const std::string& coin) {
    const auto& selected = market_->directory().selected();
    const auto& book = market_->bookGate().book();
    if (selected && selected->coin == coin && book && book->coin == coin && market_->bookGate().canUseBookQuotes()) return true;
    draft_.setDraftError(L10n::Workspace::waitingForAFreshOrderBook());
    return false;
}

void Workspace::useBookPrice(const std::string& price, const std::string& coin) {
    if (!draftCommandsAllowed() || !canUseBook(coin)) return;
    draft_.takeBookPrice(price);
    requestOrderFocus(WorkspaceWindowRole::main);
}

void Workspace::useBookSize(const std::string& size, const std::string& coin) {
    if (!draftCommandsAllowed()) return;
    // Checked before the book: the size of an entire-position protection is the position's.
    if (draft_.sizeFollowsPosition()) {
        draft_.setDraftError(L10n::Workspace::chooseFixedQuantityBeforeChangingProtectionSize());
        return;
    }
    if (!canUseBook(coin)) return;
    draft_.takeBookSize(size);
}

void Workspace::selectOrderSide(OrderSide value) {
    if (value == draft_.side()) return;
    if (!draftCommandsAllowed() || protection_->busy() || draft_.modificationGuard() || draft_.sizeFollowsPosition()) {
        return;
    }
    draft_.switchSide(value);
    placement_.setPreview(std::nullopt);
    placement_.setPreviewAddress(std::nullopt);
    placement_.setPreviewModifyOID(std::nullopt);
    review_->clear();
}

bool Workspace::setProtectionSizing(ProtectionSizing value) {
    const auto& guard = draft_.positionGuard();
    std::optional<Position> position;
    if (guard && guard->purpose == PositionIntentPurpose::protect && !draft_.modificationGuard() &&
        draftCommandsAllowed() && !placement_.preview() && account_->state() && account_->positionDataFresh()) {
        position = OrderDraftRules::guardedPosition(*guard, account_->positions());
    }
    if (!position) {
        draft_.setDraftError(L10n::Workspace::positionChangedOrExpiredPrepareTheProtectionAgain());
        return false;
    }
    draft_.applyProtectionSizing(value, *position);
    return true;
}

void Workspace::newOrder() {
    if (!draftCommandsAllowed()) return;
    draft_.startNewOrder();
    placement_.setPreview(std::nullopt);
}

void Workspace::requestOrderFocus(WorkspaceWindowRole role) {
    if (role == WorkspaceWindowRole::main) panels_.setShowTradingPanel(true);
    orderFocusTarget_.set(role);
    orderFocusPending_.set(true);
    // A fresh token makes every request a change, even with the same target still pending.
    orderFocusToken_.set(randomUUID());
}

} // namespace veltrane
