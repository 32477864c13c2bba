#pragma once

// What one market row of the sidebar shows, worked out from plain values: the price (mid, else
// mark), the 24-hour change, and the detail line (the position's profit or loss, the number of open
// orders, or the change) with the role of its colour. Venue numbers are read with "." whatever the
// locale; anything that does not read as a positive finite price shows "—".

#include <cstdint>
#include <optional>
#include <string>

#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/design/PositionReadout.h"
#include "VeltraneCore/venue/AssetContext.h"
#include "VeltraneCore/venue/Position.h"

namespace veltrane {

struct MarketRowValues {
    // The colour a detail is drawn in.
    enum class DetailColor { muted, positive, negative };

    std::optional<double> price;   // mid, else mark; only finite and above 0
    std::optional<double> change;  // percent against the previous day's price
    std::optional<PositionReadout> readout;
    std::string priceText;
    std::string detail;
    DetailColor detailColor = DetailColor::muted;

    // `position` only in the positions list, `orderCount` only in the orders list.
    static MarketRowValues make(const NumberFormattingPreferences& numbers, const AssetContext* context,
                                const std::optional<Position>& position, bool accountFresh,
                                std::optional<std::int64_t> orderCount);

    // "1 order", "0 orders", "2 orders": fixed English words.
    static std::string orderCountText(std::int64_t count);
};

} // namespace veltrane
