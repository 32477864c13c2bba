#pragma once

// The pre-trade review of the previewed order, as the workspace reaches it: the narrow view of
// OrderReviewService that the workspace reads and its tests stand in for.

#include <cstdint>
#include <optional>
#include <string>

#include "VeltraneCore/orders/OrderFeeEstimate.h"
#include "VeltraneCore/orders/OrderIntent.h"
#include "VeltraneCore/orders/OrderRiskEstimate.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/venue/ActiveAssetData.h"

namespace veltrane {

class WorkspaceReview {
public:
    virtual ~WorkspaceReview() = default;

    // Cancels a load in progress and forgets every review result.
    virtual void clear() = 0;
    // `now` in receipt-clock seconds: expires the open-interest snapshot once it is no longer fresh.
    virtual void tick(double now) = 0;
    // Forgets the previous review and records the intent and address; with an address starts the
    // review and returns a task that ends with it (and never fails), without one returns none.
    virtual std::optional<Task<void>> load(const OrderIntent& intent, const std::optional<std::string>& address,
                                           std::optional<std::uint64_t> modifyOID) = 0;
    // True only for the loaded intent and address once the review has completed without an error and
    // is still valid.
    virtual bool ready(const OrderIntent& intent, const std::optional<std::string>& address) const = 0;

    virtual const std::optional<OrderFeeEstimate>& estimate() const = 0;
    virtual const std::optional<ActiveAssetData>& activeAsset() const = 0;
    virtual const std::optional<OrderRiskEstimate>& risk() const = 0;
    virtual const std::optional<std::string>& error() const = 0;
};

} // namespace veltrane
