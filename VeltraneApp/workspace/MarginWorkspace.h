#pragma once

// What the isolated-margin and leverage panels need of the workspace around them. The workspace implements
// it; the views include this header instead of the workspace's own, so a change to the workspace's other
// state rebuilds none of them.

#include <cstdint>
#include <optional>

#include "VeltraneApp/execution/LeverageAdjustment.h"
#include "VeltraneApp/workspace/WalletOperationsWorkspace.h"
#include "VeltraneApp/workspace/WorkspaceTypes.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

class MarketDirectory;
class TradingLimitService;

class MarginWorkspace : public virtual WalletOperationsWorkspace {
public:
    ~MarginWorkspace() override = default;

    // The margin panel's confirmation.
    virtual Task<void> confirmMargin() = 0;

    // The leverage editor's confirmation, and the fresh read of the leverage it asks for when an
    // update's outcome is unverified (of the watched account in the selected market).
    virtual Task<void> confirmLeverageAdjustment(LeverageAdjustment adjustment, std::int64_t value) = 0;
    virtual TradingLimitService& tradingLimits() const = 0;
    virtual const MarketDirectory& marketDirectory() const = 0;
};

} // namespace veltrane
