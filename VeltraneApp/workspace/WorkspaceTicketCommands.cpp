/*
 * Applies the ticket's and the book's commands to the order draft, with guards around each change.
 * The draft holds the field values and the placement flow holds the preview, so a changed side or
 * slippage has to clear the preview and the review as well, or they would describe an older order.
 * A refusal is either silent or leaves a draft error behind. The panel commands go through the
 * wallet gate and the router instead, and nothing here places an order.
 */
#include "VeltraneApp/workspace/WorkspaceTicketCommands.h"

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneApp/marketdata/MarketBookGate.h"
#include "VeltraneApp/marketdata/MarketDirectory.h"
#include "VeltraneApp/review/WorkspaceReview.h"
#include "VeltraneApp/session/WorkspaceTradingSession.h"
#include "VeltraneApp/session/WorkspaceTradingSetup.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneApp/workspace/OrderDraftRules.h"
#include "VeltraneApp/workspace/WalletOperationGate.h"
#include "VeltraneApp/workspace/WalletServices.h"
#include "VeltraneApp/workspace/WorkspaceOrderDraft.h"
#include "VeltraneApp/workspace/WorkspaceOrderFocus.h"
#include "VeltraneApp/workspace/WorkspacePlacementFlow.h"
#include "VeltraneApp/workspace/WorkspacePreferences.h"
#include "VeltraneApp/workspace/WorkspacePresentationRouter.h"
#include "VeltraneApp/workspace/services/WorkspaceProtection.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/text/l10n/Workspace.h"

namespace veltrane {

WorkspaceTicketCommands::WorkspaceTicketCommands(const WalletServices& services, WalletOperationGate& walletGate,
                                                 WorkspacePresentationRouter& router, WorkspaceOrderDraft& draft,
                                                 WorkspacePlacementFlow& placement, WorkspaceOrderFocus& orderFocus,
                                                 WorkspaceReview& review, const MarketDirectory& directory,
                                                 const MarketBookGate& bookGate, SettingsStore& preferences)
    : services_(services), walletGate_(walletGate), router_(router), draft_(draft), placement_(placement),
      orderFocus_(orderFocus), review_(review), directory_(directory), bookGate_(bookGate), preferences_(preferences) {}

bool WorkspaceTicketCommands::draftCommandsAllowed() const {
    return !placement_.placingOrder() && !services_.execution.busy();
}

void WorkspaceTicketCommands::setSlippagePercent(std::string value) {
    // An unacceptable text stays in the field for the user to correct, but is never kept.
    const bool acceptable = OrderDraftRules::acceptsSlippage(value);
    // A false return ends the call here, so neither the stored preference nor the preview is
    // touched.
    if (!draft_.setSlippagePercent(value)) return;
    // Stored before the execution check, so an acceptable value entered while an order executes is
    // still kept; only the preview, the review and the draft error are left alone then.
    if (acceptable) preferences_.setString(WorkspacePreferences::slippageKey, std::move(value));
    if (services_.execution.busy()) return;  // the order under review is being executed as reviewed
    placement_.setPreview(std::nullopt);
    review_.clear();
    draft_.setDraftError(std::nullopt);
}

// Both the selected market and the published book must name the coin, since either can be absent
// or belong to another market. With BTC selected, a click carrying ETH fails the comparison, sets
// the waiting message and returns false.
bool WorkspaceTicketCommands::canUseBook(const std::string& coin) {
    const auto& selected = directory_.selected();
    const auto& book = bookGate_.book();
    if (selected && selected->coin == coin && book && book->coin == coin && bookGate_.canUseBookQuotes()) return true;
    draft_.setDraftError(L10n::Workspace::waitingForAFreshOrderBook());
    return false;
}

void WorkspaceTicketCommands::useBookPrice(const std::string& price, const std::string& coin) {
    // The order matters: while placement or execution runs, the first test short-circuits and no
    // waiting message replaces the draft's error.
    if (!draftCommandsAllowed() || !canUseBook(coin)) return;
    draft_.takeBookPrice(price);
    orderFocus_.request(WorkspaceWindowRole::main);
}

void WorkspaceTicketCommands::useBookSize(const std::string& size, const std::string& coin) {
    if (!draftCommandsAllowed()) return;
    // Checked before the book: the size of an entire-position protection is the position's.
    if (draft_.sizeFollowsPosition()) {
        draft_.setDraftError(L10n::Workspace::chooseFixedQuantityBeforeChangingProtectionSize());
        return;
    }
    if (!canUseBook(coin)) return;
    draft_.takeBookSize(size);
}

void WorkspaceTicketCommands::selectOrderSide(OrderSide value) {
    // Pressing the side already chosen leaves the preview and the review intact.
    if (value == draft_.side()) return;
    // These refusals set no message. A size that follows the position ties the draft to that
    // position, so its side must not flip under it.
    if (!draftCommandsAllowed() || services_.protection.busy() || draft_.modificationGuard() ||
        draft_.sizeFollowsPosition()) {
        return;
    }
    draft_.switchSide(value);
    // The preview, its address and its modify OID are cleared together, so none of them outlives
    // the side it was built for.
    placement_.setPreview(std::nullopt);
    placement_.setPreviewAddress(std::nullopt);
    placement_.setPreviewModifyOID(std::nullopt);
    review_.clear();
}

bool WorkspaceTicketCommands::setProtectionSizing(ProtectionSizing value) {
    const auto& guard = draft_.positionGuard();
    const AccountService& account = services_.account;
    // Stays empty unless every check below passes, so a missing guard, stale position data and a
    // position that no longer matches all end in the one refusal. The guard is tested first
    // because the later terms dereference it. An existing preview also refuses, so the sizing
    // cannot shift under a prepared order.
    std::optional<Position> position;
    if (guard && guard->purpose == PositionIntentPurpose::protect && !draft_.modificationGuard() &&
        draftCommandsAllowed() && !placement_.preview() && account.state() && account.positionDataFresh()) {
        position = OrderDraftRules::guardedPosition(*guard, account.positions());
    }
    if (!position) {
        draft_.setDraftError(L10n::Workspace::positionChangedOrExpiredPrepareTheProtectionAgain());
        return false;
    }
    draft_.applyProtectionSizing(value, *position);
    return true;
}

void WorkspaceTicketCommands::newOrder() {
    if (!draftCommandsAllowed()) return;
    draft_.startNewOrder();
    placement_.setPreview(std::nullopt);
}

// MARK: The roads around the placement flow

void WorkspaceTicketCommands::quickTrade(OrderSide side, WorkspaceWindowRole role) {
    if (!walletGate_.canStartWalletOperation()) return;
    // Runs before the setters, because a new order keeps the trade parameters the user chose; the
    // setters then overwrite them, and price and trigger are emptied.
    newOrder();
    draft_.setSide(side);
    draft_.setIsUSD(true);
    draft_.setKind(OrderKind::market);
    draft_.setReduceOnly(false);
    draft_.setPrice({});
    draft_.setTrigger({});
    draft_.setTriggerExecution(TriggerExecution::market);
    draft_.setTimeInForce(TimeInForce::gtc);
    orderFocus_.request(role);
}

void WorkspaceTicketCommands::enableTrading() {
    if (!walletGate_.canStartWalletOperation()) return;
    const auto& address = services_.account.address();
    if (!address) return;
    const auto& connection = services_.wallet.connection();
    // A connection to a different wallet than the watched one is treated like no connection and
    // leads to the connect panel.
    if (connection && connection->address() == *address) {
        clearSetupOperation();
        // Asked again because clearing the setup may just have ended the trading session, so the
        // answer from the top of the method may no longer hold.
        if (walletGate_.canStartWalletOperation()) {
            router_.setOverlay(Overlay::enableTrading);
        }
        return;
    }
    router_.setOverlay(Overlay::walletConnect);
}

void WorkspaceTicketCommands::enableTradingFromSessionManagement() {
    const auto shown = router_.presentation();
    // A call that arrives after the trading-session panel has closed does nothing, so the
    // enable-trading panel cannot replace some other panel.
    const bool sessionPanel = shown && shown->id() == WorkspacePresentation::ID{Overlay::tradingSession};
    if (!sessionPanel || !walletGate_.canRequestWalletOperation() || !services_.wallet.connection()) return;
    clearSetupOperation();
    router_.setOverlay(Overlay::enableTrading);
}

void WorkspaceTicketCommands::clearSetupOperation() {
    // Read before clearOperation(), which may reset it; read afterwards, a running setup could
    // look idle and its session would be left open.
    const bool busy = services_.tradingSetup.busy();
    services_.tradingSetup.clearOperation();
    if (busy) services_.session.end();
}

} // namespace veltrane
