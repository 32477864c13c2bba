#pragma once

// The chart pane's commands that reach beyond the pieces it reads: a timeframe switches the market
// data's streams and is kept under the workspace's keys for the next launch; a dropped market is
// resolved against the catalog of the workspace's network and selected, which ends a placement and
// switches the streams. The workspace's selection commands (WorkspaceSelectionCommands) carry them out;
// the pane gets them among its pieces.

#include <vector>

#include "VeltraneCore/marketdata/MarketReference.h"
#include "VeltraneCore/venue/Candle.h"

namespace veltrane {

class ChartCommands {
public:
    virtual ~ChartCommands() = default;

    // Shows the chart in `timeframe` and keeps it as the saved timeframe.
    virtual void setTimeframe(Timeframe timeframe) = 0;
    // Selects the one market the references resolve to; false (changing nothing) otherwise.
    virtual bool openDroppedMarket(const std::vector<MarketReference>& references) = 0;
};

} // namespace veltrane
