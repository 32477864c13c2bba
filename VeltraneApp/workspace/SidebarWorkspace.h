#pragma once

// What the market sidebar's views (its list, rows, navigation and accessibility) need of the workspace
// around them. The workspace implements it; the views include this header instead of the workspace's own,
// so a change to the workspace's other state rebuilds none of them.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "VeltraneApp/workspace/ObservedWorkspace.h"
#include "VeltraneApp/workspace/WorkspaceMarketLists.h"
#include "VeltraneApp/workspace/WorkspaceTypes.h"
#include "VeltraneCore/marketdata/MarketReference.h"
#include "VeltraneCore/marketdata/SidebarScope.h"
#include "VeltraneCore/support/NetworkEnvironment.h"

namespace veltrane {

class AccountService;
class MarketDirectory;
struct Market;

class SidebarWorkspace : public virtual ObservedWorkspace {
public:
    // What the rows are read from: the catalog, prices and selection (of the workspace's network), and
    // the watched account's positions and orders (the Positions and Orders scopes and their counts).
    virtual const MarketDirectory& marketDirectory() const = 0;
    virtual NetworkEnvironment environment() const = 0;
    virtual AccountService& account() const = 0;
    // A stopped workspace takes no reordering of the favourites.
    virtual const bool& stopped() const = 0;

    // What the lists are made of, and the favourites' toggles, drops and the scope items.
    virtual WorkspaceMarketLists& marketLists() = 0;
    virtual const WorkspaceMarketLists& marketLists() const = 0;

    // The rows' command. (The market palette and the watch-an-account panel the sidebar's buttons open
    // are the router's overlays.)
    virtual void select(const Market& market) = 0;
};

} // namespace veltrane
