// From a validated draft to the order executor: the direct placement with its automated review, the
// preview road of the confirmation overlay, and the commands around them (quick trade, enable
// trading). A running placement is identified by orderPlacementID; whoever abandons it replaces the
// identifier, and the placement re-checks it after every suspension.

#include "VeltraneApp/workspace/Workspace.h"

#include <exception>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/Workspace.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneApp/events/EventEngine.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneApp/review/WorkspaceReview.h"
#include "VeltraneApp/workspace/services/ProtectionService.h"
#include "VeltraneApp/workspace/services/TradingSessionService.h"

// GCC 12 pairs Asio's frame allocator (aligned_alloc, released by its own operator delete) wrongly
// when it inlines a coroutine frame and warns about a mismatch that is not there.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace veltrane {

bool Workspace::tradingSessionReady() const {
    // No builder fee is configured in this build, so an active session is all a signature needs.
    return session_->active();
}

bool Workspace::placementCurrent(const boost::uuids::uuid& id, const std::string& address,
                                 const OrderIntent& intent) const {
    if (orderPlacementID_ != id || *stopped_) return false;
    const auto& connection = wallet_->connection();
    if (!connection || connection->address() != address) return false;
    if (account_->address() != address) return false;
    if (market_->selected() != intent.market || market_->connection() != ConnectionState::live) return false;
    return !presentationShowing();
}

void Workspace::explainAbandonedPlacement(const boost::uuids::uuid& id, const OrderIntent& intent) {
    if (orderPlacementID_ != id || *stopped_) return;
    if (market_->selected() != intent.market) {
        setDraftError(L10n::Workspace::orderNotSentTheMarketChangedPlaceTheOrderAgain());
    } else if (market_->connection() != ConnectionState::live) {
        setDraftError(L10n::Workspace::orderNotSentLiveMarketDataWasLostPlaceTheOrderAgain());
    }
}

void Workspace::closePlacement(const boost::uuids::uuid& id) {
    // An abandoned placement never touches the state of a newer one.
    if (orderPlacementID_ != id) return;
    placingOrder_.set(false);
    review_->clear();
}

Task<void> Workspace::placeOrder() {
    if (!canRequestWalletOperation() || presentationShowing() || !orderOperationsAvailable()) co_return;
    const auto& connection = wallet_->connection();
    const auto& watched = account_->address();
    if (!connection || !watched || *watched != connection->address()) {
        setDraftError(L10n::Workspace::connectYourSigningAccountToPlaceThisOrder());
        co_return;
    }
    const std::string address = *watched;
    if (!tradingSessionReady()) {
        if (canRequestWalletOperation() && !presentationShowing()) setOverlay(Overlay::tradingSession);
        co_return;
    }
    std::optional<OrderIntent> intent;
    try {
        intent = makeOrderIntent();
    } catch (const Error& refusal) {
        setDraftError(refusal.description());
        co_return;
    }
    if (entryTPSLEnabled() && (!supportsEntryProtection() || !prepareBracket(false))) co_return;

    const boost::uuids::uuid id = randomUUID();
    orderPlacementID_ = id;
    placingOrder_.set(true);
    setDraftError(std::nullopt);
    execution_->reset();

    // Every way out ends with the closing step, a failure or a cancellation included.
    QPointer<Workspace> weak(this);
    std::exception_ptr failure;
    try {
        co_await runPlacement(id, address, std::move(*intent), modifyOID());
    } catch (...) {
        failure = std::current_exception();
    }
    if (weak) weak->closePlacement(id);
    if (failure) std::rethrow_exception(failure);
}

Task<void> Workspace::runPlacement(boost::uuids::uuid id, std::string address, OrderIntent intent,
                                   std::optional<std::uint64_t> target) {
    QPointer<Workspace> weak(this);
    const auto current = [&]() -> Task<bool> {
        const bool cancelled = co_await isCancelled();
        co_return !cancelled && weak && weak->placementCurrent(id, address, intent);
    };

    if (entryTPSLEnabled()) {
        co_await protection_->makePreview();
        if (!(co_await current()) || !orderOperationsAvailable()) {
            if (weak) weak->explainAbandonedPlacement(id, intent);
            co_return;
        }
        if (protection_->hasPreview()) {
            co_await confirmProtection();
            if (!(co_await current())) co_return;
            if (protection_->hasResults()) {
                setOverlay(Overlay::protection);
            } else {
                setDraftError(protection_->detail());
            }
        } else {
            setDraftError(protection_->detail() ? protection_->detail()
                                                : std::optional(L10n::Workspace::unableToPrepareTpSlTryAgain()));
        }
        co_return;
    }

    if (auto review = review_->load(intent, address, target)) {
        co_await std::move(*review);
        if (!weak) co_return;
    }
    if (!(co_await current()) || !orderOperationsAvailable()) {
        if (weak) weak->explainAbandonedPlacement(id, intent);
        co_return;
    }
    if (!tradingSessionReady()) {
        setOverlay(Overlay::tradingSession);
        co_return;
    }
    if (!review_->ready(intent, address) || !review_->estimate()) {
        setDraftError(review_->error() ? review_->error()
                                       : std::optional(L10n::Workspace::orderChecksExpiredPleasePlaceTheOrderAgain()));
        co_return;
    }

    const std::shared_ptr<OrderExecuting> executor = orderExecutor_;
    const bool taken = co_await executeReviewed(*executor, intent, address, target);
    if (!weak || !taken) co_return;
    // Only the session panel waits for the placement to be current: an order that was sent has an
    // outcome (a rejection included) that the feed must show even when the placement was abandoned
    // meanwhile, by a market switch or an account reset.
    if (orderPlacementID_ == id && execution_->requiresSessionAuthorization() && !*stopped_ &&
        account_->address() == address) {
        setOverlay(Overlay::tradingSession);
    }
    recordExecutionOutcome(intent);
}

Task<bool> Workspace::executeReviewed(OrderExecuting& executor, const OrderIntent& intent, const std::string& address,
                                      std::optional<std::uint64_t> target) {
    const OrderFeeEstimate fees = *review_->estimate();
    const auto& asset = review_->activeAsset();
    const std::optional<Leverage> leverage = asset ? std::optional(asset->leverage) : std::nullopt;
    const std::optional<OrderRiskEstimate> risk = review_->risk();
    co_return co_await executor.execute(intent, address, fees, leverage, risk, target);
}

void Workspace::recordExecutionOutcome(const OrderIntent& intent) {
    events_->recordOrderResult(execution_->phase(), intent.market.title(), execution_->detail(), uuidText(intent.id),
                               intent);
}

void Workspace::makePreview(WorkspaceWindowRole origin) {
    if (*placingOrder_ || execution_->busy() || protection_->busy() || protection_->needsReview()) return;
    if (entryTPSLEnabled()) {
        if (!supportsEntryProtection()) {
            setDraftError(L10n::Workspace::tpSlIsAvailableForNewMarketOrLimitPerpetual());
        } else if (auto sizeError = bracketSizeError()) {
            setDraftError(std::move(sizeError));
        } else if (!canExecuteProtection()) {
            setDraftError(L10n::Workspace::connectYourSigningAccountBeforePreviewingAnEntryWithTp());
        } else if (prepareBracket(true)) {
            QPointer<Workspace> weak(this);
            spawn([weak]() -> Task<void> {
                if (!weak || !weak->canExecuteProtection()) co_return;
                co_await weak->protection_->makePreview();
            });
        }
        return;
    }

    std::optional<OrderIntent> intent;
    try {
        intent = makeOrderIntent();
    } catch (const Error& refusal) {
        setPreview(std::nullopt);
        setDraftError(refusal.description());
        return;
    }
    setPreview(intent);
    setPreviewOrigin(origin);
    setPreviewModifyOID(modifyOID());
    const auto& connection = wallet_->connection();
    const auto& address = account_->address();
    setPreviewAddress(connection && address && *address == connection->address()
                          ? std::optional(connection->address())
                          : std::nullopt);
    if (auto review = review_->load(*intent, address, *previewModifyOID_)) {
        // The review runs on the review service, which goes with the workspace: a review that has not
        // begun when the workspace is gone never begins.
        auto held = std::make_shared<std::optional<Task<void>>>(std::move(*review));
        QPointer<Workspace> weak(this);
        spawn([weak, held]() -> Task<void> {
            if (!weak) co_return;
            co_await std::move(**held);
        });
    }
    execution_->reset();
    setDraftError(std::nullopt);
    const std::string side = intent->side == OrderSide::buy ? L10n::Common::buy() : L10n::Common::sell();
    events_->record(L10n::Common::orderPreview(), side + " " + intent->size + " " + intent->market.symbol, false,
                    LocalMessageCategory::activity, std::nullopt, true);
}

Task<void> Workspace::confirmPreview(OrderIntent intent) {
    const auto& shown = *preview_;
    if (!shown || shown->id != intent.id) co_return;
    if (!*previewAddress_) co_return;
    const std::string address = **previewAddress_;
    const auto& connection = wallet_->connection();
    if (!connection || connection->address() != address || account_->address() != address) co_return;
    if (market_->connection() != ConnectionState::live) co_return;
    // Beyond the services' busy flags, nothing may have left an outcome unverified (an earlier order,
    // a transfer, a margin change, a deposit) and no wallet, setup or dashboard work may run: a second
    // order must not be signed while the fate of an earlier request is unknown.
    if (!orderOperationsAvailable()) co_return;
    if (!tradingSessionReady()) {
        dismissPreview();
        setOverlay(Overlay::tradingSession);
        co_return;
    }
    if (!review_->ready(intent, address) || !review_->estimate()) co_return;

    QPointer<Workspace> weak(this);
    const bool taken = co_await executeReviewed(*execution_, intent, address, *previewModifyOID_);
    if (!weak || !taken) co_return;
    if (execution_->requiresSessionAuthorization()) {
        dismissPreview();
        setOverlay(Overlay::tradingSession);
    }
    recordExecutionOutcome(intent);
}

void Workspace::dismissPreview() {
    if (execution_->busy()) return;
    setPreview(std::nullopt);
    requestOrderFocus(*previewOrigin_);
}

void Workspace::quickTrade(OrderSide side, WorkspaceWindowRole role) {
    if (!canRequestWalletOperation() || presentationShowing()) return;
    newOrder();
    setSide(side);
    setIsUSD(true);
    setKind(OrderKind::market);
    setReduceOnly(false);
    setPrice({});
    setTrigger({});
    setTriggerExecution(TriggerExecution::market);
    setTimeInForce(TimeInForce::gtc);
    requestOrderFocus(role);
}

void Workspace::enableTrading() {
    if (!canRequestWalletOperation() || presentationShowing()) return;
    const auto& address = account_->address();
    if (!address) return;
    const auto& connection = wallet_->connection();
    if (connection && connection->address() == *address) {
        clearSetupOperation();
        if (canRequestWalletOperation() && !presentationShowing()) setOverlay(Overlay::enableTrading);
        return;
    }
    setOverlay(Overlay::walletConnect);
}

void Workspace::enableTradingFromSessionManagement() {
    const auto shown = presentation();
    const bool sessionPanel = shown && shown->id() == WorkspacePresentation::ID{Overlay::tradingSession};
    if (!sessionPanel || !canRequestWalletOperation() || !wallet_->connection()) return;
    clearSetupOperation();
    setOverlay(Overlay::enableTrading);
}

} // namespace veltrane
