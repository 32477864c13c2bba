#pragma once

// The order draft's rules that need no workspace: which slippage texts are kept, and whether a
// protection draft still matches the position it was prepared from. Qt-free.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "VeltraneCore/orders/OrderGuards.h"
#include "VeltraneCore/venue/Position.h"

namespace veltrane {

struct OrderDraftRules {
    OrderDraftRules() = delete;

    // The slippage the draft starts with when none is stored.
    static constexpr std::string_view defaultSlippagePercent = "0.5";

    // Whether a slippage text in percent is kept: a plain decimal from 0.01 to 10, both inclusive.
    static bool acceptsSlippage(std::string_view percent);

    // The account's first position in the guard's coin, while it is still the position the guard
    // recorded: its signed size reads, is not zero and equals the guard's as a decimal ("-2.50" equals
    // "-2.5"). None otherwise.
    static std::optional<Position> guardedPosition(const PositionIntentGuard& guard, std::span<const Position> positions);

    // The size that covers a whole position: the absolute value of its signed size as plain decimal
    // text ("-2.5" gives "2.5"). The size must read as a decimal.
    static std::string entirePositionSize(const Position& position);
    // The position of `coin` among `positions`, or null.
    static const Position* positionOf(std::span<const Position> positions, const std::string& coin);
};

} // namespace veltrane
