#pragma once

// The order placement flow: from a validated draft to the order executor, by the direct placement with
// its automated review or by the preview road of the confirmation overlay. It holds whether a
// placement runs and the identity of the current one, and the previewed order with the signer, the
// modified order and the window it was made for.
//
// A piece of its own because the placement's identity is the safety of the flow: whoever abandons a
// placement replaces the identifier, and the placement re-checks it after every suspension, so an
// abandoned placement never touches the state of a newer one. Only the steps here write it.
//
// Confined to the main thread. Its published fields announce on the notifier it is given (the
// workspace's), so views see its changes with the workspace's at the next frame. The flow lives inside
// the object behind that notifier: its tasks hold that object weakly and touch nothing once it is gone.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <boost/uuid/uuid.hpp>

#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/workspace/WorkspaceTypes.h"
#include "VeltraneCore/orders/OrderIntent.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

class EventEngine;
class MarketDataService;
class OrderExecuting;
class ProtectionCommands;
class WalletOperationGate;
class WorkspaceOrderDraft;
class WorkspaceOrderFocus;
class WorkspacePresentationRouter;
class WorkspaceReview;
struct WalletServices;

// What the placement flow needs of the workspace around it: the services it drives (built after the
// flow, so read at each use), the wallet-operation gate it waits for, the draft it places and the panels
// it opens. The workspace implements it; the tickets' focus request is a piece the flow is given itself.
class WorkspacePlacementHost {
public:
    virtual ~WorkspacePlacementHost() = default;
    virtual MarketDataService& market() const = 0;
    virtual WorkspaceReview& review() const = 0;
    virtual EventEngine& events() const = 0;
    virtual const WalletServices& walletServices() const = 0;
    virtual const WalletOperationGate& walletGate() const = 0;

    virtual const bool& stopped() const = 0;

    virtual WorkspaceOrderDraft& draft() = 0;
    virtual const WorkspaceOrderDraft& draft() const = 0;
    // The entry bracket a draft with take-profit/stop-loss carries, and its confirmation.
    virtual ProtectionCommands& protectionCommands() = 0;

    // The presentation router: whether something is shown, the panels the flow opens.
    virtual WorkspacePresentationRouter& router() = 0;
    virtual const WorkspacePresentationRouter& router() const = 0;
    // Runs `work` among the workspace's tasks, which end with it.
    virtual void spawn(std::function<Task<void>()> work) = 0;
};

class WorkspacePlacementFlow {
public:
    // `executor` is the workspace's slot of the order executor, filled while the workspace is built; a
    // placement holds the executor it read until its execution returns. A closed review hands the
    // keyboard focus back through `focus`. `receiptClock` gives receipt-clock seconds, the time an
    // order is previewed at.
    WorkspacePlacementFlow(ChangeNotifier& notifier, WorkspacePlacementHost& host, WorkspaceOrderFocus& focus,
                           const std::shared_ptr<OrderExecuting>& executor, std::function<double()> receiptClock);
    WorkspacePlacementFlow(const WorkspacePlacementFlow&) = delete;
    WorkspacePlacementFlow& operator=(const WorkspacePlacementFlow&) = delete;

    // MARK: Published

    const bool& placingOrder() const { return *placingOrder_; }
    const boost::uuids::uuid& orderPlacementID() const { return orderPlacementID_; }
    const std::optional<OrderIntent>& preview() const { return *preview_; }
    const std::optional<std::string>& previewAddress() const { return *previewAddress_; }
    const std::optional<std::uint64_t>& previewModifyOID() const { return *previewModifyOID_; }
    const WorkspaceWindowRole& previewOrigin() const { return *previewOrigin_; }

    void setPreview(std::optional<OrderIntent> value) { preview_.set(std::move(value)); }
    void setPreviewAddress(std::optional<std::string> value) { previewAddress_.set(std::move(value)); }
    void setPreviewModifyOID(std::optional<std::uint64_t> value) { previewModifyOID_.set(value); }
    void setPreviewOrigin(WorkspaceWindowRole value) { previewOrigin_.set(value); }

    // MARK: Steps

    // The trading session may sign now (no builder fee is configured in this build).
    bool tradingSessionReady() const;
    // The direct placement: checks the signer and the session, builds the intent, runs the automated
    // review and hands the reviewed order once to the order executor.
    Task<void> placeOrder();
    // Builds or refreshes the previewed order and starts its review.
    void makePreview(WorkspaceWindowRole origin);
    // Executes the previewed order when it is still the one shown and its review is ready; every
    // refusal is silent.
    Task<void> confirmPreview(OrderIntent intent);
    // Closes the preview (not while an execution runs) and focuses the ticket that asked for it.
    void dismissPreview();
    // Abandons a running placement: a fresh placement id always, and the review cleared when one was
    // running.
    void cancelOrderPlacement();
    // Once the execution service has settled the outcome of the last order, which was told as
    // unverified, tells the feed (the workspace's maintenance pass calls it).
    void settleUnverifiedOutcome();

private:
    friend struct WorkspaceTestAccess;

    // Whether the placement `id` may go on after a suspension with the signer `address` and `intent`
    // (the caller checks its task's cancellation).
    bool placementCurrent(const boost::uuids::uuid& id, const std::string& address, const OrderIntent& intent) const;
    // Tells the trader, in the draft error, that the placement `id` was dropped unsent because the
    // market it was made for is no longer selected or its feed left live; nothing for a placement
    // replaced or stopped otherwise.
    void explainAbandonedPlacement(const boost::uuids::uuid& id, const OrderIntent& intent);
    // What a started placement does, up to its closing step.
    Task<void> runPlacement(boost::uuids::uuid id, std::string address, OrderIntent intent,
                            std::optional<std::uint64_t> target);
    // Hands the order to `executor` with what the review produced: its fee estimate, the leverage of its
    // active-asset data and its risk. Whether the executor took the intent (only then has it an outcome
    // to record).
    Task<bool> executeReviewed(OrderExecuting& executor, const OrderIntent& intent, const std::string& address,
                               std::optional<std::uint64_t> target);
    // Records the execution service's outcome of `intent` in the event feed.
    void recordExecutionOutcome(const OrderIntent& intent);
    // The last step of every placement: only the placement still current clears its state.
    void closePlacement(const boost::uuids::uuid& id);
    // The draft's validated order against the live market data and the watched account, now; throws
    // the first rule the draft breaks.
    OrderIntent draftIntent() const;
    const WalletServices& services() const { return host_.walletServices(); }
    const WalletOperationGate& gate() const { return host_.walletGate(); }

    ChangeNotifier& notifier_;
    WorkspacePlacementHost& host_;
    WorkspaceOrderFocus& focus_;
    const std::shared_ptr<OrderExecuting>& executor_;
    std::function<double()> receiptClock_;

    Published<bool> placingOrder_;
    boost::uuids::uuid orderPlacementID_;
    Published<std::optional<OrderIntent>> preview_;
    Published<std::optional<std::string>> previewAddress_;
    Published<std::optional<std::uint64_t>> previewModifyOID_;
    Published<WorkspaceWindowRole> previewOrigin_;
    // The order whose outcome the feed last told as unverified, until it is settled.
    std::optional<OrderIntent> unverified_;
};

} // namespace veltrane
