// Loading a resting order of the watched account into the draft as a modification: the draft then
// edits that order in place, bound by its guard to the exact order that was loaded.

#include "VeltraneApp/workspace/Workspace.h"

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/text/l10n/Workspace.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneApp/workspace/WorkspaceTicketCommands.h"

#include <algorithm>

namespace veltrane {

namespace {

std::optional<Position> firstPositionIn(const std::vector<Position>& positions, const std::string& coin) {
    const auto found = std::find_if(positions.begin(), positions.end(),
                                    [&](const Position& position) { return position.coin == coin; });
    if (found == positions.end()) return std::nullopt;
    return *found;
}

TimeInForce timeInForceOf(const OpenOrder& order) {
    if (!order.tif) return TimeInForce::gtc;
    return parseTimeInForce(*order.tif).value_or(TimeInForce::gtc);
}

} // namespace

bool Workspace::prepareModify(const OpenOrder& order) {
    // Everything up to the filling only checks: a refusal leaves the draft as it was, apart from the
    // error it shows.
    if (!ticketCommands_->draftCommandsAllowed()) return false;
    const auto& address = account_->address();
    if (!address) return false;
    // A row that changed since it was shown is not loaded.
    const auto& orders = *account_->orders();
    if (std::find(orders.begin(), orders.end(), order) == orders.end()) return false;
    const auto& markets = *market_->directory().markets();
    const auto market = std::find_if(markets.begin(), markets.end(),
                                     [&](const Market& candidate) { return candidate.coin == order.coin; });
    if (market == markets.end()) return false;

    std::optional<OrderModificationGuard> guard;
    try {
        guard.emplace(*address, order, *market);
    } catch (const OrderValidationError& refusal) {
        draft_.setDraftError(refusal.sentence());
        return false;
    }
    const ProtectionSizing sizing =
        order.isEntirePositionProtection() ? ProtectionSizing::entirePosition : ProtectionSizing::fixed;
    const std::vector<Position> positions = account_->positions();
    const std::optional<Position> position = firstPositionIn(positions, market->coin);
    std::optional<PositionOrderDraft> positionDraft;
    if (sizing == ProtectionSizing::entirePosition) {
        if (!account_->state() || !account_->positionDataFresh()) {
            draft_.setDraftError(L10n::Workspace::refreshThePositionBeforeModifyingEntirePositionProtection());
            return false;
        }
        try {
            positionDraft = guard->positionDraft(position);
        } catch (const OrderValidationError& refusal) {
            draft_.setDraftError(refusal.sentence());
            return false;
        }
    }

    const auto& selected = market_->directory().selected();
    if (!selected || selected->coin != market->coin) {
        const Market switchTo = *market;  // a copy: the switch may publish a new catalog
        select(switchTo);
    }

    draft_.setPositionGuard(positionDraft ? std::optional(positionDraft->guardValue) : std::nullopt);
    draft_.assignProtectionSizing(sizing);
    draft_.setTimeInForce(TimeInForce::gtc);
    placement_.setPreview(std::nullopt);
    draft_.setDraftError(std::nullopt);
    draft_.setTimeInForce(timeInForceOf(order));
    draft_.setModifyOID(static_cast<std::uint64_t>(order.oid));
    const OrderKind kind = guard->kind();
    const TriggerExecution triggerExecution = guard->triggerExecution();
    draft_.setModificationGuard(std::move(guard));
    draft_.setSide(order.side == "B" ? OrderSide::buy : OrderSide::sell);
    draft_.setKind(kind);
    draft_.setIsUSD(false);  // resting orders are sized in base units
    draft_.setSize(positionDraft ? positionDraft->size : order.sz);
    draft_.setPrice(order.limitPx);
    draft_.setTrigger(isConditional(kind) ? order.triggerPx.value_or(std::string()) : std::string());
    draft_.setTriggerExecution(triggerExecution);
    draft_.setReduceOnly(order.reduceOnly.value_or(false));
    // A position's orders take its leverage. Without one the ticket keeps the leverage it shows (the
    // account's for this market as the venue last reported it, or the trader's choice): a leverage the
    // account does not have would be sent as a leverage change ahead of the modification, and a
    // modification must not change the market's leverage behind the trader's back.
    if (position) draft_.setLeverage(position->leverage.value);
    orderFocus_.request(WorkspaceWindowRole::main);
    return true;
}

} // namespace veltrane
