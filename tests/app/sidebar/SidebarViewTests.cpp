// The market sidebar on a real workspace (settings file in a folder of its own, loopback venue
// stand-ins) with real widgets on the offscreen platform: its lists and texts, the scope items, the
// rows' values, drags out of rows and drops onto the items, rows, zone and chart, the favourites'
// slide, and screenshots.

#include <memory>
#include <set>
#include <string>
#include <map>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "tests/app/LayoutCheck.h"
#include "tests/app/PaintLog.h"
#include "tests/support/CountingSettingsStore.h"
#include "tests/app/ChartPaneFixture.h"
#include "tests/app/ContentWindow.h"
#include "tests/app/WorkspaceStateFixture.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneApp/design/MarketBadges.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneCore/marketdata/MarketDragPayload.h"
#include "VeltraneCore/marketdata/MarketDropLoader.h"
#include "VeltraneApp/sidebar/MarketDragMime.h"
#include "VeltraneApp/sidebar/MarketRowDelegate.h"
#include "VeltraneApp/sidebar/SidebarListView.h"
#include "VeltraneApp/sidebar/SidebarNavigationItem.h"
#include "VeltraneApp/sidebar/SidebarView.h"
#include "VeltraneApp/workspace/WorkspaceSelectionCommands.h"

namespace veltrane {
namespace {

const QString kDash = QString::fromUtf8("\u2014");

// The default leverage of 20 is what the badge tests later read as "20×". A spot market also gets
// its token indices; the other fields stay as perpMarket made them.
Market makeMarket(std::string coin, std::string symbol, std::int64_t assetID, Market::Kind kind = Market::Kind::perp,
                std::int64_t leverage = 20) {
    Market market = test::perpMarket(std::move(coin), assetID, leverage);
    market.symbol = std::move(symbol);
    market.kind = kind;
    market.collateralSymbol = "USDC";
    if (kind == Market::Kind::spot) {
        market.baseTokenIndex = 107;
        market.quoteTokenIndex = 0;
    }
    return market;
}

// Prices are decimal text. Without a mid the row falls back to the mark, and the previous day's
// price is the base of the change in percent. The volume is the same for every context, so a test
// that wants it to differ sets it by hand.
AssetContext contextOf(std::string mark, std::optional<std::string> mid, std::string previous) {
    AssetContext context;
    context.markPx = std::move(mark);
    context.midPx = std::move(mid);
    context.prevDayPx = std::move(previous);
    context.dayNtlVlm = "1";
    return context;
}

using CountingStore = test::CountingSettingsStore;

// A sidebar in a window of its own over the workspace: perpetuals, a spot pair, a builder perpetual,
// a coin listed twice, and contexts for some of them.
struct SidebarFixture : test::WorkspaceStateFixture {
    // The workspace gets its markets, selection, favourites and contexts before the sidebar is
    // built on it, so the first layout already has them. BTC starts as the selected market, the
    // favourites start empty, and the window is shown and activated.
    explicit SidebarFixture(ColorScheme scheme = ColorScheme::light, double scale = 1, int width = 280) {
        owned = std::make_unique<Workspace>(counting, parameters());
        // Tests refer to these entries by position: 1 is ETH, 2 SOL, 3 aave, 4 the builder
        // perpetual and 5 the spot pair. Append new markets at the end.
        catalog = {makeMarket("BTC", "BTC", 0),       makeMarket("ETH", "ETH", 1),
                   makeMarket("SOL", "SOL", 5),       makeMarket("aave", "aave", 9),
                   makeMarket("dex:ASSET", "ASSET", 110'000), makeMarket("@107", "PURR", 10'107, Market::Kind::spot),
                   makeMarket("DUP", "DUP", 7),       makeMarket("DUP", "DUP", 8)};
        catalog[4].perpDexIndex = 1;
        MarketAccess::setMarkets(workspace().market(), catalog);
        MarketAccess::select(workspace().market(), catalog[0]);
        workspace().marketLists().setFavorites({});
        workspace().marketLists().setFavoriteOrder({});
        // Chosen for the change each row shows: BTC 101 against 100 is +1.00%, ETH 50 against 40
        // is +25.00%, SOL has a previous price of 0 and so no percentage, and @107 is unchanged.
        // aave has no context at all.
        MarketAccess::setContexts(workspace().market(),
                                  {{"BTC", contextOf("100", "101", "100")},
                                   {"ETH", contextOf("50", std::nullopt, "40")},
                                   {"SOL", contextOf("20", std::nullopt, "0")},
                                   {"@107", contextOf("2", std::nullopt, "2")}});
        // Built on the plain store instead of the counting one, so what the preferences write does
        // not enter the write counts.
        numbers = std::make_unique<NumberFormattingPreferences>(*store);
        sidebar = new SidebarView(workspace().sidebarPieces(), *numbers, clock, scheme, ColorSchemeContrast::standard, scale);
        window.resize(width, 760);
        auto* layout = new QVBoxLayout(&window);
        // Without margins the sidebar is as wide as the window, 280 by default.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(sidebar);
        window.show();
        // The list eases a selection only while its window is active, which the click test asserts
        // before it measures anything.
        window.activateWindow();
        flush();
    }

    // The order matters: the pending frame brings the workspace's changes to the sidebar, the
    // event loop delivers what that posts, and the explicit layout gives the rows their new
    // places. Call it after a change and before reading rows or their rectangles.
    void flush() {
        frames.flush();
        QApplication::processEvents();
        sidebar->list()->doItemsLayout();
    }
    SidebarListView& list() { return *sidebar->list(); }
    // Any scope other than favorites gives the second item, so this is meant for favorites and
    // markets alone.
    SidebarNavigationItem& item(SidebarScope scope) {
        return *sidebar->scopeItems()[scope == SidebarScope::favorites ? 0 : 1];
    }
    // Reads the list's model, so the empty text and the drop zone, which are rows too, do not
    // appear here.
    std::vector<std::string> listedCoins() {
        std::vector<std::string> coins;
        for (const Market& market : list().entries().markets()) coins.push_back(market.coin);
        return coins;
    }
    // The rectangle is in the viewport's coordinates, which is why drops and clicks on rows go to
    // the viewport and not to the list itself.
    QRect rowRect(const std::string& coin) {
        return list().visualRect(list().entries().index(list().entries().rowOf(coin)));
    }
    // The caller owns the data. With another environment the same coin makes a payload that this
    // workspace has to refuse.
    std::unique_ptr<QMimeData> dataOf(const std::string& coin, NetworkEnvironment environment = NetworkEnvironment::mainnet) {
        return std::unique_ptr<QMimeData>(MarketDragMime::make(referenceTo(coin, environment)));
    }
    // Membership and order are separate settings; the flush waits until both are in place.
    void setFavorites(std::set<std::string> favorites, std::vector<std::string> order) {
        workspace().marketLists().setFavorites(std::move(favorites));
        workspace().marketLists().setFavoriteOrder(std::move(order));
        flush();
    }

    // A drag over `target` at `point` that is dropped there: whether the target took the drop.
    static bool drop(QWidget* target, QPoint point, const QMimeData* data) {
        // The events are sent by hand in the order of a real drag, without a drag loop of the
        // platform. They hold a plain pointer to the data, so the caller keeps it alive through
        // the call; a temporary in the argument lives long enough.
        QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        // A refused enter ends the attempt, since a target that turned the drag away gets no drop.
        if (!enter.isAccepted()) return false;
        QDragMoveEvent move(point, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QDropEvent dropped(QPointF(point), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        // Cleared first, so that a true result can come only from the target accepting the drop
        // itself.
        dropped.setAccepted(false);
        QApplication::sendEvent(target, &dropped);
        return dropped.isAccepted();
    }
    bool dropOnRow(const std::string& target, bool lowerHalf, const QMimeData* data) {
        const QRect rect = rowRect(target);
        // Three quarters down lies clearly in the lower half, and three points from the top in the
        // upper. For a row 40 high that is 30 and 3, on either side of the middle at 20.
        const QPoint point(rect.center().x(), lowerHalf ? rect.top() + rect.height() * 3 / 4 : rect.top() + 3);
        return drop(list().viewport(), point, data);
    }
    // Needs a list that shows the zone, which is the case in the Favorites scope.
    bool dropOnZone(const QMimeData* data) {
        const QRect rect = list().visualRect(list().entries().index(list().entries().dropZoneRow()));
        return drop(list().viewport(), rect.center(), data);
    }

    // Wraps the base fixture's store, which exists by then because the base is constructed before
    // this member.
    std::shared_ptr<CountingStore> counting = std::make_shared<CountingStore>(store);
    std::vector<Market> catalog;
    std::unique_ptr<NumberFormattingPreferences> numbers;
    // Declared after the preferences, so it is destroyed before them and takes the sidebar along
    // while they still exist. The base, with the workspace, goes last.
    QWidget window;
    // Owned by the window once it is in the layout; never deleted here.
    SidebarView* sidebar = nullptr;
};

TEST(SidebarView, EmptyListTextsAndTheirCompanions) {
    SidebarFixture f;
    auto& w = f.workspace();
    // Favorites without favourites: the invitation, then the zone.
    EXPECT_EQ(f.sidebar->emptyMessage(), QStringLiteral("Star a market or drag it here."));
    EXPECT_TRUE(f.list().entries().hasDropZone());
    // The text and the zone count as rows although no market is listed.
    EXPECT_EQ(f.list().entries().rowCount(), 2);

    // A search that matches nothing, in every scope; the zone still follows in Favorites.
    f.sidebar->searchField()->setText(QStringLiteral("zzz"));
    // The search text stays while the scope changes, so the same message has to win over each
    // scope's own text.
    for (SidebarScope scope : kAllSidebarScopes) {
        SCOPED_TRACE(std::string(rawValue(scope)));
        w.marketLists().setSidebarScope(scope);
        f.flush();
        EXPECT_EQ(f.sidebar->emptyMessage(), QStringLiteral("No matching markets"));
        EXPECT_EQ(f.list().entries().hasDropZone(), scope == SidebarScope::favorites);
    }
    // Blanks count as no search.
    f.sidebar->searchField()->setText(QStringLiteral("   "));
    w.marketLists().setSidebarScope(SidebarScope::recent);
    f.flush();
    EXPECT_EQ(f.sidebar->emptyMessage(), QStringLiteral("Recently opened markets appear here."));
    f.sidebar->searchField()->clear();

    // Positions without an account: the invitation and the watch button; with one, neither.
    w.marketLists().setSidebarScope(SidebarScope::positions);
    f.flush();
    EXPECT_EQ(f.sidebar->emptyMessage(), QStringLiteral("Watch an account to see position markets."));
    // isVisibleTo asks whether the button would show inside the window, so the answer does not
    // depend on the window's own state on screen.
    EXPECT_TRUE(f.sidebar->watchButton()->isVisibleTo(&f.window));
    // A watched account without orders. No positions are given either, so the text changes from
    // the invitation to the report that none are listed.
    AccountServiceTestAccess::setWatched(w.account(), std::string("0x1111111111111111111111111111111111111111"), {});
    f.flush();
    EXPECT_EQ(f.sidebar->emptyMessage(), QStringLiteral("No listed position markets"));
    EXPECT_FALSE(f.sidebar->watchButton()->isVisibleTo(&f.window));

    // Markets before the catalog loads.
    w.marketLists().setSidebarScope(SidebarScope::markets);
    // An empty catalog stands for one that has not loaded, and the list says so instead of
    // reporting no match.
    SidebarFixture::MarketAccess::setMarkets(w.market(), {});
    f.flush();
    EXPECT_EQ(f.sidebar->emptyMessage(), QString::fromUtf8("Loading markets\u2026"));
    EXPECT_EQ(f.sidebar->searchField()->placeholderText(), QStringLiteral("Filter Markets"));
}

TEST(SidebarView, ListsFollowTheScopeAndTheSearch) {
    SidebarFixture f;
    // The order follows the symbol and not the coin: dex:ASSET leads as ASSET and @107 sits
    // between ETH and SOL as PURR. Capitals sort before small letters, which puts aave last.
    f.workspace().marketLists().setSidebarScope(SidebarScope::markets);
    f.flush();
    // By title, with case; the twice-listed coin nowhere.
    EXPECT_EQ(f.listedCoins(), (std::vector<std::string>{"dex:ASSET", "BTC", "ETH", "@107", "SOL", "aave"}));
    // The search ignores case: "so" finds SOL.
    f.sidebar->searchField()->setText(QStringLiteral("so"));
    f.flush();
    EXPECT_EQ(f.listedCoins(), (std::vector<std::string>{"SOL"}));
}

TEST(SidebarView, ChoosingTheCurrentScopeWritesNothing) {
    SidebarFixture f;
    const std::string key = "workspace.mainnet.sidebarScope";
    // Counted from here, because setting up the fixture may already have written the key.
    const int before = f.counting->writes[key];
    QTest::mouseClick(&f.item(SidebarScope::favorites), Qt::LeftButton);
    EXPECT_EQ(f.counting->writes[key], before);
    // A real change writes exactly once, so a second save along the way would fail the next line.
    QTest::mouseClick(&f.item(SidebarScope::markets), Qt::LeftButton);
    EXPECT_EQ(f.counting->writes[key], before + 1);
    EXPECT_EQ(f.stored("workspace.mainnet.sidebarScope"), "Markets");
    EXPECT_EQ(f.workspace().marketLists().sidebarScope(), SidebarScope::markets);
    // The setting changes with the click, but the items are read only after the frame that updates
    // them.
    f.flush();
    EXPECT_TRUE(f.item(SidebarScope::markets).selected());
    EXPECT_FALSE(f.item(SidebarScope::favorites).selected());
}

TEST(SidebarView, ScopeItemsAreButtonsNamedByTitleWithASelectedState) {
    SidebarFixture f;
    QAccessibleInterface* favorites = QAccessible::queryAccessibleInterface(&f.item(SidebarScope::favorites));
    QAccessibleInterface* markets = QAccessible::queryAccessibleInterface(&f.item(SidebarScope::markets));
    // The pointers are dereferenced below, so a missing interface has to stop the test here.
    ASSERT_NE(favorites, nullptr);
    ASSERT_NE(markets, nullptr);
    EXPECT_EQ(favorites->role(), QAccessible::Button);
    EXPECT_EQ(favorites->text(QAccessible::Name), QStringLiteral("Favorites"));
    EXPECT_TRUE(favorites->state().selected);
    EXPECT_EQ(markets->text(QAccessible::Name), QStringLiteral("Markets"));
    EXPECT_FALSE(markets->state().selected);
    EXPECT_FALSE(f.item(SidebarScope::markets).count().has_value());
}

TEST(SidebarView, DropsOnTheScopeItems) {
    SidebarFixture f;
    auto& w = f.workspace();
    f.setFavorites({"BTC", "ETH", "SOL"}, {"BTC", "ETH", "SOL"});

    // Markets never lights up and refuses.
    auto sol = f.dataOf("SOL");
    // The enter is sent on its own first, so that the highlight can be looked at while the drag is
    // still over the item. The helper then repeats the whole sequence.
    QDragEnterEvent enter(QPoint(10, 5), Qt::CopyAction | Qt::MoveAction, sol.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&f.item(SidebarScope::markets), &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_FALSE(f.item(SidebarScope::markets).targeted());
    EXPECT_FALSE(SidebarFixture::drop(&f.item(SidebarScope::markets), QPoint(10, 5), sol.get()));
    EXPECT_EQ(w.marketLists().favoriteOrder(), (std::vector<std::string>{"BTC", "ETH", "SOL"}));

    // A favourite dropped on Favorites keeps its place and the drop succeeds.
    EXPECT_TRUE(SidebarFixture::drop(&f.item(SidebarScope::favorites), QPoint(10, 5), f.dataOf("BTC").get()));
    EXPECT_EQ(w.marketLists().favoriteOrder(), (std::vector<std::string>{"BTC", "ETH", "SOL"}));
    // The highlight has to go with the drop, or the item would stay lit after the drag ended.
    EXPECT_FALSE(f.item(SidebarScope::favorites).targeted());

    // From Markets, a new favourite is appended and Favorites becomes current.
    w.marketLists().setSidebarScope(SidebarScope::markets);
    f.flush();
    EXPECT_TRUE(SidebarFixture::drop(&f.item(SidebarScope::favorites), QPoint(10, 5), f.dataOf("@107").get()));
    // @107 was not a favourite, so it goes to the end and the others keep their places.
    EXPECT_EQ(w.marketLists().favoriteOrder(), (std::vector<std::string>{"BTC", "ETH", "SOL", "@107"}));
    EXPECT_EQ(w.marketLists().sidebarScope(), SidebarScope::favorites);

    // The other network's market resolves to nothing.
    EXPECT_FALSE(SidebarFixture::drop(&f.item(SidebarScope::favorites), QPoint(10, 5),
                                      f.dataOf("aave", NetworkEnvironment::testnet).get()));
    // The same coin exists in this catalog, so what refuses it is the network in the reference and
    // not an unknown name.
    EXPECT_FALSE(w.marketLists().favorites().contains("aave"));
}

TEST(SidebarView, DropsOnRowsAndTheZone) {
    SidebarFixture f;
    auto& w = f.workspace();
    f.setFavorites({"BTC", "ETH", "SOL"}, {"BTC", "ETH", "SOL"});
    ASSERT_EQ(f.listedCoins(), (std::vector<std::string>{"BTC", "ETH", "SOL"}));

    // Upper half before, lower half after.
    EXPECT_TRUE(f.dropOnRow("BTC", false, f.dataOf("SOL").get()));
    // SOL moves from the third place to just before BTC, without being listed twice.
    EXPECT_EQ(w.marketLists().favoriteOrder(), (std::vector<std::string>{"SOL", "BTC", "ETH"}));
    // The rows have moved; without a new layout the next drop would aim at the old rectangles.
    f.flush();
    EXPECT_TRUE(f.dropOnRow("ETH", true, f.dataOf("SOL").get()));
    // Dropped on the lower half of ETH, SOL lands behind it, which restores the first order.
    EXPECT_EQ(w.marketLists().favoriteOrder(), (std::vector<std::string>{"BTC", "ETH", "SOL"}));
    f.flush();
    // A favourite on its own row stays where it is.
    EXPECT_TRUE(f.dropOnRow("ETH", false, f.dataOf("ETH").get()));
    EXPECT_EQ(w.marketLists().favoriteOrder(), (std::vector<std::string>{"BTC", "ETH", "SOL"}));
    // The zone takes a favourite to the end.
    EXPECT_TRUE(f.dropOnZone(f.dataOf("BTC").get()));
    // BTC leaves the front and the other two close up: ETH, SOL, BTC.
    EXPECT_EQ(w.marketLists().favoriteOrder(), (std::vector<std::string>{"ETH", "SOL", "BTC"}));
    f.flush();

    // Data any program may offer under our type: an item above the bound, or not a payload, changes
    // nothing.
    QMimeData huge;
    std::string padded = MarketDragPayload{f.referenceTo("aave")}.toJSONText();
    // Trailing blanks keep the JSON valid, so its size, one byte above the bound, is the reason it
    // is refused. The subtraction relies on the payload itself being shorter than the bound.
    padded.append(MarketDropLoader::kMaximumItemBytes + 1 - padded.size(), ' ');
    huge.setData(MarketDragMime::contentType(), QByteArray::fromStdString(padded));
    EXPECT_FALSE(f.dropOnZone(&huge));
    QMimeData broken;
    // Readable JSON with a coin of the catalog, but without the rest of a reference.
    broken.setData(MarketDragMime::contentType(), QByteArrayLiteral("{\"reference\":{\"coin\":\"aave\"}}"));
    EXPECT_FALSE(f.dropOnRow("ETH", false, &broken));
    EXPECT_EQ(w.marketLists().favoriteOrder(), (std::vector<std::string>{"ETH", "SOL", "BTC"}));
    // Neither refused item may leave a trace in the set, just as the order above is untouched.
    EXPECT_FALSE(w.marketLists().favorites().contains("aave"));

    // Rows of another scope take no drop and show no line.
    w.marketLists().setSidebarScope(SidebarScope::markets);
    f.flush();
    EXPECT_FALSE(f.dropOnRow("ETH", false, f.dataOf("aave").get()));
    // The flag is set directly, past the drag handling, to show that the drawn surface ignores it
    // outside Favorites.
    f.list().entries().state("ETH").targeted = true;
    EXPECT_FALSE(f.list().surface(f.catalog[1]).targeted);

    // The half-height rule, a row of no height included.
    EXPECT_FALSE(SidebarListView::insertsAfter(10, 40));
    // The exact middle counts as the lower half: 20 of 40 inserts after, while 10 of 40 inserts
    // before.
    EXPECT_TRUE(SidebarListView::insertsAfter(20, 40));
    EXPECT_FALSE(SidebarListView::insertsAfter(0, 0));
    // With no height every point is at or below the middle, so a plain comparison would say after;
    // the rule answers before.
    EXPECT_FALSE(SidebarListView::insertsAfter(5, 0));
}

TEST(SidebarView, ARowDragCarriesOnlyTheReferenceAndAnImage) {
    SidebarFixture f;
    const Market& spot = f.catalog[5];
    // dragData hands over ownership, as a drag would take it, so the test has to free it.
    std::unique_ptr<QMimeData> data(f.list().dragData(spot));
    // One format and nothing beside it, so a program that does not know this type finds no plain
    // text to paste.
    EXPECT_EQ(data->formats(), QStringList{QStringLiteral("application/vnd.xyz.veltrane.veltranex.market-reference+json")});
    const auto references = MarketDragMime::references(data.get());
    ASSERT_TRUE(references);
    // Reading the data back gives the same market together with the network it came from.
    EXPECT_EQ(*references, std::vector<MarketReference>{MarketReference::of(spot, NetworkEnvironment::mainnet)});
    EXPECT_FALSE(f.list().dragImage(spot).isNull());
}

TEST(SidebarView, RowValuesBadgesAndFills) {
    SidebarFixture f;
    auto& w = f.workspace();
    w.marketLists().setSidebarScope(SidebarScope::markets);
    f.flush();
    // Takes the values from the same surface the row is drawn from, with the fixture's number
    // preferences.
    const auto valuesOf = [&](const Market& market) { return f.list().surface(market).values(*f.numbers); };
    EXPECT_EQ(valuesOf(f.catalog[3]).priceText, "\u2014");  // no context
    EXPECT_EQ(valuesOf(f.catalog[3]).detailColor, MarketRowValues::DetailColor::muted);
    EXPECT_EQ(valuesOf(f.catalog[1]).priceText, "50");  // mark without a mid
    // (50 - 40) / 40 = 0.25, with the mark standing in for the missing mid.
    EXPECT_EQ(valuesOf(f.catalog[1]).detail, "+25.00%");
    // A previous price of 0 would mean dividing by zero, so the change is shown as a dash.
    EXPECT_EQ(valuesOf(f.catalog[2]).detail, "\u2014");  // previous day 0
    // No change is still a number, written with a plus sign, and so differs from an unknown one.
    EXPECT_EQ(valuesOf(f.catalog[5]).detail, "+0.00%");

    EXPECT_EQ(MarketBadges::badges(f.catalog[5]), std::vector<std::string>{"SPOT"});
    EXPECT_EQ(MarketBadges::badges(f.catalog[0]), std::vector<std::string>{"20\u00D7"});
    // The second badge is the part of the coin before the colon, "dex" in dex:ASSET.
    EXPECT_EQ(MarketBadges::badges(f.catalog[4]), (std::vector<std::string>{"20\u00D7", "dex"}));
    EXPECT_FALSE(MarketRowSurface::geometry(f.catalog[4], 280, 1).stacked);
    // At half the width the badges no longer fit beside the title and the row stacks them, which
    // the next line sees as a greater height.
    EXPECT_TRUE(MarketRowSurface::geometry(f.catalog[4], 140, 1).stacked);
    EXPECT_GT(MarketRowSurface::geometry(f.catalog[4], 140, 1).height, MarketRowSurface::geometry(f.catalog[4], 280, 1).height);

    // The selected row keeps its fill under the pointer.
    EXPECT_DOUBLE_EQ(f.list().fill("BTC", true, true, f.now()), 0.07);
    // The first flag is the selection and the second the pointer. An unselected row goes from
    // 0.025 to 0.045 under the pointer, still below the 0.07 of a selected one.
    EXPECT_DOUBLE_EQ(f.list().fill("ETH", false, true, f.now()), 0.045);
    EXPECT_DOUBLE_EQ(f.list().fill("ETH", false, false, f.now()), 0.025);

    // Orders and positions.
    w.marketLists().setSidebarScope(SidebarScope::orders);
    // The same order is passed twice: the count is of orders, while the list shows the coin once.
    OpenOrder order;
    order.coin = "ETH";
    AccountServiceTestAccess::setWatched(w.account(), std::string("0x1111111111111111111111111111111111111111"),
                                         {order, order});
    f.flush();
    EXPECT_EQ(valuesOf(f.catalog[1]).detail, "2 orders");
    EXPECT_EQ(f.listedCoins(), std::vector<std::string>{"ETH"});

    // One element for assistive technology.
    w.marketLists().setSidebarScope(SidebarScope::markets);
    w.marketLists().setFavorites({"BTC"});
    f.flush();
    const QModelIndex btc = f.list().entries().index(f.list().entries().rowOf("BTC"));
    // The parts are the symbol, the favourite state, the badge, the price and the change. The
    // price is the mid, 101, and not the mark, and (101 - 100) / 100 gives +1.00%.
    EXPECT_EQ(btc.data(Qt::AccessibleTextRole).toString(), QString::fromUtf8("BTC, Favorite, 20\u00D7, 101, +1.00%"));
    EXPECT_EQ(f.list().toolTipAt(f.rowRect("BTC").topLeft() + QPoint(30, 20)), QStringLiteral("BTC-USDC"));
}

TEST(SidebarView, AFrameRedrawsOnlyTheRowsWhoseLookChangedAndATextSizeChangeRedrawsAll) {
    SidebarFixture f;
    f.workspace().marketLists().setSidebarScope(SidebarScope::markets);
    f.flush();
    // The paints still due from the first layout have to be over before the log starts, or they
    // would count as redraws.
    test::PaintLog::settle();
    QWidget* viewport = f.list().viewport();
    test::PaintLog log(viewport);
    // Flushes the frame alone. The fixture's own flush would lay the items out again, which asks
    // for the whole viewport to be repainted and would hide what the frame itself caused.
    const auto publish = [&](AssetContextMap contexts) {
        SidebarFixture::MarketAccess::setContexts(f.workspace().market(), std::move(contexts));
        f.frames.flush();
        test::PaintLog::settle();
    };
    // Equal to the fixture's contexts, so that the edits below are the sole differences from what
    // the rows already show.
    AssetContextMap contexts{{"BTC", contextOf("100", "101", "100")},
                             {"ETH", contextOf("50", std::nullopt, "40")},
                             {"SOL", contextOf("20", std::nullopt, "0")},
                             {"@107", contextOf("2", std::nullopt, "2")}};

    // A frame whose contexts change nothing a row shows (a volume, a coin not listed): nothing drawn.
    contexts["ETH"].dayNtlVlm = "2";
    contexts["XYZ"] = contextOf("7", std::nullopt, "7");
    publish(contexts);
    // Published again unchanged, so an equal map is covered as well as one with differences that
    // no row shows.
    publish(contexts);
    EXPECT_TRUE(log.region(viewport).isEmpty()) << log.region(viewport).boundingRect().height() << " px drawn";

    // BTC's mid moves: its row alone.
    contexts["BTC"].midPx = "102";
    publish(contexts);
    const QRegion drawn = log.region(viewport);
    // Without this the loop below would pass if nothing had been drawn at all.
    ASSERT_FALSE(drawn.isEmpty());
    EXPECT_TRUE(drawn.intersects(f.rowRect("BTC")));
    for (const char* coin : {"ETH", "SOL", "aave", "@107"}) {
        // The first and last three points of a row are left out, because the redraw of a
        // neighbouring row may reach slightly over its edge.
        EXPECT_FALSE(drawn.intersects(f.rowRect(coin).adjusted(0, 3, 0, -3))) << coin;
    }
    EXPECT_EQ(f.list().surface(f.catalog[0]).values(*f.numbers).priceText, "102");

    // Choosing another market moves the plate: the two rows whose fill changed.
    log.forget();
    SidebarFixture::MarketAccess::select(f.workspace().market(), f.catalog[2]);
    // With motion reduced before the frame is flushed, the fill changes in one step and no later
    // animation frame adds paint to the log.
    f.list().setReduceMotion(true);
    f.frames.flush();
    test::PaintLog::settle();
    EXPECT_TRUE(log.region(viewport).intersects(f.rowRect("BTC")));
    EXPECT_TRUE(log.region(viewport).intersects(f.rowRect("SOL")));
    // ETH stands between the two rows, so a redraw of the whole span from BTC to SOL would be
    // noticed here.
    EXPECT_FALSE(log.region(viewport).intersects(f.rowRect("ETH").adjusted(0, 3, 0, -3)));

    // A text-size change draws the whole list again.
    log.forget();
    f.sidebar->applyWorkspaceTextScale(2);
    test::PaintLog::settle();
    // The viewport less everything painted leaves nothing, so no part kept its old picture.
    EXPECT_TRUE((QRegion(viewport->rect()) - log.region(viewport)).isEmpty());
}

TEST(SidebarView, StaleCaptionOnlyForListedStalePositions) {
    SidebarFixture f;
    auto& w = f.workspace();
    w.marketLists().setSidebarScope(SidebarScope::positions);
    AccountServiceTestAccess::setWatched(w.account(), std::string("0x1111111111111111111111111111111111111111"), {});
    // The last argument says whether the positions are current: false brings the caption up, true
    // takes it away again.
    test::holdPositions(w, {test::positionOf("ETH", "1", 5)}, false);
    f.flush();
    EXPECT_EQ(f.listedCoins(), std::vector<std::string>{"ETH"});
    EXPECT_TRUE(f.sidebar->staleCaption()->isVisibleTo(&f.window));
    test::holdPositions(w, {test::positionOf("ETH", "1", 5)}, true);
    f.flush();
    EXPECT_FALSE(f.sidebar->staleCaption()->isVisibleTo(&f.window));
    w.marketLists().setSidebarScope(SidebarScope::markets);
    // The positions are stale once more, but Markets does not list them as positions and the
    // caption stays hidden.
    test::holdPositions(w, {test::positionOf("ETH", "1", 5)}, false);
    f.flush();
    EXPECT_FALSE(f.sidebar->staleCaption()->isVisibleTo(&f.window));
}

TEST(SidebarView, AClickEasesTheSelectionAndTheMenuDoesNot) {
    SidebarFixture f;
    auto& w = f.workspace();
    w.marketLists().setSidebarScope(SidebarScope::markets);
    f.flush();
    // Without an active window the fill would jump to its end and the checks at the start and the
    // middle would fail for an unrelated reason.
    ASSERT_TRUE(f.list().animates()) << "the test window is active";
    QTest::mouseClick(f.list().viewport(), Qt::LeftButton, Qt::NoModifier, f.rowRect("ETH").center());
    ASSERT_TRUE(w.market().directory().selected());
    EXPECT_EQ(w.market().directory().selected()->coin, "ETH");
    // The clock moves only when the test advances it, so the first moment of the easing can be
    // compared exactly: still the unselected fill.
    const double start = f.now();
    EXPECT_DOUBLE_EQ(f.list().fill("ETH", true, false, start), 0.025);
    // Partway through, the fill is only bounded by its two ends, which leaves the shape of the
    // curve free.
    f.clock->advance(std::chrono::milliseconds(110));
    const double middle = f.list().fill("ETH", true, false, f.now());
    EXPECT_GT(middle, 0.025);
    EXPECT_LT(middle, 0.07);
    f.clock->advance(std::chrono::milliseconds(200));
    // Now 310 ms after the click. The frame is run by hand, since moving the test clock fires no
    // timer; it is what lets the list notice that the easing is over.
    f.list().animationFrame(f.now());
    EXPECT_DOUBLE_EQ(f.list().fill("ETH", true, false, f.now()), 0.07);
    EXPECT_FALSE(f.list().animating());

    // "Open market" selects at once; "Add to favorites" adds.
    std::unique_ptr<QMenu> menu(f.list().menu(f.catalog[2]));
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Add to favorites"));
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Open market"));
    menu->actions()[1]->trigger();
    EXPECT_EQ(w.market().directory().selected()->coin, "SOL");
    // The selection moved from ETH to SOL, yet nothing is under way: the menu skips the easing
    // that a click starts.
    EXPECT_FALSE(f.list().animating());
    // Triggered last, since SOL as a favourite could change what the menu offers.
    menu->actions()[0]->trigger();
    EXPECT_TRUE(w.marketLists().favorites().contains("SOL"));
}

// The market rows are in the keyboard order: Tab reaches the list on the selected market's row, the
// arrows move between rows and Return opens the focused market.
TEST(SidebarView, TabReachesTheMarketRowsAndReturnOpensOne) {
    SidebarFixture f;
    auto& w = f.workspace();
    w.marketLists().setSidebarScope(SidebarScope::markets);
    f.flush();
    bool reached = false;
    // The bound makes a focus chain that misses the list fail the test instead of running forever.
    for (int i = 0; i < 20 && !reached; ++i) {
        // Each key goes to whichever widget has the focus by now; the window gets it while none
        // has.
        QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &f.window, Qt::Key_Tab);
        reached = f.list().hasFocus();
    }
    ASSERT_TRUE(reached) << "Tab never reached the market rows";
    const int btc = f.list().entries().rowOf("BTC");
    // Focus arriving by Tab lands on the selected market, BTC, and not on the first row, which is
    // dex:ASSET.
    EXPECT_EQ(f.list().currentIndex().row(), btc);
    EXPECT_TRUE(f.list().keyboardFocused(f.list().currentIndex()));
    QTest::keyClick(&f.list(), Qt::Key_Down);
    // A row may hold no market, such as the empty text, so the pointer is checked before its coin
    // is read.
    ASSERT_NE(f.list().entries().market(f.list().currentIndex().row()), nullptr);
    // Copied before Return is pressed, so the comparison does not depend on the list staying as it
    // is.
    const std::string next = f.list().entries().market(f.list().currentIndex().row())->coin;
    EXPECT_NE(next, "BTC");
    QTest::keyClick(&f.list(), Qt::Key_Return);
    ASSERT_TRUE(w.market().directory().selected());
    EXPECT_EQ(w.market().directory().selected()->coin, next);
}

// A screen reader sees the market rows as list items: the default action of one opens its market as
// a click does, and its focus action puts the keyboard on it, where Return, the keypad's Enter and
// Space open it.
TEST(SidebarView, ARowsDefaultActionOpensItsMarketAndEveryEnterKeyTheFocusedOne) {
    SidebarFixture f;
    auto& w = f.workspace();
    w.marketLists().setSidebarScope(SidebarScope::markets);
    f.flush();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&f.list());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    // Children match the model's rows one to one, so a row number serves as a child index
    // throughout this test.
    EXPECT_EQ(list->childCount(), f.list().entries().rowCount());
    QAccessibleInterface* eth = list->child(f.list().entries().rowOf("ETH"));
    ASSERT_NE(eth, nullptr);
    EXPECT_EQ(eth->role(), QAccessible::ListItem);
    EXPECT_TRUE(eth->text(QAccessible::Name).startsWith(QStringLiteral("ETH, "))) << eth->text(QAccessible::Name).toStdString();
    EXPECT_EQ(eth->parent(), list);
    EXPECT_EQ(list->indexOfChild(eth), f.list().entries().rowOf("ETH"));
    // BTC is selected at first, so the selected state after the press must come from the press.
    EXPECT_FALSE(eth->state().selected);
    ASSERT_NE(eth->actionInterface(), nullptr);
    ASSERT_FALSE(eth->actionInterface()->actionNames().isEmpty());
    EXPECT_EQ(eth->actionInterface()->actionNames().front(), QAccessibleActionInterface::pressAction());
    eth->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(w.market().directory().selected());
    EXPECT_EQ(w.market().directory().selected()->coin, "ETH");
    EXPECT_TRUE(eth->state().selected);
    EXPECT_FALSE(f.list().hasFocus()) << "a press, like a click, leaves the keyboard where it was";

    QAccessibleInterface* sol = list->child(f.list().entries().rowOf("SOL"));
    ASSERT_NE(sol, nullptr);
    // The focus action moves the keyboard and the current row together, but leaves the opened
    // market as it was.
    sol->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    ASSERT_TRUE(f.list().hasFocus());
    EXPECT_EQ(f.list().currentIndex().row(), f.list().entries().rowOf("SOL"));
    EXPECT_TRUE(sol->state().focused);
    EXPECT_EQ(list->focusChild(), sol);
    EXPECT_EQ(w.market().directory().selected()->coin, "ETH") << "focusing a row does not open it";

    struct Case {
        std::string coin;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    // The order matters: ETH is open when the loop starts, and each case names a market other than
    // the one opened before it. The keypad's Enter is a key of its own and carries the keypad
    // modifier.
    for (const Case& c : {Case{"SOL", Qt::Key_Return, Qt::NoModifier}, Case{"BTC", Qt::Key_Enter, Qt::KeypadModifier},
                          Case{"ETH", Qt::Key_Space, Qt::NoModifier}}) {
        list->child(f.list().entries().rowOf(c.coin))->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
        // If the market were already open, the key could do nothing and the check after it would
        // still pass.
        ASSERT_NE(w.market().directory().selected()->coin, c.coin);
        QTest::keyClick(&f.list(), c.key, c.modifiers);
        EXPECT_EQ(w.market().directory().selected()->coin, c.coin) << c.coin;
    }

    // The empty-list text is plain text with nothing to press.
    w.marketLists().setSidebarScope(SidebarScope::positions);
    f.flush();
    ASSERT_TRUE(f.list().entries().markets().empty());
    // No account is watched, so the one row is the invitation; the drop zone belongs to Favorites.
    ASSERT_EQ(list->childCount(), 1);
    EXPECT_EQ(list->child(0)->role(), QAccessible::StaticText);
    EXPECT_TRUE(list->child(0)->actionInterface()->actionNames().isEmpty());
}

TEST(SidebarView, AChangedFavouriteOrderSlidesUnlessMotionIsReduced) {
    SidebarFixture f;
    f.setFavorites({"BTC", "ETH", "SOL"}, {"BTC", "ETH", "SOL"});
    // Read before the order changes, because the slide starts from the place where the row stood.
    const int btcTop = f.rowRect("BTC").top();
    // BTC goes from the first place to the last. The slide is the old top minus the new one, so it
    // is negative and draws the row above its new place: with rows 40 apart, 0 - 80 = -80.
    f.workspace().marketLists().setFavoriteOrder({"SOL", "ETH", "BTC"});
    f.flush();
    // BTC is drawn where it stood and springs to its new place.
    EXPECT_DOUBLE_EQ(f.list().slide("BTC", f.now()), btcTop - f.rowRect("BTC").top());
    EXPECT_TRUE(f.list().animating());
    // Long enough for the spring to come to rest; the frame after it brings the offset to exactly
    // 0.
    f.clock->advance(std::chrono::seconds(2));
    f.list().animationFrame(f.now());
    EXPECT_DOUBLE_EQ(f.list().slide("BTC", f.now()), 0);

    f.sidebar->setReduceMotion(true);
    f.workspace().marketLists().setFavoriteOrder({"BTC", "ETH", "SOL"});
    f.flush();
    // SOL travels back from the first place to the last, the same distance as before, but has no
    // offset from the start.
    EXPECT_DOUBLE_EQ(f.list().slide("SOL", f.now()), 0);
    EXPECT_FALSE(f.list().animating());
}

TEST(SidebarView, EverySizeDoublesAtScaleTwoButTheGap) {
    SidebarFixture one(ColorScheme::light, 1);
    // Width and scale are doubled together, so both sidebars have the same room in proportion and
    // neither breaks its rows differently.
    SidebarFixture two(ColorScheme::light, 2, 560);
    one.workspace().marketLists().setSidebarScope(SidebarScope::markets);
    two.workspace().marketLists().setSidebarScope(SidebarScope::markets);
    one.flush();
    two.flush();
    const auto rowOf = [](SidebarFixture& f, const std::string& coin) { return f.rowRect(coin); };
    const double h1 = MarketRowSurface::geometry(one.catalog[0], 280, 1).height;
    const double h2 = MarketRowSurface::geometry(two.catalog[0], 560, 2).height;
    // Text heights do not double exactly and are rounded on the way, hence a tolerance of two
    // points.
    EXPECT_NEAR(h2, 2 * h1, 2.0);
    // The gap between entries stays 2 points.
    EXPECT_EQ(rowOf(one, "ETH").height() - static_cast<int>(std::ceil(h1)), MarketRowDelegate::kEntryGap);
    // The row's rectangle is its drawn height, rounded up, plus the gap. Subtracting that height
    // leaves the same constant at both scales, so the gap must not be multiplied.
    EXPECT_EQ(rowOf(two, "ETH").height() - static_cast<int>(std::ceil(h2)), MarketRowDelegate::kEntryGap);
    EXPECT_NEAR(two.item(SidebarScope::favorites).sizeHint().height(),
                2 * one.item(SidebarScope::favorites).sizeHint().height(), 2);
}

TEST(SidebarView, Screenshots) {
    const QString folder = test::screenshotFolder(QStringLiteral("sidebar"));
    // The pictures are made on request; without a folder the test counts as skipped and not as
    // passed.
    if (folder.isEmpty()) GTEST_SKIP() << "no screenshot folder";
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const double scale : {1.0, 2.0}) {
            const QString suffix = QStringLiteral("-%1-%2").arg(scheme == ColorScheme::dark ? "dark" : "light").arg(int(scale * 100));
            SidebarFixture f(scheme, scale, static_cast<int>(280 * scale));
            auto& w = f.workspace();
            // Favorites with a drop line under ETH.
            f.setFavorites({"BTC", "ETH", "@107", "dex:ASSET"}, {"BTC", "ETH", "@107", "dex:ASSET"});
            // Kept in a variable, because the enter and move events both point to it and the
            // picture is taken with the drag still open.
            auto data = f.dataOf("SOL");
            const QRect eth = f.rowRect("ETH");
            const QPoint point(eth.center().x(), eth.top() + eth.height() * 3 / 4);
            QDragEnterEvent enter(point, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(f.list().viewport(), &enter);
            // No drop follows: the line shows only while a drag hovers, so the picture has to be
            // taken between the move and the leave.
            QDragMoveEvent move(point, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(f.list().viewport(), &move);
            EXPECT_TRUE(f.list().surface(f.catalog[1]).targeted);
            EXPECT_TRUE(test::saveChecked(*f.sidebar, folder + QStringLiteral("/favorites-drop") + suffix + ".png"));
            // Ends the open drag, so that its state does not reach the next two pictures.
            QDragLeaveEvent leave;
            QApplication::sendEvent(f.list().viewport(), &leave);

            // Markets with a search.
            w.marketLists().setSidebarScope(SidebarScope::markets);
            f.sidebar->searchField()->setText(QStringLiteral("e"));
            f.flush();
            EXPECT_TRUE(test::saveChecked(*f.sidebar, folder + QStringLiteral("/markets-search") + suffix + ".png"));

            // Positions, stale.
            f.sidebar->searchField()->clear();
            w.marketLists().setSidebarScope(SidebarScope::positions);
            AccountServiceTestAccess::setWatched(w.account(), std::string("0x1111111111111111111111111111111111111111"), {});
            // One long position with a gain and one short with a loss, so both signs appear in the
            // picture.
            Position eth1 = test::positionOf("ETH", "1", 5);
            eth1.unrealizedPnl = "12.5";
            Position btc1 = test::positionOf("BTC", "-0.5", 10);
            btc1.unrealizedPnl = "-3.2";
            test::holdPositions(w, {eth1, btc1}, false);
            f.flush();
            EXPECT_TRUE(f.sidebar->staleCaption()->isVisibleTo(&f.window));
            EXPECT_TRUE(test::saveChecked(*f.sidebar, folder + QStringLiteral("/positions-stale") + suffix + ".png"));
        }
    }
}

TEST(ChartPaneDrop, OpensExactlyOneMarketOfThisNetwork) {
    test::ChartPaneFixture c;
    auto& w = *c.workspace;
    ASSERT_TRUE(w.market().directory().selected());
    const auto find = [&](const std::string& coin) {
        for (const Market& market : *w.market().directory().markets()) {
            if (market.coin == coin) return market;
        }
        // A coin that is not found gives an empty market instead of a failure, which is why ETH's
        // coin is checked right after the lookup.
        return Market();
    };
    const Market btc = find("BTC");
    const Market eth = find("ETH");
    ASSERT_EQ(eth.coin, "ETH");
    const auto ref = [&](const Market& m, NetworkEnvironment n) { return MarketReference::of(m, n); };

    // The other network is refused; the selection stays.
    const std::string before = w.market().directory().selected()->coin;
    // The market exists here too; only the network in its reference differs.
    std::unique_ptr<QMimeData> testnet(MarketDragMime::make(ref(eth, NetworkEnvironment::testnet)));
    EXPECT_FALSE(SidebarFixture::drop(c.pane.get(), QPoint(100, 100), testnet.get()));
    EXPECT_EQ(w.market().directory().selected()->coin, before);
    // Two markets open neither; one market twice opens it.
    EXPECT_FALSE(w.selectionCommands().openDroppedMarket({ref(btc, NetworkEnvironment::mainnet), ref(eth, NetworkEnvironment::mainnet)}));
    // Two different markets leave no single one to open, so the command refuses without picking
    // the first.
    EXPECT_EQ(w.market().directory().selected()->coin, before);
    // Whichever of the two is not open, so that opening it is a change the next lines can see.
    const Market other = before == "ETH" ? btc : eth;
    EXPECT_TRUE(w.selectionCommands().openDroppedMarket({ref(other, NetworkEnvironment::mainnet), ref(other, NetworkEnvironment::mainnet)}));
    EXPECT_EQ(w.market().directory().selected()->coin, other.coin);
    // A real drop of a row's data opens the market.
    std::unique_ptr<QMimeData> data(MarketDragMime::make(ref(before == "ETH" ? eth : btc, NetworkEnvironment::mainnet)));
    // Drops the market that was open at the start, which is a change again because the other one
    // is open now. The fixture has to start with BTC or ETH for the next check to hold.
    EXPECT_TRUE(SidebarFixture::drop(c.pane.get(), QPoint(100, 100), data.get()));
    EXPECT_EQ(w.market().directory().selected()->coin, before);
    c.settle();
}

} // namespace
} // namespace veltrane

namespace veltrane {
namespace {

// A keyboard user reorders favourites without a drag: Alt+Up and Alt+Down move the focused row one
// place, the keyboard staying on it; the ends and the Markets list leave the order as it is. The filter
// field is named for a screen reader by its caption.
TEST(SidebarView, FavouritesMoveByKeyboardAndTheFilterIsNamed) {
    SidebarFixture f;
    auto& w = f.workspace();
    // ETH in the middle has room to move both ways before it meets an end.
    f.setFavorites({"BTC", "ETH", "SOL"}, {"BTC", "ETH", "SOL"});
    w.marketLists().setSidebarScope(SidebarScope::favorites);
    f.flush();
    ASSERT_EQ(f.listedCoins(), (std::vector<std::string>{"BTC", "ETH", "SOL"}));
    SidebarListView& list = f.list();
    list.setFocus();
    // Alt with an arrow acts on the current row, so the keyboard is put on ETH before the first
    // step.
    list.setCurrentIndex(list.entries().index(list.entries().rowOf("ETH")));

    struct Step {
        Qt::Key key;
        std::vector<std::string> order;
    };
    // Each step starts from the order the last one left. The second Up finds ETH at the top and
    // the last Down finds it at the bottom, and both leave the order unchanged.
    for (const Step& step : {Step{Qt::Key_Up, {"ETH", "BTC", "SOL"}}, Step{Qt::Key_Up, {"ETH", "BTC", "SOL"}},
                             Step{Qt::Key_Down, {"BTC", "ETH", "SOL"}}, Step{Qt::Key_Down, {"BTC", "SOL", "ETH"}},
                             Step{Qt::Key_Down, {"BTC", "SOL", "ETH"}}}) {
        QTest::keyClick(&list, step.key, Qt::AltModifier);
        f.flush();
        EXPECT_EQ(w.marketLists().favoriteOrder(), step.order);
        // The keyboard has to travel with ETH; if it stayed at the old row number, the next step
        // would move another market.
        ASSERT_NE(list.entries().market(list.currentIndex().row()), nullptr);
        EXPECT_EQ(list.entries().market(list.currentIndex().row())->coin, "ETH");
    }
    // A plain arrow still moves the keyboard, not the market.
    QTest::keyClick(&list, Qt::Key_Up);
    f.flush();
    // ETH is last by now, so one row up is SOL.
    EXPECT_EQ(list.entries().market(list.currentIndex().row())->coin, "SOL");
    EXPECT_EQ(w.marketLists().favoriteOrder(), (std::vector<std::string>{"BTC", "SOL", "ETH"}));

    // In Markets nothing moves.
    w.marketLists().setSidebarScope(SidebarScope::markets);
    f.flush();
    list.setCurrentIndex(list.entries().index(list.entries().rowOf("ETH")));
    // ETH has BTC above it in Markets too, so the order stays because of the scope and not for
    // want of a neighbour.
    QTest::keyClick(&list, Qt::Key_Up, Qt::AltModifier);
    f.flush();
    EXPECT_EQ(w.marketLists().favoriteOrder(), (std::vector<std::string>{"BTC", "SOL", "ETH"}));

    QAccessibleInterface* filter = QAccessible::queryAccessibleInterface(f.sidebar->searchField());
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->text(QAccessible::Name), QStringLiteral("Filter Markets"));
}

} // namespace
} // namespace veltrane
