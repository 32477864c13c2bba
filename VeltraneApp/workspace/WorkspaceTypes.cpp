/*
 * Converts the panel and tab enums to text and back. The parsers walk the kAll arrays and compare
 * against rawValue(), so each name is written once and the two directions cannot drift apart,
 * while title() supplies the caption and plays no part in parsing.
 */
#include "VeltraneApp/workspace/WorkspaceTypes.h"

#include "VeltraneCore/text/l10n/Labels.h"

namespace veltrane {

std::string_view rawValue(Overlay overlay) {
    switch (overlay) {
    case Overlay::markets: return "markets";
    case Overlay::agent: return "agent";
    case Overlay::account: return "account";
    case Overlay::tradingSession: return "tradingSession";
    case Overlay::enableTrading: return "enableTrading";
    case Overlay::walletConnect: return "walletConnect";
    case Overlay::watchWallet: return "watchWallet";
    case Overlay::margin: return "margin";
    case Overlay::funding: return "funding";
    case Overlay::protection: return "protection";
    case Overlay::notifications: return "notifications";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer. Having no
    // default case lets compilers warn when a new panel is not handled.
    return {};
}

std::optional<Overlay> parseOverlay(std::string_view text) {
    // Matching is exact and case-sensitive: "margin" gives Overlay::margin, "Margin" gives
    // nullopt. A panel missing from kAllOverlays would never parse.
    for (Overlay overlay : kAllOverlays)
        if (rawValue(overlay) == text) return overlay;
    return std::nullopt;
}

// These strings are stored values, so rewording one makes an earlier saved selection fail to
// parse.
std::string_view rawValue(ActivityTab tab) {
    switch (tab) {
    case ActivityTab::balances: return "Balances";
    case ActivityTab::positions: return "Positions";
    case ActivityTab::orders: return "Open orders";
    case ActivityTab::trades: return "Trade history";
    case ActivityTab::funding: return "Funding history";
    case ActivityTab::history: return "Order history";
    case ActivityTab::fills: return "Fills";
    case ActivityTab::log: return "Account log";
    case ActivityTab::agent: return "Agent activity";
    }
    return {};
}

std::optional<ActivityTab> parseActivityTab(std::string_view text) {
    // Tabs the panel does not offer parse too, so "Fills" gives ActivityTab::fills.
    for (ActivityTab tab : kAllActivityTabs)
        if (rawValue(tab) == text) return tab;
    return std::nullopt;
}

std::string title(ActivityTab tab) {
    switch (tab) {
    case ActivityTab::balances: return L10n::Labels::activityTabBalances();
    case ActivityTab::positions: return L10n::Labels::activityTabPositions();
    case ActivityTab::orders: return L10n::Labels::activityTabOrders();
    case ActivityTab::trades: return L10n::Labels::activityTabTrades();
    case ActivityTab::funding: return L10n::Labels::activityTabFunding();
    case ActivityTab::history: return L10n::Labels::activityTabHistory();
    case ActivityTab::fills: return L10n::Labels::activityTabFills();
    case ActivityTab::log: return L10n::Labels::activityTabLog();
    case ActivityTab::agent: return L10n::Labels::activityTabAgent();
    }
    return {};
}


} // namespace veltrane
