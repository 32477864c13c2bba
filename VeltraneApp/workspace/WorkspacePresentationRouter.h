#pragma once

// The one modal presentation of the trading window and its routing: the panel shown, the order
// inspection, the leverage editor, the cancellation under review with its signer, the precedence that
// picks the one presentation to show from them and the order review, when it may be closed and what
// closing it undoes, the commands that open a presentation of their own (the watch-only wallet, an
// order cancellation, a book inspection, the notifications panel the user asked for from a
// notification).
//
// A piece of its own because which presentation covers which, and when and how one may be closed, are
// rules over these fields together, kept in one place; the workspace's other commands only open a
// panel, clear what they replace, and ask whether something is shown (whether a wallet operation may
// start is the wallet-operation gate's answer, which the router reads too).
//
// Confined to the main thread. Its published fields announce on the notifier it is given (the
// workspace's), so views still see one change per frame. Every refusal leaves the state unchanged and
// shows only in the result.

#include <optional>
#include <string>
#include <utility>

#include "VeltraneApp/book/OrderInspectionRouting.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/workspace/WorkspacePresentation.h"
#include "VeltraneApp/workspace/WorkspaceTypes.h"
#include "VeltraneCore/marketdata/L4OrderQueries.h"
#include "VeltraneCore/orders/OrderIntent.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/OpenOrder.h"

namespace veltrane {

class Decimal;
class DashboardRecoveryService;
class LocalNotificationService;
class MarketDataService;
class WalletOperationGate;
class WorkspacePlacementFlow;
struct WalletServices;

class WorkspacePresentationRouter : public OrderInspectionRouting {
public:
    // The cancellation confirmation's answer: the market and signer of the order under review while it
    // may still be confirmed.
    struct CancellationTarget {
        Market market;
        std::string address;
        bool operator==(const CancellationTarget&) const = default;
    };

    // What the router reads of the workspace around it. The services and the gate are asked for at
    // every use: the workspace builds them after the router exists. The order review (preview, its
    // origin, the running placement and its dismissal) belongs to the placement.
    class Host {
    public:
        virtual ~Host() = default;
        virtual MarketDataService& market() const = 0;
        virtual LocalNotificationService& notifications() const = 0;
        virtual const WalletServices& walletServices() const = 0;
        virtual const WalletOperationGate& walletGate() const = 0;

        virtual WorkspacePlacementFlow& placement() = 0;
        virtual const WorkspacePlacementFlow& placement() const = 0;
    };

    WorkspacePresentationRouter(ChangeNotifier& notifier, Host& host);
    WorkspacePresentationRouter(const WorkspacePresentationRouter&) = delete;
    WorkspacePresentationRouter& operator=(const WorkspacePresentationRouter&) = delete;

    // MARK: Published

    const std::optional<Overlay>& overlay() const { return *overlay_; }
    const std::optional<L4OrderInspectionTarget>& orderInspection() const { return *orderInspection_; }
    const std::optional<LeverageAdjustment>& leverageAdjustment() const { return *leverageAdjustment_; }
    const std::optional<OpenOrder>& cancelReview() const { return *cancelReview_; }
    const std::optional<std::string>& cancelReviewAddress() const { return *cancelReviewAddress_; }

    // Each stored as it is.
    void setOverlay(std::optional<Overlay> value) { overlay_.set(value); }
    void setOrderInspection(std::optional<L4OrderInspectionTarget> value) { orderInspection_.set(std::move(value)); }
    void setLeverageAdjustment(std::optional<LeverageAdjustment> value) { leverageAdjustment_.set(std::move(value)); }
    void setCancelReview(std::optional<OpenOrder> value) { cancelReview_.set(std::move(value)); }
    void setCancelReviewAddress(std::optional<std::string> value) { cancelReviewAddress_.set(std::move(value)); }

    // MARK: Routing

    // The one presentation to show, by precedence: the order review, the cancel confirmation, the
    // leverage change, the order inspection, then the panel.
    std::optional<WorkspacePresentation> presentation() const;
    bool presentationShowing() const;
    // Whether the shown presentation must not be closed now.
    bool presentationDismissDisabled() const override;
    // Closes the presentation with `id` when it is still the one shown and may be closed, undoing what
    // it presented; for an order review returns the window that asked for it.
    std::optional<WorkspaceWindowRole> dismissPresentation(const WorkspacePresentation::ID& id);
    void dismissOrderInspection(const boost::uuids::uuid& targetID) override;
    // Opens the notifications panel the user asked for once nothing is presented and no wallet
    // operation runs; the last step of the workspace's maintenance pass.
    void servePendingNotificationsRequest();

    // MARK: Commands that open a presentation

    void presentWatchWallet();
    bool addWatchOnlyWallet(const std::string& address);
    bool requestOrderCancellation(const OpenOrder& order);
    std::optional<CancellationTarget> cancellationTarget(const OpenOrder& order,
                                                         const std::optional<std::string>& expectedAddress) const;
    void inspectBookOrders(L4OrderIdentity::Side side, const Decimal& price) override;

private:
    // Removes the wallet being paired, if any.
    void abandonWalletPairing();
    const WalletServices& services() const { return host_.walletServices(); }
    const WalletOperationGate& gate() const { return host_.walletGate(); }

    ChangeNotifier& notifier_;
    Host& host_;

    Published<std::optional<Overlay>> overlay_;
    Published<std::optional<L4OrderInspectionTarget>> orderInspection_;
    Published<std::optional<LeverageAdjustment>> leverageAdjustment_;
    Published<std::optional<OpenOrder>> cancelReview_;
    Published<std::optional<std::string>> cancelReviewAddress_;
};

} // namespace veltrane
