#pragma once

// The leverage editor's commands: the watched account's leverage in the selected market, whether the
// editor may open, opening it, and its confirmation, which reads the editor under review, the selected
// market and the watched account, hands the update to the execution service and, on success, sets the
// draft's leverage and reads the trading limits again. The ticket's leverage button and the margin
// views get them among their pieces.

#include <cstdint>
#include <optional>

#include "VeltraneApp/execution/LeverageAdjustment.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/venue/Position.h"

namespace veltrane {

class LeverageCommands {
public:
    virtual ~LeverageCommands() = default;

    virtual std::optional<Leverage> currentMarketLeverage() const = 0;
    virtual bool canAdjustLeverage() const = 0;
    virtual void prepareLeverageAdjustment() = 0;
    virtual Task<void> confirmLeverageAdjustment(LeverageAdjustment adjustment, std::int64_t value) = 0;
};

} // namespace veltrane
