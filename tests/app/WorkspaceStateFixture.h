#pragma once

// A workspace whose preferences are the real settings file in a folder of its own, with a catalog and
// a selected market set by hand; the draft, selection, layout and presentation tests share it.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "VeltraneApp/platform/FileSettingsStore.h"
#include "tests/app/WorkspaceFixture.h"

namespace veltrane::test {

// Made first and dropped last: the settings folder outlives the workspace.
struct SettingsFolder {
    QTemporaryDir dir;
    std::filesystem::path path() const { return std::filesystem::path(dir.path().toStdString()) / "settings.json"; }
};

inline Position positionOf(std::string coin, std::string szi, std::int64_t leverage) {
    Position position;
    position.coin = std::move(coin);
    position.szi = std::move(szi);
    position.leverage.value = leverage;
    return position;
}

// The account's state with these positions, as of a publication that is fresh or not.
inline void holdPositions(Workspace& w, std::vector<Position> positions, bool fresh = true) {
    AccountState state;
    for (Position& position : positions) state.assetPositions.push_back({std::move(position)});
    AccountServiceTestAccess::setState(w.account(), std::move(state), fresh);
}

struct WorkspaceStateFixture : SettingsFolder, WorkspaceFixture {
    using MarketAccess = MarketDataServiceTestAccess;

    std::shared_ptr<FileSettingsStore> store = std::make_shared<FileSettingsStore>(path());

    // The workspace on the settings file, with the catalog of `coins` and the first one selected.
    Workspace& buildOnFile(const std::vector<std::string>& coins = {"BTC", "ETH", "SOL", "VELT"}) {
        owned = std::make_unique<Workspace>(store, parameters());
        std::vector<Market> catalog;
        for (std::size_t i = 0; i < coins.size(); ++i) {
            catalog.push_back(perpMarket(coins[i], static_cast<std::int64_t>(i)));
            catalog.back().symbol = coins[i];
        }
        MarketAccess::setMarkets(owned->market(), catalog);
        if (!catalog.empty()) MarketAccess::select(owned->market(), catalog.front());
        return *owned;
    }

    // The settings file as the next launch reads it.
    FileSettingsStore reread() const { return FileSettingsStore(path()); }
    std::optional<std::string> stored(const std::string& key) const { return reread().string(key); }

    const Market& marketOf(const std::string& coin) {
        for (const Market& market : *workspace().market().directory().markets()) {
            if (market.coin == coin) return market;
        }
        throw std::out_of_range(coin);
    }
    MarketReference referenceTo(const std::string& coin,
                                NetworkEnvironment environment = NetworkEnvironment::mainnet) {
        return MarketReference::of(marketOf(coin), environment);
    }

    // A fresh, live book of the selected market, published.
    void freshBook(const std::string& coin) {
        MarketDataService& market = workspace().market();
        MarketAccess::setConnection(market, ConnectionState::live);
        ASSERT_TRUE(MarketAccess::bufferStreamBook(market, bookOf(coin, 1), now()));
        market.flushFrame(now());
        ASSERT_TRUE(market.bookGate().canUseBookQuotes());
    }
};

} // namespace veltrane::test
