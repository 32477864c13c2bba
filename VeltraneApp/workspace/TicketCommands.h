#pragma once

// The order ticket's commands that reach beyond the draft and the placement: each reads or changes
// several of the workspace's pieces and services together (the slippage kept between launches and the
// review a change drops, the side's guard, the position the protection sizing was prepared from, the road
// to enable trading). The workspace's ticket commands (WorkspaceTicketCommands) carry them out; the
// ticket's views get them among their pieces.

#include <optional>
#include <string>

#include "VeltraneCore/orders/OrderGuards.h"
#include "VeltraneCore/orders/OrderVocabulary.h"
#include "VeltraneCore/venue/Position.h"

namespace veltrane {

class TicketCommands {
public:
    virtual ~TicketCommands() = default;

    virtual void setSlippagePercent(std::string value) = 0;
    virtual void selectOrderSide(OrderSide value) = 0;
    virtual bool setProtectionSizing(ProtectionSizing value) = 0;


    // The submit button's detour to enable trading (the placement itself is the placement flow's).
    virtual void enableTrading() = 0;
};

} // namespace veltrane
