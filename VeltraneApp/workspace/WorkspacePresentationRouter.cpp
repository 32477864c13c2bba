/*
 * Works out which single modal presentation the window shows, whether it may be closed, and what
 * closing it undoes. presentation() derives the answer from the placement's preview and the
 * published fields, and dismissal compares the caller's identity with that derived value. Requests
 * to cancel an order or inspect a book price first ask the wallet-operation gate and
 * presentationShowing(), so they do not open over something else. A cancellation takes two steps:
 * requestOrderCancellation() records the order and its signer, then cancellationTarget() checks
 * both again when the user confirms.
 */
#include "VeltraneApp/workspace/WorkspacePresentationRouter.h"

#include "VeltraneApp/workspace/WorkspacePlacementFlow.h"
#include "VeltraneApp/workspace/WalletOperationGate.h"
#include "VeltraneApp/workspace/WalletServices.h"

#include <algorithm>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/events/LocalNotificationService.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneApp/workspace/services/WorkspaceTransfers.h"
#include "VeltraneApp/wallet/DashboardRecoveryService.h"
#include "VeltraneApp/workspace/services/WorkspaceFunding.h"
#include "VeltraneApp/workspace/services/WorkspaceMargins.h"
#include "VeltraneApp/workspace/services/WorkspaceProtection.h"
#include "VeltraneApp/workspace/services/IdleTradingSetupFlow.h"
#include "VeltraneCore/support/Error.h"

namespace veltrane {

namespace {

// Callers pass the derived presentation, so a panel waiting underneath an order review does not
// count as shown.
bool isPanel(const std::optional<WorkspacePresentation>& shown, Overlay overlay) {
    return shown && shown->id() == WorkspacePresentation::ID{overlay};
}

// A failed funding attempt counts as settled, so it does not hold a presentation open.
bool fundingSettled(const WorkspaceFunding& funds) {
    return funds.phase() == FundingPhase::idle || funds.phase() == FundingPhase::failed;
}

} // namespace

// The notifier and host are kept by reference and must outlive the router.
WorkspacePresentationRouter::WorkspacePresentationRouter(ChangeNotifier& notifier, Host& host)
    : notifier_(notifier),
      host_(host),
      overlay_(notifier, std::nullopt),
      orderInspection_(notifier, std::nullopt),
      leverageAdjustment_(notifier, std::nullopt),
      cancelReview_(notifier, std::nullopt),
      cancelReviewAddress_(notifier, std::nullopt) {}

// MARK: Routing

std::optional<WorkspacePresentation> WorkspacePresentationRouter::presentation() const {
    // The order review covers everything; what it covers waits underneath.
    if (const auto& preview = host_.placement().preview()) return WorkspacePresentation{WorkspacePresentation::Order{*preview}};
    // The order of these tests is the precedence, and dismissPresentation() must test the fields
    // in the same order or it would close something other than what is shown.
    if (*cancelReview_) {
        return WorkspacePresentation{WorkspacePresentation::Cancellation{**cancelReview_, *cancelReviewAddress_}};
    }
    if (*leverageAdjustment_) return WorkspacePresentation{WorkspacePresentation::Leverage{**leverageAdjustment_}};
    if (*orderInspection_) return WorkspacePresentation{WorkspacePresentation::Inspection{**orderInspection_}};
    if (*overlay_) return WorkspacePresentation{WorkspacePresentation::Panel{**overlay_}};
    return std::nullopt;
}

// Tests the same sources as presentation() without copying an order or intent. A new source must
// be added to both. The cancel address is left out because it shows nothing without its order.
bool WorkspacePresentationRouter::presentationShowing() const {
    return host_.placement().preview().has_value() || cancelReview_->has_value() || leverageAdjustment_->has_value() ||
           orderInspection_->has_value() || overlay_->has_value();
}

bool WorkspacePresentationRouter::presentationDismissDisabled() const {
    const auto shown = presentation();
    WorkspaceTradingSetup& setup = services().tradingSetup;
    WorkspaceTradingSession& session = services().session;
    // Two kinds of running work may still be closed, which stops them: a session approval that can be
    // withdrawn, from the enable-trading panel or from the session panel.
    const bool setupExempt = isPanel(shown, Overlay::enableTrading) && setup.busy() && session.canCancelApproval();
    // Example: an approval that can be withdrawn keeps setup and session busy. On the
    // enable-trading panel setupExempt lets both pass; on the account panel neither exemption
    // holds and closing is refused.
    const bool sessionExempt = isPanel(shown, Overlay::tradingSession) && session.canCancelApproval();
    const bool leverageShown = shown && std::holds_alternative<WorkspacePresentation::Leverage>(shown->value);

    if (host_.placement().placingOrder()) return true;
    // A running leverage update does not block its own editor, because dismissing that editor
    // cancels the update.
    if (services().execution.busy() && !leverageShown) return true;
    if (services().margins.confirming()) return true;
    if (!fundingSettled(services().funds)) return true;
    if (services().protection.busy() || services().transfers.busy()) return true;
    if (session.busy() && !setupExempt && !sessionExempt) return true;
    if (setup.busy() && !setupExempt) return true;
    return services().wallet.verifyingOwnership() || services().dashboard.busy();
}

std::optional<WorkspaceWindowRole> WorkspacePresentationRouter::dismissPresentation(
    const WorkspacePresentation::ID& id) {
    // A stale request never closes a newer presentation.
    const auto shown = presentation();
    // Identity is compared, not just kind: a request for a leverage change with one UUID does
    // nothing once another change is shown.
    if (!shown || shown->id() != id) return std::nullopt;
    if (presentationDismissDisabled()) return std::nullopt;
    if (id == WorkspacePresentation::ID{Overlay::enableTrading}) {
        // The panel stays open when the setup declines to cancel. Returning here is enough, since
        // the matching identity means no review or editor lies above this panel.
        if (services().tradingSetup.cancel()) setOverlay(std::nullopt);
        return std::nullopt;
    }
    // A refused withdrawal keeps the panel; a successful one falls through to the end, where the
    // overlay is cleared.
    if (id == WorkspacePresentation::ID{Overlay::tradingSession} && !services().session.cancelPendingApproval()) {
        return std::nullopt;
    }

    // One layer is closed per call, so whatever was waiting underneath becomes the shown
    // presentation. This is the only branch that returns a window.
    if (host_.placement().preview()) {
        host_.placement().dismissPreview();
        return host_.placement().previewOrigin();
    }
    if (*cancelReview_) {
        setCancelReview(std::nullopt);
        setCancelReviewAddress(std::nullopt);
        return std::nullopt;
    }
    if (const auto& adjustment = *leverageAdjustment_) {
        // The id is read before the field is cleared, because adjustment refers into that field.
        services().execution.cancelLeverageUpdate(adjustment->id);
        setLeverageAdjustment(std::nullopt);
        return std::nullopt;
    }
    if (*orderInspection_) {
        setOrderInspection(std::nullopt);
        return std::nullopt;
    }
    // Only a panel can be left here. These two may have a wallet pairing in progress, which must
    // not outlive them.
    if (*overlay_ == Overlay::walletConnect || *overlay_ == Overlay::account) abandonWalletPairing();
    setOverlay(std::nullopt);
    return std::nullopt;
}

// Goes through the normal dismissal, so an outdated target or blocking work leaves the inspection
// open.
void WorkspacePresentationRouter::dismissOrderInspection(const boost::uuids::uuid& targetID) {
    dismissPresentation(WorkspacePresentation::ID{WorkspacePresentation::ID::OrderInspection{targetID}});
}

void WorkspacePresentationRouter::servePendingNotificationsRequest() {
    // The request waits while a wallet operation runs or something else is presented.
    LocalNotificationService& notifications = host_.notifications();
    if (!notifications.openRequested() || !gate().canRequestWalletOperation() || presentationShowing()) return;
    // Cleared only once the panel is about to open, so a request refused above is tried again on a
    // later pass.
    notifications.setOpenRequested(false);
    setOverlay(Overlay::notifications);
}

// MARK: Commands that open a presentation

void WorkspacePresentationRouter::abandonWalletPairing() {
    WorkspaceWallet& wallet = services().wallet;
    if (const auto pairing = wallet.pairingWalletID()) wallet.removeWallet(*pairing, false);
}

void WorkspacePresentationRouter::presentWatchWallet() {
    // From either panel that offers the watch-only entry: the WalletConnect panel and, without a
    // wallet, the account panel.
    const auto shown = presentation();
    if (!(isPanel(shown, Overlay::walletConnect) || isPanel(shown, Overlay::account)) || presentationDismissDisabled()) return;
    // The overlay is replaced directly, without dismissPresentation(), so the pairing has to be
    // dropped here.
    abandonWalletPairing();
    setOverlay(Overlay::watchWallet);
}

bool WorkspacePresentationRouter::addWatchOnlyWallet(const std::string& address) {
    if (!isPanel(presentation(), Overlay::watchWallet) || !gate().canRequestWalletOperation()) return false;
    // The wallet service keeps the error text of an address it refuses.
    if (!services().wallet.addWatchOnlyAccount(address, host_.market().environment())) return false;
    setOverlay(std::nullopt);
    return true;
}

bool WorkspacePresentationRouter::requestOrderCancellation(const OpenOrder& order) {
    if (!gate().canRequestWalletOperation() || presentationShowing()) return false;
    AccountService& account = services().account;
    const auto& orders = *account.orders();
    // The order must still equal one in the account's current list; one that has since gone or
    // changed is refused.
    if (std::find(orders.begin(), orders.end(), order) == orders.end()) return false;
    const auto& connection = services().wallet.connection();
    const auto& address = account.address();
    // A cancellation is reviewed only when the connected wallet is the account on display.
    if (connection && address && *address == connection->address()) {
        setCancelReview(order);
        setCancelReviewAddress(connection->address());
        services().execution.reset();
        return true;
    }
    // Another account is shown: the account panel lets the user connect its wallet.
    if (gate().canRequestWalletOperation() && !presentationShowing()) setOverlay(Overlay::account);
    // True here means the request was answered, not that a review opened; cancelReview() tells the
    // two apart.
    return true;
}

// Everything is checked again because work may start, or the wallet or account may change, while
// the confirmation is open.
std::optional<WorkspacePresentationRouter::CancellationTarget> WorkspacePresentationRouter::cancellationTarget(
    const OpenOrder& order, const std::optional<std::string>& expectedAddress) const {
    const WorkspaceFunding& funds = services().funds;
    const WorkspaceProtection& protection = services().protection;
    if (services().execution.busy()) return std::nullopt;
    // Stricter than closing a presentation: funding with an unknown outcome also blocks, as does
    // protection that needs review below.
    if (!fundingSettled(funds) || funds.unknown()) return std::nullopt;
    if (protection.busy() || protection.needsReview()) return std::nullopt;
    if (services().transfers.busy() || services().session.busy()) return std::nullopt;
    if (services().wallet.verifyingOwnership() || services().dashboard.busy()) return std::nullopt;
    if (*cancelReview_ != order) return std::nullopt;
    // The explicit null test matters: an empty expected address would otherwise equal an empty
    // stored one and pass.
    if (!expectedAddress || *cancelReviewAddress_ != expectedAddress) return std::nullopt;
    const auto& connection = services().wallet.connection();
    if (!connection || connection->address() != *expectedAddress) return std::nullopt;
    // The reviewed signer, the connected wallet and the displayed account must all agree on one
    // address.
    if (services().account.address() != expectedAddress) return std::nullopt;
    const auto& markets = *host_.market().directory().markets();
    const auto market = std::find_if(markets.begin(), markets.end(),
                                     [&](const Market& candidate) { return candidate.coin == order.coin; });
    if (market == markets.end()) return std::nullopt;
    return CancellationTarget{*market, *expectedAddress};
}

void WorkspacePresentationRouter::inspectBookOrders(L4OrderIdentity::Side side, const Decimal& price) {
    MarketDataService& market = host_.market();
    if (!gate().canRequestWalletOperation() || presentationShowing() || !market.bookGate().canInspectL4Orders()) return;
    try {
        setOrderInspection(market.bookGate().inspectionTarget(side, price));
    } catch (const Error&) {
        // An Error leaves no inspection open and does not reach the caller; other exception types
        // pass through.
        setOrderInspection(std::nullopt);
    }
}

} // namespace veltrane
