#pragma once

// The plain values of the workspace's own fields: its panels, the activity tabs, the two trading
// windows, the entry-protection unit of the ticket, the leverage change being prepared and the
// position readout kept for the market being left.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <boost/uuid/uuid.hpp>

#include "VeltraneApp/execution/LeverageAdjustment.h"
#include "VeltraneApp/shell/PersistedWindowFrame.h"
#include "VeltraneCore/design/EntryProtection.h"
#include "VeltraneCore/signing/WalletConnection.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/Position.h"

namespace veltrane {

// The workspace's panels; the raw value (and identifier) is the case name.
enum class Overlay {
    markets,
    agent,
    account,
    tradingSession,
    enableTrading,
    walletConnect,
    watchWallet,
    margin,
    funding,
    protection,
    notifications,
};

inline constexpr std::array<Overlay, 11> kAllOverlays{
    Overlay::markets,     Overlay::agent,   Overlay::account, Overlay::tradingSession,
    Overlay::enableTrading, Overlay::walletConnect, Overlay::watchWallet, Overlay::margin,
    Overlay::funding,     Overlay::protection, Overlay::notifications,
};

std::string_view rawValue(Overlay overlay);
std::optional<Overlay> parseOverlay(std::string_view text);

// The activity panel's tabs; the raw value is what the workspace stores for the selected tab.
enum class ActivityTab { balances, positions, orders, trades, funding, history, fills, log, agent };

inline constexpr std::array<ActivityTab, 9> kAllActivityTabs{
    ActivityTab::balances, ActivityTab::positions, ActivityTab::orders,
    ActivityTab::trades,   ActivityTab::funding,   ActivityTab::history,
    ActivityTab::fills,    ActivityTab::log,       ActivityTab::agent,
};
// The tabs the activity panel offers: every tab but fills, log and agent, in the same order.
inline constexpr std::array<ActivityTab, 6> kVisibleActivityTabs{
    ActivityTab::balances, ActivityTab::positions, ActivityTab::orders,
    ActivityTab::trades,   ActivityTab::funding,   ActivityTab::history,
};

std::string_view rawValue(ActivityTab tab);
std::optional<ActivityTab> parseActivityTab(std::string_view text);
// The tab button's caption from the text catalog.
std::string title(ActivityTab tab);



// The position readout of the market being left, kept while the market switch crossfades.
struct PositionPresentationSnapshot {
    Position position;
    std::optional<std::string> account;  // the watched address at the time of the switch
    std::optional<double> mark;          // the fresh mark of the position's coin, if any
    bool accountFresh = false;           // an account state is present and its position data fresh

    bool operator==(const PositionPresentationSnapshot&) const = default;
};

} // namespace veltrane
