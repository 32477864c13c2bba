#pragma once

// What the order-book views need of the workspace around them: the pieces of market data they draw
// (the book, the selection and marks, the reveal of a switch) and what they ask of the market data
// (a grouping, individual orders), the watched account's open orders (to mark the account's own
// orders), the clicked price that becomes the ticket's limit price, and the presentation router that
// opens a level's orders in the inspection sheet and dismisses it. The workspace answers all of it;
// the views redraw whenever the market data's notifier or one of the workspace's announces a change.

#include <string>

#include "VeltraneApp/book/OrderInspectionRouting.h"
#include "VeltraneCore/support/SharedList.h"
#include "VeltraneCore/venue/OpenOrder.h"

namespace veltrane {

class ChangeNotifier;
class MarketBookGate;
class MarketCandles;
class MarketDataRequests;
class MarketDirectory;

class BookWorkspace {
public:
    virtual ~BookWorkspace() = default;

    virtual MarketBookGate& bookGate() const = 0;
    virtual const MarketDirectory& marketDirectory() const = 0;
    virtual const MarketCandles& marketCandles() const = 0;
    virtual MarketDataRequests& marketRequests() const = 0;
    // The watched account's open orders, of every coin.
    virtual const SharedList<OpenOrder>& bookAccountOrders() const = 0;
    // Announces changes of the workspace's own state (its dismissal rule among them) and of the
    // account's orders.
    virtual ChangeNotifier& bookWorkspaceChanges() = 0;
    virtual ChangeNotifier& bookAccountChanges() = 0;

    // The price text of a clicked book row of `coin` into the order draft.
    virtual void useBookPrice(const std::string& price, const std::string& coin) = 0;
    // The inspection sheet: opened on a level of the published L4 book when it may be shown now, kept
    // while the presentation on screen may not be closed, closed by its target's id.
    virtual OrderInspectionRouting& router() = 0;
};

} // namespace veltrane
