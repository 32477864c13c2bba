#pragma once

// What the market sidebar's views (its list, rows, navigation and accessibility) need of the workspace
// around them. The workspace implements it; the views include this header instead of the workspace's own,
// so a change to the workspace's other state rebuilds none of them.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "VeltraneApp/workspace/ObservedWorkspace.h"
#include "VeltraneApp/workspace/WorkspaceTypes.h"
#include "VeltraneCore/marketdata/MarketReference.h"
#include "VeltraneCore/marketdata/SidebarScope.h"

namespace veltrane {

class AccountService;
class MarketDataService;
struct Market;

class SidebarWorkspace : public virtual ObservedWorkspace {
public:
    // The services the rows are read from: the catalog, prices and selection, and the watched
    // account's positions and orders (the Positions and Orders scopes and their counts).
    virtual MarketDataService& market() const = 0;
    virtual AccountService& account() const = 0;
    // A stopped workspace takes no reordering of the favourites.
    virtual const bool& stopped() const = 0;

    // What the lists are made of.
    virtual const std::set<std::string>& favorites() const = 0;
    virtual const std::vector<std::string>& favoriteOrder() const = 0;
    virtual const SidebarScope& sidebarScope() const = 0;
    virtual const std::vector<std::string>& recent() const = 0;

    // The commands of the rows, the scope items and the drops.
    virtual void select(const Market& market) = 0;
    virtual void toggleFavorite(const std::string& coin) = 0;
    virtual bool dropIntoFavorites(const std::vector<MarketReference>& references,
                                   const std::optional<std::string>& target, bool after, bool moveToEnd) = 0;
    virtual void setSidebarScope(SidebarScope value) = 0;
    // The market palette and the watch-an-account panel the sidebar's buttons open.
    virtual void setOverlay(std::optional<Overlay> value) = 0;
};

} // namespace veltrane
