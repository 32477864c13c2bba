#pragma once

// What the order-book views (the L2 column, the L4 column and the order-inspection sheet) are made
// with: the pieces of market data they draw (the book behind its gate, the selection and marks, the
// reveal of a switch) and what they ask of the market data (a grouping, individual orders), the
// watched account's open orders (to mark the account's own orders), the inspection sheet's routing,
// and the clicked price's command.
//
// Plain references, handed out by the workspace when a view is made; each outlives the views. The
// views redraw whenever the book gate's notifier, `changes` (the workspace's own state, the
// dismissal rule among it) or `accountChanges` (the account's orders) announce a change.

#include "VeltraneApp/book/BookCommands.h"
#include "VeltraneApp/book/OrderInspectionRouting.h"
#include "VeltraneCore/support/SharedList.h"
#include "VeltraneCore/venue/OpenOrder.h"

namespace veltrane {

class ChangeNotifier;
class MarketBookGate;
class MarketCandles;
class MarketDataRequests;
class MarketDirectory;

struct BookPieces {
    ChangeNotifier& changes;
    MarketBookGate& bookGate;
    const MarketDirectory& marketDirectory;
    const MarketCandles& marketCandles;
    MarketDataRequests& marketRequests;
    // The watched account's open orders, of every coin, and the notifier that announces them.
    const SharedList<OpenOrder>& accountOrders;
    ChangeNotifier& accountChanges;
    // The inspection sheet: opened on a level of the published L4 book when it may be shown now, kept
    // while the presentation on screen may not be closed, closed by its target's id.
    OrderInspectionRouting& router;
    BookCommands& commands;
};

} // namespace veltrane
