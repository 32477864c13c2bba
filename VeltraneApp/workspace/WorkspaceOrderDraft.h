#pragma once

// The order ticket's draft: the trade fields the trader edits, the guards a position action or a
// modification puts on them, and the line under the ticket that explains a refusal. The fields'
// change rules live here, beside the fields, because they only relate the fields to one another: an
// entry take-profit/stop-loss cannot ride on a conditional, reduce-only, guarded or modifying order,
// and a refusal that names what was typed goes once that text changes. What reaches beyond the draft
// (the slippage kept between launches, the review a change drops, whether a book price may be used)
// is the workspace's, which owns this draft.
//
// Confined to the main thread. Its published fields announce on the notifier it is given (the
// workspace's), so the ticket sees a draft change with the rest of the workspace at the next frame.

#include <cstdint>
#include <optional>
#include <string>

#include "VeltraneApp/platform/Published.h"
#include "VeltraneCore/design/EntryProtection.h"
#include "VeltraneCore/orders/OrderGuards.h"
#include "VeltraneCore/orders/OrderIntent.h"
#include "VeltraneCore/orders/OrderVocabulary.h"
#include "VeltraneCore/venue/Position.h"

namespace veltrane {

class AccountService;
class MarketDirectory;
class MarketStreamStatus;
struct Market;
struct OrderDraft;

class WorkspaceOrderDraft {
public:
    explicit WorkspaceOrderDraft(ChangeNotifier& notifier);
    WorkspaceOrderDraft(const WorkspaceOrderDraft&) = delete;
    WorkspaceOrderDraft& operator=(const WorkspaceOrderDraft&) = delete;

    // MARK: Published

    const OrderSide& side() const { return *side_; }
    const std::string& slippagePercent() const { return *slippagePercent_; }
    const OrderKind& kind() const { return *kind_; }
    const std::string& size() const { return *size_; }
    const std::string& price() const { return *price_; }
    const std::string& trigger() const { return *trigger_; }
    const std::int64_t& leverage() const { return *leverage_; }
    const bool& reduceOnly() const { return *reduceOnly_; }
    const bool& entryTPSLEnabled() const { return *entryTPSLEnabled_; }
    const EntryProtectionUnit& entryProtectionUnit() const { return *entryProtectionUnit_; }
    const std::string& entryTakeProfit() const { return *entryTakeProfit_; }
    const std::string& entryStopLoss() const { return *entryStopLoss_; }
    const TriggerExecution& triggerExecution() const { return *triggerExecution_; }
    const TimeInForce& timeInForce() const { return *timeInForce_; }
    const std::optional<PositionIntentGuard>& positionGuard() const { return *positionGuard_; }
    const ProtectionSizing& protectionSizing() const { return *protectionSizing_; }
    const bool& isUSD() const { return *isUSD_; }
    const std::optional<std::string>& draftError() const { return *draftError_; }
    const std::optional<std::uint64_t>& modifyOID() const { return *modifyOID_; }
    const std::optional<OrderModificationGuard>& modificationGuard() const { return *modificationGuard_; }

    // The size is the whole of the position the protection was prepared from, not a typed quantity.
    bool sizeFollowsPosition() const { return *protectionSizing_ == ProtectionSizing::entirePosition; }

    // The planner's draft of every field on `market` at the reference price `mark`: the one road from
    // the fields to an order, for the ticket's live estimates and for the intent that is placed alike.
    OrderDraft plannerDraft(const Market& market, double mark) const;
    // The validated order of the fields against the live market data of `directory` and `status` and
    // the watched `account`, previewed at receipt-clock second `now`: the one place an intent is made,
    // for the placement, its preview and the assistant alike. Throws OrderValidationError with the
    // first rule the draft breaks. Writes nothing.
    OrderIntent makeOrderIntent(const MarketDirectory& directory, const MarketStreamStatus& status,
                                const AccountService& account, double now) const;

    // MARK: Fields, each through its change rule

    void setSide(OrderSide value);
    // Whether the text changed (the workspace keeps and reviews only a change).
    bool setSlippagePercent(std::string value);
    // A stop or take-profit switches the entry take-profit/stop-loss off; another kind clears the draft
    // error.
    void setKind(OrderKind value);
    // A changed size, price or trigger text clears the draft error.
    void setSize(std::string value);
    void setPrice(std::string value);
    void setTrigger(std::string value);
    void setLeverage(std::int64_t value);
    // Reduce-only switches the entry take-profit/stop-loss off, and the entry take-profit/stop-loss
    // reduce-only; a change of the latter clears the draft error.
    void setReduceOnly(bool value);
    void setEntryTPSLEnabled(bool value);
    void setEntryProtectionUnit(EntryProtectionUnit value);
    // A changed text clears the draft error.
    void setEntryTakeProfit(std::string value);
    void setEntryStopLoss(std::string value);
    void setTriggerExecution(TriggerExecution value);
    void setTimeInForce(TimeInForce value);
    // A guard switches the entry take-profit/stop-loss off.
    void setPositionGuard(std::optional<PositionIntentGuard> value);
    // Stores the sizing as it is.
    void assignProtectionSizing(ProtectionSizing value);
    void setIsUSD(bool value);
    void setDraftError(std::optional<std::string> value);
    // A modified order switches the entry take-profit/stop-loss off.
    void setModifyOID(std::optional<std::uint64_t> value);
    void setModificationGuard(std::optional<OrderModificationGuard> value);

    // MARK: Steps

    // A clicked book price the workspace found usable: the limit price, and the kind that fits the
    // draft (the modified order's own kind, the protection's kind for an entire position, else a
    // limit order), with a limit trigger execution where the price becomes a trigger's limit.
    void takeBookPrice(const std::string& price);
    // A clicked book size the workspace found usable, in base units as the book shows it.
    void takeBookSize(const std::string& size);
    // The other side: a position action's guard no longer fits, so it goes with its reduce-only.
    void switchSide(OrderSide value);
    // The protection's sizing once the workspace found the position still the one it was prepared
    // from; the entire position takes its size, reduce-only and leverage.
    void applyProtectionSizing(ProtectionSizing value, const Position& position);
    // Back to a new order with the trade parameters the trader chose: no guards, no entry protection,
    // no size, no error.
    void startNewOrder();
    // What a draft of another account must not keep: the order it modifies, its guards, the sizing
    // and size, and the error. Stored as they are, not through their change rules.
    void clearAccountFields();

private:
    friend struct WorkspaceTestAccess;

    Published<OrderSide> side_;
    Published<std::string> slippagePercent_;
    Published<OrderKind> kind_;
    Published<std::string> size_;
    Published<std::string> price_;
    Published<std::string> trigger_;
    Published<std::int64_t> leverage_;
    Published<bool> reduceOnly_;
    Published<bool> entryTPSLEnabled_;
    Published<EntryProtectionUnit> entryProtectionUnit_;
    Published<std::string> entryTakeProfit_;
    Published<std::string> entryStopLoss_;
    Published<TriggerExecution> triggerExecution_;
    Published<TimeInForce> timeInForce_;
    Published<std::optional<PositionIntentGuard>> positionGuard_;
    Published<ProtectionSizing> protectionSizing_;
    Published<bool> isUSD_;
    Published<std::optional<std::string>> draftError_;
    Published<std::optional<std::uint64_t>> modifyOID_;
    Published<std::optional<OrderModificationGuard>> modificationGuard_;
};

} // namespace veltrane
