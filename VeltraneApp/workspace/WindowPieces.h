#pragma once

// What the main window's own views (the market header, the status bar, the market palette, the
// presentation view) read of the market data: the catalog and selection, the chart's transition, the
// streams' state, the catalog reload, and the service as the notifier that announces any of them.
//
// Plain references, handed out by the workspace when a view is made; each outlives the views.

namespace veltrane {

class ChangeNotifier;
class MarketCandles;
class MarketDataRequests;
class MarketDirectory;
class MarketStreamStatus;

struct WindowPieces {
    ChangeNotifier& market;
    const MarketDirectory& directory;
    const MarketCandles& candles;
    const MarketStreamStatus& status;
    MarketDataRequests& requests;
};

} // namespace veltrane
