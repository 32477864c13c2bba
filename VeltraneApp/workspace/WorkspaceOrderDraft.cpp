/*
 * Holds the fields of the order ticket and turns them into a validated order. Edits go through
 * setters that keep conflicting fields apart and drop a refusal that no longer applies, and the
 * larger steps are built mostly from those setters. makeOrderIntent reads the fields through
 * plannerDraft, has the planner build the order, then checks it against the watched account's
 * orders and position. It changes no field, so a refusal reaches the caller as an exception and is
 * not stored as the draft error.
 */
#include "VeltraneApp/workspace/WorkspaceOrderDraft.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/marketdata/MarketDirectory.h"
#include "VeltraneApp/marketdata/MarketStreamStatus.h"
#include "VeltraneApp/workspace/OrderDraftRules.h"
#include "VeltraneCore/orders/OrderPlanner.h"
#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/text/l10n/Workspace.h"

namespace veltrane {

// The first draft is a market buy sized in USD at leverage 1. startNewOrder does not return to
// these values: it leaves side, kind, leverage and unit as they are.
WorkspaceOrderDraft::WorkspaceOrderDraft(ChangeNotifier& notifier)
    : side_{notifier, OrderSide::buy},
      slippagePercent_{notifier, "0.5"},
      kind_{notifier, OrderKind::market},
      size_{notifier, {}},
      price_{notifier, {}},
      trigger_{notifier, {}},
      leverage_{notifier, 1},
      reduceOnly_{notifier, false},
      entryTPSLEnabled_{notifier, false},
      entryProtectionUnit_{notifier, EntryProtectionUnit::percent},
      entryTakeProfit_{notifier, {}},
      entryStopLoss_{notifier, {}},
      triggerExecution_{notifier, TriggerExecution::market},
      timeInForce_{notifier, TimeInForce::gtc},
      positionGuard_{notifier, std::nullopt},
      protectionSizing_{notifier, ProtectionSizing::fixed},
      isUSD_{notifier, true},
      draftError_{notifier, std::nullopt},
      modifyOID_{notifier, std::nullopt},
      modificationGuard_{notifier, std::nullopt} {}

// The entry take-profit/stop-loss fields and the modified order's id are not carried over;
// makeOrderIntent checks the id separately.
OrderDraft WorkspaceOrderDraft::plannerDraft(const Market& market, double mark) const {
    OrderDraft draft;
    draft.market = market;
    draft.side = *side_;
    draft.kind = *kind_;
    draft.size = *size_;
    draft.isUSD = *isUSD_;
    draft.price = *price_;
    draft.trigger = *trigger_;
    draft.mark = mark;
    // Leverage is stored as 64 bits and the planner takes an int. With a 32-bit int, 3,000,000,000
    // becomes 2,147,483,647 instead of a wrapped, possibly negative number.
    draft.leverage = static_cast<int>(std::clamp<std::int64_t>(*leverage_, INT_MIN, INT_MAX));
    draft.reduceOnly = *reduceOnly_;
    draft.triggerExecution = *triggerExecution_;
    draft.timeInForce = *timeInForce_;
    draft.positionGuard = *positionGuard_;
    draft.modificationGuard = *modificationGuard_;
    draft.protectionSizing = *protectionSizing_;
    draft.slippagePercent = *slippagePercent_;
    return draft;
}

// The order of the checks decides which refusal the trader sees: selection, live connection,
// catalog and mark, the planner's rules, the modified order, and last the position.
OrderIntent WorkspaceOrderDraft::makeOrderIntent(const MarketDirectory& directory, const MarketStreamStatus& status,
                                                 const AccountService& account, double now) const {
    const auto& selected = directory.selected();
    if (!selected) throw OrderValidationError::invalid(L10n::Workspace::selectAMarketFirst());
    if (status.connection() != ConnectionState::live) {
        throw OrderValidationError::invalid(L10n::Workspace::liveMarketDataIsRequiredToPlaceAnOrder());
    }
    const auto& markets = *directory.markets();
    const auto& marks = directory.freshMarks();
    const auto mark = marks.find(selected->coin);
    // The selection must equal a catalog entry as a whole, not just by coin. A fresh mark is
    // required for every kind, even those priced from the context below.
    if (std::find(markets.begin(), markets.end(), *selected) == markets.end() || mark == marks.end()) {
        throw OrderValidationError::invalid(L10n::Workspace::aFreshMarkPriceIsRequiredToPlaceAnOrder());
    }
    // Stops and take-profits judge their trigger against the fresh mark; market and limit orders are
    // priced from the market's context (its mid when it has one).
    double reference = mark->second;
    // With a mark of 100 and a context price of 100.5, a limit order is planned at 100.5 and a
    // stop at 100. Without a context the mark serves both.
    if (!isConditional(*kind_)) {
        if (const auto context = directory.context()) reference = context->price();
    }

    OrderIntent intent = OrderPlanner::preview(plannerDraft(*selected, reference), now);

    // Without a watched account a new order still gets its intent; only a modification is refused,
    // as its target cannot be checked. The guard is compared with the orders the account holds
    // now, not those at loading time.
    if (const auto& address = account.address()) {
        intent.validateModificationTarget(*modifyOID_, *address);
        if (const auto& guard = *modificationGuard_) guard->validate(*account.orders(), intent, *address);
    } else if (*modifyOID_) {
        throw OrderValidationError::invalid(L10n::Workspace::watchTheOriginalOrderSAccountBeforeModifyingIt());
    }
    // `current` points into this list, so the list must stay alive until the position is
    // validated.
    const std::vector<Position> positions = account.positions();
    const Position* current = OrderDraftRules::positionOf(positions, selected->coin);
    // Runs without a position too, so the intent can judge that case itself.
    intent.validatePosition(current ? std::optional(*current) : std::nullopt);
    return intent;
}

void WorkspaceOrderDraft::setSide(OrderSide value) { side_.set(value); }

bool WorkspaceOrderDraft::setSlippagePercent(std::string value) { return slippagePercent_.set(std::move(value)); }

// Each kind has its own rules (a stop's trigger lies on one side of the mark, a take-profit's on the
// other): a refusal of one kind would misdescribe the draft once another kind is chosen.
void WorkspaceOrderDraft::setKind(OrderKind value) {
    const bool changed = kind_.set(value);
    // Applies even when the kind stays the same, which takeBookPrice relies on.
    if (isConditional(value)) setEntryTPSLEnabled(false);
    if (changed) setDraftError(std::nullopt);
}

// A refusal names what was typed: once that text changes, the line under the ticket would describe an
// order that is no longer the draft, so it goes and the next check speaks for the new text.
void WorkspaceOrderDraft::setSize(std::string value) {
    // set reports whether the value changed, so entering the same text again keeps the refusal on
    // show.
    if (size_.set(std::move(value))) setDraftError(std::nullopt);
}
void WorkspaceOrderDraft::setPrice(std::string value) {
    if (price_.set(std::move(value))) setDraftError(std::nullopt);
}
void WorkspaceOrderDraft::setTrigger(std::string value) {
    if (trigger_.set(std::move(value))) setDraftError(std::nullopt);
}
// Stored without a range check; plannerDraft narrows it.
void WorkspaceOrderDraft::setLeverage(std::int64_t value) { leverage_.set(value); }

// This setter and the next call each other, but only a true value makes the call and it passes
// false, so the chain ends after one step.
void WorkspaceOrderDraft::setReduceOnly(bool value) {
    reduceOnly_.set(value);
    if (value) setEntryTPSLEnabled(false);
}

void WorkspaceOrderDraft::setEntryTPSLEnabled(bool value) {
    const bool changed = entryTPSLEnabled_.set(value);
    if (value) setReduceOnly(false);
    if (changed) setDraftError(std::nullopt);
}

void WorkspaceOrderDraft::setEntryProtectionUnit(EntryProtectionUnit value) { entryProtectionUnit_.set(value); }
void WorkspaceOrderDraft::setEntryTakeProfit(std::string value) {
    if (entryTakeProfit_.set(std::move(value))) setDraftError(std::nullopt);
}
void WorkspaceOrderDraft::setEntryStopLoss(std::string value) {
    if (entryStopLoss_.set(std::move(value))) setDraftError(std::nullopt);
}
void WorkspaceOrderDraft::setTriggerExecution(TriggerExecution value) { triggerExecution_.set(value); }
void WorkspaceOrderDraft::setTimeInForce(TimeInForce value) { timeInForce_.set(value); }

// Removing a guard does not bring back an entry protection that setting it switched off.
void WorkspaceOrderDraft::setPositionGuard(std::optional<PositionIntentGuard> value) {
    const bool guarded = value.has_value();
    positionGuard_.set(std::move(value));
    if (guarded) setEntryTPSLEnabled(false);
}

void WorkspaceOrderDraft::assignProtectionSizing(ProtectionSizing value) { protectionSizing_.set(value); }
void WorkspaceOrderDraft::setIsUSD(bool value) { isUSD_.set(value); }
void WorkspaceOrderDraft::setDraftError(std::optional<std::string> value) { draftError_.set(std::move(value)); }

void WorkspaceOrderDraft::setModifyOID(std::optional<std::uint64_t> value) {
    modifyOID_.set(value);
    if (value) setEntryTPSLEnabled(false);
}

// Has no effect on other fields: during a modification it is setModifyOID that switches the entry
// protection off.
void WorkspaceOrderDraft::setModificationGuard(std::optional<OrderModificationGuard> value) {
    modificationGuard_.set(std::move(value));
}

void WorkspaceOrderDraft::takeBookPrice(const std::string& price) {
    setPrice(price);
    const bool entirePosition = sizeFollowsPosition();
    if (entirePosition) {
        // Keeps the kind and only applies its rule again, so a conditional kind has its entry
        // protection off.
        setKind(*kind_);
    } else if (*modificationGuard_) {
        setKind((*modificationGuard_)->kind());
    } else {
        setKind(OrderKind::limit);
    }
    if (entirePosition) setTriggerExecution(TriggerExecution::limit);
    // Tests the kind set just above, so it must come after it. A modified conditional order gets
    // limit execution, while a modified plain limit order keeps its trigger execution untouched.
    if (*modificationGuard_ && isConditional(*kind_)) setTriggerExecution(TriggerExecution::limit);
}

void WorkspaceOrderDraft::takeBookSize(const std::string& size) {
    setSize(size);
    // The draft may be in USD, where a clicked size of 2 would be read as 2 dollars.
    setIsUSD(false);
}

void WorkspaceOrderDraft::switchSide(OrderSide value) {
    if (*positionGuard_) {
        // The other side no longer closes, protects or reverses the position the draft came from.
        setPositionGuard(std::nullopt);
        // Only a guarded draft loses reduce-only; one the trader ticked without a guard survives
        // the switch.
        setReduceOnly(false);
    }
    setSide(value);
    setDraftError(std::nullopt);
}

// Changing to fixed sizing leaves size, unit, reduce-only and leverage as they stand, so the
// trader edits on from the position's values.
void WorkspaceOrderDraft::applyProtectionSizing(ProtectionSizing value, const Position& position) {
    if (value == ProtectionSizing::entirePosition) {
        setSize(OrderDraftRules::entirePositionSize(position));
        setIsUSD(false);
        // Also switches the entry protection off, through the setter's rule.
        setReduceOnly(true);
        setLeverage(position.leverage.value);
    }
    assignProtectionSizing(value);
    setDraftError(std::nullopt);
}

void WorkspaceOrderDraft::startNewOrder() {
    setEntryTPSLEnabled(false);
    setEntryProtectionUnit(EntryProtectionUnit::percent);
    setEntryTakeProfit({});
    setEntryStopLoss({});
    setModifyOID(std::nullopt);
    setModificationGuard(std::nullopt);
    setPositionGuard(std::nullopt);
    assignProtectionSizing(ProtectionSizing::fixed);
    setSize({});
    // Cleared outright, because the setters above drop the error only when their value changed.
    setDraftError(std::nullopt);
}

// Unlike startNewOrder, this keeps the entry take-profit/stop-loss switch, its unit and its texts.
void WorkspaceOrderDraft::clearAccountFields() {
    modifyOID_.set(std::nullopt);
    modificationGuard_.set(std::nullopt);
    positionGuard_.set(std::nullopt);
    protectionSizing_.set(ProtectionSizing::fixed);
    size_.set(std::string());
    draftError_.set(std::nullopt);
}

} // namespace veltrane
