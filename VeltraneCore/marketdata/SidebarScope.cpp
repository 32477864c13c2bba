/*
 * Converts sidebar scopes to their stored texts and back; parsing compares against the very texts
 * that writing uses, so the two directions cannot disagree.
 */
#include "VeltraneCore/marketdata/SidebarScope.h"

#include <algorithm>

namespace veltrane {

std::string_view rawValue(SidebarScope scope) noexcept {
    switch (scope) {
    case SidebarScope::favorites: return "Favorites";
    case SidebarScope::markets: return "Markets";
    case SidebarScope::positions: return "Positions";
    case SidebarScope::orders: return "Orders";
    case SidebarScope::recent: return "Recent";
    }
    // Reached only by a value outside the five enumerators, such as one from a cast.
    return "Favorites";
}

std::optional<SidebarScope> parseSidebarScope(std::string_view text) noexcept {
    for (SidebarScope scope : kAllSidebarScopes) {
        if (rawValue(scope) == text) return scope;
    }
    return std::nullopt;
}

bool isVisible(SidebarScope scope) noexcept {
    return std::find(kVisibleSidebarScopes.begin(), kVisibleSidebarScopes.end(), scope) != kVisibleSidebarScopes.end();
}

} // namespace veltrane
