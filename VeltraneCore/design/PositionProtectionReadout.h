#pragma once

// The take-profit and stop-loss trigger prices that protect a position, or that hang as children on a
// resting entry order, and the one text in which such a price list is shown.

#include <string>
#include <vector>

#include "VeltraneCore/design/NumberFormattingStyle.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/venue/OpenOrder.h"
#include "VeltraneCore/venue/Position.h"

namespace veltrane {

struct PositionProtectionReadout {
    std::vector<Decimal> takeProfitPrices; // ascending, each price once
    std::vector<Decimal> stopLossPrices;   // ascending, each price once

    // Empty: no take-profit and no stop-loss.
    PositionProtectionReadout() = default;

    // The protection of an open position among the account's open orders: reduce-only trigger orders of
    // its coin on the closing side that are not a child of another order. Empty for a zero or unreadable
    // size.
    PositionProtectionReadout(const Position& position, const std::vector<OpenOrder>& orders);

    // The take-profit and stop-loss children attached to a resting order. Empty when its side is neither
    // "A" nor "B" or its children cannot be read.
    explicit PositionProtectionReadout(const OpenOrder& parentOrder);

    // The text views show for one price list: "--" when empty, else each price with 1 to 38
    // significant digits in the given style, joined by ", ".
    static std::string prices(const std::vector<Decimal>& prices, NumberFormattingStyle style);

    bool operator==(const PositionProtectionReadout&) const = default;

private:
    PositionProtectionReadout(const std::string& coin, const std::string& closingSide,
                              const std::vector<OpenOrder>& orders);
};

} // namespace veltrane
