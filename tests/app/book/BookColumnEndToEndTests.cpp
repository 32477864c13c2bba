// The book column and the trade tape over a real workspace on the loopback venue: HTTPS and WebSocket
// test servers on 127.0.0.1 play the catalog, the selected market's books and trades (with and
// without transaction hashes); frames are published by hand and every clock is virtual. Clicks go
// through the workspace's own book commands into the order draft.

#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QTest>

#include "VeltraneApp/book/BookLadder.h"
#include "VeltraneApp/book/BookSurface.h"
#include "VeltraneApp/book/BookView.h"
#include "VeltraneApp/book/TradeTapeRows.h"
#include "VeltraneApp/book/TradeTapeSurface.h"
#include "VeltraneApp/book/TradeTapeView.h"
#include "VeltraneApp/design/MarketCrossfade.h"
#include "tests/app/BookViewsTestSupport.h"
#include "tests/app/WorkspaceViewFixture.h"
#include "VeltraneApp/workspace/WorkspaceTicketCommands.h"
#include "VeltraneApp/workspace/WorkspaceSelectionCommands.h"

using namespace veltrane;
using namespace veltrane::test;

namespace {

using Cell = BookLadder::Cell;
using Access = MarketDataServiceTestAccess;

std::string levels(const std::vector<std::pair<std::string, std::string>>& side) {
    std::string out = "[";
    for (const auto& [px, sz] : side) {
        if (out.size() > 1) out += ",";
        out += R"({"px":")" + px + R"(","sz":")" + sz + R"(","n":1})";
    }
    return out + "]";
}

std::string snapshot(std::int64_t time, const std::vector<std::pair<std::string, std::string>>& bids,
                     const std::vector<std::pair<std::string, std::string>>& asks) {
    return R"({"channel":"l2","data":{"s":{"coin":"BTC","time":)" + std::to_string(time) + R"(,"levels":[)" +
           levels(bids) + "," + levels(asks) + "]}}}";
}

const std::string kHash = "0x" + std::string(64, 'a');

struct Column {
    WorkspaceViewFixture v;
    std::shared_ptr<WebSocketTestServer::Session> prices;
    std::shared_ptr<WebSocketTestServer::Session> book;
    NumberStyle style;
    std::shared_ptr<double> uptime = std::make_shared<double>(50.0);
    std::vector<QUrl> opened;
    QWidget host;
    BookView* view = nullptr;
    TradeTapeView* tape = nullptr;
    double frame = 300;

    // The workspace live on BTC over the loopback servers (as the window's views see it).
    bool start() {
        if (!v.f.start()) return false;
        prices = v.f.nextSession("allMids");
        if (!prices) return false;
        prices->sendText(contextsBatch({"100.25", "3120.25"}));
        book = v.f.nextSession("l2");
        if (!book) return false;
        // The prices of the books the tests send next, at other sizes.
        book->sendText(snapshot(7, {{"100", "1"}, {"99.5", "1"}}, {{"100.5", "1"}, {"101", "1"}}));
        if (!v.f.runUntil([&] { return market().status().connection() == ConnectionState::live; })) return false;
        if (!v.f.runUntil([&] { return market().directory().priceConnection() == ConnectionState::live; })) return false;
        v.f.clock->advance(std::chrono::milliseconds(1500), [this] { v.f.loop.poll(); });
        if (!v.f.runUntil([&] {
                v.workspace->frames().publishFrame(frame += 0.3);
                return market().status().lastUpdate().has_value();
            })) {
            return false;
        }
        v.flush();
        BookView::Options options;
        options.uptime = [u = uptime] { return *u; };
        options.receiptClock = [c = v.f.clock] { return c->monotonicSeconds(); };
        options.l4.main = v.f.loop.executor();
        options.l4.frames = &v.f.frames;
        options.l4.pollsOnTimer = false;
        options.useBookSize = [w = v.workspace](const std::string& size, const std::string& coin) {
            w->ticketCommands().useBookSize(size, coin);
        };
        view = new BookView(v.workspace->bookPieces(), style.numbers, options, &host);
        view->setGeometry(0, 0, 310, 473);
        const MarketDataService& market = v.workspace->market();
        tape = new TradeTapeView({market.directory(), market.tape(), market.candles(), market.status()}, style.numbers,
                                 TradeTapeView::Options{{}, [this](const QUrl& url) { opened.push_back(url); }, "UTC"},
                                 &host);
        tape->setGeometry(0, 473, 310, 200);
        host.resize(310, 673);
        host.show();
        settle();
        return true;
    }
    MarketDataService& market() const { return v.workspace->market(); }
    // Sends what the venue streams and publishes the next frame once it arrived.
    bool deliver(const std::string& text, std::function<bool()> arrived) {
        book->sendText(text);
        const bool ok = v.f.runUntil([&] {
            v.f.clock->advance(std::chrono::milliseconds(20), [this] { v.f.loop.poll(); });
            v.workspace->frames().publishFrame(frame += 0.3);
            return arrived();
        });
        v.flush();
        settle();
        if (!ok) {
            ADD_FAILURE() << "book " << (market().bookGate().book() ? market().bookGate().book()->time : -1) << " connection "
                          << static_cast<int>(market().status().connection()) << " error " << market().status().error().value_or("") << " received " << market().bookGate().bookMetrics().received
                          << " published " << market().bookGate().bookMetrics().published << " pending "
                          << (Access::pendingBook(market()) ? Access::pendingBook(market())->time : -1)
                          << " sessions " << v.f.socketServer.connectionCount();
        }
        return ok;
    }
    bool deliverBook(std::int64_t time, const std::vector<std::pair<std::string, std::string>>& bids,
                     const std::vector<std::pair<std::string, std::string>>& asks) {
        return deliver(snapshot(time, bids, asks),
                       [&] { return market().bookGate().book() && market().bookGate().book()->time == time; });
    }
    BookLadder& ladder() const { return *view->live()->ladder(); }
    void click(bool ask, std::size_t index, Cell cell) {
        QTest::mouseClick(&ladder(), Qt::LeftButton, {}, ladder().cellRect(ask, index, cell).center().toPoint());
    }
};

// The workspace window makes its column before it is shown, so the book and the tape start as in an
// inactive window. They follow the window as it becomes active and inactive: inside a window that
// news comes as WindowActivate and WindowDeactivate (ActivationChange reaches the window alone), and
// without it the L4 book would never read its orders nor the ladders flash.
TEST(BookColumnEndToEnd, TheBookAndTheTapeFollowTheirWindowsActivation) {
    Column c;
    ASSERT_TRUE(c.start());
    // Another window is the active one, and the column starts as the window makes it.
    auto other = std::make_unique<QWidget>();
    other->resize(100, 100);
    other->show();
    other->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(other.get()));
    BookViewEnvironment inactive;
    inactive.active = false;
    c.view->setEnvironment(inactive);
    c.tape->setEnvironment(inactive);

    c.host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&c.host));
    settle();
    EXPECT_TRUE(c.view->environment().active);
    EXPECT_TRUE(c.tape->crossfade()->moves());

    other->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(other.get()));
    settle();
    EXPECT_FALSE(c.view->environment().active);
    EXPECT_FALSE(c.tape->crossfade()->moves());
    other.reset();
    settle();
}

TEST(BookColumnEndToEnd, ClicksFillTheDraftWithTheVenueTextsAndAskForTheTicketsFocus) {
    Column c;
    ASSERT_TRUE(c.start());
    ASSERT_TRUE(c.deliverBook(8, {{"100", "1.5"}, {"99.5", "3"}}, {{"100.5", "2"}, {"101", "0.5"}}));
    ASSERT_TRUE(c.market().bookGate().canUseBookQuotes());
    ASSERT_TRUE(c.ladder().content().enabled);
    const auto token = c.v.workspace->orderFocus().token();
    c.click(true, 1, Cell::price);  // the best ask, just above the spread row
    EXPECT_EQ(c.v.workspace->draft().price(), "100.5");
    EXPECT_NE(c.v.workspace->orderFocus().token(), token);
    // In quote units a size click still hands on the token amount as received.
    c.view->setQuoteUnits(true);
    settle();
    EXPECT_EQ(c.ladder().content().sizeTitle.toStdString(), "Size (USDC)");
    c.click(false, 1, Cell::size);
    EXPECT_EQ(c.v.workspace->draft().size(), "3");
}

TEST(BookColumnEndToEnd, ANewPriceFlashesASizeChangeDoesNotAndAnEqualBookLeavesTheFlashes) {
    Column c;
    ASSERT_TRUE(c.start());
    ASSERT_TRUE(c.deliverBook(8, {{"100", "1.5"}, {"99.5", "3"}}, {{"100.5", "2"}, {"101", "0.5"}}));
    EXPECT_TRUE(c.view->live()->flashes().bids().empty());
    ASSERT_TRUE(c.deliverBook(9, {{"100", "4"}, {"99.5", "3"}}, {{"100.5", "2"}, {"101", "0.5"}}));
    EXPECT_TRUE(c.view->live()->flashes().bids().empty());
    EXPECT_TRUE(c.view->live()->flashes().asks().empty());
    ASSERT_TRUE(c.deliverBook(10, {{"100.25", "1"}, {"100", "4"}}, {{"100.5", "2"}, {"101", "0.5"}}));
    ASSERT_EQ(c.view->live()->flashes().bids().count(0), 1u);
    EXPECT_TRUE(c.view->live()->flashes().asks().empty());
    const auto pulses = c.view->live()->flashes().bids();

    // The same book under a new revision leaves the flashes as they were.
    const auto revision = c.market().bookGate().bookRevision();
    Access::writeBook(c.market(), *c.market().bookGate().book());
    c.v.flush();
    settle();
    ASSERT_NE(c.market().bookGate().bookRevision(), revision);
    EXPECT_EQ(c.view->live()->flashes().bids(), pulses);

    // The first paint of each published book reports one view update, later paints none.
    c.ladder().repaint();
    const auto updates = c.market().bookGate().bookMetrics().viewUpdates;
    ASSERT_TRUE(c.deliverBook(11, {{"100.25", "2"}, {"100", "4"}}, {{"100.5", "2"}, {"101", "0.5"}}));
    c.ladder().repaint();
    EXPECT_EQ(c.market().bookGate().bookMetrics().viewUpdates, updates + 1);
    c.ladder().repaint();
    EXPECT_EQ(c.market().bookGate().bookMetrics().viewUpdates, updates + 1);
}

TEST(BookColumnEndToEnd, TheTapeListsStreamedTradesWithLinksOnlyWhereAHashCame) {
    Column c;
    ASSERT_TRUE(c.start());
    const std::string trades =
        R"({"channel":"trades","data":[{"coin":"BTC","side":"A","px":"100.5","sz":"2","time":1700000000000,"tid":7,"hash":")" +
        kHash + R"("},{"coin":"BTC","side":"B","px":"100.25","sz":"1","time":1699999999000,"tid":6}]})";
    ASSERT_TRUE(c.deliver(trades, [&] { return c.market().tape().trades().size() >= 2; }));
    TradeTapeRows& rows = *c.tape->current()->rows();
    ASSERT_GE(rows.rowCount(), 2u);
    EXPECT_EQ(rows.row(0).arrow, "↓");
    EXPECT_EQ(rows.row(0).price, "100.50");
    EXPECT_EQ(rows.row(0).time, "22:13:20");
    ASSERT_TRUE(rows.link(0));
    EXPECT_EQ(rows.link(0)->scheme().toStdString(), "https");
    EXPECT_FALSE(rows.link(1));
    rows.activateLink(0);
    rows.activateLink(1);
    ASSERT_EQ(c.opened.size(), 1u);
    EXPECT_TRUE(c.opened.front().toString().endsWith(QString::fromStdString(kHash)));
}

TEST(BookColumnEndToEnd, AMarketSwitchFadesOutThePreviousLadderAndTape) {
    Column c;
    ASSERT_TRUE(c.start());
    ASSERT_TRUE(c.deliverBook(8, {{"100", "1.5"}}, {{"100.5", "2"}}));
    const auto eth = std::find_if(c.market().directory().markets().begin(), c.market().directory().markets().end(),
                                  [](const Market& m) { return m.coin == "ETH"; });
    ASSERT_NE(eth, c.market().directory().markets().end());
    c.v.workspace->selectionCommands().select(*eth);
    c.v.flush();
    settle();
    ASSERT_NE(c.view->previous(), nullptr);
    EXPECT_EQ(c.view->previous()->inputs().caption, c.market().candles().previousPresentation()->market.symbol + " · Previous");
    EXPECT_TRUE(c.view->crossfade()->inputs().showsOutgoing);
    EXPECT_TRUE(c.tape->crossfade()->inputs().showsOutgoing);
    // The new market's rows wait for the switch's book stage.
    EXPECT_FALSE(c.view->live()->ladder()->content().enabled);
}

TEST(BookColumnEndToEnd, ATimeframeSwitchShowsNoPreviousLadderOrTape) {
    Column t;
    ASSERT_TRUE(t.start());
    t.v.workspace->selectionCommands().setTimeframe(Timeframe::h1);
    t.v.flush();
    settle();
    EXPECT_FALSE(t.view->crossfade()->inputs().showsOutgoing);
    EXPECT_FALSE(t.tape->crossfade()->inputs().showsOutgoing);
}

} // namespace
