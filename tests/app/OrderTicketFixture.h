#pragma once

// The order ticket on a workspace ready to trade (the wallet connected is the watched account, BTC
// selected and live at 100, the session active), with the trading limits answered by the test and
// the ticket's number style in a settings store of its own.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "VeltraneApp/ticket/OrderEntryView.h"
#include "VeltraneApp/ticket/OrderTicket.h"
#include "VeltraneApp/workspace/TradingLimitService.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "tests/app/WorkspaceCommandFixture.h"

namespace veltrane::test {

inline ActiveAssetData assetOf(const std::string& coin, std::int64_t leverage,
                               std::vector<std::string> available = {"5000", "4000"}) {
    ActiveAssetData asset;
    asset.user = WorkspaceCommandFixture::kAddress;
    asset.coin = coin;
    asset.leverage = Leverage("cross", leverage, std::nullopt);
    asset.maxTradeSzs = {"100", "100"};
    asset.availableToTrade = std::move(available);
    asset.markPx = "100";
    return asset;
}

struct OrderTicketFixture : WorkspaceCommandFixture {
    std::optional<ActiveAssetData> assetReply;
    std::shared_ptr<InMemorySettingsStore> numberStore = std::make_shared<InMemorySettingsStore>();
    NumberFormattingPreferences numbers{*numberStore};
    // The workspace's trading-setup flow, when a test gives one (else the session's own).
    std::unique_ptr<WorkspaceTradingSetup> setupFlow;

    // buildReady, with the trading limits read from `assetReply`.
    Workspace& buildTicketReady() {
        WorkspaceParameters p = parameters();
        if (setupFlow) p.setupFlow = std::move(setupFlow);
        p.tradingLimitRead = [this](std::string, Market) -> Task<ActiveAssetData> {
            if (!assetReply) throw std::runtime_error("no trading data");
            co_return *assetReply;
        };
        owned = std::make_unique<Workspace>(store, std::move(p));
        std::vector<Market> catalog;
        for (const char* coin : {"BTC", "ETH"}) {
            catalog.push_back(perpMarket(coin, static_cast<std::int64_t>(catalog.size())));
            catalog.back().symbol = coin;
        }
        MarketAccess::setMarkets(owned->market(), catalog);
        Workspace& w = *owned;
        wallet->current = connectionOf(kAddress);
        AccountServiceTestAccess::setWatched(w.account(), kAddress, {});
        MarketAccess::select(w.market(), catalog.front());
        liveMarket("BTC", 100);
        session->isActive = true;
        return w;
    }

    // Selects a market of the catalog changed by `change` (same coin).
    template <class Change>
    void reshape(const std::string& coin, Change change) {
        std::vector<Market> catalog(workspace().market().directory().markets().begin(), workspace().market().directory().markets().end());
        for (Market& market : catalog) {
            if (market.coin == coin) {
                change(market);
                MarketAccess::select(workspace().market(), market);
            }
        }
        MarketAccess::setMarkets(workspace().market(), catalog);
    }

    // The trading limits answer `asset` for the watched account and the selected market.
    bool giveAsset(ActiveAssetData asset) {
        assetReply = std::move(asset);
        TradingLimitService& limits = workspace().tradingLimits();
        limits.watch(workspace().account().address(), workspace().market().directory().selected(), true);
        return runUntil([&] { return limits.asset().has_value() && !limits.loading(); });
    }

    OrderTicket ticket() { return OrderTicket(workspace(), numbers, clock); }

    std::unique_ptr<OrderEntryView> view(bool detached = false, ColorScheme scheme = ColorScheme::dark,
                                         double scale = 1) {
        OrderEntryView::Actions actions;
        actions.openWindow = [this](std::string_view id) { opened.emplace_back(id); };
        auto made = std::make_unique<OrderEntryView>(workspace(), numbers, clock, loop.executor(), detached, scheme,
                                                     ColorSchemeContrast::standard, scale, std::move(actions));
        made->resize(340, 1400);
        return made;
    }

    std::vector<std::string> opened;
};

} // namespace veltrane::test
