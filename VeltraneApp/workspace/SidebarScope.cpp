/*
 * Turns sidebar scopes into fixed texts and back, with parsing built on rawValue so that both
 * directions share one set of names.
 */
#include "workspace/SidebarScope.h"

namespace veltrane {

std::string_view rawValue(SidebarScope scope) {
    switch (scope) {
    case SidebarScope::favorites: return "Favorites";
    case SidebarScope::markets: return "Markets";
    case SidebarScope::positions: return "Positions";
    case SidebarScope::orders: return "Orders";
    case SidebarScope::recent: return "Recent";
    }
    return {};
}

// The match is exact, including case: "Orders" parses, "orders" gives none. A scope missing from
// this list would never parse.
std::optional<SidebarScope> parseSidebarScope(std::string_view text) {
    for (SidebarScope scope : {SidebarScope::favorites, SidebarScope::markets, SidebarScope::positions,
                               SidebarScope::orders, SidebarScope::recent})
        if (rawValue(scope) == text) return scope;
    return std::nullopt;
}

} // namespace veltrane
