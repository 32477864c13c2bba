#pragma once

// The pre-trade review of the previewed order, as the workspace reaches it. IdleOrderReviewService is
// the review before the review subsystem exists: it never loads, so no order is ever ready.

#include <cstdint>
#include <optional>
#include <string>

#include "orders/OrderFeeEstimate.h"
#include "orders/OrderIntent.h"
#include "orders/OrderRiskEstimate.h"
#include "support/Task.h"
#include "venue/ActiveAssetData.h"

namespace veltrane {

class OrderReviewService {
public:
    virtual ~OrderReviewService() = default;

    // Cancels a load in progress and forgets every review result.
    virtual void clear() = 0;
    // `now` in receipt-clock seconds: expires the open-interest snapshot once it is no longer fresh.
    virtual void tick(double now) = 0;
    // Forgets the previous review and records the intent and address; with an address starts the
    // review and returns it as a task that never fails, without one returns none.
    virtual std::optional<Task<void>> load(const OrderIntent& intent, const std::optional<std::string>& address,
                                           std::optional<std::uint64_t> modifyOID) = 0;
    // True only for the loaded intent and address once the review has completed without an error.
    virtual bool ready(const OrderIntent& intent, const std::optional<std::string>& address) const = 0;

    virtual const std::optional<OrderFeeEstimate>& estimate() const = 0;
    virtual const std::optional<ActiveAssetData>& activeAsset() const = 0;
    virtual const std::optional<OrderRiskEstimate>& risk() const = 0;
    virtual const std::optional<std::string>& error() const = 0;
};

class IdleOrderReviewService final : public OrderReviewService {
public:
    void clear() override {}
    void tick(double) override {}
    std::optional<Task<void>> load(const OrderIntent&, const std::optional<std::string>&,
                                   std::optional<std::uint64_t>) override {
        return std::nullopt;
    }
    bool ready(const OrderIntent&, const std::optional<std::string>&) const override { return false; }
    const std::optional<OrderFeeEstimate>& estimate() const override { return estimate_; }
    const std::optional<ActiveAssetData>& activeAsset() const override { return activeAsset_; }
    const std::optional<OrderRiskEstimate>& risk() const override { return risk_; }
    const std::optional<std::string>& error() const override { return error_; }

private:
    std::optional<OrderFeeEstimate> estimate_;
    std::optional<ActiveAssetData> activeAsset_;
    std::optional<OrderRiskEstimate> risk_;
    std::optional<std::string> error_;
};

} // namespace veltrane
