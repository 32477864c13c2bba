/*
 * Checks and stages take-profit and stop-loss batches, then has the staged batch confirmed. The
 * three prepare methods share one shape: ask the wallet gate, look up the current market, order or
 * position, call the protection service's prepare with a different mix of arguments, and open the
 * protection overlay once it accepts (for an entry bracket only on request). The staged batch
 * lives in that service, not here, so confirmProtection takes no argument and acts on what the
 * service holds. A refusal comes back as false, and some refusals also leave a text in the draft
 * error.
 */
#include "VeltraneApp/workspace/WorkspaceProtectionCommands.h"

#include <algorithm>

#include <QPointer>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/events/EventEngine.h"
#include "VeltraneApp/marketdata/MarketDirectory.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/workspace/WalletOperationGate.h"
#include "VeltraneApp/workspace/WalletServices.h"
#include "VeltraneApp/workspace/WorkspaceOrderDraft.h"
#include "VeltraneApp/workspace/WorkspacePlacementFlow.h"
#include "VeltraneApp/workspace/WorkspacePresentationRouter.h"
#include "VeltraneApp/workspace/services/WorkspaceProtection.h"
#include "VeltraneApp/workspace/services/IdleTradingSetupFlow.h"
#include "VeltraneCore/orders/OrderPlanner.h"
#include "VeltraneCore/orders/OrderVocabulary.h"
#include "VeltraneCore/orders/ProtectionReceipt.h"
#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/WorkspaceProtection.h"
#include "VeltraneCore/venue/Market.h"

namespace veltrane {

WorkspaceProtectionCommands::WorkspaceProtectionCommands(ChangeNotifier& owner, const WalletServices& services,
                                                         WalletOperationGate& walletGate,
                                                         WorkspacePresentationRouter& router,
                                                         WorkspaceOrderDraft& draft,
                                                         const WorkspacePlacementFlow& placement,
                                                         const MarketDirectory& directory, EventEngine& events,
                                                         std::function<double()> receiptClock)
    : owner_(owner), services_(services), walletGate_(walletGate), router_(router), draft_(draft),
      placement_(placement), directory_(directory), events_(events), receiptClock_(std::move(receiptClock)) {}

// Looser than prepareBracket: the wallet gate, the reduce-only flag, the mark and the size are not
// looked at, so true here does not promise that a bracket can be prepared.
bool WorkspaceProtectionCommands::supportsEntryProtection() const {
    const auto& selected = directory_.selected();
    return selected && selected->kind == Market::Kind::perp && !draft_.modifyOID() && !draft_.positionGuard() &&
           !isConditional(draft_.kind());
}

std::optional<std::string> WorkspaceProtectionCommands::bracketSizeError() const {
    // The text exactly as typed: plain digits with an optional fraction, above zero; no sign, spaces,
    // grouping marks or exponent.
    try {
        (void)OrderPlanner::positiveDecimal(draft_.size(), "Size");
        // Only the absence of a throw counts; the parsed number is dropped. An exception that is
        // not an OrderValidationError passes through to the caller.
        return std::nullopt;
    } catch (const OrderValidationError&) {
        // The same size text holds either a USD value or a quantity, so the wording follows the
        // draft's unit.
        return draft_.isUSD() ? L10n::WorkspaceProtection::enterAnOrderValueGreaterThan0InUsdBefore()
                       : L10n::WorkspaceProtection::enterAnOrderQuantityGreaterThan0BeforeAddingTp();
    }
}

// Stops at the first refusal. A size or planner refusal replaces the draft error and success
// clears it, while the other refusals set no text here.
bool WorkspaceProtectionCommands::prepareBracket(bool present) {
    if (!walletGate_.canStartWalletOperation() || !walletGate_.canExecuteProtection()) return false;
    if (draft_.modifyOID() || draft_.positionGuard() || draft_.reduceOnly() || isConditional(draft_.kind())) return false;
    const auto& selected = directory_.selected();
    if (!selected || selected->kind != Market::Kind::perp) return false;
    const auto& marks = directory_.freshMarks();
    const auto mark = marks.find(selected->coin);
    // The planner draft is built with this mark, so a market without a fresh one gets no bracket.
    if (mark == marks.end()) return false;
    if (auto sizeError = bracketSizeError()) {
        draft_.setDraftError(std::move(sizeError));
        return false;
    }

    // The entry alone: no trigger, not reduce-only, no guards, a fixed size.
    OrderDraft draft = draft_.plannerDraft(*selected, mark->second);
    // A default-constructed draft supplies the neutral values for the next five assignments. They
    // change only the local planner draft; the user's own draft keeps its settings.
    const OrderDraft entryOnly;
    draft.trigger = entryOnly.trigger;
    draft.reduceOnly = entryOnly.reduceOnly;
    draft.positionGuard = entryOnly.positionGuard;
    draft.modificationGuard = entryOnly.modificationGuard;
    draft.protectionSizing = entryOnly.protectionSizing;
    draft.triggerExecution = TriggerExecution::limit;
    std::optional<OrderIntent> entry;
    try {
        // Runs before prepare, so an entry the planner rejects never reaches the protection
        // service.
        entry = OrderPlanner::preview(draft, receiptClock_());
    } catch (const Error& refusal) {
        draft_.setDraftError(refusal.description());
        return false;
    }

    const Market market = *selected;  // a copy: the protection service keeps its own
    if (!services_.protection.prepare(market, entry, std::nullopt, std::nullopt)) return false;
    // Follows prepare, so the two texts go to the batch just staged. With the entry bracket
    // switched off they are not forwarded, even if the draft still holds some.
    if (draft_.entryTPSLEnabled()) {
        services_.protection.setTakeProfit(draft_.entryTakeProfit());
        services_.protection.setStopLoss(draft_.entryStopLoss());
    }
    if (present) router_.setOverlay(Overlay::protection);
    draft_.setDraftError(std::nullopt);
    return true;
}

bool WorkspaceProtectionCommands::prepareLinkedProtection(const OpenOrder& parent) {
    if (!walletGate_.canStartWalletOperation() || !walletGate_.canExecuteProtection()) return false;
    const auto& orders = *services_.account.orders();
    // The parent must equal an order in the account's current list, so a copy of one that has
    // since left the list is refused.
    if (std::find(orders.begin(), orders.end(), parent) == orders.end()) return false;
    const auto& markets = *directory_.markets();
    const auto market = std::find_if(markets.begin(), markets.end(),
                                     [&](const Market& candidate) { return candidate.coin == parent.coin; });
    if (market == markets.end()) return false;
    std::vector<OpenOrder> children;
    try {
        // A throw here means the linked orders could not be derived from the parent; its
        // description becomes the draft error and nothing is staged.
        children = ProtectionOrders::children(parent);
    } catch (const Error& refusal) {
        draft_.setDraftError(refusal.description());
        return false;
    }
    // The protection service seeds its take-profit fields from the first original and its stop-loss
    // fields from the last.
    std::stable_partition(children.begin(), children.end(), [](const OpenOrder& child) {
        // An order without a type text counts as not being a take-profit. Children listed as stop,
        // take-profit come out as take-profit, stop.
        return child.orderType && child.orderType->starts_with("Take Profit");
    });
    // With a single child, first and last would be the same order and would seed both sides; with
    // three, the middle one would seed neither.
    if (children.size() != 2) return false;
    const Market chosen = *market;
    if (!services_.protection.prepare(chosen, std::nullopt, std::move(children), parent)) return false;
    router_.setOverlay(Overlay::protection);
    return true;
}

// Only the coin of the passed position is used. The holding itself is looked up again in the
// account, so an outdated row cannot bring its old size along.
bool WorkspaceProtectionCommands::preparePositionProtection(const Position& position) {
    if (!walletGate_.canStartWalletOperation() || !walletGate_.canExecuteProtection()) return false;
    if (!services_.account.state() || !services_.account.positionDataFresh()) return false;
    const std::vector<Position> positions = services_.account.positions();
    const auto held = std::find_if(positions.begin(), positions.end(),
                                   [&](const Position& candidate) { return candidate.coin == position.coin; });
    if (held == positions.end()) return false;
    // The size arrives as text: one that does not parse and one that parses to zero are both
    // refused, as there is nothing to protect.
    const auto size = ReviewDecimal::parseIfValid(held->szi);
    if (!size || size->isZero()) return false;
    const auto& markets = *directory_.markets();
    const auto market = std::find_if(markets.begin(), markets.end(), [&](const Market& candidate) {
        return candidate.coin == position.coin && candidate.kind == Market::Kind::perp;
    });
    if (market == markets.end() || market->isBuilderPerp()) return false;
    const Market chosen = *market;  // a copy: the protection service keeps its own
    // No entry draft and no originals: the panel offers a new pair or the position's own orders.
    if (!services_.protection.prepare(chosen, std::nullopt, std::nullopt, std::nullopt)) return false;
    router_.setOverlay(Overlay::protection);
    return true;
}

Task<void> WorkspaceProtectionCommands::confirmProtection() {
    if (!walletGate_.canExecuteProtection()) co_return;
    // Without a ready session the batch is not sent; the user gets the session overlay, and
    // confirming again takes another call.
    if (!placement_.tradingSessionReady()) {
        router_.setOverlay(Overlay::tradingSession);
        co_return;
    }
    // Taken before the suspension, because the plain reference owner_ cannot tell whether its
    // object still exists. After the co_await no member may be read until this pointer has been
    // tested.
    QPointer<ChangeNotifier> weak(&owner_);
    co_await services_.protection.confirm(true);
    if (!weak) co_return;
    // Asked again after the confirmation, which may itself end in needing authorization. This does
    // not exclude the event below: one confirmation can open the overlay and record a detail.
    if (services_.protection.requiresSessionAuthorization()) router_.setOverlay(Overlay::tradingSession);
    if (const auto& detail = services_.protection.detail()) {
        events_.record(L10n::Common::tpSlBatch(), *detail, false, LocalMessageCategory::activity, std::nullopt, true);
    }
}

} // namespace veltrane
