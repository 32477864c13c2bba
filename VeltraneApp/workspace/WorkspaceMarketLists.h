#pragma once

// The user's own market lists: the favourites and the order the user gave them, the list the
// sidebar shows, and the recently selected markets. It is a piece of its own because these lists
// have their own rules (a new favourite set rewrites the order, a drop places markets among the
// favourites) and their own keys, and need of the rest of the workspace only the market catalog of
// the moment; market selection stays with the workspace, which records each selected market here.
//
// Each assignment is written to its key at once; the restore at launch takes the stored lists as
// they were read and writes nothing back.
//
// Confined to the main thread. Its published fields announce on the notifier it is given (the
// workspace), so views see them change with the rest of the workspace at the next frame.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/workspace/WorkspacePreferences.h"
#include "VeltraneCore/marketdata/MarketReference.h"
#include "VeltraneCore/marketdata/SidebarScope.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/support/SharedList.h"
#include "VeltraneCore/venue/Market.h"

namespace veltrane {

class WorkspaceMarketLists {
public:
    // `catalog` gives the market data's catalog of the moment and `persisted` the typed reads and
    // writes of the workspace's keys of `environment`. Both are called only from the steps below,
    // never while the piece is being built: the workspace builds the piece before its services and
    // its settings store.
    WorkspaceMarketLists(ChangeNotifier& notifier, NetworkEnvironment environment,
                         std::function<const SharedList<Market>&()> catalog,
                         std::function<WorkspacePreferences()> persisted);
    WorkspaceMarketLists(const WorkspaceMarketLists&) = delete;
    WorkspaceMarketLists& operator=(const WorkspaceMarketLists&) = delete;

    // MARK: Published

    const std::set<std::string>& favorites() const { return *favorites_; }
    const std::vector<std::string>& favoriteOrder() const { return *favoriteOrder_; }
    const SidebarScope& sidebarScope() const { return *sidebarScope_; }
    const std::vector<std::string>& recent() const { return *recent_; }

    // MARK: Steps

    // Takes the lists as `preferences` read them (see restoreMarketLists), without the change rules
    // below, which would write them back.
    void restore(const WorkspacePreferences& preferences);

    void toggleFavorite(const std::string& coin);
    // Adds or moves the dropped markets within the favourites: next to `target` (after it when
    // `after`), at the end (`moveToEnd`: all of them; otherwise only the new ones), and shows the
    // favourites. False when the references do not resolve or the target is no favourite with one
    // market.
    bool dropIntoFavorites(const std::vector<MarketReference>& references, const std::optional<std::string>& target,
                           bool after, bool moveToEnd);
    // Each assignment is kept; a new favourite set also rewrites the favourite order (new favourites
    // last, removed ones out).
    void setFavorites(std::set<std::string> value);
    void setFavoriteOrder(std::vector<std::string> value);
    void setSidebarScope(SidebarScope value);
    void setRecent(std::vector<std::string> value);

private:
    const NetworkEnvironment environment_;
    const std::function<const SharedList<Market>&()> catalog_;
    const std::function<WorkspacePreferences()> persisted_;

    Published<std::set<std::string>> favorites_;
    Published<std::vector<std::string>> favoriteOrder_;
    Published<SidebarScope> sidebarScope_;
    Published<std::vector<std::string>> recent_;
};

} // namespace veltrane
