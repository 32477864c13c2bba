// The command overlays over a real workspace with scripted services: the market palette's search,
// keys, figures and list height; the account panel's rows for each state of the wallet and the
// pending reviews; the assistant panel's states, example prompts, replaced replies and closing.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTextEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "tests/app/ApplicationFixture.h"
#include "tests/app/WorkspaceFakes.h"
#include "tests/app/WorkspaceViewFixture.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneApp/marketdata/MarketDataService.h"
#include "tests/support/ProcessLocale.h"
#include "VeltraneApp/window/AccountPanel.h"
#include "VeltraneApp/assistant/AgentResponseSurface.h"
#include "VeltraneApp/assistant/AgentPanel.h"
#include "VeltraneApp/window/MarketPalette.h"
#include "VeltraneApp/window/WorkspacePresentationView.h"
#include "VeltraneApp/workspace/Workspace.h"

namespace veltrane {
namespace {

using test::settleEvents;

// One text serves as both names; a coin "AAA" is then listed under the title "AAA-USDC". The ids
// are given by the caller, who keeps them distinct within a catalog.
Market market(const std::string& coin, std::int64_t id, Market::Kind kind = Market::Kind::perp) {
    return Market(coin, coin, id, 4, 20, kind, false, std::nullopt, std::nullopt, std::nullopt, false, std::nullopt,
                  std::nullopt);
}

// Prices and funding go in as the decimal texts the venue sends, unparsed, so a test can also pass
// one that is not a number. Volume and open interest are fixed; a test that needs another volume
// overwrites it.
AssetContext context(const std::string& mark, const std::string& previous, std::optional<std::string> funding) {
    AssetContext made;
    made.markPx = mark;
    made.prevDayPx = previous;
    made.dayNtlVlm = "1250000";
    made.funding = std::move(funding);
    made.openInterest = "10";
    return made;
}

// Gives an empty text for null and for a widget that is not a label, since qobject_cast yields
// null for both. A missing part then fails as a text mismatch instead of a crash.
std::string widgetText(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text().toStdString();
    return {};
}

// Each test gets its own workspace over scripted services. A test sets the fakes or calls
// catalog(), makes a panel, through host() when focus, clicks or layout matter, and calls flush()
// after a change so that the panel has caught up before it is checked.
struct PanelTest : ::testing::Test {
    PanelTest() {
        // Set before build(), which puts the workspace together; the account and assistant tests
        // script it through f.fakes.
        f.withFakes = true;
        workspace = &f.build();
        numbers = std::make_unique<NumberFormattingPreferences>(*f.preferences);
        // A fixed width keeps the wrapping of long texts, and so the heights measured in the
        // tests, from depending on a default window size.
        window.resize(700, 760);
        new QVBoxLayout(&window);
    }
    // Each call ticks with the next frame number, 1 and then 2 and so on, so a test can apply
    // several catalogs in a row without repeating a frame.
    void catalog(const std::vector<Market>& markets, const AssetContextMap& contexts = {}) {
        workspace->market().directory().applyCatalog(markets, contexts, 0, 1);
        // The frame publishes the contexts.
        workspace->tick(++frame);
        flush();
    }
    // Frames first, then events: a frame may change widgets, and the events that follow from it
    // are delivered before the test looks.
    void flush() {
        f.frames.flush();
        settleEvents();
    }
    // Adding the panel to the layout makes the window its parent, so the window deletes it unless
    // the test does so first. The window must be active, because hasFocus() is false in an
    // inactive one. The check is an EXPECT because gtest's ASSERT macros cannot be used in a
    // function that returns a value.
    template <class Panel>
    Panel* host(Panel* panel) {
        window.layout()->addWidget(panel);
        window.show();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        settleEvents();
        return panel;
    }
    MarketPalette* palette(double scale = 1) {
        return host(new MarketPalette(*workspace, *numbers, ColorScheme::light, ColorSchemeContrast::standard, scale));
    }

    test::WorkspaceFixture f;
    Workspace* workspace = nullptr;
    // The frame number last given to tick(); catalog() raises it before use.
    double frame = 0;
    std::unique_ptr<NumberFormattingPreferences> numbers;
    // Declared last and so destroyed first: the hosted panels go while the number preferences and
    // the workspace they were made with still exist.
    QWidget window;
};

// MARK: Market palette

TEST_F(PanelTest, AnEmptyQueryListsTheFirstFortyMarketsByTitle) {
    std::vector<Market> markets;
    // Added from M144 down to M100, so a list in the order of arrival would begin with the wrong
    // market. Three digits in each name make the text order equal to the number order, and the
    // first forty end at M139.
    for (int i = 44; i >= 0; --i) markets.push_back(market("M" + std::to_string(100 + i), i));
    catalog(markets);
    MarketPalette* shown = palette();
    const auto rows = shown->rows();
    ASSERT_EQ(rows.size(), 40u);
    EXPECT_EQ(widgetText(rows.front()->title()), "M100-USDC");
    EXPECT_EQ(widgetText(rows.back()->title()), "M139-USDC");
    EXPECT_TRUE(rows.front()->highlighted());
    // All 45 markets of the catalog, not the 40 rows.
    EXPECT_EQ(widgetText(shown->footerCount()), "45 markets");
    EXPECT_TRUE(shown->field()->hasFocus());
}

TEST_F(PanelTest, FortyOneMatchesShowFortyWhileTheFooterCountsTheCatalog) {
    std::vector<Market> markets;
    // 41 matches are one more than the list shows. With the nine ZED markets the catalog holds 50,
    // a count that differs from both the matches and the rows, so the footer cannot pass by
    // counting either.
    for (int i = 0; i < 41; ++i) markets.push_back(market("KAS" + std::to_string(100 + i), i));
    // Ids from 100 on stay clear of 0 to 40 used above.
    for (int i = 0; i < 9; ++i) markets.push_back(market("ZED" + std::to_string(i), 100 + i));
    catalog(markets);
    MarketPalette* shown = palette();
    QTest::keyClicks(shown->field(), QStringLiteral("KAS"));
    settleEvents();
    EXPECT_EQ(shown->results().size(), 40u);
    EXPECT_EQ(shown->rows().size(), 40u);
    EXPECT_EQ(widgetText(shown->footerCount()), "50 markets");
}

TEST_F(PanelTest, TheArrowsStayInsideTheListAndReturnWithoutRowsDoesNothing) {
    catalog({market("AAA", 0), market("BBB", 1), market("CCC", 2)});
    // The palette sits in the test's own window, so the router is told separately that the overlay
    // is open. Only then does the check below show that Return left it open.
    workspace->router().setOverlay(Overlay::markets);
    MarketPalette* shown = palette();
    // One press more than needed to pass the end of three rows: a list that wrapped round would
    // stand at index 1, while this one must stop at 2. The four presses up must likewise stop at
    // 0.
    for (int i = 0; i < 4; ++i) QTest::keyClick(shown->field(), Qt::Key_Down);
    EXPECT_EQ(shown->index(), 2u);
    EXPECT_TRUE(shown->rows()[2]->highlighted());
    for (int i = 0; i < 4; ++i) QTest::keyClick(shown->field(), Qt::Key_Up);
    EXPECT_EQ(shown->index(), 0u);

    const auto selected = workspace->market().directory().selected();
    QTest::keyClicks(shown->field(), QStringLiteral("nothing like it"));
    settleEvents();
    EXPECT_TRUE(shown->rows().empty());
    EXPECT_TRUE(shown->emptyText()->isVisibleTo(&window));
    // With no rows there is no last index to stop at; the index must stay 0 rather than run below
    // or past the list.
    QTest::keyClick(shown->field(), Qt::Key_Down);
    EXPECT_EQ(shown->index(), 0u);
    QTest::keyClick(shown->field(), Qt::Key_Return);
    EXPECT_EQ(workspace->router().overlay(), Overlay::markets);
    EXPECT_EQ(workspace->market().directory().selected(), selected);
}

TEST_F(PanelTest, ReturnSelectsTheHighlightedMarketAndAClickTheClickedOne) {
    catalog({market("AAA", 0), market("BBB", 1), market("CCC", 2)});
    workspace->router().setOverlay(Overlay::markets);
    MarketPalette* shown = palette();
    // The highlight starts on the first row, so one step down puts it on BBB.
    QTest::keyClick(shown->field(), Qt::Key_Down);
    QTest::keyClick(shown->field(), Qt::Key_Return);
    ASSERT_TRUE(workspace->market().directory().selected());
    EXPECT_EQ(workspace->market().directory().selected()->coin, "BBB");
    EXPECT_FALSE(workspace->router().overlay());
    flush();
    // Choosing a market closed the overlay in the router only; the palette still stands in the
    // test window and can be clicked. The rows are asked for again after the flush instead of
    // being held across it.
    QTest::mouseClick(shown->rows()[2]->button(), Qt::LeftButton);
    EXPECT_EQ(workspace->market().directory().selected()->coin, "CCC");
}

// A screen reader sees the results as a list of items named by their markets: pressing one opens
// it, as a click does, and its star is a button that adds the favourite.
TEST_F(PanelTest, EveryResultIsAListItemNamedByItsMarketThatAPressOpens) {
    catalog({market("AAA", 0), market("BBB", 1), market("CCC", 2)});
    workspace->router().setOverlay(Overlay::markets);
    MarketPalette* shown = palette();
    const auto rows = shown->rows();
    ASSERT_EQ(rows.size(), 3u);
    QAccessibleInterface* bbb = QAccessible::queryAccessibleInterface(rows[1]);
    ASSERT_NE(bbb, nullptr);
    EXPECT_EQ(bbb->role(), QAccessible::ListItem);
    EXPECT_EQ(bbb->text(QAccessible::Name), QStringLiteral("BBB-USDC"));
    ASSERT_NE(bbb->parent(), nullptr);
    EXPECT_EQ(bbb->parent()->role(), QAccessible::List);
    EXPECT_EQ(bbb->parent()->childCount(), 3);
    // The selected state follows the highlight, which is still on the first row, and not the
    // market chosen in the directory.
    EXPECT_FALSE(bbb->state().selected);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(rows[0])->state().selected) << "the highlighted result";

    // The star is named by the coin, "BBB", while its row is named by the title, "BBB-USDC".
    QAccessibleInterface* star = QAccessible::queryAccessibleInterface(rows[1]->star());
    EXPECT_EQ(star->role(), QAccessible::Button);
    EXPECT_EQ(star->text(QAccessible::Name), QStringLiteral("Favorite BBB"));
    ASSERT_NE(star->actionInterface(), nullptr);
    // The row must survive the change of favourites: bbb was taken before this flush and is
    // pressed after it.
    star->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    flush();
    EXPECT_TRUE(workspace->marketLists().favorites().contains("BBB"));

    ASSERT_NE(bbb->actionInterface(), nullptr);
    // The whole list is compared, so a further action on the row would fail here as well as a
    // missing one.
    EXPECT_EQ(bbb->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    bbb->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(workspace->market().directory().selected());
    EXPECT_EQ(workspace->market().directory().selected()->coin, "BBB");
    EXPECT_FALSE(workspace->router().overlay());
}

// The height is checked first as a bare calculation, then on the list of a hosted palette after a
// search.
TEST_F(PanelTest, TheListHeightFollowsTheRowsAndTheTextScale) {
    struct Case {
        std::size_t rows;
        double height;
    };
    // Two rows take 128, which is 64 a row. At that rate one row would need 64 and is held at the
    // floor of 100, and seven would need 448 and are held at the cap of 400. No rows also get 100,
    // which leaves room for the empty text.
    for (const Case& c : {Case{0, 100}, Case{1, 100}, Case{2, 128}, Case{7, 400}, Case{40, 400}}) {
        EXPECT_EQ(MarketPalette::listHeight(c.rows, 1), c.height) << c.rows;
        // Floor and cap grow with the text too: two rows at scale 2 take 256, forty take 800.
        EXPECT_EQ(MarketPalette::listHeight(c.rows, 2), 2 * c.height) << c.rows;
    }
    std::vector<Market> markets;
    // Seven markets match "R" by their first letter. PAIRA and PAIRB hold an R as well, but with
    // seven rows or nine the height is the cap of 400.
    for (int i = 0; i < 7; ++i) markets.push_back(market("R" + std::to_string(i), i));
    markets.push_back(market("SOLO", 7));
    markets.push_back(market("PAIRA", 8));
    markets.push_back(market("PAIRB", 9));
    catalog(markets);
    for (const double scale : {1.0, 2.0}) {
        MarketPalette* shown = palette(scale);
        for (const auto& [query, height] : {std::pair{"SOLO", 100}, std::pair{"PAIR", 128}, std::pair{"R", 400}}) {
            shown->field()->setText(QString::fromLatin1(query));
            settleEvents();
            EXPECT_EQ(shown->list()->height(), qRound(height * scale)) << query << " at " << scale;
        }
        // Removes the palette from the window's layout before the one at the next scale is added,
        // so they do not share the height.
        delete shown;
    }
}

TEST_F(PanelTest, RowFiguresInTheDefaultNumberStyle) {
    const Market eth = market("ETH", 1);
    // (98.5 - 100) / 100 is -1.50 %. The funding text is a fraction, so 0.0001 reads as 0.0100 %.
    const AssetContext falling = context("98.5", "100", "0.0001");
    MarketPaletteFigures figures = MarketPalette::figures(eth, &falling, *numbers);
    EXPECT_EQ(figures.funding, "0.0100%");
    EXPECT_EQ(figures.change, "-1.50%");
    EXPECT_FALSE(figures.rises);
    // No change counts as a rise and carries a plus sign. A funding text that cannot be read
    // becomes a dash, not zero, and leaves the other figures alone.
    const AssetContext flat = context("100", "100", "not a number");
    figures = MarketPalette::figures(eth, &flat, *numbers);
    EXPECT_EQ(figures.change, "+0.00%");
    EXPECT_TRUE(figures.rises);
    EXPECT_EQ(figures.funding, "\u2014");
    const Market spot = market("PURR", 2, Market::Kind::spot);
    // The context does hold an open interest of 10; the dash comes from the market being a spot
    // one.
    EXPECT_EQ(MarketPalette::figures(spot, &flat, *numbers).openInterest, "\u2014");
    // A market may have no context yet: the figures are dashes, and rises stays true, so the row
    // takes the rise colour.
    figures = MarketPalette::figures(eth, nullptr, *numbers);
    EXPECT_EQ(figures.price, "\u2014");
    EXPECT_EQ(figures.change, "\u2014");
    EXPECT_TRUE(figures.rises);

    // Drawn in the row: the fall colour for a falling market, the rise colour for a flat one.
    catalog({market("AAA", 0), market("BBB", 1)}, {{"AAA", falling}, {"BBB", flat}});
    MarketPalette* shown = palette();
    const auto rows = shown->rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(widgetText(rows[0]->change()), "-1.50%");
    // The colour is read from the label's WindowText role, so a row that coloured its text by
    // another route, such as a style sheet, would need another check.
    EXPECT_EQ(rows[0]->change()->palette().color(QPalette::WindowText), MarketPalette::fallColor(ColorScheme::light));
    EXPECT_EQ(widgetText(rows[1]->change()), "+0.00%");
    EXPECT_EQ(rows[1]->change()->palette().color(QPalette::WindowText), MarketPalette::riseColor(ColorScheme::light));
    EXPECT_EQ(widgetText(rows[0]->funding()), "0.0100%");
}

// Qt switches the process to the desktop's locale; a comma-decimal one must not change how the venue's
// decimal texts read.
TEST_F(PanelTest, RowFiguresReadTheVenueTextsAlikeUnderACommaDecimalLocale) {
    struct Case {
        const char* volume;
        const char* funding;
        const char* shownVolume;
        const char* shownFunding;
    };
    // A parser that followed a comma-decimal locale would stop at the point, reading 987.25 as 987
    // and 0.0001 as 0. In the last row it would take 1,5 for one and a half; here a comma is no
    // decimal sign in either locale, so the volume shows 0 and the funding a dash.
    const Case cases[] = {
        {"1250000.5", "0.0001", "1.25M", "0.0100%"},
        {"987.25", "-0.000031", "987.25", "-0.0031%"},
        {"1250000", "0.00003", "1.25M", "0.0030%"},
        {"1,5", "0,0001", "0", "\u2014"},
    };
    const Market eth = market("ETH", 1);
    // The C locale goes first as the measure; the same expected texts must then hold under the
    // other one.
    for (const char* locale : {"C", test::kCommaDecimalLocale}) {
        const test::ScopedProcessLocale scoped(locale);
        // Without this check a missing locale would leave the process as it was, and the cases
        // would pass without testing anything.
        ASSERT_TRUE(scoped.active()) << locale << " is not installed (scripts/install-deps generates it)";
        for (const Case& c : cases) {
            AssetContext shown = context("98.5", "100", c.funding);
            shown.dayNtlVlm = c.volume;
            const MarketPaletteFigures figures = MarketPalette::figures(eth, &shown, *numbers);
            EXPECT_EQ(figures.volume, c.shownVolume) << c.volume << " under " << locale;
            EXPECT_EQ(figures.funding, c.shownFunding) << c.funding << " under " << locale;
            EXPECT_EQ(figures.change, "-1.50%") << locale;
        }
    }
}

// The retry under a catalog warning reaches the market data through the window's pieces: one more read
// of the catalog from the venue.
TEST_F(PanelTest, RetryUnderACatalogWarningReadsTheCatalogAgain) {
    catalog({market("BTC", 0)});
    workspace->market().directory().setCatalogWarning("Some markets could not be read.");
    MarketPalette* shown = palette();
    auto* retry = shown->findChild<QAbstractButton*>(QStringLiteral("retryMarketDirectory"));
    ASSERT_NE(retry, nullptr);
    ASSERT_TRUE(retry->isVisible());
    // Counts the requests whose body names the perpetual catalog. The quotes belong to the search,
    // so the whole JSON string must match and a longer name that merely contains it does not
    // count.
    const auto catalogReads = [&] {
        const auto received = f.venue.received();
        return std::count_if(received.begin(), received.end(), [](const test::HTTPTestRequest& request) {
            return request.body.find("\"metaAndAssetCtxs\"") != std::string::npos;
        });
    };
    // Counted just before the click, so reads made earlier do not matter.
    const auto before = catalogReads();

    // The wait takes a total, not a number of new requests. With 3 requests before the click it
    // waits for the 4th, and if that is not the perpetual catalog for the 5th, until the read is
    // seen or the wait gives up.
    const std::size_t requestsBefore = f.venue.received().size();
    QTest::mouseClick(retry, Qt::LeftButton);
    // The retry's task starts on the main executor and asks the venue.
    settleEvents();
    // The perpetual and spot catalogs are asked for side by side: wait request by request for the first.
    for (std::size_t seen = requestsBefore; catalogReads() == before && f.venue.waitForRequests(seen + 1);) ++seen;
    EXPECT_EQ(catalogReads(), before + 1);
}

TEST_F(PanelTest, TheStarAndTheMenuEntryToggleTheSameFavourite) {
    catalog({market("AAA", 0)});
    MarketPalette* shown = palette();
    MarketPaletteRow* row = shown->rows().front();
    // The starting state is read rather than assumed; the star must flip it and the menu entry
    // must flip it back.
    const bool before = workspace->marketLists().favorites().contains("AAA");
    QTest::mouseClick(row->star(), Qt::LeftButton);
    flush();
    EXPECT_EQ(workspace->marketLists().favorites().contains("AAA"), !before);
    // The first menu entry names what it would do next, so its caption turns round with the state.
    // The row is fetched again after the flush.
    EXPECT_EQ(shown->rows().front()->menuEntries().front().toStdString(),
              !before ? "Remove from favorites" : "Add to favorites");
    shown->rows().front()->runMenuEntry(0);
    flush();
    EXPECT_EQ(workspace->marketLists().favorites().contains("AAA"), before);
}

// MARK: Account panel

TEST_F(PanelTest, TheAccountPanelRowsFollowTheWalletAndThePendingReviews) {
    test::Fakes& fakes = f.fakes;
    // A case lists only the parts it is about; the others are not checked. Absent means that the
    // panel did not build the part at all, which differs from a part shown disabled.
    struct Case {
        const char* name;
        bool connected;
        std::function<void()> prepare;
        std::vector<std::pair<const char*, int>> parts;  // 1 shown and enabled, 0 shown disabled, -1 absent
    };
    const std::vector<Case> cases{
        {"nothing pending", false, [] {},
         {{"walletConnectionPanel", 1}, {"reviewPendingFunding", -1}, {"reviewTpSlBatchResults", -1},
          {"reviewPendingMarginAdjustment", -1}, {"walletError", -1}, {"manageSessionAuthorization", -1}}},
        {"pending reviews without a wallet", false,
         [&] {
             // All three reviews are pending, yet without a wallet the margin adjustment is left
             // out, while funding and the TP/SL results can still be reviewed.
             fakes.margins->unknown_ = true;
             fakes.funding->unknown_ = true;
             fakes.protection->results_ = true;
         },
         {{"reviewPendingMarginAdjustment", -1}, {"reviewPendingFunding", 1}, {"reviewTpSlBatchResults", 1}}},
        {"a funding step runs", false,
         [&] {
             fakes.funding->unknown_ = true;
             // While a step is being signed the review is shown disabled. The next case differs in
             // the phase alone: a failed step can be reviewed again.
             fakes.funding->phase_ = FundingPhase::signing;
         },
         {{"reviewPendingFunding", 0}}},
        {"a failed funding step", false,
         [&] {
             fakes.funding->unknown_ = true;
             fakes.funding->phase_ = FundingPhase::failed;
         },
         {{"reviewPendingFunding", 1}}},
        {"an execution runs", false, [&] { fakes.execution->busy_ = true; }, {{"walletConnectionPanel", 0}}},
        {"connected with TP/SL results to review", true,
         [&] {
             // Results that need review hold back the session authorization and the balance
             // transfer, but the reviews themselves stay enabled, or there would be no way to
             // clear the block.
             fakes.protection->needsReview_ = true;
             fakes.protection->results_ = true;
             fakes.margins->unknown_ = true;
         },
         {{"manageSessionAuthorization", 0}, {"balanceTransferPanel", 0}, {"reviewTpSlBatchResults", 1},
          {"reviewPendingMarginAdjustment", 1}, {"walletConnectionPanel", -1}}},
        {"connected, protection busy", true, [&] { fakes.protection->busy_ = true; fakes.protection->results_ = true; },
         {{"reviewTpSlBatchResults", 0}, {"manageSessionAuthorization", 0}}},
        {"connected, nothing pending", true, [] {}, {{"manageSessionAuthorization", 1}, {"balanceTransferPanel", 1}}},
        {"a wallet error", false, [&] { f.wallet->walletError = "Wallet refused <b>the request</b>"; },
         {{"walletError", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one set of fakes, so everything a case may set is put back first;
        // otherwise the unknown funding of one case would show up in the next.
        fakes.margins->unknown_ = false;
        fakes.funding->unknown_ = false;
        fakes.funding->phase_ = FundingPhase::idle;
        fakes.protection->results_ = fakes.protection->needsReview_ = fakes.protection->busy_ = false;
        fakes.execution->busy_ = false;
        f.wallet->walletError.reset();
        f.wallet->current = c.connected ? std::optional(test::connectionOf(test::kWatchedAccount)) : std::nullopt;
        // Runs after the resets, which would wipe what it sets, and before the panel is made,
        // which reads the state as it is built.
        c.prepare();
        AccountPanel panel(*workspace, ColorScheme::light, ColorSchemeContrast::standard, 1);
        for (const auto& [name, expected] : c.parts) {
            QWidget* part = panel.part(QString::fromLatin1(name));
            if (expected < 0) {
                EXPECT_EQ(part, nullptr) << name;
                continue;
            }
            ASSERT_NE(part, nullptr) << name;
            // The panel is never put on screen here, so the check is on being enabled and not on
            // being visible.
            EXPECT_EQ(part->isEnabled(), expected == 1) << name;
        }
        if (QWidget* error = panel.part(QStringLiteral("walletError"))) {
            EXPECT_EQ(widgetText(error), "Wallet refused <b>the request</b>");
            // The text alone proves nothing about markup, since a label returns its source either
            // way; the plain format is what keeps the tags from being drawn as bold type.
            EXPECT_EQ(static_cast<QLabel*>(error)->textFormat(), Qt::PlainText);
        }
    }
}

// Disconnecting changes what the panel shows but leaves the overlay open; it takes the close
// button to clear it in the router.
TEST_F(PanelTest, DisconnectKeepsThePanelOpenAndShowsTheConnectionChoices) {
    f.wallet->current = test::connectionOf(test::kWatchedAccount);
    workspace->router().setOverlay(Overlay::account);
    auto* panel = host(new AccountPanel(*workspace, ColorScheme::light, ColorSchemeContrast::standard, 1));
    ASSERT_NE(panel->part(QStringLiteral("walletAddress")), nullptr);
    EXPECT_EQ(widgetText(panel->part(QStringLiteral("walletAddress"))), test::kWatchedAccount);
    QTest::mouseClick(static_cast<QAbstractButton*>(panel->part(QStringLiteral("disconnect"))), Qt::LeftButton);
    // Rebuilds the panel directly, without waiting for a frame.
    panel->refresh();
    EXPECT_EQ(workspace->router().overlay(), Overlay::account);
    EXPECT_NE(panel->part(QStringLiteral("walletConnectionPanel")), nullptr);
    EXPECT_EQ(panel->part(QStringLiteral("walletAddress")), nullptr);
    QTest::mouseClick(static_cast<QAbstractButton*>(panel->part(QStringLiteral("closePanel"))), Qt::LeftButton);
    EXPECT_FALSE(workspace->router().overlay());
}

// The column shows nothing of the market: a mark, a book or a trade (once a second and more) builds
// nothing, nor does a change of the workspace that the column does not show; a change it shows is
// there at the next frame.
TEST_F(PanelTest, TheAccountPanelIsBuiltAgainOnlyForAChangeOfWhatItShows) {
    f.wallet->current = test::connectionOf(test::kWatchedAccount);
    workspace->router().setOverlay(Overlay::account);
    auto* panel = host(new AccountPanel(*workspace, ColorScheme::light, ColorSchemeContrast::standard, 1));
    // A QPointer turns null when its widget is deleted, so a rebuild is noticed even if the new
    // column were to land at the old address.
    const QPointer<QWidget> column = panel->scrollArea()->widget();
    ASSERT_FALSE(column.isNull());
    ASSERT_EQ(panel->part(QStringLiteral("reviewPendingFunding")), nullptr);

    catalog({market("AAA", 0)}, {{"AAA", context("10.5", "10", "0.0001")}});
    catalog({market("AAA", 0)}, {{"AAA", context("10.6", "10", "0.0001")}});
    // Flips the order side, a change of the workspace that the column does not show. Reading the
    // present side first makes it a real change whatever the side was.
    workspace->draft().setSide(workspace->draft().side() == OrderSide::buy ? OrderSide::sell : OrderSide::buy);
    flush();
    EXPECT_FALSE(column.isNull());
    EXPECT_EQ(panel->scrollArea()->widget(), column.data());

    // Shown: a funding outcome to review, then the wallet's error.
    f.fakes.funding->unknown_ = true;
    // Setting the fake's field is followed by a change of the workspace itself; the frame flushed
    // next must then pick up the funding outcome as well.
    workspace->draft().setSide(workspace->draft().side() == OrderSide::buy ? OrderSide::sell : OrderSide::buy);
    flush();
    ASSERT_NE(panel->part(QStringLiteral("reviewPendingFunding")), nullptr);
    EXPECT_TRUE(panel->part(QStringLiteral("reviewPendingFunding"))->isVisible());
    f.wallet->walletError = "The wallet went away";
    workspace->draft().setSide(workspace->draft().side() == OrderSide::buy ? OrderSide::sell : OrderSide::buy);
    flush();
    ASSERT_NE(panel->part(QStringLiteral("walletError")), nullptr);
    EXPECT_EQ(widgetText(panel->part(QStringLiteral("walletError"))), "The wallet went away");
    // The rebuilt column is held to the same rule: one more change of the mark must leave it in
    // place.
    const QPointer<QWidget> shown = panel->scrollArea()->widget();
    catalog({market("AAA", 0)}, {{"AAA", context("10.7", "10", "0.0001")}});
    EXPECT_EQ(panel->scrollArea()->widget(), shown.data());
}

// MARK: Assistant panel

AgentReply reply(const std::string& id, const std::string& question, const std::string& answer) {
    AgentReply made;
    made.id = id;
    made.question = question;
    made.answer = answer;
    return made;
}

TEST_F(PanelTest, TheAssistantPanelShowsIdleThinkingAndAnswer) {
    test::FakeAgent& agent = *f.fakes.agent;
    struct Case {
        const char* name;
        bool busy;
        bool answered;
        // Null stands for neither control and is tested before it is made into a string.
        const char* control;  // the header's control, or none
        bool reading;
        bool examples;
    };
    // While thinking, the example prompts stay beside the reading line; an answer takes the place
    // of both. The header offers stop during a question and refresh after an answer, never the two
    // together.
    for (const Case& c : {Case{"idle", false, false, nullptr, false, true},
                          Case{"thinking", true, false, "stop", true, true},
                          Case{"answer", false, true, "refreshAnswer", false, false}}) {
        SCOPED_TRACE(c.name);
        agent.busy_ = c.busy;
        agent.reply_ = c.answered ? std::optional(reply("r1", "q", "ETH risk is <i>moderate</i>.")) : std::nullopt;
        // The last argument is the panel's clock, held at 5 so that nothing here depends on the
        // time of day.
        AgentPanel panel(agentPieces(*workspace), ColorScheme::light, ColorSchemeContrast::standard, 1, nullptr, [] { return 5.0; });
        for (const char* control : {"stop", "refreshAnswer"}) {
            EXPECT_EQ(panel.part(QString::fromLatin1(control)) != nullptr, c.control && std::string(c.control) == control)
                << control;
        }
        EXPECT_EQ(panel.part(QStringLiteral("readingWorkspace")) != nullptr, c.reading);
        EXPECT_EQ(panel.part(QStringLiteral("examplePrompts")) != nullptr, c.examples);
        EXPECT_EQ(panel.part(QStringLiteral("send"))->isEnabled(), !c.busy);
        if (c.answered) {
            // Shown as written, never as markup.
            ASSERT_NE(panel.surface(), nullptr);
            // Had the answer been taken as HTML, toPlainText() would return it without the tags.
            EXPECT_EQ(panel.surface()->answerView()->toPlainText().toStdString(), "ETH risk is <i>moderate</i>.");
        }
    }
}

TEST_F(PanelTest, TheThirdExamplePromptShowsAndAsksOnePercentSign) {
    test::FakeAgent& agent = *f.fakes.agent;
    auto* panel = host(new AgentPanel(agentPieces(*workspace), ColorScheme::light, ColorSchemeContrast::standard, 1));
    auto buttons = panel->part(QStringLiteral("examplePrompts"))->findChildren<QAbstractButton*>();
    ASSERT_EQ(buttons.size(), 9);
    // A percent sign doubled for a format string would show up here as "25%%".
    EXPECT_EQ(buttons[2]->text().toStdString(), "Reduce my ETH position by 25%.");
    // One click both fills the field and asks, with no press of send in between.
    QTest::mouseClick(buttons[2], Qt::LeftButton);
    EXPECT_EQ(panel->field()->text().toStdString(), "Reduce my ETH position by 25%.");
    ASSERT_EQ(agent.asks.size(), 1u);
    EXPECT_EQ(agent.asks.back().question, "Reduce my ETH position by 25%.");
    // Blank questions go nowhere, by Return and by the button alike.
    panel->field()->setText(QStringLiteral("   "));
    QTest::keyClick(panel->field(), Qt::Key_Return);
    QTest::mouseClick(static_cast<QAbstractButton*>(panel->part(QStringLiteral("send"))), Qt::LeftButton);
    EXPECT_EQ(agent.asks.size(), 1u);
}

// A kept answer reopens with the height its wrapped lines take at the panel's width (up to the area's
// bound), not the few lines its preferred width would need.
TEST_F(PanelTest, AKeptAnswerReopensAtTheHeightOfItsLines) {
    test::FakeAgent& agent = *f.fakes.agent;
    std::string answer;
    // Repeated to be long enough to wrap over many lines at the window's width.
    for (int i = 0; i < 4; ++i) {
        answer += "ETH is long 1 at 5x with the mark above the entry; the liquidation price is far below the mark "
                  "and the funding rate is small. ";
    }
    agent.reply_ = reply("kept", "q", answer);
    auto* panel = host(new AgentPanel(agentPieces(*workspace), ColorScheme::light, ColorSchemeContrast::standard, 1, nullptr,
                                      [] { return 5.0; }));
    settleEvents();
    auto* area = panel->findChild<QScrollArea*>(QStringLiteral("answerArea"));
    ASSERT_NE(area, nullptr);
    ASSERT_NE(area->widget(), nullptr);
    // The viewport's width, not the area's, since the text wraps inside the frame and any scroll
    // bar.
    const int width = area->viewport()->width();
    const int wanted = std::min(area->widget()->heightForWidth(width), qRound(AgentPanel::kMaximumAnswerHeight));
    // Guards the next check: a widget whose height does not depend on its width answers -1, and
    // any viewport would be high enough for that.
    EXPECT_GT(wanted, 100);
    EXPECT_GE(area->viewport()->height(), wanted);
}

TEST_F(PanelTest, AnActionOnAReplacedReplyIsRefusedWithTheReason) {
    test::FakeAgent& agent = *f.fakes.agent;
    agent.reply_ = reply("current", "q", "a");
    AgentPanel panel(agentPieces(*workspace), ColorScheme::light, ColorSchemeContrast::standard, 1, nullptr, [] { return 5.0; });
    // Question and answer equal those of the current reply, so the id alone must tell that this
    // one was replaced. The refusal is both kept as the error and shown in the panel.
    panel.perform(AgentPositionCommand::reduce25, reply("earlier", "q", "a"));
    ASSERT_TRUE(panel.preparationError());
    EXPECT_EQ(*panel.preparationError(), "This query response was replaced. Use the actions on the current response.");
    EXPECT_EQ(widgetText(panel.part(QStringLiteral("preparationError"))),
              "This query response was replaced. Use the actions on the current response.");
    // The next reply clears the line.
    agent.reply_ = reply("next", "q", "a");
    panel.refresh();
    EXPECT_FALSE(panel.preparationError());
}

TEST_F(PanelTest, ClosingTheAssistantAbandonsARunningQuestionAndKeepsAShownAnswer) {
    test::FakeAgent& agent = *f.fakes.agent;
    for (const bool busy : {true, false}) {
        SCOPED_TRACE(busy ? "question running" : "answer shown");
        // Both passes use the same fake, so its records are emptied before the second panel opens.
        agent.cancels.clear();
        agent.ticks.clear();
        agent.busy_ = busy;
        agent.reply_ = busy ? std::nullopt : std::optional(reply("r", "q", "a"));
        auto* panel = host(new AgentPanel(agentPieces(*workspace), ColorScheme::light, ColorSchemeContrast::standard, 1, nullptr,
                                          [] { return 42.0; }));
        // Opening ticks the agent exactly once, with the time from the panel's clock.
        EXPECT_EQ(agent.ticks, std::vector<double>{42.0});
        EXPECT_TRUE(panel->field()->hasFocus());
        EXPECT_TRUE(agent.cancels.empty());
        // Hiding is what counts as closing. The cancel is checked before the delete below, so one
        // sent on destruction could not pass for it.
        panel->hide();
        // Abandoned without clearing: a running question ends, a shown answer stays.
        EXPECT_EQ(agent.cancels, std::vector<bool>{false});
        delete panel;
    }
}

} // namespace
} // namespace veltrane

namespace veltrane {
namespace {

// A screen reader names each field and button of the command panels by its caption: the palette's
// search field (which holds the focus when the palette opens), the assistant's question field, its
// send button and its answer, read under the question it answers.
TEST_F(PanelTest, TheCommandPanelFieldsAndButtonsAreNamed) {
    // An empty name for a widget without an accessible interface, so the comparison fails instead
    // of reading through null.
    const auto name = [](QWidget* widget) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        return accessible != nullptr ? accessible->text(QAccessible::Name).toStdString() : std::string();
    };
    catalog({market("ETH", 1)});
    MarketPalette* shown = palette();
    EXPECT_TRUE(shown->field()->hasFocus());
    EXPECT_EQ(name(shown->field()), "Find a market");

    test::FakeAgent& agent = *f.fakes.agent;
    // In place before the panel is made, because the answer view exists only with a reply and
    // takes its name from the question.
    agent.reply_ = reply("r1", "How risky is ETH?", "Moderate.");
    AgentPanel panel(agentPieces(*workspace), ColorScheme::light, ColorSchemeContrast::standard, 1, nullptr, [] { return 5.0; });
    EXPECT_EQ(name(panel.field()), "Ask Agent\u2026");
    EXPECT_EQ(name(panel.part(QStringLiteral("send"))), "Send");
    ASSERT_NE(panel.surface(), nullptr);
    EXPECT_EQ(name(panel.surface()->answerView()), "How risky is ETH?");
}

} // namespace
} // namespace veltrane
