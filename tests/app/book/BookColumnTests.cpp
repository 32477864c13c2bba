// The L2 book column offscreen with real widgets and QTest input: the ladder's geometry and level
// count, titles and units, refused and stale books, the flash timing on an injected uptime, the
// clickable cells and their screen-reader elements, the choice between the ladder and the L4 view,
// the previous market's ladder and the view-update reports. The run writes PNGs of the ladder (live
// with a flash, stale, mid-crossfade) into build/<preset>/screenshots/book/.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QTest>

#include <algorithm>
#include <memory>

#include "VeltraneApp/book/BookLadder.h"
#include "VeltraneApp/book/BookStyle.h"
#include "VeltraneApp/book/BookSurface.h"
#include "VeltraneApp/book/BookToolbar.h"
#include "VeltraneApp/book/BookView.h"
#include "VeltraneApp/design/MarketCrossfade.h"
#include "VeltraneCore/l4/ProviderL4Configuration.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/app/BookViewsTestSupport.h"
#include "tests/app/LayoutCheck.h"
#include "tests/app/MarketDataServiceFixture.h"
#include "tests/app/ScreenReaderView.h"

using namespace veltrane;
using namespace veltrane::test;

namespace {

using Cell = BookLadder::Cell;
using Access = MarketDataServiceTestAccess;

Market marketOf(const std::string& coin, const std::string& symbol, std::int64_t sizeDecimals = 2,
                std::optional<std::string> collateral = std::nullopt) {
    return Market(coin, symbol, 0, sizeDecimals, 50, Market::Kind::perp, false, std::nullopt, std::nullopt,
                  std::nullopt, false, collateral, std::nullopt);
}

// An uptime the test moves by hand.
struct Uptime {
    std::shared_ptr<double> now = std::make_shared<double>(500.0);
    BookSurface::Uptime clock() const {
        return [now = now] { return *now; };
    }
    void advance(double seconds) { *now += seconds; }
};

// A ladder in a window of its own, fed inputs the test writes.
struct LadderRig {
    NumberStyle style;
    Uptime uptime;
    QWidget host;
    BookSurface* surface = nullptr;
    std::vector<std::pair<std::string, std::string>> prices;
    std::vector<std::pair<std::string, std::string>> sizes;

    explicit LadderRig(BookViewEnvironment environment = {}, QSize size = {310, 473}) {
        paintAsWindow(host, environment.scheme);
        surface = new BookSurface(environment, style.numbers, uptime.clock(), &host);
        host.resize(size);
        surface->resize(size);
        host.show();
        settle();
    }

    BookSurface::Inputs inputs(std::optional<OrderBook> book, bool usable = true) const {
        BookSurface::Inputs in;
        in.market = marketOf("BTC", "BTC");
        in.book = std::move(book);
        in.fresh = true;
        in.usable = usable;
        in.caption = "BTC · Public L2";
        return in;
    }
    BookSurface::Actions actions() {
        BookSurface::Actions a;
        a.onPrice = [this](const std::string& px, const std::string& coin) { prices.emplace_back(px, coin); };
        a.onSize = [this](const std::string& sz, const std::string& coin) { sizes.emplace_back(sz, coin); };
        a.onGrouping = [](BookGrouping) {};
        a.onToggleUnit = [] {};
        return a;
    }
    void show(BookSurface::Inputs in) {
        surface->setInputs(std::move(in), actions());
        settle();
    }
    BookLadder& ladder() const { return *surface->ladder(); }
    QPoint centre(bool ask, std::size_t index, Cell cell) const {
        return ladder().cellRect(ask, index, cell).center().toPoint();
    }
};

OrderBook ladderBook(int bids, int asks, const std::string& size = "1.5") {
    OrderBook book{"BTC", 1'700'000'000'000, {{}, {}}};
    for (int i = 0; i < bids; ++i) book.levels[0].push_back(BookLevel{std::to_string(100 - i) + ".5", size, 1});
    for (int i = 0; i < asks; ++i) book.levels[1].push_back(BookLevel{std::to_string(101 + i) + ".5", size, 1});
    return book;
}

// MARK: - Geometry

TEST(BookSurface, TheSpreadRowAndTheLevelCountFollowTheHeightAndTheTextScale) {
    struct Case {
        double height;
        double scale;
        double center;
        std::int64_t count;
    };
    const std::vector<Case> cases = {
        {500, 1, 28, 9}, {2000, 1, 28, 20}, {120, 1, 28, 0}, {40, 1, 9, 0}, {31, 1, 0, 0}, {500, 1.5, 42, 5},
    };
    for (const Case& c : cases) {
        const double center = BookSurface::centerHeight(c.height, c.scale);
        EXPECT_DOUBLE_EQ(center, c.center) << c.height << " at " << c.scale;
        EXPECT_EQ(BookSurface::visibleCount(c.height, center, c.scale), c.count) << c.height << " at " << c.scale;
    }
}

TEST(BookSurface, ThreeBidsAndTwentyFiveAsksAtNineLevelsShowTheNinthBestAskOnTop) {
    LadderRig r;  // 473 high: (473 − 49 − 28) / 44 = 9
    r.show(r.inputs(ladderBook(3, 25)));
    EXPECT_EQ(r.surface->count(), 9);
    const auto& content = r.ladder().content();
    ASSERT_EQ(content.asks.size(), 9u);
    ASSERT_EQ(content.bids.size(), 3u);
    EXPECT_EQ(content.asks.front().px, "109.5");  // the ninth-best ask
    EXPECT_EQ(content.asks.back().px, "101.5");   // the best, just above the spread row
    EXPECT_EQ(content.bids.front().px, "100.5");
    EXPECT_LT(r.ladder().rowRect(true, 8).bottom(), r.ladder().spreadRect().top() + 0.01);
    EXPECT_LE(r.ladder().spreadRect().bottom(), r.ladder().rowRect(false, 0).top() + 0.01);
    EXPECT_EQ(content.spread.toStdString(), "1");
    // A level with the whole depth fills the row; prices share the book's decimals.
    EXPECT_EQ(content.asks.front().price.toStdString(), "109.5");
}

TEST(BookSurface, TitlesNameTheUnitAndVanishWithoutRoomForALevel) {
    struct Case {
        std::optional<Market> market;
        bool quoteUnits;
        const char* size;
        const char* total;
    };
    const std::vector<Case> cases = {
        {marketOf("BTC", "BTC"), true, "Size (USDC)", "Total (USDC)"},
        {marketOf("BTC", "BTC"), false, "Size (BTC)", "Total (BTC)"},
        {std::nullopt, false, "Size (Token)", "Total (Token)"},
        {std::nullopt, true, "Size (USDC)", "Total (USDC)"},
    };
    for (const Case& c : cases) {
        LadderRig r;
        auto in = r.inputs(ladderBook(2, 2));
        in.market = c.market;
        in.quoteUnits = c.quoteUnits;
        r.show(std::move(in));
        EXPECT_EQ(r.ladder().content().sizeTitle.toStdString(), c.size);
        EXPECT_EQ(r.ladder().content().totalTitle.toStdString(), c.total);
    }
    LadderRig shortRig({}, {310, 120});
    shortRig.show(shortRig.inputs(ladderBook(2, 2)));
    EXPECT_EQ(shortRig.surface->count(), 0);
    EXPECT_DOUBLE_EQ(shortRig.ladder().titlesRect().height(), 0);
    EXPECT_TRUE(shortRig.ladder().content().asks.empty());
    EXPECT_DOUBLE_EQ(shortRig.ladder().spreadRect().height(), 28);
}

TEST(BookSurface, ACrossedBookWithoutPreparedRowsShowsEmptySidesAndADash) {
    LadderRig r;
    OrderBook crossed = ladderBook(2, 2);
    crossed.levels[1][0].px = "90";  // the best ask below the best bid
    r.show(r.inputs(crossed));
    EXPECT_TRUE(r.ladder().content().asks.empty());
    EXPECT_TRUE(r.ladder().content().bids.empty());
    EXPECT_EQ(r.ladder().content().spread.toStdString(), "\u2014");
}

TEST(BookSurface, NarrowLaddersGiveCellsOfNoWidthAndBarsFollowTheFraction) {
    LadderRig r({}, {29, 473});
    r.show(r.inputs(ladderBook(3, 3)));
    ASSERT_FALSE(r.ladder().content().bids.empty());
    EXPECT_DOUBLE_EQ(r.ladder().cellRect(false, 0, Cell::price).width(), 0);
    EXPECT_DOUBLE_EQ(r.ladder().cellRect(false, 0, Cell::size).width(), 0);
    EXPECT_FALSE(r.ladder().hitTest(r.ladder().rowRect(false, 0).center()));

    // The deepest level carries the whole depth; a level of no size shows no bar.
    LadderRig wide;
    wide.show(wide.inputs(ladderBook(3, 3)));
    const auto& bids = wide.ladder().content().bids;
    EXPECT_DOUBLE_EQ(bids.back().fraction, 1.0);
    const QImage image = wide.ladder().grab().toImage();
    const QRectF deepest = wide.ladder().rowRect(false, 2);
    const QRectF best = wide.ladder().rowRect(false, 0);
    // Right at the row's far edge the bar of fraction 1 is drawn, the shorter one is not.
    const QColor barEdge = image.pixelColor(QPoint(static_cast<int>(deepest.right()) - 2, static_cast<int>(deepest.top()) + 2));
    const QColor plainEdge = image.pixelColor(QPoint(static_cast<int>(best.right()) - 2, static_cast<int>(best.top()) + 2));
    EXPECT_NE(barEdge, plainEdge);
}

// MARK: - Clicks, tooltips and screen readers

TEST(BookSurface, ClicksHandOnThePriceAndTheSizeAsReceivedWithTheCoin) {
    LadderRig r;
    auto in = r.inputs(ladderBook(3, 3));
    in.quoteUnits = true;
    r.show(std::move(in));
    QTest::mouseClick(&r.ladder(), Qt::LeftButton, {}, r.centre(true, 2, Cell::price));  // best ask
    QTest::mouseClick(&r.ladder(), Qt::LeftButton, {}, r.centre(false, 0, Cell::size));
    EXPECT_EQ(r.prices, (std::vector<std::pair<std::string, std::string>>{{"101.5", "BTC"}}));
    // In quote units the size handed on is the token amount as received.
    EXPECT_EQ(r.sizes, (std::vector<std::pair<std::string, std::string>>{{"1.5", "BTC"}}));
    // A pressed cell shows while the button is held.
    QTest::mousePress(&r.ladder(), Qt::LeftButton, {}, r.centre(false, 1, Cell::price));
    ASSERT_TRUE(r.ladder().pressedCell());
    EXPECT_EQ(*r.ladder().pressedCell(), (BookLadder::Hit{false, 1, Cell::price}));
    QTest::mouseRelease(&r.ladder(), Qt::LeftButton, {}, r.centre(false, 1, Cell::price));
    EXPECT_FALSE(r.ladder().pressedCell());
}

TEST(BookSurface, EachLevelIsAPriceButtonASizeButtonAndATotalForScreenReaders) {
    LadderRig r;
    OrderBook book{"BTC", 1'700'000'000'000, {{BookLevel{"100", "1.5", 1}, BookLevel{"99", "2", 1}},
                                             {BookLevel{"100.5", "2", 1}}}};
    r.show(r.inputs(book));
    QAccessibleInterface* ladder = QAccessible::queryAccessibleInterface(&r.ladder());
    ASSERT_NE(ladder, nullptr);
    ASSERT_EQ(ladder->childCount(), 9);
    QAccessibleInterface* price = ladder->child(0);
    ASSERT_NE(price, nullptr);
    EXPECT_EQ(price->text(QAccessible::Name).toStdString(), "Use ask limit price 100.5");
    EXPECT_EQ(price->role(), QAccessible::Button);
    EXPECT_EQ(ladder->child(1)->text(QAccessible::Name).toStdString(), "Use quantity 2");
    EXPECT_EQ(ladder->child(3)->text(QAccessible::Name).toStdString(), "Use bid limit price 100");
    EXPECT_EQ(ladder->child(5)->text(QAccessible::Name).toStdString(), "Cumulative 1.50 BTC");
    EXPECT_EQ(ladder->child(8)->text(QAccessible::Name).toStdString(), "Cumulative 3.50 BTC");
    EXPECT_FALSE(price->state().disabled);
    price->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(r.prices, (std::vector<std::pair<std::string, std::string>>{{"100.5", "BTC"}}));
    EXPECT_EQ(r.ladder().content().asks.front().toolTip.toStdString(),
              "Price 100.5 · Size 2 · Click a value to prepare an order");

    // Unusable: the buttons are disabled and press nothing; the tooltip says why.
    r.show(r.inputs(book, false));
    EXPECT_TRUE(ladder->child(0)->state().disabled);
    EXPECT_TRUE(ladder->child(0)->actionInterface()->actionNames().isEmpty());
    ladder->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTest::mouseClick(&r.ladder(), Qt::LeftButton, {}, r.centre(true, 0, Cell::price));
    EXPECT_EQ(r.prices.size(), 1u);
    EXPECT_EQ(r.ladder().content().asks.front().toolTip.toStdString(),
              "Waiting for fresh depth; cached quotes cannot fill an order");
}

// From the keyboard the ladder is one Tab stop named for screen readers: Tab puts the keyboard on the
// top price, the arrows move it between levels and between a level's price and size, Return and Space
// hand the value on as a click does, the keyboard's cell is outlined, and once the arrows move a screen
// reader sees that cell as the focused element.
TEST(BookSurface, TheKeyboardReachesEveryPriceAndSizeAndHandsItOnAsAClickDoes) {
    LadderRig r;
    r.host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&r.host));
    r.show(r.inputs(ladderBook(2, 2)));
    BookLadder& ladder = r.ladder();
    EXPECT_EQ(ladder.focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&ladder);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->text(QAccessible::Name).toStdString(), "Order book");
    EXPECT_FALSE(ladder.keyboardCell());
    const QImage unfocused = ladder.grab().toImage();

    ladder.setFocus(Qt::TabFocusReason);
    settle();
    ASSERT_TRUE(ladder.hasFocus());
    ASSERT_TRUE(ladder.keyboardCell());
    // The cells: the asks top to bottom (102.5, 101.5), then the bids best first (100.5, 99.5), each a
    // price, a size and a total. Tab's stop is the ladder itself: no cell is focused for a screen
    // reader until the arrows move.
    EXPECT_EQ(*ladder.keyboardCell(), 0);
    EXPECT_FALSE(list->child(0)->state().focused);
    EXPECT_FALSE(list->child(1)->state().focused);
    const QRect top = ladder.cellRect(true, 0, Cell::price).toAlignedRect();
    EXPECT_NE(ladder.grab().toImage().copy(top), unfocused.copy(top)) << "the keyboard's cell shows no outline";

    QTest::keyClick(&ladder, Qt::Key_Down);
    QTest::keyClick(&ladder, Qt::Key_Down);
    EXPECT_EQ(*ladder.keyboardCell(), 6);
    EXPECT_TRUE(list->child(6)->state().focused);
    EXPECT_FALSE(list->child(0)->state().focused);
    QTest::keyClick(&ladder, Qt::Key_Return);
    EXPECT_EQ(r.prices, (std::vector<std::pair<std::string, std::string>>{{"100.5", "BTC"}}));
    QTest::keyClick(&ladder, Qt::Key_Right);
    EXPECT_EQ(*ladder.keyboardCell(), 7);
    QTest::keyClick(&ladder, Qt::Key_Space);
    EXPECT_EQ(r.sizes, (std::vector<std::pair<std::string, std::string>>{{"1.5", "BTC"}}));
    QTest::keyClick(&ladder, Qt::Key_End);
    EXPECT_EQ(*ladder.keyboardCell(), 10);
    QTest::keyClick(&ladder, Qt::Key_Down);
    EXPECT_EQ(*ladder.keyboardCell(), 10);
    QTest::keyClick(&ladder, Qt::Key_Left);
    EXPECT_EQ(*ladder.keyboardCell(), 9);
    QTest::keyClick(&ladder, Qt::Key_Home);
    EXPECT_EQ(*ladder.keyboardCell(), 0);
    QTest::keyClick(&ladder, Qt::Key_Up);
    EXPECT_EQ(*ladder.keyboardCell(), 0);

    // Fewer levels: the keyboard stays on the last one there is.
    QTest::keyClick(&ladder, Qt::Key_End);
    r.show(r.inputs(ladderBook(1, 1)));
    EXPECT_EQ(*ladder.keyboardCell(), 3);
    // Rows that cannot be used are no Tab stop, and the keys press nothing.
    r.show(r.inputs(ladderBook(1, 1), false));
    EXPECT_EQ(ladder.focusPolicy(), Qt::NoFocus);
    QTest::keyClick(&ladder, Qt::Key_Return);
    EXPECT_EQ(r.prices.size(), 1u);
}

// A screen reader finds the ladder's Tab stop focused as "Order book", not as its top price (what the
// program tells as the focus arrives); its cells stay its children, and each is the focused element once
// the arrows move the keyboard to it.
TEST(BookSurface, TheLaddersTabStopIsTheOrderBookAndTheArrowsFocusItsCells) {
    LadderRig r;
    r.host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&r.host));
    r.show(r.inputs(ladderBook(2, 2)));
    BookLadder& ladder = r.ladder();
    ladder.setFocus(Qt::TabFocusReason);
    settle();
    ASSERT_TRUE(ladder.hasFocus());
    EXPECT_EQ(focusedElementName(&ladder), "Order book");
    // The rows are still there to read.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&ladder);
    ASSERT_EQ(list->childCount(), 12);
    EXPECT_EQ(list->child(0)->text(QAccessible::Name).toStdString(), "Use ask limit price 102.5");
    EXPECT_EQ(list->child(3)->text(QAccessible::Name).toStdString(), "Use ask limit price 101.5");

    QTest::keyClick(&ladder, Qt::Key_Down);
    EXPECT_EQ(focusedElementName(&ladder), "Use ask limit price 101.5");
    QTest::keyClick(&ladder, Qt::Key_Right);
    EXPECT_EQ(focusedElementName(&ladder), list->child(4)->text(QAccessible::Name).toStdString());
    // Away and back: the stop is the book again, the keyboard on the cell it had; an arrow that cannot
    // move (Right on a size) still tells of that cell.
    ladder.clearFocus();
    ladder.setFocus(Qt::TabFocusReason);
    EXPECT_EQ(focusedElementName(&ladder), "Order book");
    EXPECT_EQ(*ladder.keyboardCell(), 4);
    QTest::keyClick(&ladder, Qt::Key_Right);
    EXPECT_EQ(*ladder.keyboardCell(), 4);
    EXPECT_EQ(focusedElementName(&ladder), list->child(4)->text(QAccessible::Name).toStdString());
}

// The toolbar's grouping and unit buttons come before the ladder in the Tab order, also after the
// toolbar made them anew (a text size, a scheme, grouping shown again).
TEST(BookSurface, TheToolbarsButtonsComeBeforeTheLadderInTheTabOrderAfterTheyAreMadeAnew) {
    LadderRig r;
    r.show(r.inputs(ladderBook(2, 2)));
    const auto tabOrderFromGrouping = [&r] {
        std::vector<QWidget*> order;
        // From the window, as Tab goes round it.
        QWidget* widget = r.host.nextInFocusChain();
        for (int i = 0; widget != nullptr && widget != &r.host && i < 500 && order.size() < 3;
             ++i, widget = widget->nextInFocusChain()) {
            if (widget == r.surface->toolbar()->groupingButton() || widget == r.surface->toolbar()->unitButton() ||
                widget == &r.ladder()) {
                if (std::find(order.begin(), order.end(), widget) == order.end()) order.push_back(widget);
            }
        }
        return order;
    };
    const std::vector<QWidget*> expected = {r.surface->toolbar()->groupingButton(), r.surface->toolbar()->unitButton(),
                                            &r.ladder()};
    ASSERT_EQ(tabOrderFromGrouping(), expected);
    for (const double scale : {2.0, 1.0}) {
        r.surface->applyWorkspaceTextScale(scale);
        settle();
        const std::vector<QWidget*> anew = {r.surface->toolbar()->groupingButton(), r.surface->toolbar()->unitButton(),
                                            &r.ladder()};
        EXPECT_EQ(tabOrderFromGrouping(), anew) << "at " << scale * 100 << " %";
    }
    BookSurface::Inputs ungrouped = r.inputs(ladderBook(2, 2));
    ungrouped.allowsGrouping = false;
    r.show(ungrouped);
    BookSurface::Inputs grouped = r.inputs(ladderBook(2, 2));
    r.show(grouped);
    const std::vector<QWidget*> again = {r.surface->toolbar()->groupingButton(), r.surface->toolbar()->unitButton(),
                                         &r.ladder()};
    EXPECT_EQ(tabOrderFromGrouping(), again);
}

// MARK: - Flashes

TEST(BookSurface, ANewPriceFlashesOnItsTimelineAndASizeChangeDoesNot) {
    LadderRig r;
    r.show(r.inputs(ladderBook(3, 3)));
    // The first book only records its prices.
    EXPECT_TRUE(r.surface->flashes().bids().empty());
    EXPECT_FALSE(r.ladder().frameTimerActive());
    EXPECT_FALSE(r.ladder().startTimerActive());

    // Only sizes change: nothing flashes, no timer runs.
    r.uptime.advance(1);
    r.show(r.inputs(ladderBook(3, 3, "2")));
    EXPECT_TRUE(r.surface->flashes().bids().empty());
    EXPECT_TRUE(r.surface->flashes().asks().empty());
    EXPECT_FALSE(r.ladder().frameTimerActive());

    // A new best bid: its row gets a pulse and plays it from its due time.
    r.uptime.advance(1);
    OrderBook moved = ladderBook(3, 3, "2");
    moved.levels[0].insert(moved.levels[0].begin(), BookLevel{"100.75", "1", 1});
    moved.levels[0].pop_back();
    r.show(r.inputs(moved));
    ASSERT_EQ(r.surface->flashes().bids().count(0), 1u);
    const DepthFlashState::Pulse pulse = r.surface->flashes().bids().at(0);
    const double due = pulse.startedAt + pulse.delay;
    EXPECT_TRUE(r.ladder().frameTimerActive() || r.ladder().startTimerActive());
    *r.uptime.now = due + 0.16;
    r.ladder().advanceFlashes();
    EXPECT_NEAR(r.ladder().flashOpacity(false, 0), 0.7, 1e-9);
    EXPECT_TRUE(r.ladder().frameTimerActive());
    EXPECT_DOUBLE_EQ(r.ladder().flashOpacity(false, 1), 0);
    *r.uptime.now = due + 0.8;
    r.ladder().advanceFlashes();
    EXPECT_DOUBLE_EQ(r.ladder().flashOpacity(false, 0), 0);
    EXPECT_FALSE(r.ladder().frameTimerActive());
    EXPECT_FALSE(r.ladder().startTimerActive());
}

TEST(BookSurface, ReducedMotionAnInactiveWindowOrAStaleBookClearAFlashAtOnce) {
    struct Case {
        const char* name;
        std::function<void(LadderRig&)> change;
    };
    const std::vector<Case> cases = {
        {"reduce motion", [](LadderRig& r) { r.surface->setEnvironment(BookViewEnvironment{.reduceMotion = true}); }},
        {"inactive window", [](LadderRig& r) { r.surface->setEnvironment(BookViewEnvironment{.active = false}); }},
        {"stale book",
         [](LadderRig& r) {
             OrderBook moved = ladderBook(3, 3);
             moved.levels[0][0].px = "100.75";
             auto in = r.inputs(moved);
             in.fresh = false;
             r.show(std::move(in));
         }},
    };
    for (const Case& c : cases) {
        LadderRig r;
        r.show(r.inputs(ladderBook(3, 3)));
        OrderBook moved = ladderBook(3, 3);
        moved.levels[0][0].px = "100.75";
        r.show(r.inputs(moved));
        const DepthFlashState::Pulse pulse = r.surface->flashes().bids().at(0);
        *r.uptime.now = pulse.startedAt + pulse.delay + 0.1;
        r.ladder().advanceFlashes();
        ASSERT_GT(r.ladder().flashOpacity(false, 0), 0) << c.name;
        c.change(r);
        EXPECT_DOUBLE_EQ(r.ladder().flashOpacity(false, 0), 0) << c.name;
        EXPECT_FALSE(r.ladder().frameTimerActive()) << c.name;
    }
    // A stale book disables every cell and clears the flash state.
    LadderRig r;
    r.show(r.inputs(ladderBook(3, 3)));
    auto stale = r.inputs(ladderBook(3, 3));
    stale.fresh = false;
    r.show(std::move(stale));
    EXPECT_FALSE(r.ladder().content().enabled);
    EXPECT_FALSE(r.surface->flashes().previousPrices());
}

TEST(BookSurface, TheFlashColourIsTheSideAtAFifthInTheLightAndItsOwnInTheDark) {
    const QColor lightBid = BookLadder::flashFill(false, ColorScheme::light, 0.7);
    const QColor side = BookColors::bid(ColorScheme::light);
    EXPECT_EQ(lightBid.rgb(), side.rgb());
    EXPECT_NEAR(lightBid.alphaF(), 0.22 * 0.7, 0.005);
    const QColor darkBid = BookLadder::flashFill(false, ColorScheme::dark, 0.7);
    EXPECT_EQ(darkBid.rgb(), QColor(30, 93, 82).rgb());
    EXPECT_NEAR(darkBid.alphaF(), 0.7, 0.005);
    const QColor darkAsk = BookLadder::flashFill(true, ColorScheme::dark, 0.7);
    EXPECT_EQ(darkAsk.rgb(), QColor(115, 42, 54).rgb());
}

// MARK: - The column

struct ColumnRig {
    MarketDataServiceFixture f;
    RecordingBookWorkspace workspace{f.s(), f.frames};
    NumberStyle style;
    Uptime uptime;
    std::vector<double> receipts;

    ColumnRig() {
        f.liveBTC();
        Access::setMarkets(f.s(), {f.btc});
    }
    std::unique_ptr<BookView> view() {
        BookView::Options options;
        options.uptime = uptime.clock();
        options.receiptClock = [] { return 42.0; };
        options.l4.main = f.loop.executor();
        options.l4.frames = &f.frames;
        options.l4.pollsOnTimer = false;
        auto made = std::make_unique<BookView>(workspace.pieces(), style.numbers, options);
        made->resize(310, 600);
        made->show();
        settle();
        return made;
    }
    void publish() {
        f.frames.flush();
        settle();
    }
};

TEST(BookView, AProfileShowsTheL4ViewWithTheSameUnitAndClearingItBringsBackTheLadder) {
    ColumnRig r;
    auto view = r.view();
    ASSERT_NE(view->crossfade(), nullptr);
    EXPECT_EQ(view->l4View(), nullptr);
    view->setQuoteUnits(true);
    const ProviderL4Domains domains{".main.l4provider.test", ".trial.l4provider.test"};
    Access::setProfile(r.f.s(), MarketDataProfile{randomUUID(), ProviderL4Configuration(NetworkEnvironment::mainnet,
                                                                                          "node7.main.l4provider.test",
                                                                                          domains)});
    r.publish();
    ASSERT_NE(view->l4View(), nullptr);
    EXPECT_EQ(view->crossfade(), nullptr);
    EXPECT_EQ(view->l4View()->mode(), L4BookDisplayMode::depth);
    EXPECT_TRUE(view->l4View()->quoteUnits());
    Access::setProfile(r.f.s(), std::nullopt);
    r.publish();
    ASSERT_NE(view->live(), nullptr);
    EXPECT_EQ(view->l4View(), nullptr);
    EXPECT_TRUE(view->live()->inputs().quoteUnits);
    EXPECT_FALSE(view->live()->flashes().previousPrices());
}

TEST(BookView, AMarketSwitchShowsThePreviousLadderAndATimeframeSwitchDoesNot) {
    ColumnRig r;
    auto view = r.view();
    MarketPresentationSnapshot snapshot;
    snapshot.market = marketOf("ETH", "ETH");
    snapshot.book = bookOf("ETH", 3);
    snapshot.bookWasFresh = true;
    Access::setPrevious(r.f.s(), snapshot);
    Access::beginTransition(r.f.s(), r.f.now());
    r.publish();
    ASSERT_NE(view->previous(), nullptr);
    EXPECT_EQ(view->previous()->inputs().caption, "ETH · Previous");
    EXPECT_FALSE(view->previous()->inputs().usable);
    EXPECT_FALSE(view->previous()->ladder()->content().enabled);
    EXPECT_TRUE(view->crossfade()->inputs().showsOutgoing);
}

// The column titles and the levels' texts keep a gap between columns at every text size and width the
// workspace gives the book: none runs into its neighbour, none leaves the ladder.
TEST(BookSurface, TitlesAndCellsKeepAGapBetweenColumnsAtEveryTextSize) {
    struct Case {
        double scale;
        int width;
    };
    const Case cases[] = {{1, 250}, {1, 310}, {1.5, 320}, {2, 260}, {2, 360}, {2, 460}, {2, 620}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " px at " + std::to_string(c.scale));
        BookViewEnvironment environment;
        environment.scale = c.scale;
        LadderRig r(environment, QSize(c.width, qRound(473 * c.scale)));
        r.show(r.inputs(ladderBook(6, 6, "12345.67")));
        ASSERT_FALSE(r.ladder().content().sizeTitle.isEmpty());
        r.ladder().repaint();
        const std::vector<PaintedTextRun> runs = r.ladder().paintedTextRuns();
        const auto titled = [&](const QString& text) {
            return std::count_if(runs.begin(), runs.end(), [&](const PaintedTextRun& run) { return run.text == text; });
        };
        EXPECT_EQ(titled(r.ladder().content().sizeTitle), 1);
        EXPECT_EQ(titled(r.ladder().content().totalTitle), 1);
        EXPECT_EQ(layout_check::crowdedTexts(r.ladder()).join(QLatin1Char('\n')).toStdString(), "");
        for (const PaintedTextRun& run : runs) {
            EXPECT_GE(run.box.left(), 0) << run.text.toStdString();
            EXPECT_LE(run.box.right(), r.ladder().width()) << run.text.toStdString();
        }
    }
}

// MARK: - Screenshots

TEST(BookSurface, Screenshots) {
    const QString folder = screenshotFolder();
    if (folder.isEmpty()) GTEST_SKIP() << "no screenshot folder named";
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const double scale : {1.0, 2.0}) {
            const QString suffix = QString::fromLatin1(scheme == ColorScheme::dark ? "-dark-" : "-light-") +
                                   QString::number(qRound(scale * 100));
            BookViewEnvironment environment;
            environment.scheme = scheme;
            environment.scale = scale;
            const QSize size(qRound(310 * scale), qRound(640 * scale));
            {
                LadderRig r(environment, size);
                r.show(r.inputs(ladderBook(12, 12)));
                OrderBook moved = ladderBook(12, 12);
                moved.levels[0][0].px = "100.75";
                moved.levels[1][1].px = "102.25";
                r.show(r.inputs(moved));
                const DepthFlashState::Pulse pulse = r.surface->flashes().bids().at(0);
                *r.uptime.now = pulse.startedAt + pulse.delay + 0.16;
                r.ladder().advanceFlashes();
                QTest::mouseMove(&r.ladder(), r.ladder().rowRect(false, 3).center().toPoint());
                settle();
                ASSERT_TRUE(test::saveChecked(r.host, folder + QStringLiteral("/Ladder-live") + suffix + QStringLiteral(".png")));
                auto stale = r.inputs(moved);
                stale.fresh = false;
                stale.usable = false;
                r.show(std::move(stale));
                ASSERT_TRUE(test::saveChecked(r.host, folder + QStringLiteral("/Ladder-stale") + suffix + QStringLiteral(".png")));
            }
            {
                ColumnRig c;
                BookView::Options options;
                options.environment = environment;
                options.uptime = c.uptime.clock();
                options.l4.pollsOnTimer = false;
                options.l4.main = c.f.loop.executor();
                options.l4.frames = &c.f.frames;
                QWidget host;
                paintAsWindow(host, scheme);
                auto* view = new BookView(c.workspace.pieces(), c.style.numbers, options, &host);
                host.resize(size);
                view->resize(size);
                host.show();
                Access::writeBook(c.f.s(), ladderBook(12, 12));
                MarketPresentationSnapshot snapshot;
                snapshot.market = marketOf("ETH", "ETH");
                snapshot.book = bookOf("ETH", 3, 12);
                snapshot.bookWasFresh = true;
                Access::setPrevious(c.f.s(), snapshot);
                Access::beginTransition(c.f.s(), c.f.now());
                c.publish();
                // Half-way through the outgoing fade.
                MarketCrossfadeInputs halfway = view->crossfade()->inputs();
                halfway.outgoingProgress = 0.25;
                halfway.incomingProgress = 0.1;
                view->crossfade()->setInputs(halfway);
                settle();
                // Half-way through an animation: the outgoing layer is moved on purpose, so no layout check here.
                ASSERT_TRUE(test::saveScreenshot(host.grab().toImage(), folder + QStringLiteral("/Ladder-crossfade") + suffix + QStringLiteral(".png")));
            }
        }
    }
}

} // namespace
