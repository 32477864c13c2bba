// The activity tables over a real workspace: the shared layout (header widths, market names, row
// height at 100 % and 200 %), the positions, open-orders, balances and workspace-events tables as the
// user sees them (texts, colours, tooltips, enabled buttons, menus), and their actions through the
// workspace: a streamed removal, the cancellation review and the market close; and the tables as a
// screen reader sees them, whose cell buttons it presses.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include "VeltraneApp/activity/ActivityTableLayout.h"
#include "VeltraneApp/activity/BalancesTableModel.h"
#include "VeltraneApp/activity/EventsTableModel.h"
#include "VeltraneApp/activity/OpenOrdersTableModel.h"
#include "VeltraneApp/activity/PositionsTableModel.h"
#include "VeltraneApp/events/EventEngine.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneCore/design/PositionProtectionReadout.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/app/ActivityFixture.h"

namespace veltrane {
namespace {

using test::ActivityRig;

// The selected market's coin, or an empty string when none is selected, so that tests can compare
// it without a check of their own.
std::string selectedCoin(ActivityRig& r) {
    const auto& selected = r.w().market().directory().selected();
    return selected ? selected->coin : std::string();
}

// Asks through `data` with the tooltip role, the way a Qt view does, so the test covers the text
// that hovering would show.
QString tip(const ActivityTableModel* model, int row, int column) {
    return model->data(model->index(row, column), Qt::ToolTipRole).toString();
}

// MARK: Layout

TEST(ActivityTableLayout, HeaderWidthsFollowTheMapThenTheFirstColumnThenTheTimeColumn) {
    struct Case {
        std::size_t count;
        bool time;
        std::map<std::size_t, double> map;
        double scale;
        std::vector<double> widths;
    };
    // The map wins over both rules: with {0: 50, 2: 70} the outer columns are 50 and 70, and the
    // middle one keeps the ordinary 94. A single column is first and last at once and takes the
    // first column's 85, not the time column's 160. The last case doubles the second.
    const std::vector<Case> cases{
        {1, true, {}, 1, {85}},
        {3, true, {}, 1, {85, 94, 160}},
        {3, false, {}, 1, {85, 94, 94}},
        {3, true, {{0, 50}, {2, 70}}, 1, {50, 94, 70}},
        {3, true, {}, 2, {170, 188, 320}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ActivityTableLayout::headerWidths(c.count, c.time, ActivityTableLayout::marketWidth, c.map, c.scale),
                  c.widths);
    }
}

TEST(ActivityTableLayout, NamesComeFromTheFirstCatalogMarketOfTheCoin) {
    const std::vector<Market> markets{test::perpMarket("BTC", "BTC-USD", 0), test::perpMarket("BTC", "Second", 1),
                                      test::perpMarket("dex:XYZ", "XYZ-USD", 2)};
    const MarketNameIndex index{std::span<const Market>(markets)};
    // Two markets carry the coin BTC; the earlier one in the list gives the name, so "Second"
    // never shows.
    EXPECT_EQ(index.name("BTC"), "BTC-USD");
    // A coin the catalog does not have is shown as it is, and so is the dash that stands for a
    // missing coin.
    EXPECT_EQ(index.name("ETH"), "ETH");
    EXPECT_EQ(index.name("\u2014"), "\u2014");
    EXPECT_EQ(index.sizeUnit("dex:XYZ"), "XYZ-USD");
    // Outside the catalog the unit drops the part before the colon. Trailing colons are passed
    // over, so "a:b::" gives "b", and a coin with nothing but a colon stays whole.
    EXPECT_EQ(index.sizeUnit("dex:ABC"), "ABC");
    EXPECT_EQ(index.sizeUnit("a:b::"), "b");
    EXPECT_EQ(index.sizeUnit(":"), ":");
}

TEST(ActivityTableLayout, RowsKeepTheirHeightAndEveryLengthDoublesAt200Percent) {
    for (double scale : {1.0, 2.0}) {
        ActivityRig r(ColorScheme::light, scale);
        r.watch({test::limitOrder("BTC", 1)});
        r.w().panels().setActivity(ActivityTab::orders);
        r.settle();
        ActivityTableView* table = r.view->ordersTable();
        EXPECT_EQ(table->rowHeight(0), static_cast<int>(44 * scale));
        // The default size counts as well as row 0's own, because rows inserted later take their
        // height from it.
        EXPECT_EQ(table->verticalHeader()->defaultSectionSize(), static_cast<int>(44 * scale));
        EXPECT_NEAR(table->gap(), 4 * scale, 1e-9);
        // The font is checked in pixels at the same factor: 11 becomes 22, in step with the row
        // height's 44 and 88.
        EXPECT_DOUBLE_EQ(workspaceFontPixelSize(ActivityTableView::font(11, false, false, scale)), 11 * scale);
    }
}

// MARK: Positions

struct PositionsRig : ActivityRig {
    // The account is loaded on construction; `fresh` false gives the same positions marked stale.
    explicit PositionsRig(bool fresh = true) { load(fresh); }
    // A wallet change makes the workspace watch the wallet's account: the test's account again.
    void connect(const char* address) {
        // The order matters: connecting first and settling lets the workspace change its account,
        // and only then is the test's data put in. Data loaded before the switch would be lost to
        // it.
        v.f.wallet->connect(test::connectionOf(address));
        settle();
        load(true);
    }
    // Three positions, whose rows keep this order in the tests: 0 is BTC with everything known, 1
    // is ETH, short and isolated, 2 is a coin outside the catalog with most values missing. It can
    // be called again after a wallet change.
    void load(bool fresh) {
        catalog({test::perpMarket("BTC", "BTC-USD", 0), test::perpMarket("ETH", "ETH-USD", 1)});
        Position btc = test::position("BTC", "1.5", 20);
        // A leverage of 0 gives no badge, unlike the 20 of BTC, which reads "20X".
        Position eth = test::position("ETH", "-2.5", 0, "isolated");
        eth.unrealizedPnl = "-3";
        Position dex = test::position("dex:ABC", "4", 3);
        dex.liquidationPx = std::nullopt;
        dex.entryPx = std::nullopt;
        dex.unrealizedPnl = "0";
        // Not a number on purpose: the percentage must turn into a dash in its brackets instead of
        // a zero.
        dex.returnOnEquity = "x";
        // A leverage type that is neither cross nor isolated leaves the margin column without its
        // second line.
        dex.leverage = Leverage("unknown", 3, std::nullopt);
        // The higher take-profit comes first here, while the table lists the prices in rising
        // order. The ETH limit order is no protection and must not show up as one.
        watch({test::protectionOrder("BTC", 10, "A", "Take Profit Market", "110"),
               test::protectionOrder("BTC", 11, "A", "Take Profit Limit", "100"),
               test::protectionOrder("BTC", 12, "B", "Stop Market", "90"),  // the wrong side for a long
               test::limitOrder("ETH", 13)});
        AccountServiceTestAccess::setState(account(), test::stateWith({btc, eth, dex}), fresh);
        // Only ETH has a funding amount, so BTC shows what the funding column does with an unknown
        // one.
        AccountServiceTestAccess::setPositionFunding(account(), {{"ETH", Decimal::parse("-1.5").value()}});
        // No mark for the third coin, which leaves its mark column with a dash.
        MarketDataServiceTestAccess::setDisplayMarks(w().market(), {{"BTC", 101.25}, {"ETH", 99}});
        w().panels().setActivity(ActivityTab::positions);
        settle();
    }
    PositionsTableModel* model() { return view->positionsModel(); }
    const ActivityCell& cell(int row, int column) { return model()->cell(row, column); }
};

TEST(PositionsTable, OneTableOfTheAccountsPositions) {
    PositionsRig r;
    ASSERT_EQ(r.model()->rowCount(), 3);
    EXPECT_FALSE(r.view->staleNotice()->isVisible());
    // BTC, long 1.5 at 20X, two take-profits and no stop-loss on its closing side.
    EXPECT_EQ(r.cell(0, 0).text, QStringLiteral("BTC"));
    EXPECT_EQ(r.cell(0, 0).badge, QStringLiteral("20X"));
    EXPECT_EQ(r.cell(0, 0).color, r.colors.positive());
    EXPECT_EQ(r.cell(0, 0).accessibleValue, QStringLiteral("Long position"));
    EXPECT_EQ(r.cell(0, 1).text, QStringLiteral("1.5"));
    EXPECT_EQ(r.cell(0, 1).detail, QStringLiteral("BTC-USD"));
    EXPECT_EQ(r.cell(0, 3).text, QStringLiteral("101.25"));
    EXPECT_EQ(r.cell(0, 4).text, QStringLiteral("+$12.50"));
    EXPECT_EQ(r.cell(0, 4).detail, QStringLiteral("(+12.50%)"));
    EXPECT_EQ(r.cell(0, 4).color, r.colors.positive());
    EXPECT_EQ(r.cell(0, 6).detail, QStringLiteral("(Cross)"));
    // Unknown funding is a muted dash, not "$0.00", which would say that nothing was paid or
    // received.
    EXPECT_EQ(r.cell(0, 7).text, QStringLiteral("\u2014"));
    EXPECT_EQ(r.cell(0, 7).color, r.colors.muted());
    EXPECT_EQ(tip(r.model(), 0, 7),
              QStringLiteral("Net funding since this position opened. Positive: received. Negative: paid."));
    // Sorted by price: order 11 at 100 stands before order 10 at 110 although it arrived later.
    // The stop at 90 is a buy, which would add to a long instead of closing it, so the stop-loss
    // part is "--".
    EXPECT_EQ(r.cell(0, 9).text, QStringLiteral("100, 110"));
    EXPECT_EQ(r.cell(0, 9).detail, QStringLiteral("--"));
    EXPECT_EQ(tip(r.model(), 0, 9), QStringLiteral("TP/SL: 100, 110/--"));
    // ETH, short 2.5, no leverage label, isolated, funding paid.
    EXPECT_EQ(r.cell(1, 0).badge, QString());
    // The size keeps the plain hyphen as it was received, while the money texts below use the true
    // minus sign U+2212. Copying one form into the other expectation would fail.
    EXPECT_EQ(r.cell(1, 1).text, QStringLiteral("-2.5"));
    EXPECT_EQ(r.cell(1, 1).color, r.colors.negative());
    EXPECT_EQ(r.cell(1, 4).text, QStringLiteral("\u2212$3.00"));
    EXPECT_EQ(r.cell(1, 4).color, r.colors.negative());
    EXPECT_EQ(r.cell(1, 6).detail, QStringLiteral("(Isolated)"));
    EXPECT_EQ(r.cell(1, 7).text, QStringLiteral("\u2212$1.50"));
    EXPECT_EQ(r.cell(1, 7).color, r.colors.negative());
    // `detail` is optional and is dereferenced here because the row has protection text even when
    // there is none to list: "--" on both sides.
    EXPECT_EQ(r.cell(1, 9).text + QStringLiteral("/") + *r.cell(1, 9).detail, QStringLiteral("--/--"));
    // dex:ABC outside the catalog: its unit from the coin, no mark, no liquidation, zero PnL.
    EXPECT_EQ(r.cell(2, 1).detail, QStringLiteral("ABC"));
    EXPECT_EQ(r.cell(2, 2).text, QStringLiteral("\u2014"));
    EXPECT_EQ(r.cell(2, 3).text, QStringLiteral("\u2014"));
    // A missing liquidation price reads "N/A", not the dash used for the missing entry and mark
    // prices.
    EXPECT_EQ(r.cell(2, 5).text, QStringLiteral("N/A"));
    EXPECT_EQ(r.cell(2, 4).text, QStringLiteral("$0.00"));
    EXPECT_EQ(r.cell(2, 4).detail, QStringLiteral("(\u2014)"));
    // Zero is neither gain nor loss, so it takes the muted colour and no sign.
    EXPECT_EQ(r.cell(2, 4).color, r.colors.muted());
    EXPECT_FALSE(r.cell(2, 6).detail.has_value());
}

TEST(PositionsTable, TheProtectionPricesEqualTheReadoutOverAllOrders) {
    PositionsRig r;
    const std::vector<OpenOrder>& orders = *r.account().orders();
    const std::vector<Position> positions = r.account().positions();
    for (std::size_t i = 0; i < positions.size(); ++i) {
        // Each row's protection must be what the readout gives when it looks through the complete
        // order list, orders of other coins included. Whatever narrowing the model does beforehand
        // may not change the result.
        EXPECT_EQ(r.model()->protection(static_cast<int>(i)), PositionProtectionReadout(positions[i], orders));
    }
}

TEST(PositionsTable, StaleDataShowsTheNoticeAndMutesPnlButKeepsSideColours) {
    PositionsRig r(false);
    EXPECT_TRUE(r.view->staleNotice()->isVisible());
    EXPECT_EQ(r.view->staleNotice()->text(),
              QStringLiteral("Account data is stale. Values below are the last received snapshot."));
    // The notice has to end above the table's top edge, so it never covers the header or the first
    // row.
    EXPECT_LT(r.view->staleNotice()->geometry().bottom(), r.view->positionsTable()->geometry().top());
    // Gain, loss and zero alike turn muted, since an outdated amount should not read as a live
    // one.
    for (int row = 0; row < 3; ++row) EXPECT_EQ(r.cell(row, 4).color, r.colors.muted());
    // Long and short come from the size and not from a price, so their colours stay.
    EXPECT_EQ(r.cell(0, 1).color, r.colors.positive());
    EXPECT_EQ(r.cell(1, 1).color, r.colors.negative());

    // Still stale, but with no positions: there are no values below for the notice to speak about,
    // so it goes and the ordinary empty message remains.
    AccountServiceTestAccess::setState(r.account(), test::stateWith({}), false);
    r.settle();
    EXPECT_EQ(r.model()->rowCount(), 0);
    EXPECT_FALSE(r.view->staleNotice()->isVisible());
    EXPECT_EQ(r.model()->emptyText(), QStringLiteral("No open positions"));
}

TEST(PositionsTable, TheMarketClickSelectsACatalogMarketAndAnUnknownCoinDoesNothing) {
    PositionsRig r;
    ActivityTableView* table = r.view->positionsTable();
    // The unknown coin in row 2 is clicked first, while the starting selection is untouched; the
    // click on ETH then shows that such clicks do reach the table.
    const std::string before = selectedCoin(r);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, ActivityRig::centre(table, 2, 0));
    r.settle();
    EXPECT_EQ(selectedCoin(r), before);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, ActivityRig::centre(table, 1, 0));
    r.settle();
    EXPECT_EQ(selectedCoin(r), "ETH");
}

TEST(PositionsTable, MarketPreparesTheCloseOfTheWholePosition) {
    PositionsRig r;
    ActivityTableView* table = r.view->positionsTable();
    const ActivityCell& close = r.cell(0, PositionsTableModel::closeColumn);
    ASSERT_EQ(close.buttons.size(), 2u);
    EXPECT_EQ(close.buttons[0].title, QStringLiteral("Market"));
    EXPECT_EQ(close.buttons[1].title, QStringLiteral("Limit"));
    // The two buttons share one tooltip, because it belongs to the cell and not to a button.
    EXPECT_EQ(tip(r.model(), 0, PositionsTableModel::closeColumn),
              QStringLiteral("Prepare a market or limit close for the entire BTC position"));
    ASSERT_TRUE(close.buttons[0].enabled);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      ActivityRig::button(table, 0, PositionsTableModel::closeColumn, 0));
    r.settle();
    // The guard ties the draft to the position it closes. When preparing fails there is none, and
    // the draft's own error is printed.
    ASSERT_TRUE(r.w().draft().positionGuard().has_value()) << r.w().draft().draftError().value_or("");
    EXPECT_EQ(r.w().draft().kind(), OrderKind::market);
    EXPECT_EQ(selectedCoin(r), "BTC");
}

TEST(PositionsTable, AWatchedAccountsMenuSaysWhyItsTpSlCannotBeChosen) {
    PositionsRig r;
    const QString reason = QStringLiteral("Connect the wallet for this account to set the position's TP/SL.");
    // Builds the menu anew on each call, so the titles follow the wallet connected at that moment.
    const auto titles = [&](int row) {
        std::vector<std::string> out;
        for (const ActivityMenuItem& item : r.model()->menu(row)) out.push_back(item.title.toStdString());
        return out;
    };
    // No wallet, then another account's: the entry is off and the line under it, which cannot be
    // chosen either, says why.
    for (const char* wallet : {static_cast<const char*>(nullptr), test::kOtherAccount}) {
        SCOPED_TRACE(wallet ? wallet : "no wallet");
        if (wallet) r.connect(wallet);
        const auto menu = r.model()->menu(0);
        ASSERT_EQ(titles(0), (std::vector<std::string>{"TP/SL", reason.toStdString()}));
        EXPECT_FALSE(menu[0].enabled);
        EXPECT_TRUE(menu[1].informational);
        // The reason carries no action at all, so there is nothing to run even if it were somehow
        // chosen.
        EXPECT_FALSE(menu[1].action);
        // The isolated position keeps its margin entry after the reason.
        EXPECT_EQ(titles(1), (std::vector<std::string>{"TP/SL", reason.toStdString(), "Isolated margin"}));
    }
    // The account's own wallet: no reason to give.
    r.connect(test::kWatchedAccount);
    EXPECT_EQ(titles(0), std::vector<std::string>{"TP/SL"});
}

// MARK: Open orders
// MARK: Open orders

struct OrdersRig : ActivityRig {
    // Five orders whose positions the tests use as row numbers: 0 has no time, 1 has no type, 2
    // protects the entire position, 3 is the parent 42 with two linked children, 4 is a market
    // order. Changing the order of `list` shifts the expectations of most tests below.
    OrdersRig() {
        catalog({test::perpMarket("BTC", "BTC-USD", 0)});
        OpenOrder noTime = test::limitOrder("BTC", 1);
        noTime.timestamp = 0;
        // The side "X" is neither "B" nor "A"; the table shows this order as a sell.
        OpenOrder noType = test::limitOrder("ZZZ", 2, "X");
        noType.orderType = std::nullopt;
        OpenOrder entire = test::protectionOrder("BTC", 3, "A", "Stop Market", "90");
        entire.isPositionTpsl = true;
        entire.sz = "0.0";
        OpenOrder parent = test::limitOrder("BTC", 42);
        // The children live inside the parent's JSON, so they fill its TP/SL column and do not
        // become rows.
        parent.children = std::vector<JSONValue>{test::protectionOrder("BTC", 43, "A", "Take Profit Market", "120").toJSON(),
                                                 test::protectionOrder("BTC", 44, "A", "Stop Market", "80").toJSON()};
        OpenOrder market = test::limitOrder("BTC", 5);
        market.orderType = "Market";
        list = {noTime, noType, entire, parent, market};
        watch(list);
        w().panels().setActivity(ActivityTab::orders);
        settle();
    }
    // A wallet change makes the workspace watch the wallet's account: the test's account again.
    void connect(const char* address) {
        // Connecting comes before watching, with a settle between, because the switch of account
        // would replace the list just given.
        v.f.wallet->connect(test::connectionOf(address));
        settle();
        watch(list);
        settle();
    }
    std::vector<OpenOrder> list;
    OpenOrdersTableModel* model() { return view->ordersModel(); }
    const ActivityCell& cell(int row, int column) { return model()->cell(row, column); }
};

TEST(OpenOrdersTable, OneTableOfTheRestingOrders) {
    OrdersRig r;
    ASSERT_EQ(r.model()->rowCount(), 5);
    // A timestamp of 0 means that no time is known; text and tooltip both show a dash, not the
    // first day of 1970.
    EXPECT_EQ(r.cell(0, 0).text, QStringLiteral("\u2014"));
    EXPECT_EQ(tip(r.model(), 0, 0), QStringLiteral("\u2014"));
    EXPECT_NE(r.cell(3, 0).text, QStringLiteral("\u2014"));
    EXPECT_EQ(r.cell(3, 1).text, QStringLiteral("BTC-USD"));
    EXPECT_EQ(r.cell(1, 1).text, QStringLiteral("ZZZ"));
    // A missing type is treated as details still on their way, not as an empty value.
    EXPECT_EQ(r.cell(1, 3).text, QStringLiteral("Loading\u2026"));
    EXPECT_EQ(tip(r.model(), 1, 3), QStringLiteral("Loading order details"));
    EXPECT_EQ(r.cell(1, 2).text, QStringLiteral("Sell"));
    EXPECT_EQ(r.cell(1, 2).color, r.colors.negative());
    EXPECT_EQ(r.cell(0, 2).text, QStringLiteral("Buy"));
    EXPECT_EQ(r.cell(0, 2).color, r.colors.positive());
    for (int column : {4, 5}) {
        // Both size columns say it in words: the order's "0.0" would look like an order for
        // nothing. Its value has no number either and is a dash.
        EXPECT_EQ(r.cell(2, column).joined(), QStringLiteral("Entire position"));
    }
    EXPECT_EQ(r.cell(2, 6).text, QStringLiteral("\u2014"));
    // The remaining size times the price: 0.5 at 2,990.5 is 1,495.25.
    EXPECT_EQ(r.cell(0, 6).text, QStringLiteral("$1,495.25"));
    EXPECT_EQ(tip(r.model(), 0, 6), QStringLiteral("Order value at the remaining quantity and order price"));
    EXPECT_EQ(r.cell(0, 7).text, QStringLiteral("2,990.5"));
    // Taken from the two children of order 42, the take-profit at 120 and the stop at 80.
    EXPECT_EQ(r.cell(3, 10).joined(), QStringLiteral("120/80"));
}

TEST(OpenOrdersTable, TheCancelHelpAndButtonFollowTheWalletAndTheWorkspace) {
    OrdersRig r;
    const int cancel = OpenOrdersTableModel::cancelColumn;
    ActivityTableView* table = r.view->ordersTable();
    const QString connect = QStringLiteral("Connect the wallet for this account to review and cancel the order.");
    EXPECT_EQ(tip(r.model(), 3, cancel), connect);
    // The button stays enabled without the right wallet, since pressing it is how the user gets to
    // connect one; the tooltip says so beforehand.
    EXPECT_TRUE(r.cell(3, cancel).buttons[0].enabled);
    r.connect(test::kOtherAccount);
    ASSERT_EQ(r.model()->rowCount(), 5);
    EXPECT_EQ(tip(r.model(), 3, cancel), connect);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, ActivityRig::button(table, 3, cancel, 0));
    // With another account's wallet the press opens the account overlay and starts no
    // cancellation.
    EXPECT_EQ(r.w().router().overlay(), Overlay::account);
    // Clears away the overlay that the click opened, so the checks that follow start with none
    // open.
    WorkspaceTestAccess::setOverlay(r.w(), std::nullopt);

    r.connect(test::kWatchedAccount);
    ASSERT_EQ(r.model()->rowCount(), 5);
    EXPECT_EQ(tip(r.model(), 3, cancel), QStringLiteral("Cancel order #42"));

    WorkspaceTestAccess::setPlacingOrder(r.w(), true);
    r.settle();
    EXPECT_EQ(tip(r.model(), 3, cancel),
              QStringLiteral("Close the current dialog or finish the active operation before canceling an order."));
    // While an order is being placed the button is off, and so is each entry of the row's menu,
    // which would otherwise be a way round it.
    EXPECT_FALSE(r.cell(3, cancel).buttons[0].enabled);
    for (const ActivityMenuItem& item : r.model()->menu(3)) EXPECT_FALSE(item.enabled) << item.title.toStdString();
    // The click lands on the disabled button on purpose: the missing review shows that the state
    // is enforced and not only drawn.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, ActivityRig::button(table, 3, cancel, 0));
    EXPECT_FALSE(r.w().router().cancelReview().has_value());

    WorkspaceTestAccess::setPlacingOrder(r.w(), false);
    r.settle();
    // Keyboard: the current cell's button with Space.
    table->setFocus();
    table->setCurrentIndex(r.model()->index(3, cancel));
    QTest::keyClick(table, Qt::Key_Space);
    r.settle();
    ASSERT_TRUE(r.w().router().cancelReview().has_value());
    EXPECT_EQ(r.w().router().cancelReview()->oid, 42);
    ASSERT_TRUE(r.w().router().presentation().has_value());
}

TEST(OpenOrdersTable, MenusWithAndWithoutChildrenAndNoModifyForAMarketOrder) {
    OrdersRig r;
    const auto titles = [&](int row) {
        std::vector<std::string> out;
        for (const ActivityMenuItem& item : r.model()->menu(row)) out.push_back(item.title.toStdString());
        return out;
    };
    EXPECT_EQ(titles(0), (std::vector<std::string>{"Modify order", "Cancel order #1"}));
    EXPECT_EQ(titles(3), (std::vector<std::string>{"Modify order", "Modify linked TP / SL\u2026",
                                                   "Canceling this parent also cancels its linked children",
                                                   "Cancel order #42"}));
    // One copy of the menu is kept for the checks by index: 0 modify, 1 the linked children, 2 the
    // line of explanation, 3 cancel.
    const auto parent = r.model()->menu(3);
    EXPECT_FALSE(parent[0].enabled);  // a parent with linked children is not modified as an order
    EXPECT_TRUE(r.model()->menu(0)[0].enabled);
    EXPECT_TRUE(parent[1].enabled);
    EXPECT_FALSE(parent[2].enabled);
    EXPECT_TRUE(parent[3].enabled);
    EXPECT_FALSE(r.model()->menu(4)[0].enabled);  // a market order cannot be modified

    QMenu* menu = r.view->ordersTable()->makeMenu(3, r.view.get());
    ASSERT_NE(menu, nullptr);
    // The popup has one action for each entry of the model's menu, the line of explanation
    // included, and takes over which of them are off.
    EXPECT_EQ(menu->actions().size(), 4);
    EXPECT_FALSE(menu->actions()[2]->isEnabled());
    // The menu was only built and never opened; whoever asks `makeMenu` for it deletes it.
    delete menu;
}

TEST(OpenOrdersTable, AStreamedRemovalDropsItsRowAndKeepsTheOthersTexts) {
    OrdersRig r;
    OpenOrdersTableModel* model = r.model();
    // Asking for one cell makes the row's texts and stores them, so all five rows are cached
    // before the change.
    for (int row = 0; row < 5; ++row) (void)model->cell(row, 1);
    int removed = 0;
    int resets = 0;
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
    QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    r.view->hide();  // nothing draws the new row meanwhile
    std::vector<OpenOrder> next = *r.account().orders();
    // Drops order 2 in row 1 and adds order 99 at the end. The count stays at five, so the row
    // count alone would not show whether anything had happened.
    next.erase(next.begin() + 1);
    next.push_back(test::limitOrder("BTC", 99));
    AccountServiceTestAccess::setWatched(r.account(), std::string(test::kWatchedAccount), next);
    r.settle();
    EXPECT_EQ(removed, 1);
    // A reset would also end with the right rows, but it would throw away selection, scroll
    // position and cached texts.
    EXPECT_EQ(resets, 0);
    ASSERT_EQ(model->rowCount(), 5);
    // The list is now 1, 3, 42, 5, 99: order 3 has moved up into row 1 and the new order is last.
    EXPECT_EQ(model->order(1).oid, 3);
    EXPECT_EQ(model->order(4).oid, 99);
    EXPECT_EQ(model->cachedRows(), 4);  // the unchanged rows kept their texts
}

TEST(OpenOrdersTable, AnOrderTheStreamMovesMovesItsRowAndEveryOtherRowKeepsItsPlaceAndTexts) {
    OrdersRig r;
    OpenOrdersTableModel* model = r.model();
    r.view->hide();  // nothing draws meanwhile
    for (int row = 0; row < 5; ++row) (void)model->cell(row, 1);
    // Qt keeps such an index up to date through insertions and removals that are announced
    // properly, which makes it a check on the model's signals.
    const QPersistentModelIndex parent(model->index(3, 1));  // order 42
    int resets = 0;
    std::vector<std::int64_t> inserted;
    QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    // Each announced row already shows its own order.
    QObject::connect(model, &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int first, int) { inserted.push_back(model->order(first).oid); });

    // The market order (last) is updated to a newer time and goes to the top; the untyped one changes size.
    SharedList<OpenOrder> next = r.account().orders();
    OpenOrder moved = next[4];
    moved.timestamp = 1'800'000'000'000;
    // The order is copied before it is erased and put back at the front. From 1, 2, 3, 42, 5 the
    // list becomes 5, 1, 2, 3, 42.
    next.erase(4);
    next.insert(0, moved);
    // After the move order 2 stands at index 2, not at 1 where it started.
    OpenOrder resized = next[2];
    resized.sz = "0.75";
    next.assign(2, resized);
    // Given straight to the model, since this copy of the list carries the steps just made. Going
    // through a plain vector would lose them.
    model->apply(next, r.account().orderDisplayDetails());

    EXPECT_EQ(resets, 0);
    // Only the moved order is announced as inserted. The four others keep their rows and are not
    // taken out and put back.
    EXPECT_EQ(inserted, (std::vector<std::int64_t>{5}));
    ASSERT_EQ(model->rowCount(), 5);
    std::vector<std::int64_t> shown;
    for (int row = 0; row < 5; ++row) shown.push_back(model->order(row).oid);
    EXPECT_EQ(shown, (std::vector<std::int64_t>{5, 1, 2, 3, 42}));
    ASSERT_TRUE(parent.isValid());
    // One row was put in above order 42, so it went from row 3 to row 4 and the index followed.
    EXPECT_EQ(parent.row(), 4);
    EXPECT_EQ(model->cachedRows(), 3);  // only the moved and the resized rows are made again
    EXPECT_EQ(model->cell(2, 4).text, QStringLiteral("0.75"));
}

TEST(OpenOrdersTable, FollowingTheStreamsStepsEndsWhereComparingTheWholeListEnds) {
    OrdersRig r;
    OpenOrdersTableModel* model = r.model();
    r.view->hide();
    const auto details = r.account().orderDisplayDetails();
    SharedList<OpenOrder> list = r.account().orders();
    std::int64_t nextID = 100;
    // A fixed seed, so each run makes the same changes and a failure can be repeated.
    unsigned seed = 7;
    const auto random = [&](std::size_t bound) {
        // Unsigned arithmetic wraps round by definition, which this generator relies on. The low
        // eight bits are shifted away because they repeat after short periods, and a bound of 0
        // gives 0 instead of a division by zero.
        seed = seed * 1'103'515'245U + 12'345U;
        return bound == 0 ? 0 : (seed >> 8) % bound;
    };
    // Rounds of one to 70 steps: past the log's length the model compares the lists instead.
    for (const std::size_t steps : {1U, 3U, 10U, 64U, 70U, 2U}) {
        for (std::size_t i = 0; i < steps; ++i) {
            // An empty list can only grow, so it goes straight to an insertion; there would be
            // nothing to change or erase.
            const std::size_t kind = list.empty() ? 1 : random(3);
            if (kind == 0) {
                const std::size_t at = random(list.size());
                OpenOrder changed = list[at];
                changed.sz = std::to_string(random(9) + 1);
                list.assign(at, changed);
            } else if (kind == 1 || list.size() < 3) {
                // The position may be one past the last order, hence `size() + 1`: appending is
                // one of the cases.
                list.insert(random(list.size() + 1), test::limitOrder("BTC", nextID++));
            } else {
                list.erase(random(list.size()));
            }
        }
        // One model goes through all the rounds. The round of two steps after the one of seventy
        // therefore starts from rows that a whole comparison has left behind.
        model->apply(list, details);
        ASSERT_EQ(model->rowCount(), static_cast<int>(list.size())) << steps;
        for (int row = 0; row < model->rowCount(); ++row) {
            EXPECT_EQ(model->order(row), list[static_cast<std::size_t>(row)]) << steps << " row " << row;
            const OpenOrder& order = list[static_cast<std::size_t>(row)];
            // An order for the entire position shows words in this column, not its size, so there
            // is no number to compare.
            if (!order.isEntirePositionProtection()) { EXPECT_EQ(model->cell(row, 4).text.toStdString(), order.sz) << row; }
        }
    }
}

// Details change with their orders (an update brings a placed size) and on their own (the REST list's
// fetch): a table that follows the steps and the changed details shows, row for row, what a table made
// from the same list and details shows, and makes again only the rows whose order or details changed.
TEST(OpenOrdersTable, FollowingStepsAndChangedDetailsEndsWhereATableMadeAfreshEnds) {
    OrdersRig r;
    OpenOrdersTableModel* model = r.model();
    r.view->hide();
    // What a table needs besides its orders, taken from the same rig, so that the fresh tables
    // below format and colour exactly as the one under test.
    const ActivityContext context(r.w().activityPieces(), r.numbers, r.colors);
    SharedList<OpenOrder> list = r.account().orders();
    OpenOrdersTableModel::Details details = r.account().orderDisplayDetails();
    // Details of an order with a placed size and nothing in the last field. They carry a copy of
    // the order, so the resized order has to be passed, not the one before the change.
    const auto withPlacedSize = [](const OpenOrder& order, const char* size) {
        return OpenOrderDisplayDetails{order, Decimal::parse(size), std::nullopt};
    };
    std::int64_t nextID = 100;
    struct Case {
        const char* name;
        std::function<void()> change;
        int dropped;  // rows drawn before that are made again or gone
    };
    const Case cases[] = {
        {"an order resized with its details",
         [&] {
             // Order 42 in row 3. Its size and its details change together and must cost that one
             // row only, not two.
             OpenOrder resized = list[3];
             resized.sz = "0.5";
             list.assign(3, resized);
             details.insert_or_assign(resized.oid, withPlacedSize(resized, "2"));
         },
         1},
        {"details of an order that did not change (a fetch)",
         [&] {
             // The list itself stays as it was, so there are no steps to follow; the model has to
             // find the two rows from the details alone.
             details.insert_or_assign(list[0].oid, withPlacedSize(list[0], "3"));
             details.insert_or_assign(list[4].oid, withPlacedSize(list[4], "4"));
         },
         2},
        {"a new order with details and an old one gone with its details",
         [&] {
             // Copied before the erase, since its number is still needed afterwards to remove its
             // details.
             const OpenOrder gone = list[4];
             list.erase(4);
             details.erase(gone.oid);
             const OpenOrder added = test::limitOrder("BTC", nextID++);
             // Pushes the remaining rows down by one. Their texts must survive the shift; the only
             // cached row lost is that of the order gone, as the new one was never drawn.
             list.insert(0, added);
             details.insert_or_assign(added.oid, withPlacedSize(added, "6"));
         },
         1},
        {"details dropped while the order stays", [&] { details.erase(list[1].oid); }, 1},
        {"details of an order not shown", [&] { details.insert_or_assign(999, withPlacedSize(test::limitOrder("BTC", 999), "1")); }, 0},
        {"nothing changed", [] {}, 0},
    };
    // The cases build on each other: list, details and model carry over, so their order matters.
    // The dropped details, for example, are those that the fetch case gave to order 1, which by
    // then is in row 1.
    for (const Case& c : cases) {
        // Fills the cache for every row, so `drawn` equals the row count and the difference after
        // `apply` is the number of rows lost.
        for (int row = 0; row < model->rowCount(); ++row) (void)model->cell(row, 5);
        const int drawn = model->cachedRows();
        int resets = 0;
        const auto connection = QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
        c.change();
        model->apply(list, details);
        // The connected function refers to this pass's `resets`, so it is cut before that variable
        // goes out of scope.
        QObject::disconnect(connection);
        EXPECT_EQ(resets, 0) << c.name;
        // Five drawn rows and four still cached means one dropped. More would be needless work,
        // fewer a row left with old texts.
        EXPECT_EQ(drawn - model->cachedRows(), c.dropped) << c.name;

        // Made from a list with no history, so the fresh table compares it whole.
        OpenOrdersTableModel fresh(context);
        fresh.apply(SharedList<OpenOrder>(std::vector<OpenOrder>(*list)), details);
        ASSERT_EQ(model->rowCount(), fresh.rowCount()) << c.name;
        for (int row = 0; row < model->rowCount(); ++row) {
            EXPECT_EQ(model->order(row), fresh.order(row)) << c.name << " row " << row;
            for (const int column : {4, 5, 6, 9}) {
                EXPECT_EQ(model->cell(row, column).text, fresh.cell(row, column).text)
                    << c.name << " row " << row << " column " << column;
            }
        }
    }
}

// Texts are shaped once and kept by font: a table switched to 200 % and to the dark scheme paints
// exactly what a table made that way paints, nothing left over from the old size or colours.
TEST(OpenOrdersTable, ATableSwitchedInScaleAndSchemePaintsAsOneMadeThatWay) {
    OrdersRig r;
    const QSize size(1'400, 300);
    const auto image = [&](ActivityTableView& view) {
        view.resize(size);
        QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels. Without this fill, places the table does not paint
        // could differ between two images at random.
        canvas.fill(Qt::transparent);
        view.render(&canvas);
        return canvas;
    };
    // All the tables here use the same metrics and the same model, so scale and scheme are the
    // only differences between them.
    const ActivityTableView::Metrics& metrics = r.view->ordersTable()->metrics();
    ActivityTableView table(r.model(), metrics, Palette{ColorScheme::light}, 1);
    table.show();
    const QImage light = image(table);  // every visible text shaped at 100 % first
    // Colours first, scale second, both on a table that has already painted, so that anything kept
    // from the first painting would show in the next.
    table.setColors(Palette{ColorScheme::dark});
    table.setScale(2);
    const QImage switched = image(table);
    ActivityTableView made(r.model(), metrics, Palette{ColorScheme::dark}, 2);
    made.show();
    const QImage fresh = image(made);
    // Shows that the switch had a visible effect; without it two blank pictures would pass the
    // comparison that follows.
    EXPECT_NE(light, switched);
    EXPECT_TRUE(switched == fresh);
}

// MARK: Balances

TEST(BalancesTable, NineTitlesAndTheEmptyMessage) {
    ActivityRig r;
    // An account is watched but no state or balance was given, so the table is on show with no
    // rows.
    r.watch();
    r.w().panels().setActivity(ActivityTab::balances);
    r.settle();
    BalancesTableModel* model = r.view->balancesModel();
    std::vector<std::string> titles;
    for (int i = 0; i < model->columnCount(); ++i) {
        titles.push_back(model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Asset", "Total Balance", "Available Balance", "USDC Value",
                                                "PNL (ROE%)", "Send", "Transfer", "Repay", "Contract"}));
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(model->emptyText(), QStringLiteral("No USDC balance"));
    EXPECT_GE(r.view->balancesTable()->height(), 32 + 95);
}

TEST(BalancesTable, ClassicAndUnifiedRows) {
    ActivityRig r;
    r.watch();
    AccountState state = test::stateWith({});
    // Becomes the perp row's total; the spot row takes its own from the balances set below.
    state.marginSummary.accountValue = "1234.5";
    AccountServiceTestAccess::setState(r.account(), state, true);
    AccountServiceTestAccess::setBalances(
        r.account(), JSONValue::parse(R"({"balances":[{"coin":"USDC","token":0,"total":"20","hold":"5"}]})"),
        std::nullopt);
    r.w().panels().setActivity(ActivityTab::balances);
    r.settle();
    BalancesTableModel* model = r.view->balancesModel();
    // Without an account mode the state and the spot balances each give a row, perp first.
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->cell(0, 0).detail, QStringLiteral("Perp"));
    EXPECT_EQ(model->cell(1, 0).detail, QStringLiteral("Spot"));
    EXPECT_EQ(model->cell(0, 1).text, QStringLiteral("1,234.5 USDC"));
    EXPECT_EQ(model->cell(0, 3).text, QStringLiteral("$1,234.50"));
    EXPECT_EQ(model->cell(0, 5).buttons[0].title, QStringLiteral("Connect"));
    for (int column : {4, 6, 7, 8}) EXPECT_EQ(model->cell(0, column).text, QStringLiteral("\u2014"));

    // Only the number style changes and no new data arrives, so the existing rows have to make
    // their texts again by themselves.
    r.numbers.select(NumberFormattingStyle::dotComma);
    r.settle();
    EXPECT_EQ(model->cell(0, 1).text, QStringLiteral("1.234,5 USDC"));

    r.v.f.wallet->connect(test::connectionOf(test::kWatchedAccount));
    r.settle();
    // Connecting the wallet changed the watched account, so account, state and balances are given
    // once more before anything is checked.
    r.watch();
    AccountServiceTestAccess::setState(r.account(), state, true);
    AccountServiceTestAccess::setBalances(
        r.account(), JSONValue::parse(R"({"balances":[{"coin":"USDC","token":0,"total":"20","hold":"5"}]})"),
        std::nullopt);
    r.settle();
    ASSERT_EQ(model->rowCount(), 2);
    // The account's own wallet turns the button from "Connect" into "Send". The column's title
    // reads "Send" either way.
    EXPECT_EQ(model->cell(0, 5).buttons[0].title, QStringLiteral("Send"));
    EXPECT_EQ(model->headerData(5, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Send"));

    // The total is left out on purpose: both the balance and its value must show a dash, not a
    // zero that looks like an empty account.
    AccountServiceTestAccess::setBalances(
        r.account(), JSONValue::parse(R"({"balances":[{"coin":"USDC","token":0,"hold":"5"}]})"),
        std::string("unifiedAccount"));
    r.settle();
    // A unified account has one balance, so the perp and spot rows become one. Its name loses the
    // second line, and the tooltip tells the kind instead.
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_FALSE(model->cell(0, 0).detail.has_value());
    EXPECT_EQ(tip(model, 0, 0), QStringLiteral("Unified"));
    EXPECT_EQ(model->cell(0, 1).text, QStringLiteral("\u2014"));
    EXPECT_EQ(model->cell(0, 3).text, QStringLiteral("\u2014"));
}

// MARK: Events

TEST(WorkspaceEventsTable, EmptyMessageRiskDotsAndLongTexts) {
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        ActivityRig r(scheme);
        r.w().panels().setActivity(ActivityTab::agent);
        r.settle();
        EventsTableModel* model = r.view->eventsModel();
        EXPECT_EQ(model->rowCount(), 0);
        EXPECT_EQ(model->emptyText(), QStringLiteral("Workspace events appear here"));
        EXPECT_FALSE(r.view->eventsTable()->horizontalHeader()->isVisible());

        const std::string detail(400, 'd');
        // The plain event goes in first and ends up in row 1: the newest event stands on top.
        r.w().events().insert(test::workspaceEvent("Plain", "detail", false));
        r.w().events().insert(test::workspaceEvent("Liquidation risk", detail, true));
        r.settle();
        ASSERT_EQ(model->rowCount(), 2);
        EXPECT_EQ(model->cell(0, 0).dot, r.colors.caution());
        EXPECT_EQ(model->cell(1, 0).dot, r.colors.muted());
        // The tooltip holds all 400 letters, so a text cut short in the row can still be read in
        // full.
        EXPECT_EQ(tip(model, 0, 0), QString::fromStdString(detail));
        EXPECT_EQ(model->cell(0, 0).text, QStringLiteral("Liquidation risk"));

        // The same list with an account watched.
        r.watch();
        r.settle();
        EXPECT_EQ(r.view->stack()->currentWidget(), r.view->eventsTable());
        EXPECT_EQ(model->rowCount(), 2);
    }
    // If the two schemes shared this colour, the dot checks in the loop could not tell a table
    // using the wrong palette.
    EXPECT_NE(Palette{ColorScheme::light}.caution(), Palette{ColorScheme::dark}.caution());
}

// MARK: Screen reader

struct BalancesRig : ActivityRig {
    // A perp and a spot balance on a watched account with no wallet connected, so the button in
    // the Send column reads "Connect".
    BalancesRig() {
        watch();
        AccountState state = test::stateWith({});
        state.marginSummary.accountValue = "1234.5";
        AccountServiceTestAccess::setState(account(), state, true);
        AccountServiceTestAccess::setBalances(
            account(), JSONValue::parse(R"({"balances":[{"coin":"USDC","token":0,"total":"20","hold":"5"}]})"),
            std::nullopt);
        w().panels().setActivity(ActivityTab::balances);
        settle();
    }
};

// The element a screen reader gets for a cell, found through the table's own accessible interface.
// Null when the table has no interface or does not present itself as a table, which the callers
// check.
QAccessibleInterface* accessibleCell(ActivityTableView* table, int row, int column) {
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(table);
    if (element == nullptr || element->tableInterface() == nullptr) return nullptr;
    return element->tableInterface()->cellAt(row, column);
}

// The cell's `index`-th child, null when the cell has none such.
QAccessibleInterface* accessibleButton(ActivityTableView* table, int row, int column, int index) {
    QAccessibleInterface* cell = accessibleCell(table, row, column);
    return cell != nullptr && index < cell->childCount() ? cell->child(index) : nullptr;
}

// An element that offers no actions gives an empty list, so callers can compare without a null
// check.
QStringList actionsOf(QAccessibleInterface* element) {
    return element->actionInterface() != nullptr ? element->actionInterface()->actionNames() : QStringList();
}

TEST(ActivityTableAccessibility, EachCellButtonIsAPushButtonWhosePressDoesWhatItsClickDoes) {
    struct Case {
        const char* name;
        // Makes the rig only when its case runs. The `shared_ptr` is created from the derived rig
        // and remembers how to delete it, so handing it on as the base type is fine.
        std::function<std::shared_ptr<ActivityRig>()> rig;
        // A pointer to the view's getter, since the view does not exist before the rig is made.
        ActivityTableView* (ActivityView::*table)() const;
        int row;
        int column;
        int button;
        const char* title;
        const char* help;
        // Tells whether the press has had its effect. It is asked before and after, and must go
        // from false to true.
        std::function<bool(ActivityRig&)> pressed;
    };
    const std::vector<Case> cases{
        {"an open order's Cancel",
         [] {
             auto r = std::make_shared<OrdersRig>();
             // Cancel opens a review only with the account's own wallet; without this step the
             // press would lead to the account overlay.
             r->connect(test::kWatchedAccount);
             return r;
         },
         &ActivityView::ordersTable, 3, OpenOrdersTableModel::cancelColumn, 0, "Cancel", "Cancel order #42",
         [](ActivityRig& r) { return r.w().router().cancelReview().has_value() && r.w().router().cancelReview()->oid == 42; }},
        {"a position's Market close", [] { return std::make_shared<PositionsRig>(); }, &ActivityView::positionsTable, 0,
         PositionsTableModel::closeColumn, 0, "Market", "Prepare a market or limit close for the entire BTC position",
         [](ActivityRig& r) { return r.w().draft().positionGuard().has_value() && r.w().draft().kind() == OrderKind::market; }},
        {"a position's Limit close", [] { return std::make_shared<PositionsRig>(); }, &ActivityView::positionsTable, 0,
         PositionsTableModel::closeColumn, 1, "Limit", "Prepare a market or limit close for the entire BTC position",
         [](ActivityRig& r) { return r.w().draft().positionGuard().has_value() && r.w().draft().kind() == OrderKind::limit; }},
        {"a balance's Connect (Send without a wallet)", [] { return std::make_shared<BalancesRig>(); },
         &ActivityView::balancesTable, 0, BalancesTableModel::sendColumn, 0, "Connect", "Connect",
         [](ActivityRig& r) { return r.w().router().overlay() == Overlay::account; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<ActivityRig> r = c.rig();
        // Calls the stored getter on the case's own view.
        ActivityTableView* table = (r->view.get()->*c.table)();
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(table);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->role(), QAccessible::Table);
        QAccessibleInterface* cell = accessibleCell(table, c.row, c.column);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->role(), QAccessible::Cell);
        QAccessibleInterface* button = accessibleButton(table, c.row, c.column, c.button);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->role(), QAccessible::Button);
        EXPECT_EQ(button->text(QAccessible::Name), QString::fromUtf8(c.title));
        EXPECT_EQ(button->text(QAccessible::Description), QString::fromUtf8(c.help));
        EXPECT_EQ(button->parent(), cell);
        EXPECT_EQ(cell->indexOfChild(button), c.button);
        EXPECT_FALSE(button->state().disabled);
        EXPECT_FALSE(button->state().invisible);
        // Where the button is drawn, inside its cell.
        const QRect drawn = button->rect();
        EXPECT_TRUE(cell->rect().contains(drawn));
        EXPECT_TRUE(drawn.contains(table->viewport()->mapToGlobal(ActivityRig::button(table, c.row, c.column, c.button))));
        // The way back: from a point on the screen to the element, as a reader uses it to say what
        // is under the pointer.
        EXPECT_EQ(cell->childAt(drawn.center().x(), drawn.center().y()), button);
        EXPECT_EQ(actionsOf(button), QStringList{QAccessibleActionInterface::pressAction()});
        // Not yet true, so a rig that starts with the effect already there cannot pass for a
        // working press.
        EXPECT_FALSE(c.pressed(*r));
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        r->settle();
        EXPECT_TRUE(c.pressed(*r));
    }
}

TEST(ActivityTableAccessibility, TheTreeListsHeadersThenCellsAndAButtonFollowsItsRecordAndItsGate) {
    OrdersRig r;
    r.connect(test::kWatchedAccount);
    ActivityTableView* table = r.view->ordersTable();
    OpenOrdersTableModel* model = r.model();
    const int cancel = OpenOrdersTableModel::cancelColumn;
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(table);
    ASSERT_NE(element, nullptr);
    // The column headers, then each row's cells: no corner and no row headers, which the rows have not.
    const int width = model->columnCount();
    // One run of `width` for the headers and one for each of the five rows, so 6 times the column
    // count.
    ASSERT_EQ(element->childCount(), (model->rowCount() + 1) * width);
    EXPECT_EQ(element->child(0)->role(), QAccessible::ColumnHeader);
    EXPECT_EQ(element->child(0)->text(QAccessible::Name), model->headerData(0, Qt::Horizontal, Qt::DisplayRole));
    EXPECT_EQ(element->child(width)->role(), QAccessible::Cell);
    EXPECT_EQ(element->child(width), accessibleCell(table, 0, 0));
    // The headers take the first run, so row r starts at (r + 1) * width; row 3 starts at 4 *
    // width.
    QAccessibleInterface* cell = element->child(4 * width + cancel);
    EXPECT_EQ(cell, accessibleCell(table, 3, cancel));
    EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("Cancel"));
    // The position and the element must lead to each other, or a reader moving from cell to cell
    // would lose its place.
    EXPECT_EQ(element->indexOfChild(cell), 4 * width + cancel);
    EXPECT_EQ(accessibleCell(table, 3, 1)->childCount(), 0);  // a text cell has no children

    // While another operation runs the Cancel button is there but disabled, and pressing it does nothing.
    QAccessibleInterface* button = accessibleButton(table, 3, cancel, 0);
    ASSERT_NE(button, nullptr);
    WorkspaceTestAccess::setPlacingOrder(r.w(), true);
    r.settle();
    EXPECT_TRUE(button->state().disabled);
    // A disabled button offers no action at all. The press is still sent below, as a reader may
    // hold on to an action it was told of earlier.
    EXPECT_TRUE(actionsOf(button).isEmpty());
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(r.w().router().cancelReview().has_value());
    WorkspaceTestAccess::setPlacingOrder(r.w(), false);
    r.settle();

    // A streamed removal above it: the button still cancels its own order, now one row up, and the
    // removed order's elements are gone.
    QAccessibleInterface* removed = accessibleButton(table, 1, cancel, 0);
    ASSERT_NE(removed, nullptr);
    // The identifier and not the pointer is kept, because the element is deleted with its row and
    // the pointer must not be used after that.
    const QAccessible::Id removedId = QAccessible::uniqueId(removed);
    std::vector<OpenOrder> next = *r.account().orders();
    // Removes order 2 from row 1, which moves order 42 from row 3 to row 2.
    next.erase(next.begin() + 1);
    AccountServiceTestAccess::setWatched(r.account(), std::string(test::kWatchedAccount), next);
    r.settle();
    ASSERT_EQ(model->rowCount(), 4);
    // The very same element, now found one row higher, so a reader resting on it is not thrown off
    // by the stream.
    EXPECT_EQ(accessibleCell(table, 2, cancel), cell);
    EXPECT_EQ(element->indexOfChild(cell), 3 * width + cancel);
    EXPECT_EQ(accessibleButton(table, 2, cancel, 0), button);
    // Looking up the old identifier finds nothing, so no element remains that could act on the
    // order that left.
    EXPECT_EQ(QAccessible::accessibleInterface(removedId), nullptr);
    // The element was found before the row moved, yet its press must reach order 42 and not the
    // order now in row 3.
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    r.settle();
    ASSERT_TRUE(r.w().router().cancelReview().has_value());
    EXPECT_EQ(r.w().router().cancelReview()->oid, 42);
}

// A row with a menu offers it to a screen reader from each of its cells: the menu itself, as the Menu
// key opens it, and each entry that can be chosen now, which does what choosing it from the menu does.
TEST(ActivityTableAccessibility, ARowsMenuAndItsEntriesAreActionsOfItsCells) {
    OrdersRig r;
    // The account's own wallet is needed here too, because the last step expects a cancellation
    // review.
    r.connect(test::kWatchedAccount);
    ActivityTableView* table = r.view->ordersTable();
    // The first column has no button and the last one tested has; the menu belongs to the row, so
    // both cells must offer it.
    for (const int column : {0, OpenOrdersTableModel::cancelColumn}) {
        SCOPED_TRACE(column);
        QAccessibleInterface* cell = accessibleCell(table, 3, column);
        ASSERT_NE(cell, nullptr);
        ASSERT_NE(cell->actionInterface(), nullptr);
        const QStringList names = cell->actionInterface()->actionNames();
        EXPECT_TRUE(names.contains(QAccessibleActionInterface::showMenuAction()));
        EXPECT_TRUE(names.contains(QStringLiteral("Cancel order #42")));
        EXPECT_TRUE(names.contains(QStringLiteral("Modify linked TP / SL\u2026")));
        // Neither the entry that cannot be chosen nor the line of text.
        EXPECT_FALSE(names.contains(QStringLiteral("Modify order")));
        EXPECT_FALSE(names.contains(QStringLiteral("Canceling this parent also cancels its linked children")));
    }
    QAccessibleInterface* cell = accessibleCell(table, 3, 0);
    cell->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    // Delivers the posted events before the popup is looked for, so it is found whether the menu
    // opens within the call or just after it.
    QCoreApplication::sendPostedEvents();
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().size(), 4);
    // Closed before the next action, so that the entry is run from the cell and not from a menu
    // that is still open.
    menu->close();
    QCoreApplication::sendPostedEvents();
    // An entry's action is called by its title, order number included, so it names exactly the
    // order it will cancel.
    cell->actionInterface()->doAction(QStringLiteral("Cancel order #42"));
    QCoreApplication::sendPostedEvents();
    r.settle();
    ASSERT_TRUE(r.w().router().cancelReview().has_value());
    // The same review as from the Cancel button, for the same order; the menu is another way in,
    // not another cancellation.
    EXPECT_EQ(r.w().router().cancelReview()->oid, 42);
}

} // namespace
} // namespace veltrane
