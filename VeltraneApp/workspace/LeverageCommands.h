#pragma once

// The leverage editor's confirmation: it reads the editor under review, the selected market and the
// watched account, hands the update to the execution service and, on success, sets the draft's
// leverage and reads the trading limits again. The workspace carries it out; the margin views get it
// among their pieces.

#include <cstdint>

#include "VeltraneApp/execution/LeverageAdjustment.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

class LeverageCommands {
public:
    virtual ~LeverageCommands() = default;

    virtual Task<void> confirmLeverageAdjustment(LeverageAdjustment adjustment, std::int64_t value) = 0;
};

} // namespace veltrane
