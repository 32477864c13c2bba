// The trade tape offscreen with real widgets and QTest input: waiting text, the 80-row cap and the
// shared price decimals, the lazy formatting of the rows in view, weights and highlights, the
// explorer links through an injected opener, the previous market's tape during a switch, and the
// narrow and short edge cases. The run writes PNGs of the tape into build/<preset>/screenshots/book/.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include "BookViewsTestSupport.h"
#include "MarketDataServiceFixture.h"
#include "book/TradeTapeRows.h"
#include "book/TradeTapeSurface.h"
#include "book/TradeTapeView.h"
#include "design/MarketCrossfade.h"

using namespace veltrane;
using namespace veltrane::test;

namespace {

using Access = MarketDataServiceTestAccess;
using LinkMap = TradeTapeRows::LinkMap;

// The default arguments make a trade that differs from another only in `tid`, so a test spells out
// just the field it is about. Side "B" is a buy; "A" shows up in the tape as a sell.
Trade tradeOf(std::int64_t tid, std::string side = "B", std::string px = "100.5", std::string sz = "1",
              std::int64_t time = 1'700'000'000'000, std::string coin = "BTC") {
    // Filled by position: coin, side, price, size, time in milliseconds, id. The four texts share
    // one type, so swapping two of them would still compile.
    return Trade{std::move(coin), std::move(side), std::move(px), std::move(sz), time, tid};
}

// A distinct https link for each trade id, so a test can tell from an opened address which trade
// it belongs to; id 3 gives a link ending in "0x3".
std::string explorer(const Trade& trade) { return "https://explorer.veltrane.test/tx/0x" + std::to_string(trade.tid); }

// Members are destroyed in reverse order, so `host` goes first and takes the view, its child, with
// it while the service, number style and `opened` are still alive. Keep `host` declared after
// them.
struct TapeRig {
    MarketDataServiceFixture f;
    NumberStyle style;
    std::vector<QUrl> opened;
    QWidget host;
    TradeTapeView* view = nullptr;

    explicit TapeRig(BookViewEnvironment environment = {}, QSize size = {310, 400}, std::string zone = "UTC") {
        // Works on a copy, so the fixture's own market keeps its symbol and size decimals.
        Market btc = f.btc;
        btc.symbol = "BTC";
        btc.sizeDecimals = 3;
        Access::select(f.s(), btc);
        Access::setConnection(f.s(), ConnectionState::live);
        paintAsWindow(host, environment.scheme);
        // Links land in `opened` instead of starting a browser. The lambda holds `this`, so the
        // rig has to stay at one address for as long as the view lives.
        TradeTapeView::Options options{environment, [this](const QUrl& url) { opened.push_back(url); }, zone};
        view = new TradeTapeView(f.s(), style.numbers, options, &host);
        host.resize(size);
        view->resize(size);
        host.show();
        settle();
    }
    // Replaces trades and links together; leaving out `links` publishes an empty map. The flush
    // comes after the set and the settling last, so callers can check the tape as soon as this
    // returns.
    void publish(std::vector<Trade> trades, LinkMap links = {}) {
        Access::setTrades(f.s(), std::move(trades), std::move(links));
        f.frames.flush();
        settle();
    }
    TradeTapeSurface& current() const { return *view->current(); }
    TradeTapeRows& rows() const { return *view->current()->rows(); }
};

TEST(TradeTape, WithoutTradesTheTapeWaitsAndTheCrossfadeDoesNotCountItReady) {
    TapeRig r;
    EXPECT_TRUE(r.current().waiting());
    EXPECT_FALSE(r.rows().isVisible());
    EXPECT_FALSE(r.view->crossfade()->inputs().incomingReady);
    EXPECT_EQ(r.current().sizeTitle().toStdString(), "Size (BTC)");
    r.publish({tradeOf(1)});
    EXPECT_FALSE(r.current().waiting());
    EXPECT_TRUE(r.view->crossfade()->inputs().incomingReady);
}

// The 81st trade has three decimals and the other 80 have one. It falls past the cap, yet still
// widens the shared precision, which is why the first row reads "100.500" and not "100.5".
TEST(TradeTape, EightyRowsAtMostWhileEveryPriceCountsForTheDecimals) {
    TapeRig r;
    std::vector<Trade> trades;
    for (int i = 0; i < 80; ++i) trades.push_back(tradeOf(100 - i, "B", "100.5"));
    trades.push_back(tradeOf(1, "A", "99.125"));  // the oldest, which gets no row
    r.publish(trades);
    EXPECT_EQ(r.rows().rowCount(), 80u);
    EXPECT_EQ(r.rows().priceDecimals(), 3);
    EXPECT_EQ(r.rows().row(0).price, "100.500");
    // Only the rows in view are formatted.
    r.rows().viewport()->repaint();
    // Counts rows of 23 pixels, rounded up: a viewport 340 high gives 14.8, so 15, and up to 16
    // formatted rows pass out of 80.
    const std::size_t inView = static_cast<std::size_t>(std::ceil(r.rows().viewport()->height() / 23.0));
    EXPECT_LE(r.rows().formattedByLastPaint(), inView + 1);
    // Without this lower bound, a repaint that formatted nothing would also pass the check above.
    EXPECT_GT(r.rows().formattedByLastPaint(), 0u);
}

TEST(TradeTape, TheOffsetStaysWhereTheUserLeftItWhenTradesArrive) {
    TapeRig r;
    std::vector<Trade> trades;
    for (int i = 0; i < 40; ++i) trades.push_back(tradeOf(1000 - i));
    r.publish(trades);
    // Two rows of 23 pixels down. Forty rows need 920 pixels in a view 400 high, so the bar has
    // room for this value and does not clamp it.
    r.rows().verticalScrollBar()->setValue(46);
    trades.insert(trades.begin(), tradeOf(2000));
    r.publish(trades);
    // The pixel offset is what stays, not the trade under it: the third row was trade 998 and is
    // now 999.
    EXPECT_EQ(r.rows().verticalScrollBar()->value(), 46);
}

TEST(TradeTape, RowsWeighLargeTradesAndSellsPointDown) {
    TapeRig r;
    // Price times size gives 100,001, then exactly 100,000, then 50,000 and 10,000. The first two
    // sit on either side of the bold limit, which 100,000 itself does not pass.
    r.publish({tradeOf(4, "B", "1000", "100.001"), tradeOf(3, "B", "1000", "100"), tradeOf(2, "A", "1000", "50"),
               tradeOf(1, "B", "1000", "10")});
    EXPECT_EQ(r.rows().row(0).weight, TapeWeight::bold);
    EXPECT_DOUBLE_EQ(r.rows().row(0).highlight, 0.06);
    EXPECT_EQ(r.rows().row(1).weight, TapeWeight::semibold);
    EXPECT_DOUBLE_EQ(r.rows().row(1).highlight, 0.025);
    EXPECT_EQ(r.rows().row(2).weight, TapeWeight::medium);
    EXPECT_EQ(r.rows().row(3).weight, TapeWeight::regular);
    EXPECT_EQ(r.rows().row(2).arrow, "↓");
    EXPECT_EQ(r.rows().row(2).toolTip, "Sell · 50 at 1000 · $50,000.00");
    // `rfind` from position 0 can match only at the start, so this checks a prefix and leaves the
    // time after "at " open.
    EXPECT_EQ(r.rows().row(2).accessibilityLabel.rfind("Sell trade, price 1000, quantity 50, at ", 0), 0u);
}

TEST(TradeTape, TimesAreInTheZoneWithTheSecondsFractionDropped) {
    TapeRig r({}, {310, 400}, "Europe/Paris");
    // Paris was an hour ahead of UTC at the epoch. Rounding 999 ms up would show 01:00:01 in the
    // first row.
    r.publish({tradeOf(2, "B", "1", "1", 999), tradeOf(1, "B", "1", "1", 0)});
    EXPECT_EQ(r.rows().row(0).time, "01:00:00");
    EXPECT_EQ(r.rows().row(1).time, "01:00:00");
}

TEST(TradeTape, ExplorerLinksOpenThroughTheOpenerOnlyForHttpsLinks) {
    TapeRig r;
    const Trade linked = tradeOf(3);
    const Trade plain = tradeOf(2);
    const Trade odd = tradeOf(1);
    // One row for each case: an https link, no link at all, and a link with another scheme, which
    // the tape treats as absent.
    r.publish({linked, plain, odd}, {{linked.id(), explorer(linked)}, {odd.id(), "file:///etc/passwd"}});
    ASSERT_TRUE(r.rows().link(0));
    EXPECT_FALSE(r.rows().link(1));
    EXPECT_FALSE(r.rows().link(2));
    QTest::mouseClick(r.rows().viewport(), Qt::LeftButton, {}, r.rows().linkRect(0).center().toPoint());
    // Rows without a usable link still have a rectangle to click; these two clicks must add
    // nothing to `opened`.
    QTest::mouseClick(r.rows().viewport(), Qt::LeftButton, {}, r.rows().linkRect(1).center().toPoint());
    QTest::mouseClick(r.rows().viewport(), Qt::LeftButton, {}, r.rows().linkRect(2).center().toPoint());
    ASSERT_EQ(r.opened.size(), 1u);
    EXPECT_EQ(r.opened.front().toString().toStdString(), explorer(linked));
    // The linked icon shows a pointing hand.
    QTest::mouseMove(r.rows().viewport(), r.rows().linkRect(0).center().toPoint());
    EXPECT_EQ(r.rows().viewport()->cursor().shape(), Qt::PointingHandCursor);
    // Screen readers see each row, and a link only where one opens.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(r.rows().viewport());
    ASSERT_NE(list, nullptr);
    // Three rows and one link. The link comes right after its row, at index 1, which moves the
    // second row to index 2.
    ASSERT_EQ(list->childCount(), 4);
    EXPECT_EQ(list->child(1)->role(), QAccessible::Link);
    EXPECT_EQ(list->child(1)->text(QAccessible::Name).toStdString(), "View transaction in Veltrane Explorer");
    list->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(r.opened.size(), 2u);
    EXPECT_EQ(list->child(2)->role(), QAccessible::ListItem);
}

TEST(TradeTape, ThePreviousTapeIsMutedNamedAndKeepsItsLinksWhileATimeframeSwitchShowsNone) {
    TapeRig r;
    r.f.s();
    Access::setTradeAlertsLimited(r.f.s(), true);
    MarketPresentationSnapshot snapshot;
    snapshot.market = r.f.btc;
    snapshot.market.coin = "ETH";
    snapshot.market.symbol = "ETH";
    const Trade old = tradeOf(9, "A", "3000", "1", 1'700'000'000'000, "ETH");
    snapshot.trades = SharedList<Trade>(std::vector<Trade>{old});
    Access::setPrevious(r.f.s(), snapshot);
    Access::beginTransition(r.f.s(), r.f.now());
    // The old trade's link arrives in the same map as the current market's trades, so the previous
    // tape has to find it there by trade id.
    r.publish({tradeOf(1)}, {{old.id(), explorer(old)}});
    ASSERT_NE(r.view->previous(), nullptr);
    const TradeTapeSurface& previous = *r.view->previous();
    EXPECT_EQ(previous.inputs().caption, "ETH · Previous");
    EXPECT_EQ(previous.inputs().status, "Previous market");
    EXPECT_FALSE(previous.inputs().live);
    EXPECT_EQ(previous.warning(), nullptr);
    // Limited coverage is a state of the service, but the warning appears on the live tape alone.
    EXPECT_NE(r.current().warning(), nullptr);
    EXPECT_EQ(r.current().warning()->accessibleName().toStdString(), "Live trade alerts have limited coverage");
    EXPECT_EQ(r.current().statusDot()->accessibleName().toStdString(), "Live");
    EXPECT_EQ(previous.statusDot()->accessibleName().toStdString(), "Previous market");
    EXPECT_TRUE(r.view->crossfade()->inputs().showsOutgoing);
    r.view->previous()->rows()->activateLink(0);
    ASSERT_EQ(r.opened.size(), 1u);

    // Only the kind changes; the previous snapshot stays set, so the hidden outgoing tape is down
    // to the kind.
    Access::setTransitionKind(r.f.s(), MarketVisualTransition::Kind::timeframe);
    r.f.frames.flush();
    settle();
    EXPECT_FALSE(r.view->crossfade()->inputs().showsOutgoing);
}

TEST(TradeTape, NarrowAndShortTapesClipTheirRowsAway) {
    TapeRig narrow({}, {29, 400});
    narrow.publish({tradeOf(1)});
    EXPECT_DOUBLE_EQ(narrow.current().contentWidth(), 0);
    TapeRig flat({}, {310, 51});
    flat.publish({tradeOf(1)});
    EXPECT_EQ(flat.rows().height(), 0);
    // At scale 2 this is 310 by 51.5 unscaled, so the half pixel left over must not open up a row
    // area either.
    TapeRig twice(BookViewEnvironment{.scale = 2}, {620, 103});
    twice.publish({tradeOf(1)});
    EXPECT_EQ(twice.rows().height(), 0);
}

TEST(TradeTape, Screenshots) {
    const QString folder = screenshotFolder();
    if (folder.isEmpty()) GTEST_SKIP() << "no screenshot folder named";
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const double scale : {1.0, 2.0}) {
            const QString suffix = QString::fromLatin1(scheme == ColorScheme::dark ? "-dark-" : "-light-") +
                                   QString::number(qRound(scale * 100));
            BookViewEnvironment environment;
            environment.scheme = scheme;
            environment.scale = scale;
            // The widget itself grows with the scale: 310 by 260 becomes 620 by 520.
            TapeRig r(environment, QSize(qRound(310 * scale), qRound(260 * scale)));
            Access::setTradeAlertsLimited(r.f.s(), true);
            std::vector<Trade> trades;
            LinkMap links;
            const char* sizes[] = {"120.5", "0.25", "60", "1.5", "15", "0.003", "2", "75"};
            for (int i = 0; i < 16; ++i) {
                // Prices near 1000 with these sizes run from about $3 to about $120,560, so light
                // and heavy rows appear in one picture.
                Trade t = tradeOf(100 - i, i % 3 == 0 ? "A" : "B", i % 2 == 0 ? "1000.5" : "1000.25", sizes[i % 8],
                                  1'700'000'000'000 - i * 1'700);
                // Rows 1, 5, 9 and 13 go without a link, so the picture shows both kinds of row.
                if (i % 4 != 1) links.emplace(t.id(), explorer(t));
                trades.push_back(t);
            }
            r.publish(trades, links);
            // `save` returns false when the file cannot be written, which ends the test at the
            // first picture that fails. A name looks like "Tape-dark-200.png".
            ASSERT_TRUE(r.host.grab().save(folder + QStringLiteral("/Tape") + suffix + QStringLiteral(".png")));
        }
    }
}

} // namespace
