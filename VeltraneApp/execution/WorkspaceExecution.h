#pragma once

// Order execution as the workspace reaches it: the execution phase, the order executor through which
// the workspace submits a reviewed order, and the narrow view of ExecutionService that the workspace
// reads and its tests stand in for (with the idle one of a workspace built without it).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/uuid/uuid.hpp>

#include "VeltraneApp/execution/LeverageAdjustment.h"
#include "VeltraneCore/orders/OrderFeeEstimate.h"
#include "VeltraneCore/orders/OrderIntent.h"
#include "VeltraneCore/orders/OrderRiskEstimate.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/SharedList.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/venue/Fill.h"
#include "VeltraneCore/venue/Position.h"

namespace veltrane {

// Where the current or last operation of the execution service stands. Some cases carry a payload:
// `resting` and `triggered` the order id, `filled` the filled size and average price, `leverageUpdated`
// the leverage, and `leverageUnverified`, `failed` and `unknown` a text. Equal when the case and its
// payload are equal.
struct ExecutionPhase {
    enum class Case {
        resting,
        filled,
        triggered,
        leverageUpdated,
        leverageUnverified,
        failed,
        unknown,
        idle,
        checking,
        wallet,
        signing,
        submitting,
        canceled,
    };

    Case kind = Case::idle;
    std::uint64_t oid = 0;      // resting, triggered
    std::int64_t leverage = 0;  // leverageUpdated
    std::string text;           // leverageUnverified, failed, unknown; filled: the size
    std::string price;          // filled: the average price
    bool modified = false;      // resting: an order modified in place, which keeps its id

    static ExecutionPhase resting(std::uint64_t oid, bool modified = false) {
        return {Case::resting, oid, 0, {}, {}, modified};
    }
    static ExecutionPhase filled(std::string size, std::string price) {
        return {Case::filled, 0, 0, std::move(size), std::move(price)};
    }
    static ExecutionPhase triggered(std::uint64_t oid) { return {Case::triggered, oid, 0, {}, {}}; }
    static ExecutionPhase leverageUpdated(std::int64_t value) { return {Case::leverageUpdated, 0, value, {}, {}}; }
    static ExecutionPhase leverageUnverified(std::string text) {
        return {Case::leverageUnverified, 0, 0, std::move(text), {}};
    }
    static ExecutionPhase failed(std::string text) { return {Case::failed, 0, 0, std::move(text), {}}; }
    static ExecutionPhase unknown(std::string text) { return {Case::unknown, 0, 0, std::move(text), {}}; }
    static ExecutionPhase of(Case kind) { return {kind, 0, 0, {}, {}}; }

    // The cases without payload.
    static const ExecutionPhase idle;
    static const ExecutionPhase checking;
    static const ExecutionPhase wallet;
    static const ExecutionPhase signing;
    static const ExecutionPhase submitting;
    static const ExecutionPhase canceled;

    // What the status view, the overlays and the event feed show ("Order placed", "Filled", ...).
    std::string title() const;

    bool operator==(const ExecutionPhase&) const = default;
};

inline const ExecutionPhase ExecutionPhase::idle = ExecutionPhase::of(Case::idle);
inline const ExecutionPhase ExecutionPhase::checking = ExecutionPhase::of(Case::checking);
inline const ExecutionPhase ExecutionPhase::wallet = ExecutionPhase::of(Case::wallet);
inline const ExecutionPhase ExecutionPhase::signing = ExecutionPhase::of(Case::signing);
inline const ExecutionPhase ExecutionPhase::submitting = ExecutionPhase::of(Case::submitting);
inline const ExecutionPhase ExecutionPhase::canceled = ExecutionPhase::of(Case::canceled);

// The case's name ("idle", "resting", ...).
std::string_view rawValue(ExecutionPhase::Case kind);

// Whatever executes a reviewed order.
class OrderExecuting {
public:
    virtual ~OrderExecuting() = default;
    // Whether the executor took the intent: false when it refused it at once (busy, already executed,
    // an outcome unresolved), leaving its phase and detail those of the earlier operation.
    virtual Task<bool> execute(OrderIntent intent, std::string expectedAddress, OrderFeeEstimate reviewedFees,
                               std::optional<Leverage> reviewedLeverage, std::optional<OrderRiskEstimate> reviewedRisk,
                               std::optional<std::uint64_t> modifyOID) = 0;
};

class WorkspaceExecution : public OrderExecuting {
public:
    // An order, a cancel or a leverage change is in flight.
    virtual bool busy() const = 0;
    // An order has been posted and its reply is not yet read (quitting now leaves its outcome open).
    virtual bool orderPostInFlight() const { return false; }
    virtual const ExecutionPhase& phase() const = 0;
    virtual const std::optional<std::string>& detail() const = 0;
    virtual const std::optional<std::string>& unresolvedClientID() const = 0;
    virtual bool requiresSessionAuthorization() const = 0;

    // Matches the account's order history and fills against the tracked order.
    virtual void observeAccount(const std::optional<std::string>& address, const SharedList<JSONValue>& history,
                                const SharedList<Fill>& fills) = 0;
    // Clears order tracking unless busy or an outcome is unresolved.
    virtual void reset() = 0;
    // Sets the account's leverage in the adjustment's market to `value` (signed by the trading session
    // when it is active, else by the wallet); true only when the account holds `value` afterwards.
    // Refuses at once (false, nothing changed) while busy, with an unresolved order, or when
    // `isCurrent` answers false; it asks `isCurrent` again before every step up to the post.
    virtual Task<bool> updateLeverage(LeverageAdjustment adjustment, std::int64_t value,
                                      std::function<bool()> isCurrent) = 0;
    virtual void cancelLeverageUpdate(const boost::uuids::uuid& adjustmentID) = 0;
};

class IdleExecution final : public WorkspaceExecution {
public:
    Task<bool> execute(OrderIntent, std::string, OrderFeeEstimate, std::optional<Leverage>,
                       std::optional<OrderRiskEstimate>, std::optional<std::uint64_t>) override {
        co_return false;
    }
    bool busy() const override { return false; }
    const ExecutionPhase& phase() const override { return ExecutionPhase::idle; }
    const std::optional<std::string>& detail() const override { return none_; }
    const std::optional<std::string>& unresolvedClientID() const override { return none_; }
    bool requiresSessionAuthorization() const override { return false; }
    void observeAccount(const std::optional<std::string>&, const SharedList<JSONValue>&,
                        const SharedList<Fill>&) override {}
    void reset() override {}
    Task<bool> updateLeverage(LeverageAdjustment, std::int64_t, std::function<bool()>) override { co_return false; }
    void cancelLeverageUpdate(const boost::uuids::uuid&) override {}

private:
    std::optional<std::string> none_;
};

} // namespace veltrane
