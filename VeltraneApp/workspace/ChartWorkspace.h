#pragma once

// What the chart pane needs of the workspace around it. The workspace implements it; the pane includes
// this header instead of the workspace's own, so a change to the workspace's other state does not rebuild
// it.

#include <optional>
#include <vector>

#include "VeltraneApp/workspace/ObservedWorkspace.h"
#include "VeltraneApp/workspace/WorkspacePanels.h"
#include "VeltraneApp/workspace/WorkspacePresentation.h"
#include "VeltraneCore/marketdata/MarketReference.h"
#include "VeltraneCore/venue/Candle.h"

namespace veltrane {

class MarketCandles;
class MarketDataRequests;
class MarketDirectory;

class ChartWorkspace : public virtual ObservedWorkspace {
public:
    // The candles, the selected market and timeframe, the history loads and their retries.
    virtual const MarketCandles& marketCandles() const = 0;
    virtual const MarketDirectory& marketDirectory() const = 0;
    virtual MarketDataRequests& marketRequests() const = 0;
    virtual void setTimeframe(Timeframe timeframe) = 0;

    // The expand / restore button and Escape (the expansion is the shown panels'); the hint shows only
    // while the router presents nothing.
    virtual WorkspacePanels& panels() = 0;
    virtual const WorkspacePanels& panels() const = 0;
    virtual bool exitChartExpansion() = 0;

    // A market dropped on the chart opens it.
    virtual bool openDroppedMarket(const std::vector<MarketReference>& references) = 0;
};

} // namespace veltrane
