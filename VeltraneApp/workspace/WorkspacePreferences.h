#pragma once

// Where the workspace keeps its state between launches: the settings store, under keys that carry the
// network ("workspace.mainnet.favorites"), so the two networks keep separate state. The store holds
// text; this layer gives the workspace's values their types. A value that does not read as its type
// counts as absent. Flags are "true" or "false", whole numbers decimal text, lists of coins a JSON
// array of texts.
//
// Also the one-time steps of a launch that need no workspace: the carrying over of keys that older
// builds kept without the network, and the reading of the favourites, their order, the sidebar scope,
// the recent markets and the layout revision. Qt-free; main thread only, like the workspace.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "VeltraneCore/marketdata/SidebarScope.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/support/SettingsStore.h"

namespace veltrane {

class WorkspacePreferences {
public:
    // The one key without the network: the market-order slippage, shared by both networks.
    static constexpr std::string_view slippageKey = "marketSlippagePercent";

    WorkspacePreferences(SettingsStore& store, NetworkEnvironment network) : store_(store), network_(network) {}

    NetworkEnvironment network() const noexcept { return network_; }
    SettingsStore& store() const noexcept { return store_; }

    // "workspace." + "mainnet" or "testnet" + "." + name.
    std::string key(std::string_view name) const;

    std::optional<std::string> text(std::string_view name) const;
    std::optional<bool> flag(std::string_view name) const;
    std::optional<std::int64_t> integer(std::string_view name) const;
    std::optional<std::vector<std::string>> texts(std::string_view name) const;

    void setText(std::string_view name, std::string value) const;
    void setFlag(std::string_view name, bool value) const;
    void setInteger(std::string_view name, std::int64_t value) const;
    void setTexts(std::string_view name, std::span<const std::string> value) const;
    void remove(std::string_view name) const;

    // The stored forms, for any key.
    static std::string encodeFlag(bool value);
    static std::optional<bool> decodeFlag(std::string_view text);
    static std::optional<std::int64_t> decodeInteger(std::string_view text);
    static std::string encodeTexts(std::span<const std::string> value);
    // A JSON array whose every element is a text; anything else (another JSON value, an array holding
    // a number, text that is not JSON) is no list.
    static std::optional<std::vector<std::string>> decodeTexts(std::string_view text);

    // On mainnet only: each of "favorites", "recent", "showActivity", "selectedCoin" and "timeframe"
    // that has no value under its workspace key takes the value an older build kept under the bare
    // name; lists lose their entries beginning with "@" (spot markets by index, which older builds
    // numbered otherwise), and a selected coin beginning with "@" is not carried over. The bare keys
    // stay where they are.
    void migrateLegacyKeys() const;

private:
    SettingsStore& store_;
    NetworkEnvironment network_;
};

// The favourites when nothing usable is stored.
inline constexpr std::string_view kDefaultFavorites[] = {"BTC", "ETH", "SOL", "VELT"};

// The saved market lists and layout revision as a launch reads them.
struct RestoredMarketLists {
    std::set<std::string> favorites;
    std::vector<std::string> favoriteOrder;
    SidebarScope sidebarScope = SidebarScope::favorites;
    std::vector<std::string> recent;

    bool operator==(const RestoredMarketLists&) const = default;
};

// Reads the favourites (merging and removing the old "watchlist"), their order (cleaned, favourites
// only), the sidebar scope (a scope the sidebar does not offer, or the old "Watchlist", gives
// Favorites and is written back) and the recent markets (as stored, however many). Writes nothing
// else.
RestoredMarketLists restoreMarketLists(const WorkspacePreferences& preferences);

// The stored layout revision; 0 when absent or negative.
std::int64_t restoreLayoutRevision(const WorkspacePreferences& preferences);

} // namespace veltrane
