/*
 * Carries an order from the ticket's draft to execution by two roads. The direct one validates the
 * draft, waits for its review and executes in one run; the other publishes a preview, reviews it
 * in the background and executes once that preview is confirmed. Plain orders on both roads share
 * the step that executes and the one that records the outcome, while entries with TP/SL go to the
 * protection service. A direct placement is current only while its id is the stored one, so
 * replacing the id abandons it. Coroutines here may outlast the workspace, so they test a weak
 * pointer to the notifier after waiting, before touching members.
 */
#include "VeltraneApp/workspace/WorkspacePlacementFlow.h"

#include <exception>

#include <QPointer>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/events/EventEngine.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneApp/review/WorkspaceReview.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneApp/workspace/WalletOperationGate.h"
#include "VeltraneApp/workspace/WalletServices.h"
#include "VeltraneApp/workspace/services/WorkspaceProtection.h"
#include "VeltraneApp/workspace/WorkspaceOrderDraft.h"
#include "VeltraneApp/workspace/WorkspaceOrderFocus.h"
#include "VeltraneApp/workspace/services/IdleTradingSetupFlow.h"
#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/Workspace.h"

#include "VeltraneCore/support/CoroutineFrameWarning.h"

namespace veltrane {

// Asks nothing of the host while being built. The preview fields start empty, and the origin
// starts at the main window until a preview names another.
WorkspacePlacementFlow::WorkspacePlacementFlow(ChangeNotifier& notifier, WorkspacePlacementHost& host,
                                               WorkspaceOrderFocus& focus,
                                               const std::shared_ptr<OrderExecuting>& executor,
                                               std::function<double()> receiptClock)
    : notifier_(notifier),
      host_(host),
      focus_(focus),
      executor_(executor),
      receiptClock_(std::move(receiptClock)),
      placingOrder_{notifier, false},
      orderPlacementID_{randomUUID()},
      preview_{notifier, std::nullopt},
      previewAddress_{notifier, std::nullopt},
      previewModifyOID_{notifier, std::nullopt},
      previewOrigin_{notifier, WorkspaceWindowRole::main} {}

bool WorkspacePlacementFlow::tradingSessionReady() const {
    // No builder fee is configured in this build, so an active session is all a signature needs.
    return services().session.active();
}

// Asked again after a wait, since the id, accounts, market or connection may have changed
// meanwhile. The signing wallet and the watched account must both still be `address`; an empty
// watched account compares unequal, so it fails too. Anything presented over the window also ends
// the placement.
bool WorkspacePlacementFlow::placementCurrent(const boost::uuids::uuid& id, const std::string& address,
                                              const OrderIntent& intent) const {
    if (orderPlacementID_ != id || host_.stopped()) return false;
    const auto& connection = services().wallet.connection();
    if (!connection || connection->address() != address) return false;
    if (services().account.address() != address) return false;
    const MarketDataService& market = host_.market();
    if (market.directory().selected() != intent.market || market.status().connection() != ConnectionState::live) return false;
    return !host_.router().presentationShowing();
}

// Speaks only for a changed market or a lost connection, the market first when both happened. A
// placement abandoned for another reason, such as a changed account, ends without a message from
// here, and one replaced by a newer id says nothing, so it can't write over the newer one's draft
// error.
void WorkspacePlacementFlow::explainAbandonedPlacement(const boost::uuids::uuid& id, const OrderIntent& intent) {
    if (orderPlacementID_ != id || host_.stopped()) return;
    const MarketDataService& market = host_.market();
    if (market.directory().selected() != intent.market) {
        host_.draft().setDraftError(L10n::Workspace::orderNotSentTheMarketChangedPlaceTheOrderAgain());
    } else if (market.status().connection() != ConnectionState::live) {
        host_.draft().setDraftError(L10n::Workspace::orderNotSentLiveMarketDataWasLostPlaceTheOrderAgain());
    }
}

void WorkspacePlacementFlow::closePlacement(const boost::uuids::uuid& id) {
    // An abandoned placement never touches the state of a newer one.
    if (orderPlacementID_ != id) return;
    placingOrder_.set(false);
    host_.review().clear();
}

// Throws when the draft is refused; both callers catch the refusal and show its description as the
// draft error. The receipt clock is read at each call, so the intent is judged at the present
// time.
OrderIntent WorkspacePlacementFlow::draftIntent() const {
    const MarketDataService& market = host_.market();
    return host_.draft().makeOrderIntent(market.directory(), market.status(), services().account, receiptClock_());
}

// Doesn't stop the running coroutine: the new id makes its next check fail, and an order already
// handed to the executor still runs to its outcome. The review is cleared only when a placement
// was under way, so one loaded for a preview is kept.
void WorkspacePlacementFlow::cancelOrderPlacement() {
    orderPlacementID_ = randomUUID();
    if (*placingOrder_) {
        placingOrder_.set(false);
        host_.review().clear();
    }
}

// The refusals come before a new id is drawn, so a refused call neither abandons a running
// placement nor raises the placing flag. Once the id is drawn, the work goes to `runPlacement` and
// the ending to `closePlacement`.
Task<void> WorkspacePlacementFlow::placeOrder() {
    auto& router = host_.router();
    if (!gate().canStartWalletOperation() || !gate().orderOperationsAvailable()) {
        co_return;
    }
    const auto& connection = services().wallet.connection();
    const auto& watched = services().account.address();
    if (!connection || !watched || *watched != connection->address()) {
        host_.draft().setDraftError(L10n::Workspace::connectYourSigningAccountToPlaceThisOrder());
        co_return;
    }
    // A copy, because the watched address may change while the placement waits and later checks
    // compare against this one.
    const std::string address = *watched;
    if (!tradingSessionReady()) {
        if (gate().canStartWalletOperation()) router.setOverlay(Overlay::tradingSession);
        co_return;
    }
    std::optional<OrderIntent> intent;
    try {
        intent = draftIntent();
    } catch (const Error& refusal) {
        host_.draft().setDraftError(refusal.description());
        co_return;
    }
    // A bracket that can't be prepared ends the call while the placing flag is still down, so
    // nothing needs closing.
    if (host_.draft().entryTPSLEnabled() && (!host_.protectionCommands().supportsEntryProtection() || !host_.protectionCommands().prepareBracket(false))) co_return;

    // From here an older placement is no longer current, and its closing step leaves this one's
    // flag and review alone.
    const boost::uuids::uuid id = randomUUID();
    orderPlacementID_ = id;
    placingOrder_.set(true);
    host_.draft().setDraftError(std::nullopt);
    services().execution.reset();

    // Every way out ends with the closing step, a failure or a cancellation included.
    QPointer<QObject> weak(&notifier_);
    // The exception is kept aside so that the closing step runs first, then it is thrown on to the
    // caller.
    std::exception_ptr failure;
    try {
        // The order to modify is read once, before the first wait, so later edits of the draft
        // don't redirect this placement.
        co_await runPlacement(id, address, std::move(*intent), host_.draft().modifyOID());
    } catch (...) {
        failure = std::current_exception();
    }
    if (weak) closePlacement(id);
    if (failure) std::rethrow_exception(failure);
}

// The parameters are taken by value so that they live in the coroutine's own frame over each wait;
// `current` refers to them there.
Task<void> WorkspacePlacementFlow::runPlacement(boost::uuids::uuid id, std::string address, OrderIntent intent,
                                                std::optional<std::uint64_t> target) {
    QPointer<QObject> weak(&notifier_);
    // The cancellation is awaited first and the weak pointer tested after it, so no wait lies
    // between that test and the members `placementCurrent` reads.
    const auto current = [&]() -> Task<bool> {
        const bool cancelled = co_await isCancelled();
        co_return !cancelled && weak && placementCurrent(id, address, intent);
    };

    // An entry with TP/SL is previewed and confirmed by the protection service in one go. This
    // branch always returns, so such an entry never reaches the review or the outcome recording
    // below.
    if (host_.draft().entryTPSLEnabled()) {
        co_await services().protection.makePreview();
        // The gate is asked only once `current` has held, which also proves the workspace is still
        // there.
        if (!(co_await current()) || !gate().orderOperationsAvailable()) {
            if (weak) explainAbandonedPlacement(id, intent);
            co_return;
        }
        if (services().protection.hasPreview()) {
            co_await host_.protectionCommands().confirmProtection();
            if (!(co_await current())) co_return;
            // Results open the protection panel, where they can be read; without them the
            // service's detail becomes the draft error.
            if (services().protection.hasResults()) {
                host_.router().setOverlay(Overlay::protection);
            } else {
                host_.draft().setDraftError(services().protection.detail());
            }
        } else {
            const auto& detail = services().protection.detail();
            host_.draft().setDraftError(detail ? detail : std::optional(L10n::Workspace::unableToPrepareTpSlTryAgain()));
        }
        co_return;
    }

    // `load` may give no task; then there is nothing to wait for, and the readiness check below
    // decides.
    if (auto review = host_.review().load(intent, address, target)) {
        co_await std::move(*review);
        if (!weak) co_return;
    }
    if (!(co_await current()) || !gate().orderOperationsAvailable()) {
        if (weak) explainAbandonedPlacement(id, intent);
        co_return;
    }
    // Checked a second time because the session may have ended while the review loaded.
    if (!tradingSessionReady()) {
        host_.router().setOverlay(Overlay::tradingSession);
        co_return;
    }
    const WorkspaceReview& review = host_.review();
    // `executeReviewed` dereferences the estimate, so an order without one must stop here.
    if (!review.ready(intent, address) || !review.estimate()) {
        host_.draft().setDraftError(review.error() ? review.error()
                                           : std::optional(L10n::Workspace::orderChecksExpiredPleasePlaceTheOrderAgain()));
        co_return;
    }

    // This copy keeps the executor alive through the wait, even if the workspace goes meanwhile.
    const std::shared_ptr<OrderExecuting> executor = executor_;
    const bool taken = co_await executeReviewed(*executor, intent, address, target);
    if (!weak || !taken) co_return;
    // Only the session panel waits for the placement to be current: an order that was sent has an
    // outcome (a rejection included) that the feed must show even when the placement was abandoned
    // meanwhile, by a market switch or an account reset.
    if (orderPlacementID_ == id && services().execution.requiresSessionAuthorization() && !host_.stopped() &&
        services().account.address() == address) {
        host_.router().setOverlay(Overlay::tradingSession);
    }
    recordExecutionOutcome(intent);
}

// The caller must have seen that the review holds an estimate, and must keep `intent` and
// `address` alive until the task ends, since they are taken by reference. Returns what the
// executor answered; both callers record an outcome only when it is true.
Task<bool> WorkspacePlacementFlow::executeReviewed(OrderExecuting& executor, const OrderIntent& intent,
                                                   const std::string& address, std::optional<std::uint64_t> target) {
    // An earlier order's outcome is settled before this one's phases take the execution service's place.
    settleUnverifiedOutcome();
    // The settling step keeps the earlier intent while its outcome is still unknown. Left in
    // place, it would later be settled with the phase of this new order.
    unverified_.reset();
    const WorkspaceReview& review = host_.review();
    // Fees, leverage and risk are copied before the wait, because `cancelOrderPlacement` may clear
    // the review while the order is being executed.
    const OrderFeeEstimate fees = *review.estimate();
    const auto& asset = review.activeAsset();
    const std::optional<Leverage> leverage = asset ? std::optional(asset->leverage) : std::nullopt;
    const std::optional<OrderRiskEstimate> risk = review.risk();
    co_return co_await executor.execute(intent, address, fees, leverage, risk, target);
}

// Must follow the execution, as it reads the phase and detail the service then shows. The result
// is filed under the intent's id, the same id `settleUnverifiedOutcome` uses later. Only an
// unknown outcome keeps the intent for that step; any other clears it.
void WorkspacePlacementFlow::recordExecutionOutcome(const OrderIntent& intent) {
    const WorkspaceExecution& execution = services().execution;
    host_.events().recordOrderResult(execution.phase(), intent.market.title(), execution.detail(), uuidText(intent.id),
                                     intent);
    const bool unverified = execution.phase().kind == ExecutionPhase::Case::unknown;
    unverified_ = unverified ? std::optional(intent) : std::nullopt;
}

// The order's status is looked up after an unverified outcome; what the lookup finds (or the trader's
// acknowledgement) replaces the "needs verification" notice, which would otherwise stay on the
// desktop beside a ticket that says the order filled.
void WorkspacePlacementFlow::settleUnverifiedOutcome() {
    if (!unverified_) return;
    const WorkspaceExecution& execution = services().execution;
    // Nothing is known yet, so the intent stays for a later call.
    if (execution.busy() || execution.phase().kind == ExecutionPhase::Case::unknown) return;
    // Moved out and the field emptied before the feed is told, so each outcome is settled once.
    const OrderIntent intent = std::move(*unverified_);
    unverified_.reset();
    host_.events().settleOrderResult(execution.phase(), intent.market.title(), execution.detail(),
                                     uuidText(intent.id), intent);
}

// Does nothing while a placement, execution or protection step is under way or a protection result
// needs review. A TP/SL entry is prepared and previewed by the protection service, without
// touching the published preview; other orders publish an intent and have their review loaded in
// the background.
void WorkspacePlacementFlow::makePreview(WorkspaceWindowRole origin) {
    const WalletServices& s = services();
    if (*placingOrder_ || s.execution.busy() || s.protection.busy() || s.protection.needsReview()) {
        return;
    }
    if (host_.draft().entryTPSLEnabled()) {
        if (!host_.protectionCommands().supportsEntryProtection()) {
            host_.draft().setDraftError(L10n::Workspace::tpSlIsAvailableForNewMarketOrLimitPerpetual());
        } else if (auto sizeError = host_.protectionCommands().bracketSizeError()) {
            host_.draft().setDraftError(std::move(sizeError));
        } else if (!gate().canExecuteProtection()) {
            host_.draft().setDraftError(L10n::Workspace::connectYourSigningAccountBeforePreviewingAnEntryWithTp());
        } else if (host_.protectionCommands().prepareBracket(true)) {
            QPointer<QObject> weak(&notifier_);
            host_.spawn([this, weak]() -> Task<void> {
                // The task may begin after the workspace is gone, so the weak pointer is tested
                // before `gate()` touches `this`. The gate is asked again because its answer may
                // have changed since the spawn.
                if (!weak || !gate().canExecuteProtection()) co_return;
                co_await services().protection.makePreview();
            });
        }
        return;
    }

    std::optional<OrderIntent> intent;
    try {
        intent = draftIntent();
    } catch (const Error& refusal) {
        // Drops the earlier preview, so that an intent the draft no longer matches can't be
        // confirmed.
        setPreview(std::nullopt);
        host_.draft().setDraftError(refusal.description());
        return;
    }
    setPreview(intent);
    setPreviewOrigin(origin);
    // Kept with the preview: the review and `confirmPreview` both use this target, even if the
    // draft has since moved to another order.
    setPreviewModifyOID(host_.draft().modifyOID());
    const auto& connection = services().wallet.connection();
    const auto& address = services().account.address();
    // Set only when the signing wallet is the watched account. Otherwise the preview is still
    // shown, but `confirmPreview` finds no address and returns.
    setPreviewAddress(connection && address && *address == connection->address()
                          ? std::optional(connection->address())
                          : std::nullopt);
    if (auto review = host_.review().load(*intent, address, *previewModifyOID_)) {
        // The review runs on the review service, which goes with the workspace: a review that has not
        // begun when the workspace is gone never begins.
        auto held = std::make_shared<std::optional<Task<void>>>(std::move(*review));
        QPointer<QObject> weak(&notifier_);
        host_.spawn([weak, held]() -> Task<void> {
            if (!weak) co_return;
            co_await std::move(**held);
        });
    }
    services().execution.reset();
    host_.draft().setDraftError(std::nullopt);
    const std::string side = intent->side == OrderSide::buy ? L10n::Common::buy() : L10n::Common::sell();
    // A buy of size 0.5 in a market with the symbol BTC is recorded as the word for buy followed
    // by "0.5 BTC".
    host_.events().record(L10n::Common::orderPreview(), side + " " + intent->size + " " + intent->market.symbol, false,
                          LocalMessageCategory::activity, std::nullopt, true);
}

// Executes the intent only if it is the preview now shown, by id, so confirming one that was
// replaced does nothing. The account, connection and gate are all checked again, as they may have
// changed since the preview was made. The early refusals return without a message; a missing
// session closes the preview and opens the session panel.
Task<void> WorkspacePlacementFlow::confirmPreview(OrderIntent intent) {
    const auto& shown = *preview_;
    if (!shown || shown->id != intent.id) co_return;
    if (!*previewAddress_) co_return;
    const std::string address = **previewAddress_;
    const auto& connection = services().wallet.connection();
    if (!connection || connection->address() != address || services().account.address() != address) co_return;
    if (host_.market().status().connection() != ConnectionState::live) co_return;
    // Beyond the services' busy flags, nothing may have left an outcome unverified (an earlier order,
    // a transfer, a margin change, a deposit) and no wallet, setup or dashboard work may run: a second
    // order must not be signed while the fate of an earlier request is unknown.
    if (!gate().orderOperationsAvailable()) co_return;
    if (!tradingSessionReady()) {
        dismissPreview();
        host_.router().setOverlay(Overlay::tradingSession);
        co_return;
    }
    // Unlike the direct road, this one doesn't wait for a review: until the background one is
    // ready with its estimate, confirming has no effect.
    if (!host_.review().ready(intent, address) || !host_.review().estimate()) co_return;

    QPointer<QObject> weak(&notifier_);
    const bool taken = co_await executeReviewed(services().execution, intent, address, *previewModifyOID_);
    if (!weak || !taken) co_return;
    if (services().execution.requiresSessionAuthorization()) {
        dismissPreview();
        host_.router().setOverlay(Overlay::tradingSession);
    }
    // `intent` is the coroutine's own copy, so the outcome can be recorded even after the preview
    // was dismissed above.
    recordExecutionOutcome(intent);
}

void WorkspacePlacementFlow::dismissPreview() {
    // The preview stays while its order is being executed.
    if (services().execution.busy()) return;
    setPreview(std::nullopt);
    // Gives the keyboard back to the ticket of the window that asked for the preview; for the main
    // window this also shows the trading panel.
    focus_.request(*previewOrigin_);
}

} // namespace veltrane
