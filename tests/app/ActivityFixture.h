#pragma once

// The activity panel over a real workspace on the loopback venue (WorkspaceViewFixture): the account
// service's published values are set through its test access, as the stream would publish them; the
// catalog and marks through the market data service's. The panel is shown offscreen at 1400 x 410.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QTest>

#include "tests/app/MarketDataServiceFixture.h"
#include "tests/app/WorkspaceViewFixture.h"
#include "VeltraneApp/account/AccountService.h"
#include "VeltraneCore/account/AccountHistoryService.h"
#include "VeltraneApp/events/WorkspaceEvent.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneApp/activity/ActivityTableView.h"
#include "VeltraneApp/activity/ActivityView.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/venue/AccountState.h"

namespace veltrane::test {

inline Market perpMarket(const std::string& coin, const std::string& symbol, std::int64_t asset) {
    Market market;
    market.coin = coin;
    market.symbol = symbol;
    market.assetID = asset;
    market.sizeDecimals = 4;
    market.maxLeverage = 50;
    market.kind = Market::Kind::perp;
    return market;
}

inline Position position(const std::string& coin, const std::string& szi, std::int64_t leverage = 10,
                         const std::string& mode = "cross") {
    Position p;
    p.coin = coin;
    p.szi = szi;
    p.entryPx = "100.5";
    p.liquidationPx = "80";
    p.positionValue = "1000";
    p.unrealizedPnl = "12.5";
    p.returnOnEquity = "0.125";
    p.marginUsed = "50";
    p.leverage = Leverage(mode, leverage, std::nullopt);
    return p;
}

inline AccountState stateWith(std::vector<Position> positions) {
    AccountState state;
    for (Position& p : positions) state.assetPositions.push_back({std::move(p)});
    state.marginSummary.accountValue = "1234.5";
    state.marginSummary.totalMarginUsed = "100";
    state.marginSummary.totalNtlPos = "0";
    state.withdrawable = "1000";
    return state;
}

inline OpenOrder limitOrder(const std::string& coin, std::int64_t oid, const std::string& side = "B") {
    OpenOrder order;
    order.coin = coin;
    order.limitPx = "2990.5";
    order.sz = "0.5";
    order.side = side;
    order.oid = oid;
    order.timestamp = 1'700'000'000'000;
    order.orderType = "Limit";
    order.reduceOnly = false;
    order.tif = "Gtc";
    return order;
}

// A reduce-only trigger order closing a position of `coin`.
inline OpenOrder protectionOrder(const std::string& coin, std::int64_t oid, const std::string& side,
                                 const std::string& type, const std::string& trigger) {
    OpenOrder order = limitOrder(coin, oid, side);
    order.orderType = type;
    order.isTrigger = true;
    order.reduceOnly = true;
    order.triggerPx = trigger;
    order.tif = std::nullopt;
    return order;
}

inline WorkspaceEvent workspaceEvent(std::string title, std::string detail, bool risk) {
    WorkspaceEvent event;
    event.id = randomUUID();
    event.time = std::chrono::system_clock::now();
    event.title = std::move(title);
    event.detail = std::move(detail);
    event.risk = risk;
    return event;
}

struct ActivityRig {
    explicit ActivityRig(ColorScheme scheme = ColorScheme::light, double scale = 1, int width = 1400,
                         int height = 410)
        : colors{scheme, ColorSchemeContrast::standard} {
        view = std::make_unique<ActivityView>(v.workspace->activityPieces(), numbers, v.f.clock, scheme,
                                              ColorSchemeContrast::standard, scale, 22);
        view->resize(width, height);
        view->show();
        settle();
    }

    Workspace& w() { return *v.workspace; }
    AccountService& account() { return w().account(); }
    // What the services announced reaches the panel.
    void settle() {
        v.flush();
        QCoreApplication::processEvents();
        v.flush();
        QCoreApplication::processEvents();
    }
    void watch(std::vector<OpenOrder> orders = {}) {
        AccountServiceTestAccess::setWatched(account(), std::string(kWatchedAccount), std::move(orders));
        account().history()->bind(std::string(kWatchedAccount));
    }
    // Runs the loop until the history load that showing `tab` started, if any, has ended: its reply comes
    // from the venue's thread, and one that lands later hides the busy bar in the middle of whatever the
    // test is watching.
    bool historyLoaded(ActivityTab tab) {
        const std::optional<AccountHistoryKind> kind = ActivityView::historyKind(tab);
        if (!kind) return true;
        const bool ended = v.f.runUntil([&] { return !account().history()->state(*kind).loading; });
        settle();
        return ended;
    }
    void catalog(std::vector<Market> markets) {
        MarketDataServiceTestAccess::setMarkets(w().market(), std::move(markets));
    }
    // The centre of a cell, in the table's viewport.
    static QPoint centre(ActivityTableView* table, int row, int column) {
        return table->cellRect(row, column).center().toPoint();
    }
    static QPoint button(ActivityTableView* table, int row, int column, int index) {
        const ActivityTableModel* model = table->tableModel();
        const auto rects = ActivityTableView::buttonRects(model->cell(row, column), table->cellRect(row, column),
                                                          table->scale());
        return rects.at(static_cast<std::size_t>(index)).center().toPoint();
    }

    WorkspaceViewFixture v;
    InMemorySettingsStore numberStore;
    NumberFormattingPreferences numbers{numberStore};
    Palette colors;
    std::unique_ptr<ActivityView> view;
};

} // namespace veltrane::test
