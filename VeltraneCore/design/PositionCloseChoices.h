#pragma once

#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/Position.h"

#include <array>
#include <optional>
#include <string>

namespace veltrane {

// What the position close picker offers for one position: 25, 50, 75 and 100 % of it, at market and
// with a limit order, each with the exact quantity that choice would close. Every choice is prepared
// as the order it leads to; one that cannot be prepared is offered disabled with the reason. Pure
// values, recomputed on every redraw; nothing here throws.
struct PositionCloseChoices {
    // The close percentages, in the order they are shown.
    static constexpr std::array<int, 4> percentages{25, 50, 75, 100};

    struct Choice {
        int percentage = 0;
        bool limit = false;
        // The quantity the prepared order would close; absent when the choice cannot be prepared.
        std::optional<std::string> size;
        std::string sizeText;           // `size`, or "—"
        std::string help;               // tooltip: what pressing does, or why it is disabled
        std::string accessibilityLabel; // "Market close 75 percent"

        bool enabled() const noexcept { return size.has_value(); }
        bool operator==(const Choice&) const = default;
    };

    std::string title;     // "Close " and the market's symbol
    std::string sideLabel; // "LONG", "SHORT", or "—" for a zero or unreadable size
    std::array<Choice, 4> marketRow;
    std::array<Choice, 4> limitRow;
    std::string footer;

    static PositionCloseChoices prepare(const Position& position, const Market& market);

    bool operator==(const PositionCloseChoices&) const = default;
};

} // namespace veltrane
