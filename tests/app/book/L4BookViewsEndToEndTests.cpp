// The L4 book column and the inspection sheet over the whole L4 road: a loopback provider stream (gRPC
// over TLS on 127.0.0.1) feeds a real L4 pump and engine, the workspace's market data service
// publishes its book, and the views read visible orders and pages through the service. Clicks go
// through the workspace's own commands. The run writes PNGs of the column in both modes and of the
// inspection sheet (light and dark, 100 % and 200 % text) into build/<preset>/screenshots/book/.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTableWidget>
#include <QTest>

#include "tests/app/BookViewsTestSupport.h"
#include "tests/app/LayoutCheck.h"
#include "VeltraneApp/application/BookPresentations.h"
#include "tests/app/WorkspaceStateFixture.h"
#include "VeltraneApp/book/BookSymbolButton.h"
#include "VeltraneApp/book/BookToolbar.h"
#include "VeltraneApp/book/L4OrderButtons.h"
#include "VeltraneApp/book/L4BookModePicker.h"
#include "VeltraneApp/book/L4InlineBookView.h"
#include "VeltraneApp/book/L4OrderInspectionView.h"
#include "VeltraneApp/book/L4OrdersSurface.h"
#include "VeltraneApp/book/SegmentedPicker.h"
#include "VeltraneApp/design/SecondaryButton.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/window/WorkspacePresentationView.h"
#include "VeltraneCore/l4/ProviderL4Client.h"
#include "VeltraneCore/l4/ProviderL4Configuration.h"
#include "VeltraneCore/marketdata/L4MarketDataFeed.h"
#include "VeltraneCore/marketdata/L4MarketDataPump.h"
#include "tests/l4/L4StreamTestMessages.h"
#include "tests/marketdata/L4PumpFakes.h"
#include "tests/marketdata/MarketDataEngineTestSupport.h"
#include "tests/support/L4StreamTestServer.h"

using namespace veltrane;
using namespace veltrane::test;

namespace {

using Access = MarketDataServiceTestAccess;
using Side = L4OrderIdentity::Side;
using Kind = L4DepthSurface::Item::Kind;

// The server and the profile share kHost, which ends in the first suffix, so the name the client
// expects is the one the server was set up with.
const ProviderL4Domains kDomains{".main.l4provider.test", ".trial.l4provider.test"};
const std::string kHost = "node7.main.l4provider.test";

// One snapshot block at height 123456: 250 bids at 100 from five owners, and a few levels either side.
std::vector<L4BookUpdatesUpdate> book() {
    std::vector<l4test::DiffFields> diffs;
    for (std::uint64_t oid = 1; oid <= 250; ++oid) {
        // The owner follows from the id: oid 1 belongs to owner(1) and oid 5 to owner(0), which
        // gives each of the five owners 50 orders. The sizes add up to 250 × 0.25 = 62.5, the
        // total the inspection summary shows.
        diffs.push_back({.oid = oid, .user = owner(static_cast<int>(oid % 5)), .px = "100", .sz = "0.25"});
    }
    // Each pair is a price and the size of one order, not of the level. Three bids of 1.5 at 99.5
    // make 4.5 in all, and two asks of 2 at 100.5 make 4.
    const std::vector<std::pair<std::string, std::string>> bids = {{"99.5", "1.5"}, {"99", "3"}, {"98.5", "0.75"}};
    const std::vector<std::pair<std::string, std::string>> asks = {{"100.5", "2"}, {"101", "0.5"}, {"101.5", "4"}};
    // Ids are incremented before use, so the bids here get 1001 to 1009 and the asks 1010 to 1015,
    // clear of the 1 to 250 at the price of 100.
    std::uint64_t oid = 1000;
    for (const auto& [px, sz] : bids) {
        for (int i = 0; i < 3; ++i) diffs.push_back({.oid = ++oid, .user = owner(i + 1), .px = px, .sz = sz});
    }
    for (const auto& [px, sz] : asks) {
        for (int i = 0; i < 2; ++i) diffs.push_back({.oid = ++oid, .user = owner(i + 2), .side = "A", .px = px, .sz = sz});
    }
    return {l4test::blockOf(123456, 1'700'000'000'000, true, diffs)};
}

// The workspace's selected BTC market streams from the provider through a real pump.
struct ColumnRig : WorkspaceStateFixture {
    MarketDataProfile profile{randomUUID(), ProviderL4Configuration(NetworkEnvironment::mainnet, kHost, kDomains)};
    std::shared_ptr<pumptest::CredentialControl> credentials = std::make_shared<pumptest::CredentialControl>();
    std::shared_ptr<pumptest::AuxiliaryControl> aux = std::make_shared<pumptest::AuxiliaryControl>();
    // reply() is static, so it can run here while the rig is still being constructed.
    L4StreamTestServer server{kHost, reply()};
    std::shared_ptr<L4MarketDataPump> pump;
    NumberStyle style;
    // Points to the workspace that buildOnFile returns by reference. The constructor sets it
    // first, and the destructor relies on it.
    Workspace* w = nullptr;

    ColumnRig() {
        w = &buildOnFile({"BTC", "ETH"});
        MarketDataService& s = w->market();
        // The clock is the fixture's. The base class is constructed before the rig's members, so
        // the clock, loop and frames are ready here.
        const auto budget = L4StreamBudget::make(1, 30, [c = clock] { return c->monotonicSeconds(); });
        pump = L4MarketDataPump::make(
            profile, std::make_shared<pumptest::FakeCredentials>(credentials),
            std::make_shared<ProviderMarketDataFeed>(profile.configuration,
                                                     ProviderL4ClientOptions{server.trustAnchorPEM(), server.address()},
                                                     clock),
            std::make_shared<pumptest::FakeAuxiliary>(aux), budget, L4MarketDataPump::kMaximumMessages,
            L4MarketDataPump::kMaximumBytes, {std::nullopt, clock});
        // Profile, transport and connection state are set directly, since the rig itself connects
        // the pump and reads from it.
        Access::setProfile(s, profile);
        Access::setTransport(s, pump);
        Access::setConnection(s, ConnectionState::connecting);
        // The descriptor carries the id of the profile given to the service and the pump, so all
        // three name the same source.
        const MarketDataSourceDescriptor source{MarketDataSourceID::providerL4, NetworkEnvironment::mainnet, profile.id};
        mdtest::run(pump->connect(NetworkEnvironment::mainnet,
                                  {JSONValue::Object{{"type", JSONValue("l2Book")}, {"coin", JSONValue("BTC")}}}, false,
                                  MarketDataSubscription{keyOf(marketOf("BTC")), BookGrouping::full, source}));
        std::shared_ptr<const PreparedMarketBook> prepared;
        // Batches without a book are skipped, up to ten in all.
        for (int i = 0; i < 10 && !prepared; ++i) prepared = mdtest::run(pump->receiveBatch()).book;
        // Ends the setup without a failure of its own, as ASSERT macros do not work in a
        // constructor. The tests' own checks then find no book.
        if (!prepared) return;
        EXPECT_TRUE(s.bufferPreparedBook(*prepared, "BTC"));
        // Publishes the buffered book at the fixture's current time. The frames flush that follows
        // runs the work this has queued for the next frame, so a column made afterwards starts
        // from the published book.
        s.flushFrame(now());
        frames.flush();
    }

    ~ColumnRig() {
        // The workspace's service drops the pump first, then the pump disconnects, and the rig's
        // own reference goes last.
        Access::setTransport(w->market(), nullptr);
        mdtest::run(pump->disconnect());
        pump.reset();
    }

    static L4StreamReply reply() {
        L4StreamReply reply;
        reply.messages = book();
        // The whole book is one message. Holding the stream open keeps its end from reaching the
        // pump while a test is still reading.
        reply.holdOpen = true;
        return reply;
    }

    // Width and height are in unscaled points and are multiplied by the environment's scale: the
    // default 340 by 760 becomes 680 by 1520 at 200 % text. Tests that pass a height thus choose
    // how many order rows fit.
    std::unique_ptr<L4InlineBookView> column(BookViewEnvironment environment = {}, double width = 340,
                                             double height = 760) {
        L4InlineBookView::Options options;
        options.environment = environment;
        options.main = loop.executor();
        options.frames = &frames;
        // With the timer off, a test decides when to poll by calling pollOnce() through
        // settleReads, so the results do not depend on real time. The uptime stands still for the
        // same reason.
        options.pollsOnTimer = false;
        options.uptime = [] { return 10.0; };
        auto view = std::make_unique<L4InlineBookView>(w->bookPieces(), style.numbers, options);
        paintAsWindow(*view, environment.scheme);
        view->resize(qRound(width * environment.scale), qRound(height * environment.scale));
        view->show();
        return view;
    }

    // Lets the column's read land and the column redraw with it.
    void settleReads(L4InlineBookView& view) {
        // Settling first lets a pending click, resize or mode change turn into a new request, so
        // that the poll reads for that one. The frame flush and second settle then bring the
        // result onto the screen.
        settle();
        view.pollOnce();
        EXPECT_TRUE(loop.runUntil([&] { return !view.readInFlight(); }));
        frames.flush();
        settle();
    }

    std::unique_ptr<L4OrderInspectionView> inspection(BookViewEnvironment environment = {}) {
        // The router must already hold an inspection, as it is dereferenced below. Callers run
        // inspect() on the column and flush the frames first.
        EXPECT_TRUE(w->router().orderInspection());
        L4OrderInspectionView::Options options;
        options.environment = environment;
        options.main = loop.executor();
        options.frames = &frames;
        auto view = std::make_unique<L4OrderInspectionView>(w->bookPieces(), *w->router().orderInspection(), style.numbers, options);
        paintAsWindow(*view, environment.scheme);
        view->show();
        // Having a page is not enough: the model must also be idle, or a click on a page button
        // could meet a read still under way.
        EXPECT_TRUE(loop.runUntil([&] { return view->model().page().has_value() && !view->model().busy(); }));
        frames.flush();
        settle();
        return view;
    }
};

QAbstractButton* levelButton(const L4DepthSurface& surface, const QString& px) {
    for (const auto& item : surface.items()) {
        // The kind is checked as well as the text, because rows of other kinds carry text too: an
        // order row shows its id, and oid 100 would read the same as the price 100. The cast
        // relies on level items being buttons.
        if (item.kind == Kind::level && item.text == px) return static_cast<QAbstractButton*>(item.widget);
    }
    return nullptr;
}

std::vector<QString> itemTexts(const L4DepthSurface& surface) {
    std::vector<QString> texts;
    // The spread gets a fixed word, so a comparison checks where it stands and not what it says.
    for (const auto& item : surface.items()) texts.push_back(item.kind == Kind::spread ? QStringLiteral("spread") : item.text);
    return texts;
}

TEST(L4BookViewsEndToEnd, ClickingALevelExpandsItAndAPriceClickFillsTheDraft) {
    ColumnRig r;
    ASSERT_TRUE(r.w->market().bookGate().canInspectL4Orders());
    auto view = r.column();
    r.settleReads(*view);
    L4DepthSurface& depth = *view->depthSurface();
    // The ladder runs from the highest ask down to the lowest bid, with the best prices on either
    // side of the spread.
    EXPECT_EQ(itemTexts(depth), (std::vector<QString>{"101.5", "101", "100.5", "spread", "100", "99.5", "99", "98.5"}));
    EXPECT_FALSE(view->request());  // an unexpanded ladder reads nothing
    EXPECT_EQ(depth.footerBlockText(), "Block 123456");

    // A click on the level at 100 expands it; the read brings its first orders under its row.
    QTest::mouseClick(levelButton(depth, "100"), Qt::LeftButton);
    settle();
    ASSERT_TRUE(view->expandedLevel());
    EXPECT_EQ(view->expandedLevel()->price, Decimal(100));
    ASSERT_TRUE(view->request());
    EXPECT_EQ(view->request()->mode, L4BookDisplayMode::depth);
    r.settleReads(*view);
    const auto texts = itemTexts(depth);
    // Index 8 is read below, so at least nine items must exist. The level at 100 keeps index 4,
    // its first orders take 5 to 7, and the link to the full list comes after them.
    ASSERT_GE(texts.size(), 9U);
    EXPECT_EQ(texts[4], "100");
    EXPECT_EQ(texts[5], "1");
    EXPECT_EQ(texts[8], "View all 250 orders");
    EXPECT_TRUE(view->depthUsable());

    // A price of the ladder goes into the draft through the workspace.
    auto* level = levelButton(depth, "99.5");
    ASSERT_NE(level, nullptr);
    // Calls the view's price command directly, because a click on the level button would expand
    // the level. The draft must end up as a limit order with the price text unchanged.
    view->usePrice("99.5");
    EXPECT_EQ(r.w->draft().price(), "99.5");
    EXPECT_EQ(r.w->draft().kind(), OrderKind::limit);

    // A second click collapses the level.
    QTest::mouseClick(levelButton(depth, "100"), Qt::LeftButton);
    settle();
    // The same click expands and collapses, so the second one has to leave no expanded level
    // behind.
    EXPECT_FALSE(view->expandedLevel());
}

TEST(L4BookViewsEndToEnd, TheOrdersModeListsTheBestOrdersAndHighlightsAnOwner) {
    ColumnRig r;
    // 221 points is the smallest height at which one row per side fits; one point less, tried
    // further down, leaves none.
    auto view = r.column({}, 340, 221);
    r.settleReads(*view);
    QTest::mouseClick(view->picker()->picker()->segment(1), Qt::LeftButton);
    settle();
    EXPECT_EQ(view->mode(), L4BookDisplayMode::orders);
    EXPECT_EQ(view->rowLimit(), 1);
    ASSERT_TRUE(view->request());
    EXPECT_EQ(view->request()->limit, 1);
    r.settleReads(*view);
    // One row per side: the best ask and the best bid.
    EXPECT_EQ(view->ordersSurface()->rows().size(), 2U);

    // 220 points leave room for no row, but the request still asks for one.
    view->resize(340, 220);
    settle();
    EXPECT_EQ(view->rowLimit(), 0);
    // The row limit is 0, but the request never drops below 1, so data is still read even though
    // no row can be drawn.
    EXPECT_EQ(view->request()->limit, 1);
    r.settleReads(*view);
    EXPECT_TRUE(view->ordersSurface()->rows().empty());
    // 133 points: a read loop started there stops before its first pass (a resize alone that keeps
    // the request does not restart it).
    view->resize(340, 133);
    settle();
    EXPECT_TRUE(view->reading());
    // Leaving the orders mode and coming back restarts the read loop at the present height, which
    // the resize alone did not do.
    view->setMode(L4BookDisplayMode::depth);
    settle();
    view->setMode(L4BookDisplayMode::orders);
    settle();
    EXPECT_FALSE(view->reading());
    EXPECT_FALSE(view->pollTimerActive());

    view->resize(340, 760);
    settle();
    // Back at full height the column needs a new read, since the last request asked for a single
    // order per side.
    r.settleReads(*view);
    const auto rows = view->ordersSurface()->rows();
    ASSERT_FALSE(rows.empty());
    // Asks come first in the rows, so the number of asks shown is also the index of the first bid.
    // The same lookup is repeated before the last click, so that click does not depend on this row
    // widget surviving the redraws.
    L4InlineOrderRow* bid = rows[view->ordersSurface()->asksShown()];
    EXPECT_EQ(bid->inputs().order.identity().oid(), 1U);
    QTest::mouseClick(bid->ownerButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(view->selectedWallet(), owner(1));
    // Checks both directions: rows of owner(1) are highlighted, and rows of other owners are not.
    for (const auto* row : view->ordersSurface()->rows()) {
        EXPECT_EQ(row->ownerButton()->selected(), row->inputs().order.identity().user() == owner(1));
    }
    // The price line of an order fills the draft's limit price.
    QTest::mouseClick(bid->priceLine(), Qt::LeftButton);
    EXPECT_EQ(r.w->draft().price(), "100");
    // A second click on the same owner clears the highlight.
    QTest::mouseClick(view->ordersSurface()->rows()[view->ordersSurface()->asksShown()]->ownerButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(view->selectedWallet());
}

TEST(L4BookViewsEndToEnd, InspectionPages250OrdersAtOnePriceAs100And100And50AndBack) {
    ColumnRig r;
    auto view = r.column();
    r.settleReads(*view);
    // Only asks the router for an inspection. The sheet is built separately by the rig, after the
    // frame flush.
    view->inspect(L4DisplayedLevel{Side::bid, Decimal(100)});
    r.frames.flush();
    auto sheet = r.inspection();
    L4OrderInspectionContent& content = *sheet->content();
    // Every count also checks that no issue is shown, so a failed read cannot pass for a page.
    const auto page = [&] {
        EXPECT_TRUE(content.issueText().isEmpty()) << content.issueText().toStdString();
        return content.table()->rowCount();
    };
    // Clicks a page button and waits until the model has reached the expected page and is idle. A
    // failed ASSERT in here leaves only the lambda, so the test goes on to its next check.
    const auto go = [&](QAbstractButton* button, std::int64_t pageNumber) {
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(r.loop.runUntil([&] { return sheet->model().pageNumber() == pageNumber && !sheet->model().busy(); }));
        r.frames.flush();
    };
    EXPECT_EQ(page(), 100);
    EXPECT_EQ(content.table()->item(0, 0)->text(), "1");
    EXPECT_EQ(content.pageSummary()->text(), "Page 1 · 100 shown");
    // The summary describes the whole level, 250 × 0.25 = 62.5, and not the 100 orders on the
    // page.
    EXPECT_EQ(content.summaryLevel()->text(), "250 orders · 62.5 BTC");
    EXPECT_FALSE(content.previousButton()->isEnabled());
    go(content.nextButton(), 2);
    EXPECT_EQ(page(), 100);
    EXPECT_EQ(content.table()->item(0, 0)->text(), "101");
    go(content.nextButton(), 3);
    EXPECT_EQ(page(), 50);
    EXPECT_EQ(content.pageSummary()->text(), "Page 3 · 50 shown");
    // The third page holds the last 50 orders, so there is nowhere further to go.
    EXPECT_FALSE(content.nextButton()->isEnabled());
    go(content.previousButton(), 2);
    EXPECT_EQ(page(), 100);
    EXPECT_EQ(content.table()->item(0, 0)->text(), "101");
    go(content.previousButton(), 1);
    EXPECT_EQ(content.table()->item(0, 0)->text(), "1");
    EXPECT_EQ(content.pageSummary()->text(), "Page 1 · 100 shown");

    // Copying an owner's address: the clipboard reads it back.
    InspectionWalletCell* cell = content.walletCell(0);
    ASSERT_NE(cell, nullptr);
    QTest::mouseClick(cell->copyButton(), Qt::LeftButton);
    EXPECT_TRUE(cell->copied());
    // Row 0 is oid 1, and 1 % 5 gives owner(1).
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), owner(1));
}

// The workspace window's sheet makes the inspection for the level the column opened, and its close
// button ends the inspection.
TEST(L4BookViewsEndToEnd, TheWorkspaceSheetShowsTheInspectionTheColumnOpened) {
    ColumnRig r;
    auto view = r.column();
    r.settleReads(*view);
    view->inspect(L4DisplayedLevel{Side::bid, Decimal(100)});
    r.frames.flush();
    const auto presentation = r.w->router().presentation();
    ASSERT_TRUE(presentation);
    BookPresentationOptions options;
    options.main = r.loop.executor();
    options.frames = &r.frames;
    // bookPresentations(options) gives the sheet what it needs to build the inspection itself,
    // using the test's executor and frames. That is why the view is looked up as a child and not
    // created here.
    WorkspacePresentationView sheet(*r.w, *presentation, {}, ColorScheme::light, ColorSchemeContrast::standard, 1,
                                    QSizeF(1400, 900), nullptr, &r.style.numbers, bookPresentations(options));
    sheet.show();
    auto* inspection = sheet.findChild<L4OrderInspectionView*>();
    ASSERT_NE(inspection, nullptr);
    // The sheet must inspect the very target the router holds, not just the same price.
    EXPECT_EQ(inspection->target(), *r.w->router().orderInspection());
    ASSERT_TRUE(r.loop.runUntil([&] { return inspection->model().page().has_value() && !inspection->model().busy(); }));
    r.frames.flush();
    settle();
    EXPECT_EQ(inspection->content()->table()->rowCount(), 100);
    EXPECT_EQ(inspection->content()->summaryLevel()->text(), "250 orders · 62.5 BTC");
    QTest::mouseClick(inspection->content()->closeButton(), Qt::LeftButton);
    // The button acts through the router: once it is clicked, no inspection is open.
    EXPECT_EQ(r.w->router().orderInspection(), std::nullopt);
}

TEST(L4BookViewsEndToEnd, Screenshots) {
    const QString folder = screenshotFolder();
    // Skipping before the rig is built avoids starting a server and a stream for nothing.
    if (folder.isEmpty()) GTEST_SKIP() << "no screenshot folder named";
    // One rig serves all four combinations of scheme and scale, so each pass has to undo what it
    // changes in the workspace.
    ColumnRig r;
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const double scale : {1.0, 2.0}) {
            // Dark at 200 % gives "-dark-200", so each pass writes its own three files.
            const QString suffix = QString::fromLatin1(scheme == ColorScheme::dark ? "-dark-" : "-light-") +
                                   QString::number(qRound(scale * 100));
            BookViewEnvironment environment;
            environment.scheme = scheme;
            environment.scale = scale;
            auto view = r.column(environment);
            r.settleReads(*view);
            // The first read came before the level was expanded, so a second one is needed to
            // bring its orders into the picture.
            view->expandOrCollapse(L4DisplayedLevel{Side::bid, Decimal(100)});
            settle();
            r.settleReads(*view);
            settle();
            ASSERT_TRUE(test::saveChecked(*view, folder + QStringLiteral("/L4Column-depth") + suffix + QStringLiteral(".png")));

            view->setMode(L4BookDisplayMode::orders);
            settle();
            r.settleReads(*view);
            view->selectWallet(owner(1));
            settle();
            settle();
            ASSERT_TRUE(test::saveChecked(*view, folder + QStringLiteral("/L4Column-orders") + suffix + QStringLiteral(".png")));

            view->inspect(L4DisplayedLevel{Side::bid, Decimal(100)});
            r.frames.flush();
            auto sheet = r.inspection(environment);
            sheet->resize(sheet->sizeHint());
            settle();
            ASSERT_TRUE(test::saveChecked(*sheet, folder + QStringLiteral("/Inspection") + suffix + QStringLiteral(".png")));
            // The sheet goes before its inspection is dismissed. The dismissal needs the id of the
            // inspection still open, and without it the next pass would start with this one in the
            // router.
            sheet.reset();
            r.w->router().dismissOrderInspection(r.w->router().orderInspection()->id());
            r.frames.flush();
        }
    }
}

} // namespace
