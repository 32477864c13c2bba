#pragma once

// Order execution and tracking, as the workspace reaches it. IdleExecutionService is the service
// before the execution subsystem exists: idle, never busy, nothing unresolved; it executes nothing.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/uuid/uuid.hpp>

#include "orders/OrderFeeEstimate.h"
#include "execution/ExecutionPhase.h"
#include "orders/OrderIntent.h"
#include "orders/OrderRiskEstimate.h"
#include "support/JSONValue.h"
#include "support/SharedList.h"
#include "support/Task.h"
#include "venue/Fill.h"
#include "venue/Position.h"

namespace veltrane {


// The closures a leverage update uses (read, sign, post), handed through unchanged; empty ones take
// the execution service's defaults.
struct LeverageUpdateOperations {
    std::function<Task<JSONValue>(std::string address, std::string coin)> read;
    std::function<Task<JSONValue>(JSONValue typedData)> sign;
    std::function<Task<JSONValue>(JSONValue body)> post;
};

// Whatever executes a reviewed order.
class OrderExecuting {
public:
    virtual ~OrderExecuting() = default;
    virtual Task<void> execute(OrderIntent intent, std::optional<std::string> expectedAddress,
                               OrderFeeEstimate reviewedFees, std::optional<Leverage> reviewedLeverage,
                               std::optional<OrderRiskEstimate> reviewedRisk,
                               std::optional<std::uint64_t> modifyOID) = 0;
};

class ExecutionService : public OrderExecuting {
public:
    // An order, a cancel, a leverage change or a status check is in flight.
    virtual bool busy() const = 0;
    virtual ExecutionPhase phase() const = 0;
    virtual const std::optional<std::string>& detail() const = 0;
    // The venue's order id of a resting or triggered order; none in every other phase.
    virtual std::optional<std::uint64_t> orderID() const { return std::nullopt; }
    virtual const std::optional<std::string>& unresolvedClientID() const = 0;
    virtual bool requiresSessionAuthorization() const = 0;

    // Matches the account's order history and fills against the tracked order.
    virtual void observeAccount(const std::optional<std::string>& address, const SharedList<JSONValue>& history,
                                const SharedList<Fill>& fills) = 0;
    // Clears order tracking unless busy or an outcome is unresolved.
    virtual void reset() = 0;
    virtual void cancelLeverageUpdate(const boost::uuids::uuid& adjustmentID) = 0;
};

class IdleExecutionService final : public ExecutionService {
public:
    Task<void> execute(OrderIntent, std::optional<std::string>, OrderFeeEstimate, std::optional<Leverage>,
                       std::optional<OrderRiskEstimate>, std::optional<std::uint64_t>) override {
        co_return;
    }
    bool busy() const override { return false; }
    ExecutionPhase phase() const override { return ExecutionPhase::idle; }
    const std::optional<std::string>& detail() const override { return none_; }
    const std::optional<std::string>& unresolvedClientID() const override { return none_; }
    bool requiresSessionAuthorization() const override { return false; }
    void observeAccount(const std::optional<std::string>&, const SharedList<JSONValue>&,
                        const SharedList<Fill>&) override {}
    void reset() override {}
    void cancelLeverageUpdate(const boost::uuids::uuid&) override {}

private:
    std::optional<std::string> none_;
};

} // namespace veltrane
