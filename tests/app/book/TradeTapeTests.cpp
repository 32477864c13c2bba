// The trade tape offscreen with real widgets and QTest input: waiting text, the 80-row cap and the
// shared price decimals, the lazy formatting of the rows in view, weights and highlights, the
// explorer links through an injected opener (https only), the previous market's tape during a switch,
// and the narrow and short edge cases. The run writes PNGs of the tape into
// build/<preset>/screenshots/book/.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <cmath>

#include "VeltraneApp/book/TradeTapeRows.h"
#include "VeltraneApp/book/TradeTapeSurface.h"
#include "VeltraneApp/book/TradeTapeView.h"
#include "VeltraneApp/design/MarketCrossfade.h"
#include "VeltraneCore/design/ChartDateFormat.h"
#include "tests/app/BookViewsTestSupport.h"
#include "tests/app/LayoutCheck.h"
#include "tests/app/MarketDataServiceFixture.h"
#include "tests/app/PaintLog.h"
#include "tests/app/ScreenReaderView.h"

using namespace veltrane;
using namespace veltrane::test;

namespace {

using Access = MarketDataServiceTestAccess;
using LinkMap = TradeTapeRows::LinkMap;

Trade tradeOf(std::int64_t tid, std::string side = "B", std::string px = "100.5", std::string sz = "1",
              std::int64_t time = 1'700'000'000'000, std::string coin = "BTC") {
    return Trade{std::move(coin), std::move(side), std::move(px), std::move(sz), time, tid};
}

std::string explorer(const Trade& trade) { return "https://explorer.veltrane.test/tx/0x" + std::to_string(trade.tid); }

// One tape surface in a window of its own, fed the inputs the test writes.
struct SurfaceRig {
    NumberStyle style;
    std::vector<QUrl> opened;
    QWidget host;
    TradeTapeSurface* surface = nullptr;

    explicit SurfaceRig(BookViewEnvironment environment = {}, QSize size = {310, 400}, std::string zone = "UTC") {
        paintAsWindow(host, environment.scheme);
        surface = new TradeTapeSurface(environment, style.numbers, ChartDateFormat::shared("en_GB", zone), &host);
        surface->rows()->openURL = [this](const QUrl& url) { opened.push_back(url); };
        host.resize(size);
        surface->resize(size);
        host.show();
        settle();
    }
    void show(std::vector<Trade> trades, LinkMap links = {}, bool alertsLimited = false) {
        TradeTapeSurface::Inputs in;
        in.trades = SharedList<Trade>(std::move(trades));
        in.live = true;
        in.status = "Live";
        in.caption = "BTC";
        in.sizeDecimals = 3;
        in.alertsLimited = alertsLimited;
        in.explorerURLs = SharedValue<LinkMap>(std::move(links));
        in.tokenSymbol = "BTC";
        surface->setInputs(std::move(in));
        settle();
    }
    TradeTapeRows& rows() const { return *surface->rows(); }
};

TEST(TradeTapeSurface, WithoutTradesTheTapeWaits) {
    SurfaceRig r;
    r.show({});
    EXPECT_TRUE(r.surface->waiting());
    EXPECT_FALSE(r.rows().isVisible());
    EXPECT_EQ(r.surface->sizeTitle().toStdString(), "Size (BTC)");
    r.show({tradeOf(1)});
    EXPECT_FALSE(r.surface->waiting());
    EXPECT_TRUE(r.rows().isVisible());
}

TEST(TradeTapeSurface, EightyRowsAtMostWhileEveryPriceCountsForTheDecimals) {
    SurfaceRig r;
    std::vector<Trade> trades;
    for (int i = 0; i < 80; ++i) trades.push_back(tradeOf(100 - i, "B", "100.5"));
    trades.push_back(tradeOf(1, "A", "99.125"));  // the oldest, which gets no row
    r.show(trades);
    EXPECT_EQ(r.rows().rowCount(), 80u);
    EXPECT_EQ(r.rows().priceDecimals(), 3);
    // Only the rows in view are formatted.
    r.rows().viewport()->repaint();
    const std::size_t inView = static_cast<std::size_t>(std::ceil(r.rows().viewport()->height() / 23.0));
    EXPECT_GT(r.rows().formattedRows(), 1u);
    EXPECT_LE(r.rows().formattedRows(), inView + 1);
    EXPECT_EQ(r.rows().row(0).price, "100.500");
}

TEST(TradeTapeSurface, TheOffsetStaysWhereTheUserLeftItWhenTradesArrive) {
    SurfaceRig r;
    std::vector<Trade> trades;
    for (int i = 0; i < 40; ++i) trades.push_back(tradeOf(1000 - i));
    r.show(trades);
    r.rows().verticalScrollBar()->setValue(46);
    trades.insert(trades.begin(), tradeOf(2000));
    r.show(trades);
    EXPECT_EQ(r.rows().verticalScrollBar()->value(), 46);
}

TEST(TradeTapeSurface, RowsWeighLargeTradesAndSellsPointDown) {
    SurfaceRig r;
    r.show({tradeOf(4, "B", "1000", "100.001"), tradeOf(3, "B", "1000", "100"), tradeOf(2, "A", "1000", "50"),
            tradeOf(1, "B", "1000", "10")});
    EXPECT_EQ(r.rows().row(0).weight, TapeWeight::bold);
    EXPECT_DOUBLE_EQ(r.rows().row(0).highlight, 0.06);
    EXPECT_EQ(r.rows().row(1).weight, TapeWeight::semibold);
    EXPECT_DOUBLE_EQ(r.rows().row(1).highlight, 0.025);
    EXPECT_EQ(r.rows().row(2).weight, TapeWeight::medium);
    EXPECT_EQ(r.rows().row(3).weight, TapeWeight::regular);
    EXPECT_EQ(r.rows().row(2).arrow, "↓");
    EXPECT_EQ(r.rows().row(2).toolTip, "Sell · 50 at 1000 · $50,000.00");
    EXPECT_EQ(r.rows().row(2).accessibilityLabel.rfind("Sell trade, price 1000, quantity 50, at ", 0), 0u);
}

TEST(TradeTapeSurface, TimesAreInTheZoneWithTheSecondsFractionDropped) {
    SurfaceRig r({}, {310, 400}, "Europe/Paris");
    r.show({tradeOf(2, "B", "1", "1", 999), tradeOf(1, "B", "1", "1", 0)});
    EXPECT_EQ(r.rows().row(0).time, "01:00:00");
    EXPECT_EQ(r.rows().row(1).time, "01:00:00");
}

TEST(TradeTapeSurface, ExplorerLinksOpenThroughTheOpenerOnlyForHttpsLinks) {
    SurfaceRig r;
    const Trade linked = tradeOf(3);
    const Trade plain = tradeOf(2);
    const Trade odd = tradeOf(1);
    r.show({linked, plain, odd}, {{linked.id(), explorer(linked)}, {odd.id(), "file:///etc/passwd"}});
    ASSERT_TRUE(r.rows().link(0));
    EXPECT_FALSE(r.rows().link(1));
    EXPECT_FALSE(r.rows().link(2));
    QTest::mouseClick(r.rows().viewport(), Qt::LeftButton, {}, r.rows().linkRect(0).center().toPoint());
    QTest::mouseClick(r.rows().viewport(), Qt::LeftButton, {}, r.rows().linkRect(1).center().toPoint());
    QTest::mouseClick(r.rows().viewport(), Qt::LeftButton, {}, r.rows().linkRect(2).center().toPoint());
    ASSERT_EQ(r.opened.size(), 1u);
    EXPECT_EQ(r.opened.front().toString().toStdString(), explorer(linked));
    // The linked icon shows a pointing hand, the dimmed one does not. The moves are delivered to the
    // rows themselves: QTest's move warps the system pointer instead, whose event a real display (X)
    // delivers some time later.
    const auto moveTo = [&](QPointF at) {
        QWidget* viewport = r.rows().viewport();
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    };
    moveTo(r.rows().linkRect(0).center());
    EXPECT_EQ(r.rows().viewport()->cursor().shape(), Qt::PointingHandCursor);
    moveTo(r.rows().linkRect(1).center());
    EXPECT_NE(r.rows().viewport()->cursor().shape(), Qt::PointingHandCursor);
    // Screen readers see each row, and a link only where one opens.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(r.rows().viewport());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->childCount(), 4);
    EXPECT_EQ(list->child(1)->role(), QAccessible::Link);
    // The link, the row's Tab stop, names the trade it opens and says where it leads.
    EXPECT_EQ(list->child(1)->text(QAccessible::Name).toStdString(), r.rows().row(0).accessibilityLabel);
    EXPECT_EQ(list->child(1)->text(QAccessible::Description).toStdString(), "View transaction in Veltrane Explorer");
    list->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(r.opened.size(), 2u);
    EXPECT_EQ(list->child(2)->role(), QAccessible::ListItem);
    EXPECT_EQ(list->child(2)->text(QAccessible::Name).toStdString(), r.rows().row(1).accessibilityLabel);
}

// The rows with links are one named Tab stop: the arrows move the keyboard between the linked rows
// (scrolling the row into view), Return and Space open the row's link as a click does, the row is
// outlined and its link is the element a screen reader sees focused. Without a link there is no stop.
TEST(TradeTapeSurface, TheKeyboardReachesEveryLinkAndOpensItAsAClickDoes) {
    SurfaceRig r({}, {310, 120});
    QPushButton before(QStringLiteral("Before"), &r.host);
    before.setGeometry(0, 0, 1, 1);
    before.show();
    r.host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&r.host));
    std::vector<Trade> trades;
    for (int i = 0; i < 30; ++i) trades.push_back(tradeOf(100 - i));
    LinkMap links{{trades[0].id(), explorer(trades[0])}, {trades[2].id(), explorer(trades[2])},
                  {trades[25].id(), explorer(trades[25])}};
    r.show(trades, links);
    QWidget* stop = r.rows().viewport();
    EXPECT_EQ(r.rows().focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(stop->focusPolicy(), Qt::TabFocus);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(stop);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->text(QAccessible::Name).toStdString(), "Recent trades");
    const QImage unfocused = stop->grab().toImage();
    // The one element a screen reader sees focused: the link of that row.
    const auto focusedLink = [&]() -> std::optional<std::size_t> {
        std::optional<std::size_t> found;
        int focused = 0;
        for (int i = 0; i < list->childCount(); ++i) {
            if (!list->child(i)->state().focused) continue;
            ++focused;
            if (list->child(i)->role() != QAccessible::Link) return std::nullopt;
            for (std::size_t row = 0; row < r.rows().rowCount(); ++row) {
                const QRect box = r.rows().linkRect(row).toAlignedRect();
                if (list->child(i)->rect() == QRect(stop->mapToGlobal(box.topLeft()), box.size())) found = row;
            }
        }
        return focused == 1 ? found : std::nullopt;
    };

    before.setFocus(Qt::TabFocusReason);
    QTest::keyClick(&before, Qt::Key_Tab);
    settle();
    ASSERT_TRUE(stop->hasFocus());
    ASSERT_EQ(r.rows().keyboardRow(), std::optional<std::size_t>(0));
    // Tab's stop is the tape itself: no link is focused for a screen reader until the arrows move.
    EXPECT_EQ(focusedLink(), std::nullopt);
    const QRect top = r.rows().rowRect(0).toAlignedRect();
    EXPECT_NE(stop->grab().toImage().copy(top), unfocused.copy(top)) << "the keyboard's row shows no outline";

    // Down skips the row without a link.
    QTest::keyClick(stop, Qt::Key_Down);
    EXPECT_EQ(r.rows().keyboardRow(), std::optional<std::size_t>(2));
    EXPECT_EQ(focusedLink(), std::optional<std::size_t>(2));
    QTest::keyClick(stop, Qt::Key_Return);
    ASSERT_EQ(r.opened.size(), 1u);
    EXPECT_EQ(r.opened.back().toString().toStdString(), explorer(trades[2]));
    // A row below the view is scrolled into it.
    QTest::keyClick(stop, Qt::Key_Down);
    EXPECT_EQ(r.rows().keyboardRow(), std::optional<std::size_t>(25));
    const QRectF shown = r.rows().rowRect(25);
    EXPECT_GE(shown.top(), 0);
    EXPECT_LE(shown.bottom(), stop->height());
    EXPECT_EQ(focusedLink(), std::optional<std::size_t>(25));
    QTest::keyClick(stop, Qt::Key_Space);
    ASSERT_EQ(r.opened.size(), 2u);
    EXPECT_EQ(r.opened.back().toString().toStdString(), explorer(trades[25]));
    QTest::keyClick(stop, Qt::Key_Down);
    EXPECT_EQ(r.rows().keyboardRow(), std::optional<std::size_t>(25));
    QTest::keyClick(stop, Qt::Key_Home);
    EXPECT_EQ(r.rows().keyboardRow(), std::optional<std::size_t>(0));
    EXPECT_EQ(r.rows().rowRect(0).top(), 0);
    QTest::keyClick(stop, Qt::Key_End);
    EXPECT_EQ(r.rows().keyboardRow(), std::optional<std::size_t>(25));
    QTest::keyClick(stop, Qt::Key_Up);
    EXPECT_EQ(r.rows().keyboardRow(), std::optional<std::size_t>(2));

    // Coming back by Tab, the keyboard starts again at the newest linked row.
    QTest::keyClick(stop, Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_FALSE(stop->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(stop->hasFocus());
    EXPECT_EQ(r.rows().keyboardRow(), std::optional<std::size_t>(0));
    QTest::keyClick(stop, Qt::Key_Down);
    EXPECT_EQ(r.rows().keyboardRow(), std::optional<std::size_t>(2));

    // A new trade pushes the keyboard's trade down with it.
    trades.insert(trades.begin(), tradeOf(500));
    r.show(trades, links);
    EXPECT_EQ(r.rows().keyboardRow(), std::optional<std::size_t>(3));
    QTest::keyClick(stop, Qt::Key_Enter);
    ASSERT_EQ(r.opened.size(), 3u);
    EXPECT_EQ(r.opened.back().toString().toStdString(), explorer(trades[3]));

    // Without a link the rows are no Tab stop, and the keys open nothing.
    r.show(trades, {});
    EXPECT_EQ(stop->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(r.rows().keyboardRow());
    QTest::keyClick(stop, Qt::Key_Return);
    EXPECT_EQ(r.opened.size(), 3u);
}

// A screen reader finds the tape's Tab stop focused as "Recent trades", not as whichever trade is newest;
// each trade, with its link, is the focused element once the arrows move the keyboard to it.
TEST(TradeTapeSurface, TheTabStopIsTheTapeAndTheArrowsFocusEachTrade) {
    SurfaceRig r({}, {310, 120});
    QPushButton before(QStringLiteral("Before"), &r.host);
    before.setGeometry(0, 0, 1, 1);
    before.show();
    r.host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&r.host));
    std::vector<Trade> trades;
    for (int i = 0; i < 4; ++i) trades.push_back(tradeOf(100 - i));
    r.show(trades, {{trades[0].id(), explorer(trades[0])}, {trades[1].id(), explorer(trades[1])}});
    QWidget* stop = r.rows().viewport();
    before.setFocus(Qt::TabFocusReason);
    QTest::keyClick(&before, Qt::Key_Tab);
    settle();
    ASSERT_TRUE(stop->hasFocus());
    EXPECT_EQ(focusedElementName(stop), "Recent trades");

    QTest::keyClick(stop, Qt::Key_Down);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(stop);
    std::string second;
    for (int i = 0; i < list->childCount(); ++i) {
        const QRect box = r.rows().linkRect(1).toAlignedRect();
        if (list->child(i)->role() == QAccessible::Link &&
            list->child(i)->rect() == QRect(stop->mapToGlobal(box.topLeft()), box.size())) {
            second = list->child(i)->text(QAccessible::Name).toStdString();
        }
    }
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(focusedElementName(stop), second);
}

TEST(TradeTapeSurface, TheWarningShowsOnlyWhileAlertsAreLimited) {
    SurfaceRig r;
    r.show({tradeOf(1)}, {}, true);
    ASSERT_NE(r.surface->warning(), nullptr);
    EXPECT_EQ(r.surface->warning()->accessibleName().toStdString(), "Live trade alerts have limited coverage");
    EXPECT_EQ(r.surface->statusDot()->accessibleName().toStdString(), "Live");
    r.show({tradeOf(1)}, {}, false);
    EXPECT_EQ(r.surface->warning(), nullptr);
}

TEST(TradeTapeSurface, NarrowAndShortTapesClipTheirRowsAway) {
    SurfaceRig narrow({}, {29, 400});
    narrow.show({tradeOf(1)});
    EXPECT_DOUBLE_EQ(narrow.surface->contentWidth(), 0);
    SurfaceRig flat({}, {310, 51});
    flat.show({tradeOf(1)});
    EXPECT_EQ(flat.rows().height(), 0);
    SurfaceRig twice(BookViewEnvironment{.scale = 2}, {620, 103});
    twice.show({tradeOf(1)});
    EXPECT_EQ(twice.rows().height(), 0);
}

// The column titles and the rows' price, size and time keep a gap between columns at every text size
// and at the widths the workspace gives the tape: none runs into its neighbour, none leaves the tape.
TEST(TradeTapeSurface, TitlesAndCellsKeepAGapBetweenColumnsAtEveryTextSize) {
    struct Case {
        double scale;
        int width;
    };
    const Case cases[] = {{1, 200}, {1, 255}, {1, 340}, {1.5, 300}, {2, 300}, {2, 400}, {2, 460}, {2, 680}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " px at " + std::to_string(c.scale));
        SurfaceRig r(BookViewEnvironment{.scale = c.scale}, QSize(c.width, qRound(260 * c.scale)));
        std::vector<Trade> trades;
        const char* sizes[] = {"12345.678", "0.25", "1.5", "99999.999", "7", "420.05"};
        for (int i = 0; i < 6; ++i) {
            trades.push_back(tradeOf(100 - i, i % 2 == 0 ? "A" : "B", i % 3 == 0 ? "104250.5" : "99.125",
                                     sizes[i], 1'700'000'000'000 - i * 61'700));
        }
        r.show(trades);
        r.surface->repaint();
        r.rows().viewport()->repaint();
        const auto count = [](const std::vector<PaintedTextRun>& runs, const QString& text) {
            return std::count_if(runs.begin(), runs.end(), [&](const PaintedTextRun& run) { return run.text == text; });
        };
        const std::vector<PaintedTextRun> titles = r.surface->paintedTextRuns();
        EXPECT_EQ(count(titles, r.surface->sizeTitle()), 1);
        EXPECT_EQ(count(titles, QStringLiteral("Time")), 1);
        EXPECT_EQ(layout_check::crowdedTexts(*r.surface).join(QLatin1Char('\n')).toStdString(), "");
        const std::vector<PaintedTextRun> cells = r.rows().paintedTextRuns();
        EXPECT_EQ(count(cells, QString::fromStdString(r.rows().row(0).quantity)), 1);
        EXPECT_EQ(count(cells, QString::fromStdString(r.rows().row(1).time)), 1);
        EXPECT_EQ(layout_check::crowdedTexts(r.rows()).join(QLatin1Char('\n')).toStdString(), "");
        for (const PaintedTextRun& run : titles) {
            EXPECT_GE(run.box.left(), 0) << run.text.toStdString();
            EXPECT_LE(run.box.right(), r.surface->width()) << run.text.toStdString();
        }
        for (const PaintedTextRun& run : cells) {
            EXPECT_GE(run.box.left(), 0) << run.text.toStdString();
            EXPECT_LE(run.box.right(), r.rows().viewport()->width()) << run.text.toStdString();
        }
    }
}

// MARK: - The view over the service

const std::string kHash = "0x" + std::string(64, 'b');

struct TapeRig {
    MarketDataServiceFixture f;
    NumberStyle style;
    std::vector<QUrl> opened;
    QWidget host;
    TradeTapeView* view = nullptr;
    double now = 200;

    TapeRig() {
        Market btc = f.btc;
        btc.symbol = "BTC";
        Access::select(f.s(), btc);
        Access::setConnection(f.s(), ConnectionState::live);
        TradeTapeView::Options options{{}, [this](const QUrl& url) { opened.push_back(url); }, "UTC"};
        view = new TradeTapeView({f.s().directory(), f.s().tape(), f.s().candles(), f.s().status()}, style.numbers,
                                 options, &host);
        host.resize(310, 300);
        view->resize(310, 300);
        host.show();
        settle();
    }
    // A trade of the selected market streamed in and published, with its transaction hash.
    void stream(const Trade& trade, const std::string& hash) {
        const JSONValue json = trade.toJSON();
        JSONValue::Object object(json.object().begin(), json.object().end());
        object.emplace_back("hash", JSONValue(hash));
        f.s().ingest(SocketMessage{"trades", JSONValue(JSONValue::Array{JSONValue(std::move(object))})}, "BTC",
                     Timeframe::m15, trade.time + 100);
        f.s().flushFrame(now += 0.5);
        f.frames.flush();
        settle();
    }
};

TEST(TradeTapeView, ThePreviousTapeIsMutedNamedAndKeepsItsLinksWhileATimeframeSwitchShowsNone) {
    TapeRig r;
    EXPECT_FALSE(r.view->crossfade()->inputs().incomingReady);
    const Trade old = tradeOf(9, "A", "3000", "1", 1'700'000'000'000);
    r.stream(old, kHash);
    ASSERT_EQ(r.f.s().tape().trades().size(), 1u);
    EXPECT_TRUE(r.view->crossfade()->inputs().incomingReady);

    MarketPresentationSnapshot snapshot;
    snapshot.market = r.f.s().directory().selected().value();
    snapshot.trades = r.f.s().tape().trades();
    Access::setPrevious(r.f.s(), snapshot);
    Access::beginTransition(r.f.s(), r.f.now());
    r.f.frames.flush();
    settle();
    ASSERT_NE(r.view->previous(), nullptr);
    const TradeTapeSurface& previous = *r.view->previous();
    EXPECT_EQ(previous.inputs().caption, "BTC · Previous");
    EXPECT_EQ(previous.inputs().status, "Previous market");
    EXPECT_EQ(previous.statusDot()->accessibleName().toStdString(), "Previous market");
    EXPECT_FALSE(previous.inputs().live);
    EXPECT_EQ(previous.warning(), nullptr);
    EXPECT_NE(r.view->current()->statusDot()->accessibleName().toStdString(), "Previous market");
    EXPECT_TRUE(r.view->crossfade()->inputs().showsOutgoing);
    r.view->previous()->rows()->activateLink(0);
    ASSERT_EQ(r.opened.size(), 1u);
    EXPECT_TRUE(r.opened.front().toString().endsWith(QString::fromStdString(kHash)));

    r.f.s().changeTimeframe(Timeframe::h1, r.f.now());
    r.f.frames.flush();
    settle();
    EXPECT_EQ(r.f.s().candles().transitionKind(), MarketVisualTransition::Kind::timeframe);
    EXPECT_FALSE(r.view->crossfade()->inputs().showsOutgoing);
}

TEST(TradeTapeView, AFrameThatLeavesTheTapeAsItWasKeepsItsRowsAndATradeAfterItStillShows) {
    TapeRig r;
    const Trade first = tradeOf(1, "B", "1234.5", "1", 1'700'000'000'000);
    r.stream(first, kHash);
    TradeTapeRows& rows = *r.view->current()->rows();
    ASSERT_EQ(rows.rowCount(), 1u);
    ASSERT_EQ(rows.formattedRows(), 1u);  // painted
    const SharedList<Trade> shown = r.view->current()->inputs().trades;

    // The service changes something else: the tape is followed, and keeps its rows as formatted.
    Access::setLastUpdate(r.f.s(), 1'700'000'000'500);
    r.f.frames.flush();
    EXPECT_TRUE(r.view->current()->inputs().trades.sharesStorageWith(shown));
    EXPECT_EQ(rows.formattedRows(), 1u);
    settle();

    // A trade in the next frame still reaches the tape, on top, with its link and the shared decimals.
    const std::string secondHash = "0x" + std::string(64, 'c');
    r.stream(tradeOf(2, "A", "1234.25", "2", 1'700'000'001'000), secondHash);
    ASSERT_EQ(rows.rowCount(), 2u);
    EXPECT_EQ(rows.priceDecimals(), 2);
    EXPECT_EQ(rows.row(0).price, "1,234.25");
    EXPECT_EQ(rows.row(1).price, "1,234.50");
    ASSERT_TRUE(rows.link(0).has_value());
    EXPECT_TRUE(rows.link(0)->toString().endsWith(QString::fromStdString(secondHash)));
    ASSERT_TRUE(rows.link(1).has_value());
    EXPECT_TRUE(rows.link(1)->toString().endsWith(QString::fromStdString(kHash)));
}

TEST(TradeTapeView, ANewNumberStyleReachesTheRowsAtTheNextFollowWithoutANewTrade) {
    TapeRig r;
    r.stream(tradeOf(1, "B", "1234.5", "1", 1'700'000'000'000), kHash);
    TradeTapeRows& rows = *r.view->current()->rows();
    ASSERT_EQ(rows.row(0).price, "1,234.5");
    r.style.numbers.select(NumberFormattingStyle::dotComma);
    Access::setLastUpdate(r.f.s(), 1'700'000'000'500);
    r.f.frames.flush();
    settle();
    EXPECT_EQ(rows.row(0).price, "1.234,5");
}

// Trades arrive many times a second: the rows they push down keep their formatted texts, only the
// rows draw again (not the header or the column titles above them), and the window then shows what a
// whole drawing shows.
TEST(TradeTapeSurface, NewTradesDrawOnlyTheRowsAndKeepTheTextsOfTheRowsTheyPushDown) {
    SurfaceRig r;
    std::vector<Trade> trades;
    for (int i = 0; i < 8; ++i) trades.push_back(tradeOf(100 - i, i % 2 ? "A" : "B", "100.5", std::to_string(1 + i)));
    LinkMap links;
    for (const Trade& trade : trades) links.emplace(trade.id(), explorer(trade));
    r.show(trades, links);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&r.host));
    settle();
    const std::size_t shown = r.rows().formattedRows();
    ASSERT_EQ(shown, trades.size());
    test::PaintLog log(r.surface);
    log.settle();
    log.forget();

    // Two trades on top, with their links.
    trades.insert(trades.begin(), {tradeOf(102, "B", "100.5", "3"), tradeOf(101, "A", "100.5", "2")});
    for (const Trade& trade : trades) links.emplace(trade.id(), explorer(trade));
    TradeTapeSurface::Inputs in = r.surface->inputs();
    in.trades = SharedList<Trade>(trades);
    in.explorerURLs = SharedValue<LinkMap>(links);
    r.surface->setInputs(in);
    EXPECT_EQ(r.rows().formattedRows(), shown) << "the rows pushed down were formatted again";
    log.settle();
    EXPECT_EQ(r.rows().formattedRows(), trades.size());
    EXPECT_EQ(r.rows().row(0).quantity, "3.000");
    EXPECT_EQ(r.rows().row(2).quantity, "1.000");
    ASSERT_TRUE(r.rows().link(2).has_value());
    EXPECT_TRUE(r.rows().link(2)->toString().endsWith(QStringLiteral("0x100")));
    EXPECT_TRUE(log.painted.contains(r.rows().viewport()));
    EXPECT_FALSE(log.painted.contains(r.surface->statusDot())) << "the header's dot was drawn again";
    const int top = static_cast<int>((TradeTapeSurface::headerHeight + TradeTapeSurface::titlesHeight));
    EXPECT_FALSE(log.own.intersects(QRect(0, 0, r.surface->width(), top))) << "the header or titles were drawn again";
    // What the rows' and header's texts were, as drawn.
    bool titleKept = false;
    for (const auto& run : r.surface->paintedTextRuns()) titleKept = titleKept || run.text == QStringLiteral("Price");
    EXPECT_TRUE(titleKept);
    const QImage onScreen = r.host.screen()->grabWindow(r.host.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage whole = r.host.grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (!onScreen.isNull()) {
        ASSERT_EQ(onScreen.size(), whole.size());
        EXPECT_TRUE(onScreen == whole) << "the window does not show what a whole drawing shows";
    }

    // A new caption draws the header again.
    log.forget();
    in.caption = "BTC · 2";
    r.surface->setInputs(in);
    log.settle();
    EXPECT_TRUE(log.own.intersects(QRect(0, 0, r.surface->width(), top)));
}

TEST(TradeTapeSurface, ALinkArrivingForATradeAlreadyShownOpensWithoutReformattingTheRows) {
    SurfaceRig r;
    const Trade trade = tradeOf(7);
    TradeTapeSurface::Inputs in;
    in.trades = SharedList<Trade>({trade});
    in.live = true;
    in.status = "Live";
    in.caption = "BTC";
    in.sizeDecimals = 3;
    in.tokenSymbol = "BTC";
    r.surface->setInputs(in);
    settle();
    ASSERT_EQ(r.rows().formattedRows(), 1u);
    EXPECT_FALSE(r.rows().link(0).has_value());

    in.explorerURLs = SharedValue<LinkMap>(LinkMap{{trade.id(), explorer(trade)}});
    r.surface->setInputs(in);
    EXPECT_EQ(r.rows().formattedRows(), 1u);
    ASSERT_TRUE(r.rows().link(0).has_value());
    r.rows().activateLink(0);
    ASSERT_EQ(r.opened.size(), 1u);
    EXPECT_EQ(r.opened.front().toString().toStdString(), explorer(trade));

    // The header follows alone: the rows stay as they were.
    in.live = false;
    in.status = "Stale";
    r.surface->setInputs(in);
    EXPECT_EQ(r.surface->statusDot()->accessibleName().toStdString(), "Stale");
    EXPECT_EQ(r.rows().formattedRows(), 1u);
}

TEST(TradeTapeSurface, Screenshots) {
    const QString folder = screenshotFolder();
    if (folder.isEmpty()) GTEST_SKIP() << "no screenshot folder named";
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const double scale : {1.0, 2.0}) {
            const QString suffix = QString::fromLatin1(scheme == ColorScheme::dark ? "-dark-" : "-light-") +
                                   QString::number(qRound(scale * 100));
            BookViewEnvironment environment;
            environment.scheme = scheme;
            environment.scale = scale;
            SurfaceRig r(environment, QSize(qRound(310 * scale), qRound(260 * scale)));
            std::vector<Trade> trades;
            LinkMap links;
            const char* sizes[] = {"120.5", "0.25", "60", "1.5", "15", "0.003", "2", "75"};
            for (int i = 0; i < 16; ++i) {
                Trade t = tradeOf(100 - i, i % 3 == 0 ? "A" : "B", i % 2 == 0 ? "1000.5" : "1000.25", sizes[i % 8],
                                  1'700'000'000'000 - i * 1'700);
                if (i % 4 != 1) links.emplace(t.id(), explorer(t));
                trades.push_back(t);
            }
            r.show(trades, links, true);
            ASSERT_TRUE(test::saveChecked(r.host, folder + QStringLiteral("/Tape") + suffix + QStringLiteral(".png")));
            r.show({}, {}, false);
            ASSERT_TRUE(test::saveChecked(r.host, folder + QStringLiteral("/Tape-waiting") + suffix + QStringLiteral(".png")));
        }
    }
}

} // namespace
