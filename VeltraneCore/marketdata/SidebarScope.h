#pragma once

// Which list of markets the sidebar shows: the favourites, all markets, the markets of open positions
// or of open orders, or the recently selected ones.

#include <array>
#include <optional>
#include <string_view>

namespace veltrane {

enum class SidebarScope { favorites, markets, positions, orders, recent };

// "Favorites", "Markets", "Positions", "Orders" or "Recent": what the workspace stores.
std::string_view rawValue(SidebarScope scope) noexcept;
// The scope whose raw text is exactly `text` (case-sensitive); no value otherwise.
std::optional<SidebarScope> parseSidebarScope(std::string_view text) noexcept;

inline constexpr std::array<SidebarScope, 5> kAllSidebarScopes = {
    SidebarScope::favorites, SidebarScope::markets, SidebarScope::positions, SidebarScope::orders,
    SidebarScope::recent};
// The scopes the sidebar offers, in its order; the others can be computed but are never shown.
inline constexpr std::array<SidebarScope, 2> kVisibleSidebarScopes = {SidebarScope::favorites,
                                                                      SidebarScope::markets};
bool isVisible(SidebarScope scope) noexcept;

} // namespace veltrane
