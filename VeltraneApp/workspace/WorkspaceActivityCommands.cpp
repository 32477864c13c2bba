/*
 * Turns an activity row into a filled order draft or an open margin panel. The draft commands
 * share one shape: check the row against the account's present data, let a throwing validator
 * derive the order values, switch market, then write the draft field by field. The market switch
 * must come after the last check that can refuse and before the first field is written, because
 * selecting a market resets the draft. The margin command leaves the draft alone and hands copies
 * of the position and market to the margin service.
 */
#include "VeltraneApp/workspace/WorkspaceActivityCommands.h"

#include <algorithm>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneApp/marketdata/MarketDirectory.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneApp/workspace/WalletOperationGate.h"
#include "VeltraneApp/workspace/WalletServices.h"
#include "VeltraneApp/workspace/WorkspaceOrderDraft.h"
#include "VeltraneApp/workspace/OrderDraftRules.h"
#include "VeltraneApp/workspace/WorkspaceOrderFocus.h"
#include "VeltraneApp/workspace/WorkspacePlacementFlow.h"
#include "VeltraneApp/workspace/WorkspacePresentationRouter.h"
#include "VeltraneApp/workspace/WorkspaceSelectionCommands.h"
#include "VeltraneApp/workspace/WorkspaceTicketCommands.h"
#include "VeltraneApp/workspace/services/WorkspaceMargins.h"
#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/text/l10n/Workspace.h"

namespace veltrane {

namespace {

// The account still holds exactly the position the action was offered for: same non-zero size, same
// leverage. A size that does not read counts as changed.
bool activityPositionStillCurrent(const Position& current, const Position& offered) {
    // Parsed values are compared, not the strings. The sign counts too: 1.5 offered against -1.5
    // held is a change, so a position that flipped side is refused.
    const auto currentSize = ReviewDecimal::parseIfValid(current.szi);
    const auto offeredSize = ReviewDecimal::parseIfValid(offered.szi);
    if (!currentSize || currentSize->isZero() || !offeredSize || !(*currentSize == *offeredSize)) return false;
    // The whole leverage record is compared, not just its value.
    return current.leverage == offered.leverage;
}

// A missing time in force and one that does not parse both fall back to gtc, so the draft always
// receives a usable value.
TimeInForce activityTimeInForceOf(const OpenOrder& order) {
    if (!order.tif) return TimeInForce::gtc;
    return parseTimeInForce(*order.tif).value_or(TimeInForce::gtc);
}

} // namespace

WorkspaceActivityCommands::WorkspaceActivityCommands(const WalletServices& services,
                                                     const WalletOperationGate& walletGate,
                                                     WorkspacePresentationRouter& router, WorkspaceOrderDraft& draft,
                                                     WorkspacePlacementFlow& placement, WorkspaceOrderFocus& focus,
                                                     const MarketDirectory& directory,
                                                     const WorkspaceTicketCommands& ticket,
                                                     WorkspaceSelectionCommands& selection)
    : services_(services), walletGate_(walletGate), router_(router), draft_(draft), placement_(placement),
      focus_(focus), directory_(directory), ticket_(ticket), selection_(selection) {}

void WorkspaceActivityCommands::select(const Market& market) { selection_.select(market); }

// Runs the checks, builds the modification guard, switches market if needed and then writes the
// draft. The first refusals return false without a message; from the guard on, each refusal also
// sets a draft error.
bool WorkspaceActivityCommands::prepareModify(const OpenOrder& order) {
    // Everything up to the filling only checks: a refusal leaves the draft as it was, apart from the
    // error it shows.
    if (!ticket_.draftCommandsAllowed()) return false;
    const auto& address = services_.account.address();
    if (!address) return false;
    // A row that changed since it was shown is not loaded.
    const auto& orders = *services_.account.orders();
    if (std::find(orders.begin(), orders.end(), order) == orders.end()) return false;
    const auto& markets = *directory_.markets();
    // The iterator points into the published catalog, so it must not be used after the selection
    // below, which may replace that catalog.
    const auto market = std::find_if(markets.begin(), markets.end(),
                                     [&](const Market& candidate) { return candidate.coin == order.coin; });
    if (market == markets.end()) return false;

    std::optional<OrderModificationGuard> guard;
    try {
        // The guard validates while it is constructed and throws if the order cannot be modified.
        // It is held in an optional so that construction can sit inside the try block and the
        // result can later be moved into the draft.
        guard.emplace(*address, order, *market);
    } catch (const OrderValidationError& refusal) {
        draft_.setDraftError(refusal.sentence());
        return false;
    }
    const ProtectionSizing sizing =
        order.isEntirePositionProtection() ? ProtectionSizing::entirePosition : ProtectionSizing::fixed;
    // A local copy of the positions. The position found in it is copied again into an optional, so
    // its leverage can still be read after the market switch.
    const std::vector<Position> positions = services_.account.positions();
    const Position* held = OrderDraftRules::positionOf(positions, market->coin);
    const std::optional<Position> position = held ? std::optional(*held) : std::nullopt;
    std::optional<PositionOrderDraft> positionDraft;
    // Protection of the entire position takes its size from the position instead of from the
    // order, so it needs account data that are loaded and fresh. A fixed-size order skips this
    // block and keeps its own size.
    if (sizing == ProtectionSizing::entirePosition) {
        if (!services_.account.state() || !services_.account.positionDataFresh()) {
            draft_.setDraftError(L10n::Workspace::refreshThePositionBeforeModifyingEntirePositionProtection());
            return false;
        }
        try {
            // The optional is empty when the account holds no position in this market; the guard
            // is asked all the same, and a refusal arrives as an exception.
            positionDraft = guard->positionDraft(position);
        } catch (const OrderValidationError& refusal) {
            draft_.setDraftError(refusal.sentence());
            return false;
        }
    }

    const auto& selected = directory_.selected();
    // Only a different market is selected. When the market is already the selected one no reset
    // takes place, so the writes below must also clear what an earlier preparation left behind.
    if (!selected || selected->coin != market->coin) {
        const Market switchTo = *market;  // a copy: the switch may publish a new catalog
        selection_.select(switchTo);
    }

    // Writing nullopt for a fixed-size order is deliberate: it removes a position guard left by an
    // earlier preparePosition.
    draft_.setPositionGuard(positionDraft ? std::optional(positionDraft->guardValue) : std::nullopt);
    draft_.assignProtectionSizing(sizing);
    draft_.setTimeInForce(TimeInForce::gtc);
    // A preview belongs to the draft it was made from, so it is dropped before the new values go
    // in.
    placement_.setPreview(std::nullopt);
    draft_.setDraftError(std::nullopt);
    draft_.setTimeInForce(activityTimeInForceOf(order));
    draft_.setModifyOID(static_cast<std::uint64_t>(order.oid));
    // Both values are read before the guard is moved into the draft; after the move its contents
    // can no longer be relied on.
    const OrderKind kind = guard->kind();
    const TriggerExecution triggerExecution = guard->triggerExecution();
    draft_.setModificationGuard(std::move(guard));
    draft_.setSide(order.side == "B" ? OrderSide::buy : OrderSide::sell);
    draft_.setKind(kind);
    draft_.setIsUSD(false);  // resting orders are sized in base units
    draft_.setSize(positionDraft ? positionDraft->size : order.sz);
    draft_.setPrice(order.limitPx);
    // Only conditional kinds carry a trigger. For other kinds the field is blanked, so no earlier
    // trigger stays in the ticket.
    draft_.setTrigger(isConditional(kind) ? order.triggerPx.value_or(std::string()) : std::string());
    draft_.setTriggerExecution(triggerExecution);
    draft_.setReduceOnly(order.reduceOnly.value_or(false));
    // A position's orders take its leverage. Without one the ticket keeps the leverage it shows (the
    // account's for this market as the venue last reported it, or the trader's choice): a leverage the
    // account does not have would be sent as a leverage change ahead of the modification, and a
    // modification must not change the market's leverage behind the trader's back.
    if (position) draft_.setLeverage(position->leverage.value);
    // Focus is requested last, when the draft is complete.
    focus_.request(WorkspaceWindowRole::main);
    return true;
}

// Every refusal here sets a draft error, unlike prepareModify. The order values are computed
// before the market switch, so an invalid request leaves the selected market as it was.
bool WorkspaceActivityCommands::preparePosition(const Position& position, PositionIntentPurpose purpose,
                                                const Decimal& fraction, OrderKind kind) {
    if (!ticket_.draftCommandsAllowed()) {
        draft_.setDraftError(L10n::Workspace::waitForTheCurrentExecutionToFinish());
        return false;
    }
    const std::vector<Position> positions = services_.account.positions();
    // Missing or stale account data give a null pointer, which joins the "no longer held" and
    // "changed" cases in a single refusal. The pointer refers to the local vector above, which
    // must stay alive until the order is prepared.
    const Position* current =
        services_.account.state() && services_.account.positionDataFresh() ? OrderDraftRules::positionOf(positions, position.coin) : nullptr;
    if (!current || !activityPositionStillCurrent(*current, position)) {
        draft_.setDraftError(L10n::Workspace::positionDataChangedOrExpiredRefreshThePositionBeforePreparing());
        return false;
    }
    const auto& markets = *directory_.markets();
    const auto market = std::find_if(markets.begin(), markets.end(),
                                     [&](const Market& candidate) { return candidate.coin == position.coin; });
    if (market == markets.end()) {
        draft_.setDraftError(L10n::Workspace::thisPositionSMarketIsNotAvailableInTheCurrent());
        return false;
    }
    PositionOrderDraft prepared;
    try {
        // Works from the account's current position rather than the row's copy: size and leverage
        // were just found equal, but other fields may have moved on.
        prepared = PositionOrderDraft::prepare(*current, *market, purpose, fraction, kind);
    } catch (const OrderValidationError& refusal) {
        draft_.setDraftError(refusal.sentence());
        return false;
    }

    const auto& selected = directory_.selected();
    if (!selected || selected->coin != position.coin) {
        const Market switchTo = *market;  // a copy: the switch may publish a new catalog
        selection_.select(switchTo);
    }
    // Without a market switch, the order id and guard of an earlier prepareModify would still be
    // in the draft, and this new order would be treated as a modification of that resting order.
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
    // Read after the switch, so the mark price belongs to the newly selected market. With no
    // context yet the price is left empty.
    const auto context = directory_.context();
    draft_.setPrice(context ? context->markPx : std::string());
    // Cleared even for protection orders: a caller that knows the trigger price sets it after this
    // method returns, as performAgentCommand does.
    draft_.setTrigger({});
    draft_.setTriggerExecution(TriggerExecution::market);
    draft_.setTimeInForce(TimeInForce::gtc);
    focus_.request(WorkspaceWindowRole::main);
    return true;
}

// All refusals are silent, with no draft error. The checks run from the wallet gate through
// account and position to the market, and the service is asked last.
bool WorkspaceActivityCommands::prepareIsolatedMargin(const Position& position) {
    if (!walletGate_.canStartWalletOperation()) return false;
    if (position.leverage.type != "isolated") return false;
    // Only the connected wallet can sign for the account, so it must be the watched one.
    const auto& connection = services_.wallet.connection();
    const auto& watched = services_.account.address();
    if (!connection || !watched || *watched != connection->address()) return false;
    if (!services_.account.state() || !services_.account.positionDataFresh()) return false;

    // The account must still hold this position as offered: same coin, non-zero size and leverage.
    const std::vector<Position> positions = services_.account.positions();
    const auto current = std::find_if(positions.begin(), positions.end(),
                                      [&](const Position& held) { return held.coin == position.coin; });
    // Leverage and size must both match the row. A row offered at size 3 is refused when the
    // account now holds 2, and also when the position has been closed to zero.
    if (current == positions.end() || current->leverage != position.leverage) return false;
    const auto size = ReviewDecimal::parseIfValid(current->szi);
    const auto offered = ReviewDecimal::parseIfValid(position.szi);
    if (!size || size->isZero() || !offered || !(*size == *offered)) return false;

    const auto& markets = *directory_.markets();
    const auto market = std::find_if(markets.begin(), markets.end(),
                                     [&](const Market& candidate) { return candidate.coin == position.coin; });
    if (market == markets.end()) return false;
    const Market chosen = *market;  // a copy: the service keeps its own
    const Position held = *current;
    // The overlay opens only once the service has accepted the position, so the panel never
    // appears for a refused request.
    if (!services_.margins.prepare(held, chosen, connection->address())) return false;
    router_.setOverlay(Overlay::margin);
    return true;
}

} // namespace veltrane
