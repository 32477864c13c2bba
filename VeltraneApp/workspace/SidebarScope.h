#pragma once

// The market list scopes of the sidebar; raw values "Favorites", "Markets", "Positions", "Orders" and
// "Recent".

#include <array>
#include <optional>
#include <string_view>

namespace veltrane {

enum class SidebarScope { favorites, markets, positions, orders, recent };

// The scopes the sidebar offers.
inline constexpr std::array<SidebarScope, 2> kVisibleSidebarScopes{SidebarScope::favorites, SidebarScope::markets};

std::string_view rawValue(SidebarScope scope);
std::optional<SidebarScope> parseSidebarScope(std::string_view text);

} // namespace veltrane
