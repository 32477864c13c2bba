#pragma once

// What the activity area's views (positions, open orders, histories, events and the balance-transfer panel)
// need of the workspace around them. The workspace implements it; the views include this header instead of
// the workspace's own, so a change to the workspace's other state rebuilds none of them.

#include <optional>

#include "VeltraneApp/workspace/WalletOperationsWorkspace.h"
#include "VeltraneApp/workspace/WorkspacePresentation.h"
#include "VeltraneApp/workspace/WorkspaceTypes.h"
#include "VeltraneCore/orders/OrderGuards.h"
#include "VeltraneCore/orders/OrderVocabulary.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/OpenOrder.h"
#include "VeltraneCore/venue/Position.h"

namespace veltrane {

class EventEngine;
class MarketDirectory;

class ActivityWorkspace : public virtual WalletOperationsWorkspace {
public:
    // Beside the wallet operations' services (the watched account and its histories, the wallet's
    // connection, the transfer, execution and session services whose busy states gate the transfer
    // panel, the funding a balance row's send button prepares): the catalog and marks, and the event feed.
    virtual const MarketDirectory& marketDirectory() const = 0;
    virtual EventEngine& events() const = 0;

    // The rows' buttons and menus are enabled only while the router says a wallet operation may start
    // and nothing is presented (the protection entry also asks the protection gate; the positions' close
    // cell follows the ticket's rule over these).
    virtual bool canExecuteProtection() const = 0;

    // What a row's buttons and menu items ask of the workspace: a position's market, close, protection
    // and margin; a resting order's modification and linked protection (its cancellation is the router's).
    virtual void select(const Market& market) = 0;
    virtual bool preparePosition(const Position& position, PositionIntentPurpose purpose, const Decimal& fraction,
                                 OrderKind kind) = 0;
    virtual bool preparePositionProtection(const Position& position) = 0;
    virtual bool prepareIsolatedMargin(const Position& position) = 0;
    virtual bool prepareModify(const OpenOrder& order) = 0;
    virtual bool prepareLinkedProtection(const OpenOrder& parent) = 0;
};

} // namespace veltrane
