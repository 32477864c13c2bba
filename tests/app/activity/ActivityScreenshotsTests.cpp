// Screenshots of the activity panel for review (build/<preset>/screenshots/activity/): positions fresh
// and stale, open orders with a row menu, balances classic and unified, and the workspace events, in
// both schemes at 100 % and 200 % text.

#include <string>

#include <QLabel>
#include <QMenu>
#include <QPixmap>

#include <gtest/gtest.h>

#include "VeltraneApp/application/SceneWindow.h"
#include "VeltraneApp/events/EventEngine.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/app/ActivityFixture.h"
#include "tests/app/ContentWindow.h"
#include "tests/app/LayoutCheck.h"

namespace veltrane {
namespace {

using test::ActivityRig;

// Writes one picture and fails the test if the checked save does not succeed. Without a screenshot
// folder it returns quietly, so the panels are still built and laid out but nothing is written.
void save(QWidget* widget, const QString& name) {
    const QString folder = test::screenshotFolder(QStringLiteral("activity"));
    if (folder.isEmpty()) return;
    EXPECT_TRUE(test::saveChecked(*widget, folder + QLatin1Char('/') + name));
}

// Loads one account that shows the panel's variants side by side: a cross and an isolated
// position, a losing one, a coin outside the catalog, and orders with and without linked children.
// `fresh` is passed on to the account state and decides whether the stale notice appears.
void fill(ActivityRig& r, bool fresh) {
    r.catalog({test::perpMarket("BTC", "BTC-USD", 0), test::perpMarket("ETH", "ETH-USD", 1)});
    Position btc = test::position("BTC", "1.5", 20);
    Position eth = test::position("ETH", "-2.5", 5, "isolated");
    eth.unrealizedPnl = "-3";
    Position dex = test::position("dex:ABC", "4", 3);
    dex.liquidationPx = std::nullopt;
    OpenOrder parent = test::limitOrder("BTC", 42);
    // The children travel as JSON inside the parent, not as orders of their own in the watched
    // list, so they add no rows to the table.
    parent.children = std::vector<JSONValue>{test::protectionOrder("BTC", 43, "A", "Take Profit Market", "120").toJSON(),
                                             test::protectionOrder("BTC", 44, "A", "Stop Market", "80").toJSON()};
    OpenOrder entire = test::protectionOrder("BTC", 3, "A", "Stop Market", "90");
    // With this flag and a size of "0.0" the order protects the entire position, which the table
    // writes in words instead of a zero.
    entire.isPositionTpsl = true;
    entire.sz = "0.0";
    r.watch({test::protectionOrder("BTC", 10, "A", "Take Profit Market", "110"), parent, entire,
             test::limitOrder("ETH", 7, "A")});
    AccountServiceTestAccess::setState(r.account(), test::stateWith({btc, eth, dex}), fresh);
    AccountServiceTestAccess::setPositionFunding(r.account(), {{"ETH", Decimal::parse("-1.5").value()}});
    AccountServiceTestAccess::setBalances(
        r.account(), JSONValue::parse(R"({"balances":[{"coin":"USDC","token":0,"total":"20","hold":"5"}]})"),
        std::nullopt);
    MarketDataServiceTestAccess::setDisplayMarks(r.w().market(), {{"BTC", 101.25}, {"ETH", 99}});
}

TEST(ActivityScreenshots, EveryTabInBothSchemesAtBothSizes) {
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (double scale : {1.0, 2.0}) {
            const QString tail = test::screenshotSuffix(scheme, scale);
            // The window grows with the text: 1400 by 410 at 100 %, 2800 by 820 at 200 %, so both
            // pictures show the same share of the tables.
            ActivityRig r(scheme, scale, static_cast<int>(1400 * scale), static_cast<int>(410 * scale));
            // In the scene palette of the application's windows, which its row menus open in.
            r.view->setPalette(SceneWindow::coloured(r.view->palette(), scheme));
            fill(r, true);
            r.w().panels().setActivity(ActivityTab::positions);
            r.settle();
            save(r.view.get(), QStringLiteral("positions") + tail);
            // The same state again with only the fresh flag changed, so the two position pictures
            // differ by staleness alone.
            AccountServiceTestAccess::setState(r.account(), *r.account().state(), false);
            r.settle();
            save(r.view.get(), QStringLiteral("positions-stale") + tail);

            r.w().panels().setActivity(ActivityTab::orders);
            r.settle();
            save(r.view.get(), QStringLiteral("orders") + tail);
            // Row 1 is the parent order 42, second in the list `fill` watches, so the picture
            // shows the longer menu of an order with linked children.
            QMenu* menu = r.view->ordersTable()->makeMenu(1, r.view.get());
            ASSERT_NE(menu, nullptr);
            // The menu is never popped up, so it has to be given its size before it is drawn.
            menu->adjustSize();
            save(menu, QStringLiteral("orders-menu") + tail);
            // The view is its parent and would keep it until the rig ends; the caller deletes it
            // once the picture is saved.
            delete menu;

            r.w().panels().setActivity(ActivityTab::balances);
            r.settle();
            save(r.view.get(), QStringLiteral("balances") + tail);
            // The same balances as in `fill`; only the account mode changes, from none to unified.
            AccountServiceTestAccess::setBalances(
                r.account(), JSONValue::parse(R"({"balances":[{"coin":"USDC","token":0,"total":"20","hold":"5"}]})"),
                std::string("unifiedAccount"));
            r.settle();
            save(r.view.get(), QStringLiteral("balances-unified") + tail);

            r.w().events().insert(test::workspaceEvent("Order filled",
                                   "Bought 0.5 BTC at 64,250", false));
            // The long run of one letter has no place to break, which shows how a row deals with a
            // text wider than itself.
            r.w().events().insert(test::workspaceEvent("Liquidation risk",
                                   std::string("BTC is 3.2% from its liquidation price; ") + std::string(200, 'x'),
                                   true));
            r.w().panels().setActivity(ActivityTab::agent);
            r.settle();
            save(r.view.get(), QStringLiteral("events") + tail);
        }
    }
}

} // namespace
} // namespace veltrane
