#pragma once

// What the order ticket's views (the entry form, its account summary, the position close actions, the order
// and cancel confirmations and the enable-trading panel) need of the workspace around them. The workspace
// implements it; the views include this header instead of the workspace's own, so a change to the
// workspace's other state rebuilds none of them.

#include <cstdint>
#include <optional>
#include <string>

#include <boost/uuid/uuid.hpp>

#include "VeltraneApp/workspace/WalletOperationsWorkspace.h"
#include "VeltraneApp/workspace/WorkspaceOrderDraft.h"
#include "VeltraneApp/workspace/WorkspacePlacementFlow.h"
#include "VeltraneApp/workspace/WorkspacePresentation.h"
#include "VeltraneApp/workspace/WorkspaceTypes.h"
#include "VeltraneCore/orders/OrderGuards.h"
#include "VeltraneCore/orders/OrderIntent.h"
#include "VeltraneCore/orders/OrderVocabulary.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/OpenOrder.h"
#include "VeltraneCore/venue/Position.h"

namespace veltrane {

class Decimal;
class EventEngine;
class MarketBookGate;
class MarketDirectory;
class MarketStreamStatus;
class TradingLimitService;
class WorkspaceReview;
class WorkspaceTradingSetup;

class TicketWorkspace : public virtual WalletOperationsWorkspace {
public:
    // What the position close cell asks (the activity's positions table asks it too).
    virtual bool canRequestWalletOperation() const = 0;
    virtual bool presentationShowing() const = 0;
    // The catalog, the selection and its context; the book the prices are quoted from; the selected
    // market's connection.
    virtual const MarketDirectory& marketDirectory() const = 0;
    virtual MarketBookGate& bookGate() const = 0;
    virtual const MarketStreamStatus& marketStatus() const = 0;

    // The services the ticket reads beside the draft: its estimates, notices and submit button follow the
    // wallet operations' services (the wallet, the trading session, the execution of orders and the pending
    // outcomes of funding, transfers, margin and protection; the confirmation reads the hold-to-confirm
    // preference there) and these: the trading session's setup, the review of orders and the trading limits;
    // the cancellation records its outcome as an event.
    virtual WorkspaceTradingSetup& tradingSetup() const = 0;
    virtual WorkspaceReview& review() const = 0;
    virtual TradingLimitService& tradingLimits() const = 0;
    virtual EventEngine& events() const = 0;

    // The order placement: whether one runs (the ticket's fields and buttons wait for it), the direct
    // placement, and the previewed order with its confirmation, refresh and dismissal.
    virtual WorkspacePlacementFlow& placement() = 0;
    virtual const WorkspacePlacementFlow& placement() const = 0;

    // The order draft the ticket shows, plans and edits: its fields pass their own change rules. The
    // edits below reach beyond the draft (the slippage kept between launches and the review a change
    // drops, the side's guard, the position the protection sizing was prepared from), so they stay
    // with the workspace.
    virtual WorkspaceOrderDraft& draft() = 0;
    virtual const WorkspaceOrderDraft& draft() const = 0;
    virtual void setSlippagePercent(std::string value) = 0;
    virtual void selectOrderSide(OrderSide value) = 0;
    virtual bool setProtectionSizing(ProtectionSizing value) = 0;
    virtual bool supportsEntryProtection() const = 0;
    // The close cell's command: a close of the whole position, prepared in the ticket.
    virtual bool preparePosition(const Position& position, PositionIntentPurpose purpose, const Decimal& fraction,
                                 OrderKind kind) = 0;

    // The leverage button: the account's leverage here, and the editor it opens.
    virtual std::optional<Leverage> currentMarketLeverage() const = 0;
    virtual bool canAdjustLeverage() const = 0;
    virtual void prepareLeverageAdjustment() = 0;

    // The submit button's detour to enable trading (the placement itself is the placement flow's).
    virtual void enableTrading() = 0;

    // What is presented over the ticket, and the panels the ticket opens and closes.
    virtual const std::optional<Overlay>& overlay() const = 0;
    virtual const std::optional<OpenOrder>& cancelReview() const = 0;
    virtual const std::optional<LeverageAdjustment>& leverageAdjustment() const = 0;
    // (The overlay is set and a presentation dismissed through the wallet operations' view.)
    virtual bool presentationDismissDisabled() const = 0;

    // The cancellation confirmation: the market and signer of the order under review while it may still be
    // confirmed.
    struct CancellationTarget {
        Market market;
        std::string address;
        bool operator==(const CancellationTarget&) const = default;
    };
    virtual std::optional<CancellationTarget> cancellationTarget(
        const OpenOrder& order, const std::optional<std::string>& expectedAddress) const = 0;

    // The keyboard focus request the ticket of one window serves.
    virtual const boost::uuids::uuid& orderFocusToken() const = 0;
    virtual const WorkspaceWindowRole& orderFocusTarget() const = 0;
    virtual const bool& orderFocusPending() const = 0;
    virtual void setOrderFocusPending(bool value) = 0;
};

} // namespace veltrane
