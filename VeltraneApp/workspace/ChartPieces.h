#pragma once

// What the chart pane is made with: the candles, the selected market and timeframe, the history loads
// and their retries, the shown panels (the expand / restore button and Escape: the expansion is
// theirs), the presentation router (the hint shows only while it presents nothing), and the commands
// that reach across pieces.
//
// Plain references, handed out by the workspace when the pane is made; each outlives the pane.
// `changes` is the workspace's notifier, on which the panels and the router announce.

#include "VeltraneApp/workspace/ChartCommands.h"
#include "VeltraneApp/workspace/WorkspacePanels.h"
#include "VeltraneApp/workspace/WorkspacePresentationRouter.h"

namespace veltrane {

class ChangeNotifier;
class MarketCandles;
class MarketDataRequests;
class MarketDirectory;

struct ChartPieces {
    ChangeNotifier& changes;
    const MarketCandles& marketCandles;
    const MarketDirectory& marketDirectory;
    MarketDataRequests& marketRequests;
    WorkspacePanels& panels;
    const WorkspacePresentationRouter& router;
    ChartCommands& commands;
};

} // namespace veltrane
