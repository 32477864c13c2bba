// Between the draft and everything that reviews or submits an order: whether an order may be placed
// now, the validated intent of the draft, and the draft of a position action.

#include "VeltraneApp/workspace/Workspace.h"

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneCore/orders/OrderPlanner.h"
#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/text/l10n/Workspace.h"
#include "VeltraneApp/wallet/DashboardRecoveryService.h"
#include "VeltraneApp/workspace/services/WorkspaceProtection.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneApp/workspace/WorkspaceTicketCommands.h"

#include <algorithm>

namespace veltrane {

namespace {

const Position* firstPositionIn(const std::vector<Position>& positions, const std::string& coin) {
    const auto found = std::find_if(positions.begin(), positions.end(),
                                    [&](const Position& position) { return position.coin == coin; });
    return found == positions.end() ? nullptr : &*found;
}

// The account still holds exactly the position the action was offered for: same non-zero size, same
// leverage. A size that does not read counts as changed.
bool stillCurrent(const Position& current, const Position& offered) {
    const auto currentSize = ReviewDecimal::parseIfValid(current.szi);
    const auto offeredSize = ReviewDecimal::parseIfValid(offered.szi);
    if (!currentSize || currentSize->isZero() || !offeredSize || !(*currentSize == *offeredSize)) return false;
    return current.leverage == offered.leverage;
}

} // namespace

OrderIntent Workspace::makeOrderIntent() const {
    const auto& selected = market_->directory().selected();
    if (!selected) throw OrderValidationError::invalid(L10n::Workspace::selectAMarketFirst());
    if (market_->status().connection() != ConnectionState::live) {
        throw OrderValidationError::invalid(L10n::Workspace::liveMarketDataIsRequiredToPlaceAnOrder());
    }
    const auto& markets = *market_->directory().markets();
    const auto& marks = market_->directory().freshMarks();
    const auto mark = marks.find(selected->coin);
    if (std::find(markets.begin(), markets.end(), *selected) == markets.end() || mark == marks.end()) {
        throw OrderValidationError::invalid(L10n::Workspace::aFreshMarkPriceIsRequiredToPlaceAnOrder());
    }
    // Stops and take-profits judge their trigger against the fresh mark; market and limit orders are
    // priced from the market's context (its mid when it has one).
    double reference = mark->second;
    if (!isConditional(draft_.kind())) {
        if (const auto context = market_->directory().context()) reference = context->price();
    }

    OrderIntent intent = OrderPlanner::preview(draft_.plannerDraft(*selected, reference), receiptClock_());

    if (const auto& address = account_->address()) {
        intent.validateModificationTarget(draft_.modifyOID(), *address);
        if (const auto& guard = draft_.modificationGuard()) guard->validate(*account_->orders(), intent, *address);
    } else if (draft_.modifyOID()) {
        throw OrderValidationError::invalid(L10n::Workspace::watchTheOriginalOrderSAccountBeforeModifyingIt());
    }
    const std::vector<Position> positions = account_->positions();
    const Position* current = firstPositionIn(positions, selected->coin);
    intent.validatePosition(current ? std::optional(*current) : std::nullopt);
    return intent;
}

bool Workspace::preparePosition(const Position& position, PositionIntentPurpose purpose, const Decimal& fraction,
                                OrderKind kind) {
    if (!ticketCommands_->draftCommandsAllowed()) {
        draft_.setDraftError(L10n::Workspace::waitForTheCurrentExecutionToFinish());
        return false;
    }
    const std::vector<Position> positions = account_->positions();
    const Position* current =
        account_->state() && account_->positionDataFresh() ? firstPositionIn(positions, position.coin) : nullptr;
    if (!current || !stillCurrent(*current, position)) {
        draft_.setDraftError(L10n::Workspace::positionDataChangedOrExpiredRefreshThePositionBeforePreparing());
        return false;
    }
    const auto& markets = *market_->directory().markets();
    const auto market = std::find_if(markets.begin(), markets.end(),
                                     [&](const Market& candidate) { return candidate.coin == position.coin; });
    if (market == markets.end()) {
        draft_.setDraftError(L10n::Workspace::thisPositionSMarketIsNotAvailableInTheCurrent());
        return false;
    }
    PositionOrderDraft prepared;
    try {
        prepared = PositionOrderDraft::prepare(*current, *market, purpose, fraction, kind);
    } catch (const OrderValidationError& refusal) {
        draft_.setDraftError(refusal.sentence());
        return false;
    }

    const auto& selected = market_->directory().selected();
    if (!selected || selected->coin != position.coin) {
        const Market switchTo = *market;  // a copy: the switch may publish a new catalog
        select(switchTo);
    }
    draft_.setModifyOID(std::nullopt);
    draft_.setModificationGuard(std::nullopt);
    placement_.setPreview(std::nullopt);
    draft_.setDraftError(std::nullopt);
    draft_.setSide(prepared.side);
    draft_.setKind(prepared.kind);
    draft_.setIsUSD(false);
    draft_.setSize(prepared.size);
    draft_.setReduceOnly(prepared.reduceOnly);
    draft_.setLeverage(prepared.leverage);
    draft_.setPositionGuard(prepared.guardValue);
    draft_.assignProtectionSizing(ProtectionSizing::fixed);
    const auto context = market_->directory().context();
    draft_.setPrice(context ? context->markPx : std::string());
    draft_.setTrigger({});
    draft_.setTriggerExecution(TriggerExecution::market);
    draft_.setTimeInForce(TimeInForce::gtc);
    orderFocus_.request(WorkspaceWindowRole::main);
    return true;
}

} // namespace veltrane
