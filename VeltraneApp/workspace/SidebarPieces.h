#pragma once

// What the market sidebar's views (its list, rows, navigation and accessibility) are made with: the
// catalog, prices and selection, the workspace's network (of the dragged markets' references), the
// watched account's positions and orders (the Positions and Orders scopes and their counts), whether
// the workspace is stopped (a stopped one takes no reordering of the favourites), the market lists
// (the favourites with their toggles and drops, the scope, the recent markets), the presentation
// router the sidebar's buttons open their overlays through, and the row's command.
//
// Plain references, handed out by the workspace when a view is made; each outlives the views.
// `changes` is the workspace's notifier, on which the market lists and the router announce.

#include "VeltraneApp/workspace/SidebarCommands.h"
#include "VeltraneApp/workspace/WorkspaceMarketLists.h"
#include "VeltraneApp/workspace/WorkspacePresentationRouter.h"
#include "VeltraneCore/support/NetworkEnvironment.h"

namespace veltrane {

class AccountService;
class ChangeNotifier;
class MarketDirectory;

struct SidebarPieces {
    ChangeNotifier& changes;
    const MarketDirectory& marketDirectory;
    NetworkEnvironment environment;
    AccountService& account;
    const bool& stopped;
    WorkspaceMarketLists& marketLists;
    WorkspacePresentationRouter& router;
    SidebarCommands& commands;
};

} // namespace veltrane
