// The order-book views, offscreen with real widgets and QTest input: the book toolbar, the L4 order
// rows and their button styles, the depth ladder, the orders list, the column's row limits and the
// inspection sheet's content over a model whose loader the test holds open.

#include <gtest/gtest.h>

#include <set>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QContextMenuEvent>
#include <QPointer>

#include "VeltraneApp/book/BookSymbolButton.h"
#include "VeltraneApp/book/BookToolbar.h"
#include "VeltraneApp/book/L4DepthSurface.h"
#include "VeltraneApp/book/L4InlineBookView.h"
#include "VeltraneApp/book/L4OrderButtons.h"
#include "VeltraneApp/book/L4OrderInspectionView.h"
#include "VeltraneApp/book/L4OrdersSurface.h"
#include "VeltraneApp/book/SegmentedPicker.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/design/SecondaryButton.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/app/AccessibleEventLog.h"
#include "tests/app/BookViewsTestSupport.h"
#include "tests/app/L4ModelTestSupport.h"
#include "tests/app/MarketDataServiceFixture.h"

#include "tests/app/PaintLog.h"

using namespace veltrane;
using namespace veltrane::test;

namespace {

using Side = L4OrderIdentity::Side;
using Kind = L4DepthSurface::Item::Kind;

QString q(const std::string& text) { return QString::fromStdString(text); }

// MARK: - Book toolbar

TEST(BookToolbar, TheReferencePriceIsTheMarkElseTheBestBidElseTheBestAsk) {
    // `expected` holds an optional and is compared whole, so a row with std::nullopt demands that
    // no price at all comes back, which is different from a price of 0.
    struct Case {
        const char* name;
        std::optional<OrderBook> book;
        std::optional<double> mark;
        std::optional<double> expected;
    };
    // Each row takes away the source the row before it relied on. The "abc" row matters most: an
    // unreadable best bid ends the search with no price, although an ask at 101 stands ready, so
    // the fallback to the ask is for a side without bids and not for a bid that fails to parse.
    const std::vector<Case> cases = {
        {"mark wins", levelsBook({levelOf("100")}, {levelOf("101")}), 99.5, 99.5},
        {"best bid", levelsBook({levelOf("100"), levelOf("99")}, {levelOf("101")}), std::nullopt, 100.0},
        {"best ask without bids", levelsBook({}, {levelOf("101")}), std::nullopt, 101.0},
        {"unreadable best bid gives none", levelsBook({levelOf("abc")}, {levelOf("101")}), std::nullopt, std::nullopt},
        {"empty book", levelsBook({}, {}), std::nullopt, std::nullopt},
        {"no book", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(BookToolbar::referencePrice(c.book, c.mark), c.expected) << c.name;
}

// At 64000 the price has five digits before the point, so five significant figures step by 1, four
// by 10, three by 100 and two by 1000. `fiveByTwo` and `fiveByFive` are the five-figure step times
// 2 and 5. The expected labels "2" and "1,000" below come from this.
TEST(BookToolbar, GroupingsWithEqualStepsAreListedOnce) {
    NumberStyle style;
    const Market btc = perpMarket("BTC", 0);  // 4 size decimals: steps down to 0.01
    // At 64000 both `full` and `five` aggregate to 1: `five` is left out, the others stay.
    EXPECT_EQ(BookToolbar::options(64000.0, btc),
              (std::vector<BookGrouping>{BookGrouping::full, BookGrouping::fiveByTwo, BookGrouping::fiveByFive,
                                         BookGrouping::four, BookGrouping::three, BookGrouping::two}));
    // Steps can be measured only with both a price and a market. With either one missing the list
    // shrinks to `full` alone instead of becoming empty, so the menu has an entry in every state.
    EXPECT_EQ(BookToolbar::options(std::nullopt, btc), std::vector<BookGrouping>{BookGrouping::full});
    EXPECT_EQ(BookToolbar::options(64000.0, std::nullopt), std::vector<BookGrouping>{BookGrouping::full});
    EXPECT_EQ(BookToolbar::stepText(BookGrouping::fiveByTwo, btc, 64000.0, style.numbers), "2");
    EXPECT_EQ(BookToolbar::stepText(BookGrouping::two, btc, 64000.0, style.numbers), "1,000");
    // `stepText` follows the same rule as the menu: without a price there is no number to print,
    // and "Auto" stands in its place even for a grouping other than `full`.
    EXPECT_EQ(BookToolbar::stepText(BookGrouping::two, btc, std::nullopt, style.numbers), "Auto");
}

// The toolbar is driven through `setInputs` alone, again and again on one object, so each check
// also shows that nothing of the earlier inputs remains in the labels, the menu or the enabled
// states.
TEST(BookToolbar, WithoutAMarketBothControlsAreOffAndReadAutoAndTokenOrUSDC) {
    NumberStyle style;
    BookToolbar toolbar(BookViewEnvironment{}, style.numbers);
    // The book does have a best bid of 100 here, so a reference price exists. The grouping control
    // is off because the market is missing, not because of the price.
    toolbar.setInputs({std::nullopt, levelsBook({levelOf("100")}, {}), std::nullopt, BookGrouping::full, false, "", true},
                      {});
    EXPECT_EQ(toolbar.groupingLabel(), "Auto");
    EXPECT_FALSE(toolbar.groupingButton()->isEnabled());
    // The size is asserted before the first action is read, since indexing an empty action list
    // would end the whole test program instead of failing this one test.
    ASSERT_EQ(toolbar.groupingMenu()->actions().size(), 1);
    EXPECT_EQ(toolbar.groupingMenu()->actions()[0]->text(), "Auto");
    EXPECT_EQ(toolbar.unitLabel(), "Token");
    EXPECT_FALSE(toolbar.unitButton()->isEnabled());
    // The unit label without a market depends on the quote flag alone: "Token" when it is false,
    // "USDC" when it is true.
    toolbar.setInputs({std::nullopt, std::nullopt, std::nullopt, BookGrouping::full, true, "", true}, {});
    EXPECT_EQ(toolbar.unitLabel(), "USDC");

    // A market: its symbol, or its collateral in quote units ("USDC" when it has none).
    Market market = perpMarket("BTC", 0);
    // The symbol is written explicitly so that the label "BTC" checked below is known to come from
    // this market's `symbol`.
    market.symbol = "BTC";
    toolbar.setInputs({market, std::nullopt, std::nullopt, BookGrouping::full, false, "", true}, {});
    EXPECT_EQ(toolbar.unitLabel(), "BTC");
    EXPECT_TRUE(toolbar.unitButton()->isEnabled());
    EXPECT_FALSE(toolbar.groupingButton()->isEnabled());  // no price to measure steps at
    toolbar.setInputs({market, std::nullopt, std::nullopt, BookGrouping::full, true, "", true}, {});
    EXPECT_EQ(toolbar.unitLabel(), "USDC");
    // A collateral symbol replaces the "USDC" fallback. The same inputs also carry the text
    // "Live", which must turn up at the end of the unit button's tooltip, after the fixed
    // sentence.
    market.collateralSymbol = "USDH";
    toolbar.setInputs({market, std::nullopt, std::nullopt, BookGrouping::full, true, "Live", true}, {});
    EXPECT_EQ(toolbar.unitLabel(), "USDH");
    EXPECT_EQ(toolbar.unitButton()->accessibleName(), "Order book unit: USDH");
    EXPECT_TRUE(toolbar.unitButton()->toolTip().contains("Switch Size and Total between token and quote units · Live"));

    // Without grouping the menu is gone and the unit button stays on the right.
    toolbar.setInputs({market, std::nullopt, std::nullopt, BookGrouping::full, true, "", false}, {});
    // Callers must expect a null grouping button once grouping is turned off in the inputs, so the
    // pointer has to be asked for again after each `setInputs` and not kept from before.
    EXPECT_EQ(toolbar.groupingButton(), nullptr);
}

// Assistive technology reads out each name change event. A toolbar that set its names afresh on
// every book frame would make a screen reader talk without end, so equal inputs have to produce no
// event whatever.
TEST(BookToolbar, TheSameInputsAgainAnnounceNoNameAndAnotherUnitAnnouncesItsNameOnce) {
    NumberStyle style;
    BookToolbar toolbar(BookViewEnvironment{}, style.numbers);
    const auto inputs = [](bool quoteUnits) {
        return BookToolbar::Inputs{perpMarket("BTC", 0), std::nullopt, 64000.0, BookGrouping::full, quoteUnits, "", true};
    };
    // The first fill happens before the log is created, so the names the toolbar gets at the start
    // are not counted.
    toolbar.setInputs(inputs(false), {});
    const QString name = toolbar.unitButton()->accessibleName();
    EXPECT_EQ(name, QStringLiteral("Order book unit: ") + toolbar.unitLabel());
    test::AccessibleEventLog log;
    // The book's toolbar is given its inputs at every frame of the book.
    toolbar.setInputs(inputs(false), {});
    toolbar.setInputs(inputs(false), {});
    EXPECT_EQ(toolbar.unitButton()->accessibleName(), name);
    // Both buttons are counted, since the grouping label is worked out again from the price and
    // market on each call and could announce itself just as the unit name could.
    EXPECT_EQ(log.names(toolbar.unitButton()), 0);
    EXPECT_EQ(log.names(toolbar.groupingButton()), 0);

    // Another unit: the button's new text (Qt says so) and its new name (once), nothing more after.
    toolbar.setInputs(inputs(true), {});
    toolbar.setInputs(inputs(true), {});
    toolbar.setInputs(inputs(true), {});
    EXPECT_EQ(toolbar.unitButton()->accessibleName(), QStringLiteral("Order book unit: ") + toolbar.unitLabel());
    EXPECT_NE(toolbar.unitButton()->accessibleName(), name);
    // The count of 2 is one event from the changed button text and one from the changed accessible
    // name. The second and third call with the same unit add nothing; if they did, the count would
    // be 4 or more.
    EXPECT_EQ(log.names(toolbar.unitButton()), 2);
}

// The callbacks only record what they receive and never feed a new grouping back into the toolbar.
// The grouping in force therefore stays `fiveByTwo` through all three triggers, until `setInputs`
// is called again.
TEST(BookToolbar, AClickOnTheGroupingInForceCallsBackAgainAndTheUnitButtonToggles) {
    NumberStyle style;
    BookToolbar toolbar(BookViewEnvironment{}, style.numbers);
    std::vector<BookGrouping> chosen;
    int toggles = 0;
    toolbar.setInputs({perpMarket("BTC", 0), std::nullopt, 64000.0, BookGrouping::fiveByTwo, false, "", true},
                      {[&](BookGrouping g) { chosen.push_back(g); }, [&] { ++toggles; }});
    EXPECT_EQ(toolbar.groupingLabel(), "2");
    const auto actions = toolbar.groupingMenu()->actions();
    // Six entries match the six distinct groupings at 64000, in the same order as
    // `BookToolbar::options`: index 0 is `full` and index 1 is `fiveByTwo`.
    ASSERT_EQ(actions.size(), 6);
    EXPECT_TRUE(actions[1]->isChecked());
    EXPECT_FALSE(actions[0]->isChecked());
    // Triggering the entry that is already checked must still call back, twice for two triggers.
    // The toolbar leaves it to its owner to decide whether choosing the same grouping again means
    // something.
    actions[1]->trigger();
    actions[1]->trigger();
    actions[0]->trigger();
    EXPECT_EQ(chosen, (std::vector<BookGrouping>{BookGrouping::fiveByTwo, BookGrouping::fiveByTwo, BookGrouping::full}));
    QTest::mouseClick(toolbar.unitButton(), Qt::LeftButton);
    EXPECT_EQ(toggles, 1);

    // Each redraw brings the same controls up to date: a button under the pointer is never replaced.
    const QWidget* unit = toolbar.unitButton();
    // The old pointer is kept only to compare addresses. Had the toolbar built a new unit button,
    // a press begun on the old one could never end in a click, because press and release would
    // reach different widgets.
    toolbar.setInputs({perpMarket("BTC", 0), std::nullopt, 64000.0, BookGrouping::full, true, "", true},
                      {[&](BookGrouping g) { chosen.push_back(g); }, [&] { ++toggles; }});
    EXPECT_EQ(toolbar.unitButton(), unit);
    EXPECT_EQ(toolbar.groupingLabel(), "1");
    EXPECT_TRUE(toolbar.groupingMenu()->actions()[0]->isChecked());
}

// MARK: - Order rows

L4InlineOrderRow::Inputs rowInputs(L4Order order, bool compact = false) {
    // The defaults describe a usable row with two size decimals, no level total and no selected
    // wallet. The initialiser is positional, so a field added to or moved within `Inputs` must be
    // matched here, or a value lands in a neighbouring field of a compatible type.
    return L4InlineOrderRow::Inputs{std::move(order), false, true, 2, std::nullopt, false, std::nullopt, compact};
}

TEST(L4InlineOrderRow, SizesInQuoteAndBaseUnits) {
    NumberStyle style;
    // Order id, owner and side are fixed because only price, size, unit and decimals take part in
    // the text.
    const auto sized = [&](const std::string& price, const std::string& size, bool quote, std::int64_t decimals) {
        return L4InlineOrderRow::sizeText(orderOf(1, 1, Side::bid, price, size), quote, decimals, style.numbers);
    };
    // In quote units the amount is price times size: 12.2 × 0.5 = 6.1, padded to "6.10". In base
    // units the decimals are a minimum and not a limit: 1.5 is padded to "1.50", while 1.234 with
    // two decimals keeps all three digits, so no part of an order's size is rounded away.
    EXPECT_EQ(sized("12.2", "0.5", true, 2), "6.10");
    EXPECT_EQ(sized("100", "1.5", false, 2), "1.50");
    EXPECT_EQ(sized("100", "1.234", false, 2), "1.234");
    EXPECT_EQ(sized("100", "1234.5", false, 0), "1,234.5");
}

TEST(L4InlineOrderRow, TheLevelShareDrawsTheBarAndTheSizeTooltip) {
    NumberStyle style;
    // A size of 0.375 is three eighths, which a double holds exactly, so the share can be compared
    // with plain equality and without a tolerance.
    const L4Order order = orderOf(7, 1, Side::ask, "100", "0.375");
    EXPECT_EQ(L4InlineOrderRow::share(order, Decimal(1)), 0.375);
    EXPECT_EQ(L4InlineOrderRow::sizeHelp(order, Decimal(1), style.numbers),
              "37.5% of this price level's total quantity.");
    // A size above the total fills the whole row; a total of 0 or none gives the order's details.
    EXPECT_EQ(L4InlineOrderRow::share(order, *Decimal::parse("0.1")), 1.0);
    // Uncapped, 0.375 of a total of 0.1 would be 375%. The tooltip uses the capped share, so bar
    // and text agree on 100%.
    EXPECT_EQ(L4InlineOrderRow::sizeHelp(order, *Decimal::parse("0.1"), style.numbers),
              "100% of this price level's total quantity.");
    // The expected text names the full owner address, not the shortened form that the row's button
    // shows.
    const QString details = q("Order 7 · Wallet " + owner(1));
    // A total of 0 yields no share at all instead of a division by zero. No share is also
    // different from a share of 0, and the tooltip then turns from a percentage to the order's
    // identity.
    EXPECT_EQ(L4InlineOrderRow::share(order, Decimal(0)), std::nullopt);
    EXPECT_EQ(L4InlineOrderRow::sizeHelp(order, Decimal(0), style.numbers), details);
    EXPECT_EQ(L4InlineOrderRow::sizeHelp(order, std::nullopt, style.numbers), details);
}

TEST(L4InlineOrderRow, TheHighlightedOwnersOrdersStandOutByExactAddress) {
    const std::string address = owner(5);
    std::string upper = address;
    // The cast to unsigned char is needed because std::toupper is undefined for negative values,
    // and plain char may be signed.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(L4InlineOrderRow::tintOpacity(address, address), 0.16);
    // The same address in capitals does not count as a match. The comparison is on exact text, so
    // whoever supplies the selected wallet must pass it in the same letter case as the order's
    // owner.
    EXPECT_EQ(L4InlineOrderRow::tintOpacity(upper, address), 0.035);
    EXPECT_EQ(L4InlineOrderRow::tintOpacity(owner(6), address), 0.035);
    EXPECT_EQ(L4InlineOrderRow::tintOpacity(std::nullopt, address), 0.035);

    NumberStyle style;
    std::vector<std::string> clicked;
    auto inputs = rowInputs(orderOf(1, 5, Side::bid, "100", "1"));
    // The order belongs to owner 5, the selected wallet, so the button has to start out selected
    // without any click.
    inputs.selectedWallet = address;
    L4InlineOrderRow row(inputs, {{}, {}, [&](const std::string& a) { clicked.push_back(a); }}, BookViewEnvironment{},
                         style.numbers);
    // The row is never shown, so no layout pass from a window gives it a width. It is sized by
    // hand before its button is clicked.
    row.resize(300, row.height());
    EXPECT_TRUE(row.ownerButton()->selected());
    EXPECT_TRUE(row.ownerButton()->isChecked());
    EXPECT_EQ(row.ownerButton()->accessibleName(), q("Highlight wallet " + address));
    // The button shortens the address to its first six and last four characters around an
    // ellipsis, while the accessible name keeps the address whole, since many owners could share
    // the short form.
    EXPECT_EQ(row.ownerButton()->text(), q("0xaaaa") + QChar(0x2026) + q("aaa5"));
    QTest::mouseClick(row.ownerButton(), Qt::LeftButton);
    // The callback receives the full address and not the shortened label.
    EXPECT_EQ(clicked, std::vector<std::string>{address});
    EXPECT_TRUE(row.ownerButton()->isChecked());  // the caller decides; the row still shows its input
    inputs.selectedWallet = upper;
    // Selection follows the inputs in both directions: with the capitalised address the button
    // that was selected a moment ago is no longer so, by the same exact comparison that
    // `tintOpacity` makes.
    row.setInputs(inputs, {{}, {}, [&](const std::string& a) { clicked.push_back(a); }});
    EXPECT_FALSE(row.ownerButton()->selected());

    // Without the callback the owner is muted plain text.
    L4InlineOrderRow plain(rowInputs(orderOf(2, 5, Side::bid, "100", "1")), {}, BookViewEnvironment{}, style.numbers);
    // `isVisibleTo` asks whether the button would be visible if the row were. `isVisible` would be
    // false in any case, because the row itself is never shown, and the check would prove nothing.
    EXPECT_FALSE(plain.ownerButton()->isVisibleTo(&plain));
}

TEST(L4InlineOrderRow, CompactRowsAre30PointsHighAndFullRows44) {
    NumberStyle style;
    // Both forms are built at both scales: 44 and 30 at scale 1, 88 and 60 at scale 2. The height
    // is fixed by the constructor, before any resize or show.
    for (const double scale : {1.0, 2.0}) {
        BookViewEnvironment environment;
        environment.scale = scale;
        L4InlineOrderRow full(rowInputs(orderOf(1, 1, Side::bid, "100", "1")), {}, environment, style.numbers);
        L4InlineOrderRow compact(rowInputs(orderOf(1, 1, Side::bid, "100", "1"), true), {}, environment, style.numbers);
        EXPECT_EQ(full.height(), qRound(44 * scale));
        EXPECT_EQ(compact.height(), qRound(30 * scale));
        EXPECT_NE(full.priceLine(), nullptr);
        // Code that works on rows of either kind must test `priceLine()` for null before using it.
        EXPECT_EQ(compact.priceLine(), nullptr);  // neither price nor order id in the compact form
    }
}

// One row passes through all its states in sequence, so the order of the steps matters: `events`
// grows to three entries while the row is usable and must stay at three afterwards.
TEST(L4InlineOrderRow, ThePriceLineAndMenuRefuseWhileNotUsableAndTheCopyReadsBack) {
    NumberStyle style;
    std::vector<std::string> events;
    // The actions are positional: price first, then inspection, then the owner callback, which is
    // left empty here.
    L4InlineOrderRow::Actions actions{[&] { events.push_back("price"); }, [&] { events.push_back("inspect"); }, {}};
    auto inputs = rowInputs(orderOf(9, 3, Side::ask, "101.5", "2"));
    L4InlineOrderRow row(inputs, actions, BookViewEnvironment{}, style.numbers);
    row.resize(320, row.height());
    EXPECT_EQ(row.priceLine()->accessibleName(), "Use ask limit price 101.5");
    QTest::mouseClick(row.priceLine(), Qt::LeftButton);
    auto entries = row.menuEntries();
    // Asserted and not merely expected, because entries 0 and 1 are read directly afterwards.
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[0].text, "Use limit price 101.5");
    EXPECT_EQ(entries[1].text, "View all orders at this price");
    entries[1].action();
    // `viewAllAtPrice` and the second menu entry lead to the same callback, which is why "inspect"
    // is expected twice.
    row.viewAllAtPrice();
    EXPECT_EQ(events, (std::vector<std::string>{"price", "inspect", "inspect"}));

    inputs.usable = false;
    row.setInputs(inputs, actions);
    EXPECT_FALSE(row.priceLine()->isEnabled());
    // An unusable row keeps both entries and disables them, so the menu does not change its shape
    // under the user while the feed comes and goes.
    for (const auto& entry : row.menuEntries()) EXPECT_FALSE(entry.enabled);
    // The method is called directly, past the disabled entry, so the refusal must lie in the
    // method itself and not only in the menu's enabled flag.
    row.viewAllAtPrice();
    EXPECT_EQ(events.size(), 3U);

    // Without inspection the menu holds the price entry alone.
    row.setInputs(inputs, {actions.onPrice, {}, {}});
    // An entry exists only if its callback does. The row is still not usable at this point, which
    // shows that a missing callback removes an entry whereas an unusable book only disables it.
    EXPECT_EQ(row.menuEntries().size(), 1U);

    // The copy works whatever the state; the check mark stays until the owner changes.
    QTest::mouseClick(row.copyButton(), Qt::LeftButton);
    // The clipboard gets the whole address. It belongs to the application and not to the row, so
    // the text remains there when later tests run.
    EXPECT_EQ(QApplication::clipboard()->text(), q(owner(3)));
    EXPECT_TRUE(row.copied());
    EXPECT_EQ(row.copyButton()->symbol(), BookSymbol::checkmark);
    EXPECT_EQ(row.copyButton()->accessibleName(), q("Copy " + owner(3)));
    // Only the size changes, from 2 to 1, while order id and owner stay the same. An ordinary book
    // update must not wipe the check mark the user has just caused.
    inputs.order = orderOf(9, 3, Side::ask, "101.5", "1");
    row.setInputs(inputs, actions);
    EXPECT_TRUE(row.copied());
    // Order id 9 is kept and only the owner changes, so it is the address that the mark depends
    // on. A mark left standing would claim that owner 4's address had been copied.
    inputs.order = orderOf(9, 4, Side::ask, "101.5", "1");
    row.setInputs(inputs, actions);
    EXPECT_FALSE(row.copied());
    EXPECT_EQ(row.copyButton()->symbol(), BookSymbol::copy);
}

TEST(L4InlineOrderRow, AChangedOrderFlashesOnlyWhileUsableActiveAndWithMotion) {
    NumberStyle style;
    auto inputs = rowInputs(orderOf(1, 1, Side::bid, "100", "1"));
    L4InlineOrderRow row(inputs, {}, BookViewEnvironment{}, style.numbers);
    EXPECT_EQ(row.flashOpacity(), 0);  // first display: no flash
    // The size falls from 1 to 0.5 under the same order id, so the row sees a change in the order
    // it already shows and not a new order.
    inputs.order = orderOf(1, 1, Side::bid, "100", "0.5");
    row.setInputs(inputs, {});
    // The opacity is read directly after `setInputs`, before the event loop gets a turn, so 0.3 is
    // the strength at which the flash begins.
    EXPECT_EQ(row.flashOpacity(), 0.3);

    BookViewEnvironment still;
    still.reduceMotion = true;
    L4InlineOrderRow calm(rowInputs(orderOf(1, 1, Side::bid, "100", "1")), {}, still, style.numbers);
    // `inputs` still holds the order of size 0.5 from above, whereas `calm` was built with size 1.
    // The change is the same as before, and only the reduced motion setting differs.
    calm.setInputs(inputs, {});
    EXPECT_EQ(calm.flashOpacity(), 0);
}

// Looks are computed by static functions from flags and a palette, so they can be checked without
// painting. Fills and borders are the palette's text colour at some opacity, and therefore follow
// the colour scheme without a table of their own.
TEST(L4OrderButtons, DetailAndInlineLooks) {
    const Palette light{ColorScheme::light, ColorSchemeContrast::standard};
    const Palette strong{ColorScheme::dark, ColorSchemeContrast::increased};
    EXPECT_EQ(L4OrderDetailButton::lookFor(true, false, true, light).fill, withOpacity(light.text(), 0.16));
    EXPECT_EQ(L4OrderDetailButton::lookFor(false, false, true, light).fill, withOpacity(light.text(), 0.06));
    // Either of the first two flags alone is enough for the stronger fill of 0.16; with neither
    // set it is 0.06.
    EXPECT_EQ(L4OrderDetailButton::lookFor(false, true, true, light).fill, withOpacity(light.text(), 0.16));
    EXPECT_EQ(L4OrderDetailButton::lookFor(false, false, true, light).border, withOpacity(light.text(), 0.18));
    // Increased contrast raises the border from 0.18 to 0.4. The third flag is false here and the
    // border colour does not weaken for it: the dimming is carried by the separate opacity of
    // 0.45.
    EXPECT_EQ(L4OrderDetailButton::lookFor(false, false, false, strong).border, withOpacity(strong.text(), 0.4));
    EXPECT_EQ(L4OrderDetailButton::lookFor(false, false, false, strong).opacity, 0.45);
    // The inline button has fainter fills than the detail button, 0.035 and 0.12 against 0.06 and
    // 0.16, but shares its dimming of 0.45.
    EXPECT_EQ(InlineOrderButton::lookFor(false, true, light).fill, withOpacity(light.text(), 0.035));
    EXPECT_EQ(InlineOrderButton::lookFor(true, true, light).fill, withOpacity(light.text(), 0.12));
    EXPECT_EQ(InlineOrderButton::lookFor(false, false, light).opacity, 0.45);
}

// MARK: - Depth surface

TEST(L4DepthSurface, LevelsPerSideFollowTheHeight) {
    struct Case {
        double height;
        double scale;
        std::int64_t levels;
    };
    for (const Case c : {Case{400, 1, 6}, Case{1200, 1, 20}, Case{150, 1.25, 1}, Case{119, 1, 0}, Case{120, 1, 1},
                         Case{240, 2, 1}, Case{238, 2, 0}}) {
        EXPECT_EQ(L4DepthSurface::levelsPerSide(c.height, c.scale), c.levels) << c.height << " at " << c.scale;
    }
}

// Member order carries meaning: `style`, `uptime` and `events` come before `surface`, so they
// exist when it is built from them and are still alive while it is destroyed. The surface's clock
// and the callbacks capture `this`, so a rig has to stay where it was created.
struct DepthRig {
    NumberStyle style;
    // The clock stands still unless a test moves it. A flash can then be read at a known moment,
    // with no dependence on how fast the machine runs.
    double uptime = 100;
    std::vector<std::string> events;
    L4DepthSurface surface{BookViewEnvironment{}, style.numbers, [this] { return uptime; }};
    L4DepthSurface::Inputs inputs;

    // A height of 900 leaves room for all five levels on each side, so no level in these tests is
    // missing for lack of space. The ask at 102 differs from the others in size and order count.
    DepthRig() {
        surface.resize(320, 900);
        inputs.book = levelsBook({levelOf("100"), levelOf("99"), levelOf("98"), levelOf("97"), levelOf("96")},
                             {levelOf("101"), levelOf("102", "2", 3), levelOf("103"), levelOf("104"), levelOf("105")});
        inputs.usable = true;
    }
    // The callbacks write a word and a price into one list, so a test sees at once which action
    // ran, on which level and in what order, and an empty list proves that nothing ran.
    L4DepthSurface::Actions actions() {
        return {[this](const L4DisplayedLevel& l) { events.push_back("expand " + l.price.canonicalText()); },
                [this](const std::string& p) { events.push_back("price " + p); },
                [this](const L4DisplayedLevel& l) { events.push_back("inspect " + l.price.canonicalText()); },
                [this](const std::string& o) { events.push_back("owner " + o); }};
    }
    void apply() { surface.setInputs(inputs, actions()); }
    // The spread row's text is its figure, such as "1", which could be mistaken for a price or an
    // order id. It is replaced by a fixed word, so that lists of rows can be compared as a whole.
    std::vector<QString> shown() const {
        std::vector<QString> texts;
        for (const auto& item : surface.items()) {
            texts.push_back(item.kind == Kind::spread ? QStringLiteral("spread") : item.text);
        }
        return texts;
    }
    // Looks the row up afresh each time, because a new book can remove or replace row widgets. The
    // kind is checked along with the text, so an order whose id reads like a price is not taken
    // for a level. The result is null when the level is not drawn.
    QWidget* level(const QString& px) const {
        for (const auto& item : surface.items()) {
            if (item.kind == Kind::level && item.text == px) return item.widget;
        }
        return nullptr;
    }
};

// Builds a page that lists fewer orders than the level has: the total is five more than the number
// passed in, so two orders give 7 and the button reads "View all 7 orders". The price text must
// parse, as the result is used unchecked. The count is read before `orders` is moved away.
L4OrderPage pageOf(Side side, const std::string& price, std::vector<L4Order> orders) {
    L4OrderPage page;
    page.coin = "BTC";
    page.side = side;
    page.price = *Decimal::parse(price);
    page.totalOrderCount = static_cast<std::int64_t>(orders.size()) + 5;
    page.totalSize = Decimal(4);
    page.orders = std::move(orders);
    return page;
}

TEST(L4DepthSurface, AsksAboveTheSpreadAndAnExpandedAsksOrdersUnderItsRow) {
    DepthRig r;
    r.apply();
    EXPECT_EQ(r.shown(), (std::vector<QString>{"105", "104", "103", "102", "101", "spread", "100", "99", "98", "97", "96"}));
    // The spread is the lowest ask less the highest bid, 101 − 100 = 1. Five asks stand above it,
    // hence index 5.
    EXPECT_EQ(r.surface.items()[5].text, "1");

    // The expanded ask at 102 lists its orders between its row and the next lower ask, then the button.
    r.inputs.expandedLevel = L4DisplayedLevel{Side::ask, Decimal(102)};
    r.apply();
    EXPECT_EQ(r.shown()[3], "102");
    // The level counts as expanded as soon as the inputs say so, before a page has come. A
    // placeholder takes the place of the order rows until then.
    EXPECT_EQ(r.shown()[4], "Loading orders…");
    r.inputs.preview = pageOf(Side::ask, "102", {orderOf(11, 1, Side::ask, "102", "1"), orderOf(12, 2, Side::ask, "102", "3")});
    r.apply();
    EXPECT_EQ(r.shown(), (std::vector<QString>{"105", "104", "103", "102", "11", "12", "View all 7 orders", "101",
                                               "spread", "100", "99", "98", "97", "96"}));
    // A page of the same price on the other side is not this level's.
    r.inputs.preview = pageOf(Side::bid, "102", {orderOf(13, 1, Side::bid, "102", "1")});
    r.apply();
    // A page is matched by side as well as price. Without the side check, a late answer for the
    // bid at 102 would show bids under an ask.
    EXPECT_EQ(r.shown()[4], "Loading orders…");
    // The same unmatched page is still in place; only usability changes. "Loading orders…" would
    // promise an answer, so the placeholder becomes "Stale".
    r.inputs.usable = false;
    r.apply();
    EXPECT_EQ(r.shown()[4], "Stale");
}

// Opening a level needs a live book, but closing one does not, so a user is never left with an
// expanded level that cannot be put away. The surface calls the same callback for opening and
// closing, and its owner changes `expandedLevel`.
TEST(L4DepthSurface, ClicksWhileNotUsableOnlyCollapseTheExpandedLevel) {
    DepthRig r;
    r.inputs.expandedLevel = L4DisplayedLevel{Side::bid, Decimal(99)};
    r.inputs.usable = false;
    r.apply();
    r.surface.show();
    QTest::mouseClick(r.level("98"), Qt::LeftButton);
    QTest::mouseClick(r.level("99"), Qt::LeftButton);
    // The click on 98 leaves no trace and the one on 99 does. Since the callback only records, 99
    // is still expanded when the descriptions are read below.
    EXPECT_EQ(r.events, std::vector<std::string>{"expand 99"});
    EXPECT_TRUE(r.surface.footerShowsStale());
    EXPECT_EQ(r.level("99")->accessibleName(), "Price 99, 1 orders");
    EXPECT_EQ(r.level("99")->accessibleDescription(), "Expanded");
    EXPECT_EQ(r.level("98")->accessibleDescription(), "Collapsed");
}

TEST(L4DepthSurface, CaptionFooterAndStatus) {
    DepthRig r;
    r.inputs.stamp = MarketDataStamp(1, 1, randomUUID(), 1, MarketDataCursor{123456, std::nullopt});
    r.apply();
    EXPECT_EQ(r.surface.captionSizeText(), "Size (Token)");
    EXPECT_EQ(r.surface.footerBlockText(), "Block 123456");
    EXPECT_FALSE(r.surface.footerShowsStale());
    r.inputs.quoteUnits = true;
    // This cursor has no block height but does have its other value. The footer then shows nothing
    // and does not pass the other number off as a block.
    r.inputs.stamp = MarketDataStamp(1, 1, randomUUID(), 1, MarketDataCursor{std::nullopt, 5});
    r.apply();
    EXPECT_EQ(r.surface.captionSizeText(), "Size (USDC)");
    EXPECT_EQ(r.surface.footerBlockText(), "");

    // A status sentence never replaces a ladder with rows.
    r.inputs.statusDetail = "Provider unavailable";
    r.apply();
    // The spread is still at index 5, so all five asks are still above it and the status sentence
    // added no row.
    EXPECT_EQ(r.shown()[5], "spread");
    // A book without levels is what lets the status sentence appear, as the only item.
    r.inputs.book = levelsBook({}, {});
    r.apply();
    EXPECT_EQ(r.shown(), std::vector<QString>{"Provider unavailable"});
    r.inputs.statusDetail.reset();
    r.apply();
    EXPECT_EQ(r.shown(), std::vector<QString>{"No resting orders in the current book."});
    // An empty book and no book at all are told apart: the first is an answer from the market, the
    // second means that none has arrived yet.
    r.inputs.book.reset();
    r.apply();
    EXPECT_EQ(r.shown(), std::vector<QString>{"Waiting for L4 market data…"});
    // A level priced in exponent form is never drawn.
    r.inputs.book = levelsBook({levelOf("100")}, {levelOf("1e-5")});
    r.apply();
    // The check covers all items whatever else is shown, so it holds both if the level is left out
    // of a ladder and if a message replaces the ladder.
    for (const QString& text : r.shown()) EXPECT_NE(text, "1e-5");
}

TEST(L4DepthSurface, ANewPriceFlashesItsRowUnlessMotionIsReduced) {
    DepthRig r;
    r.apply();
    r.uptime = 101;
    // 99.5 enters as the second bid, which is index 1 in `flashes().bids()`. 100 keeps its place
    // and content and must not flash, although its row was refreshed as well.
    r.inputs.book = levelsBook({levelOf("100"), levelOf("99.5"), levelOf("98")}, {levelOf("101")});
    r.apply();
    ASSERT_TRUE(r.surface.flashes().bids().contains(1));
    EXPECT_EQ(r.surface.levelFlashOpacity(Side::bid, "99.5"), 0.25);
    EXPECT_EQ(r.surface.levelFlashOpacity(Side::bid, "100"), 0);

    DepthRig calm;
    BookViewEnvironment still;
    still.reduceMotion = true;
    // Reduced motion is set before the first inputs, so the calm surface never runs under the
    // default environment.
    calm.surface.setEnvironment(still);
    calm.apply();
    calm.inputs.book = levelsBook({levelOf("100"), levelOf("99.5")}, {levelOf("101")});
    calm.apply();
    EXPECT_EQ(calm.surface.levelFlashOpacity(Side::bid, "99.5"), 0);
}

// Painting is counted per widget to hold down the cost of a busy feed: inputs arrive far more
// often than the ladder changes, and each needless repaint would come at that rate.
TEST(L4DepthSurface, TheSameInputsDrawNothingAndANewBlockDrawsOnlyTheLevelsAndTheFooterItChanged) {
    DepthRig r;
    BookViewEnvironment still;
    still.reduceMotion = true;  // no flash animates a row on its own
    r.surface.setEnvironment(still);
    r.inputs.stamp = MarketDataStamp(1, 1, randomUUID(), 1, MarketDataCursor{100, std::nullopt});
    r.apply();
    // The log is attached before the window is shown, so the first full painting passes through
    // it.
    test::PaintLog log(&r.surface);
    r.surface.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&r.surface));
    log.settle();
    // Without this check an attached log that recorded nothing would let the "nothing was drawn"
    // checks below pass for the wrong reason. The first painting is then forgotten, so that later
    // entries stem from later inputs only.
    ASSERT_TRUE(log.painted.contains(r.level("100")));
    log.forget();

    // The owner passes its inputs at every change of anything it follows (a trade, a price).
    r.apply();
    r.apply();
    log.settle();
    EXPECT_TRUE(log.painted.empty()) << log.painted.size() << " widgets drawn again";

    // The next block: the bid at 99 grew (the deepest side's total stays, so the bars above it and the
    // asks keep their lengths), and the footer's block height moved on.
    r.inputs.book = levelsBook({levelOf("100"), levelOf("99", "2"), levelOf("98"), levelOf("97"), levelOf("96")},
                               {levelOf("101"), levelOf("102", "2", 3), levelOf("103"), levelOf("104"), levelOf("105")});
    r.inputs.stamp = MarketDataStamp(2, 2, randomUUID(), 2, MarketDataCursor{101, std::nullopt});
    r.apply();
    log.settle();
    EXPECT_TRUE(log.painted.contains(r.level("99")));
    // Both sides now consist of four levels of default size and one of size 2, so their totals are
    // equal and the scale of the bars has not moved. The bids at 98, 97 and 96 are left out of the
    // list, as they lie deeper than the level that grew.
    for (const char* px : {"100", "101", "102", "105"}) EXPECT_FALSE(log.painted.contains(r.level(px))) << px;
    const int footer = static_cast<int>(L4DepthSurface::footerHeight);
    // `own` collects the areas the surface paints itself, apart from its row widgets. Footer and
    // caption are both such areas, so the region shows whether a new block height repainted only
    // the strip at the bottom.
    EXPECT_TRUE(log.own.intersects(QRect(0, r.surface.height() - footer, r.surface.width(), footer)));
    // A point in the middle of the caption is enough to catch a repaint of the entire surface.
    EXPECT_FALSE(log.own.contains(QPoint(r.surface.width() / 2, static_cast<int>(L4DepthSurface::captionHeight) / 2)))
        << "the caption was drawn again";
}

// MARK: - Orders surface

TEST(L4OrdersSurface, AsksNearestLastAboveTheSpreadAndBidsNearestFirstBelowIt) {
    NumberStyle style;
    L4OrdersSurface surface(BookViewEnvironment{}, style.numbers);
    surface.resize(320, 600);
    const boost::uuids::uuid connection = randomUUID();
    // The level book inside the snapshot is empty on purpose: rows, spread and footer must come
    // from the two order lists. Both lists run from the best price outwards.
    L4VisibleOrdersSnapshot snapshot{L4VisibleOrdersContext(l4Provenance(connection)),
                                     MarketDataStamp(1, 1, connection, 1, MarketDataCursor{123456, std::nullopt}),
                                     {orderOf(1, 1, Side::bid, "100", "1"), orderOf(2, 1, Side::bid, "99.99995", "1"),
                                      orderOf(3, 1, Side::bid, "99", "1")},
                                     {orderOf(4, 1, Side::ask, "100.00005", "1"), orderOf(5, 1, Side::ask, "101", "1"),
                                      orderOf(6, 1, Side::ask, "102", "1")},
                                     levelsBook({}, {}),
                                     L4BookDisplayMode::orders,
                                     std::nullopt};
    L4OrdersSurface::Inputs inputs;
    inputs.snapshot = snapshot;
    // Each side holds three orders and may show two, so the furthest of each, 3 and 6, have to
    // drop out.
    inputs.limit = 2;
    inputs.usable = true;
    surface.setInputs(inputs, {});
    std::vector<std::uint64_t> ids;
    for (const auto* row : surface.rows()) ids.push_back(row->inputs().order.identity().oid());
    // Reading downwards: ask 101, ask 100.00005, bid 100, bid 99.99995. The asks are cut to the
    // two nearest first and only then turned round; the other way about, the limit would keep 102
    // and lose the best ask.
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{5, 4, 1, 2}));
    EXPECT_EQ(surface.asksShown(), 2U);
    // 100.00005 − 100 = 0.00005, printed in full and not in exponent form.
    EXPECT_EQ(surface.spreadText(), "0.00005");
    EXPECT_EQ(surface.footerSummary(), "Top 2 per side · Block 123456");
    EXPECT_FALSE(surface.footerShowsStale());
    EXPECT_EQ(surface.headerSizeText(), "Size (Token)");

    // A limit of 0 means there is no room, not that there are no orders. The list is empty, yet no
    // message may claim that the book has none.
    inputs.limit = 0;
    surface.setInputs(inputs, {});
    EXPECT_TRUE(surface.rows().empty());
    EXPECT_TRUE(surface.message().isEmpty());  // header, spread and footer stay

    // Only bids: no spread figure.
    inputs.limit = 2;
    // With one side gone a difference cannot be formed, so a dash is shown. The two nearest bids
    // are still listed, and the stale mark does not take them away.
    inputs.snapshot->asks.clear();
    inputs.usable = false;
    inputs.quoteUnits = true;
    surface.setInputs(inputs, {});
    EXPECT_EQ(surface.spreadText(), "—");
    EXPECT_EQ(surface.rows().size(), 2U);
    EXPECT_TRUE(surface.footerShowsStale());
    EXPECT_EQ(surface.headerSizeText(), "Size (USDC)");
}

TEST(L4OrdersSurface, MessagesWhileNothingCanBeListed) {
    NumberStyle style;
    L4OrdersSurface surface(BookViewEnvironment{}, style.numbers);
    L4OrdersSurface::Inputs inputs;
    // `usable` keeps its default throughout this test. Without a snapshot there is nothing that
    // could be out of date, so no stale mark appears; with the empty snapshot below, the same flag
    // does bring it up.
    surface.setInputs(inputs, {});
    EXPECT_EQ(surface.message(), "Waiting for L4 market data…");
    EXPECT_FALSE(surface.messageIsWarning());
    EXPECT_FALSE(surface.footerShowsStale());
    const boost::uuids::uuid connection = randomUUID();
    inputs.snapshot = L4VisibleOrdersSnapshot{L4VisibleOrdersContext(l4Provenance(connection)),
                                              MarketDataStamp(1, 1, connection, 1),
                                              {},
                                              {},
                                              levelsBook({}, {}),
                                              L4BookDisplayMode::orders,
                                              std::nullopt};
    surface.setInputs(inputs, {});
    EXPECT_EQ(surface.message(), "No resting orders in the current book.");
    // The stamp here was built without a cursor and no order is listed, so the summary stays empty
    // and does not show a count or a block.
    EXPECT_EQ(surface.footerSummary(), "");
    EXPECT_TRUE(surface.footerShowsStale());
    inputs.statusDetail = "Provider unavailable";
    surface.setInputs(inputs, {});
    EXPECT_EQ(surface.message(), "Provider unavailable");
    // Only a status sentence counts as a warning. Waiting and an empty book are ordinary states.
    EXPECT_TRUE(surface.messageIsWarning());
}

// MARK: - Row menus under a live book

// Opens the widget's context menu as a right-click does; `whileOpen` runs from the event loop while the
// menu is up (inside the menu's own loop, had it one), as a new book arrives on a live column. Returns
// the open menu.
QMenu* openMenuWhile(QWidget* row, const std::function<void()>& whileOpen) {
    // The two flags tell apart the two ways a menu can run. If it blocks in its own loop, the
    // timer fires while `returned` is still false; if it only pops up, the event returns first and
    // the timer fires from the loop below.
    bool ran = false;
    bool returned = false;
    // The timer must be set before the event is sent. sendEvent is synchronous, so with a blocking
    // menu no code after it would run until the menu had closed.
    QTimer::singleShot(0, qApp, [&] {
        whileOpen();
        ran = true;
        // A menu that waited in a loop of its own is let go, so that the right-click returns.
        if (!returned && QApplication::activePopupWidget() != nullptr) QApplication::activePopupWidget()->close();
    });
    const QPoint at(8, 8);
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, row->mapToGlobal(at));
    QApplication::sendEvent(row, &click);
    returned = true;
    // Turns the event loop until the timer has run, with a cap so that a fault ends in a failed
    // expectation and not in a hang.
    for (int turns = 0; !ran && turns < 1000; ++turns) QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
    // The cast gives null when no popup is open or when the popup is not a menu, so callers must
    // check the result before they use it.
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Triggers the action directly and sends no click to the menu. The menu therefore stays open, and
// a test can choose from it repeatedly while the book beneath it changes. A failed assertion
// leaves only this helper, not the test that called it.
void choose(QMenu* menu, int index) {
    ASSERT_NE(menu, nullptr);
    ASSERT_GT(menu->actions().size(), index);
    menu->actions()[index]->trigger();
}

// Closes the menu and checks that it ended itself.
void closeAndExpectGone(QMenu* menu) {
    ASSERT_NE(menu, nullptr);
    // A QPointer turns null when its object is destroyed, so it can be examined after the menu is
    // gone, when a plain pointer would dangle.
    const QPointer<QMenu> open = menu;
    menu->close();
    // Deferred deletions are delivered here explicitly, because the test body does not return to
    // an event loop that would carry them out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(open.isNull());
}

TEST(BookRowMenus, ALevelsMenuOutlivesItsRowAndActsOnTheLevelOnlyWhileItIsShown) {
    DepthRig r;
    r.apply();
    r.surface.show();
    // The asks are copied out first, because the callback replaces `r.inputs.book` and needs the
    // same asks again for each new book.
    const std::vector<BookLevel> asks(r.inputs.book->asks().begin(), r.inputs.book->asks().end());
    QMenu* menu = openMenuWhile(r.level("99"), [&] {
        // The next books drop the level under the open menu.
        r.inputs.book = levelsBook({levelOf("100"), levelOf("98")}, asks);
        r.apply();
        r.inputs.book = levelsBook({levelOf("100")}, asks);
        r.apply();
    });
    ASSERT_NE(menu, nullptr);
    // Confirms that the row really is gone. Otherwise the entries below might do nothing for some
    // other reason, and the test would not show that the menu has outlived its row.
    EXPECT_EQ(r.level("99"), nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Use limit price 99");
    choose(menu, 0);
    choose(menu, 1);
    // The entries are found by level, not by the widget that opened the menu. With 99 absent they
    // find no target and do nothing, in place of acting on a price that is no longer listed.
    EXPECT_TRUE(r.events.empty());

    // The level is back on a new row, after a change of scheme that drew every row anew: the entries act on it.
    r.inputs.book = levelsBook({levelOf("100"), levelOf("99")}, asks);
    r.apply();
    BookViewEnvironment dark;
    dark.scheme = ColorScheme::dark;
    r.surface.setEnvironment(dark);
    choose(menu, 0);
    choose(menu, 1);
    EXPECT_EQ(r.events, (std::vector<std::string>{"price 99", "inspect 99"}));
    // While the book may not be acted on, they refuse.
    r.inputs.usable = false;
    r.apply();
    choose(menu, 0);
    // The row exists and only usability has changed, so the entry looks at the state at the moment
    // of choosing and not at the state when the menu was opened.
    EXPECT_EQ(r.events.size(), 2U);
    closeAndExpectGone(menu);
}

TEST(BookRowMenus, AnOrdersMenuOutlivesItsRowInTheListAndUnderAnExpandedLevel) {
    // In the orders list, inside a window as the column has it.
    {
        NumberStyle style;
        std::vector<std::string> events;
        // `events` is declared before the window, so it outlives the surface whose callbacks write
        // to it.
        QWidget window;
        window.resize(320, 600);
        // The window becomes the parent and owner. Deleting the surface by hand later is allowed,
        // since Qt then removes a child from its parent and the window will not delete it again.
        auto* surface = new L4OrdersSurface(BookViewEnvironment{}, style.numbers, &window);
        surface->resize(320, 600);
        window.show();
        const boost::uuids::uuid connection = randomUUID();
        const std::vector<L4Order> bids{orderOf(1, 1, Side::bid, "100", "1"), orderOf(2, 1, Side::bid, "99", "1")};
        L4OrdersSurface::Inputs inputs;
        inputs.snapshot = L4VisibleOrdersSnapshot{L4VisibleOrdersContext(l4Provenance(connection)),
                                                  MarketDataStamp(1, 1, connection, 1),
                                                  bids,
                                                  {orderOf(4, 1, Side::ask, "101", "1")},
                                                  levelsBook({}, {}),
                                                  L4BookDisplayMode::orders,
                                                  std::nullopt};
        inputs.limit = 5;
        inputs.usable = true;
        const L4OrdersSurface::Actions actions{
            [&](const std::string& price) { events.push_back("price " + price); },
            [&](const L4Order& order) { events.push_back("inspect " + std::to_string(order.identity().oid())); },
            {}};
        surface->setInputs(inputs, actions);
        const auto rowOf = [&](std::uint64_t oid) -> QWidget* {
            for (auto* row : surface->rows()) {
                if (row->inputs().order.identity().oid() == oid) return row;
            }
            return nullptr;
        };
        QMenu* menu = openMenuWhile(rowOf(2), [&] {
            // Order 2 leaves the list while its menu is open; order 1 remains, so an entry that
            // fell back to whichever row is left would be caught by the empty `events` below.
            inputs.snapshot->bids = {bids[0]};
            surface->setInputs(inputs, actions);
        });
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(rowOf(2), nullptr);
        choose(menu, 0);
        choose(menu, 1);
        EXPECT_TRUE(events.empty());
        inputs.snapshot->bids = bids;
        surface->setInputs(inputs, actions);
        choose(menu, 0);
        choose(menu, 1);
        // The restored row is a new widget, yet the entries reach it through the order. Inspection
        // here reports the order id, 2, because this surface's callback is given the order.
        EXPECT_EQ(events, (std::vector<std::string>{"price 99", "inspect 2"}));
        // The list itself goes (the column changed mode): the entries do nothing.
        delete surface;
        // After the deletion the menu must not touch the list or its rows, nor call the callbacks,
        // so `events` stays at two entries. `rowOf` may not be used from here on, as it reads the
        // deleted surface.
        choose(menu, 0);
        EXPECT_EQ(events.size(), 2U);
        closeAndExpectGone(menu);
    }
    // Under the expanded level of the ladder.
    {
        DepthRig r;
        r.inputs.expandedLevel = L4DisplayedLevel{Side::ask, Decimal(102)};
        const auto preview = pageOf(Side::ask, "102", {orderOf(11, 1, Side::ask, "102", "1"), orderOf(12, 2, Side::ask, "102", "3")});
        r.inputs.preview = preview;
        r.apply();
        r.surface.show();
        const auto rowOf = [&](const QString& oid) -> QWidget* {
            for (const auto& item : r.surface.items()) {
                if (item.kind == Kind::order && item.text == oid) return item.widget;
            }
            return nullptr;
        };
        // The row is lost in two stages: first the page arrives without order 12, then the whole
        // level is collapsed. The menu has to survive both.
        QMenu* menu = openMenuWhile(rowOf("12"), [&] {
            r.inputs.preview = pageOf(Side::ask, "102", {orderOf(11, 1, Side::ask, "102", "1")});
            r.apply();
            r.inputs.expandedLevel.reset();
            r.apply();
        });
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(rowOf("12"), nullptr);
        choose(menu, 0);
        choose(menu, 1);
        EXPECT_TRUE(r.events.empty());
        // Level and page are both needed to bring the row for order 12 back, since a page is drawn
        // only under the expanded level.
        r.inputs.expandedLevel = L4DisplayedLevel{Side::ask, Decimal(102)};
        r.inputs.preview = preview;
        r.apply();
        choose(menu, 0);
        choose(menu, 1);
        // Inspection under the ladder reports the price level, 102, and not order 12, because the
        // depth surface's callback takes a level.
        EXPECT_EQ(r.events, (std::vector<std::string>{"price 102", "inspect 102"}));
        closeAndExpectGone(menu);
    }
}

// MARK: - The column's row limits

TEST(L4InlineBookView, RowLimitsFollowTheHeightAndDoubleAtScaleTwo) {
    struct Case {
        double height;
        double scale;
        std::int64_t limit;
    };
    // As in the ladder, height counts in unscaled points: 442 at scale 2 equals 221 and gives one
    // row, 440 equals 220 and gives none. 1893 already reaches 20 rows, and 5000 shows that 20 is
    // the upper limit.
    for (const Case c : {Case{221, 1, 1}, Case{220, 1, 0}, Case{133, 1, 0}, Case{1893, 1, 20}, Case{5000, 1, 20},
                         Case{442, 2, 1}, Case{440, 2, 0}}) {
        EXPECT_EQ(L4InlineBookView::rowLimit(c.height, c.scale), c.limit) << c.height << " at " << c.scale;
    }
    EXPECT_EQ(L4InlineBookView::availableHeight(133, 1), 68);  // not above 68: the read loop stops
    // The parts around the list take 65 of the 133 points in the line above. A column of 40 is
    // smaller than that, and the result stops at 0 instead of going negative.
    EXPECT_EQ(L4InlineBookView::availableHeight(40, 1), 0);
}

// MARK: - Inspection content

struct InspectionRig {
    using Page = L4OrderInspectionPage;
    using Request = L4OrderInspectionRequest;
    // The members are declared in order of dependence: `model` is built from `target`, `load` and
    // `frames`, and `content` refers to `model`, so it comes last and is destroyed first.
    StandInMainLoop& loop = StandInMainLoop::make();
    FrameChanges frames;
    NumberStyle style;
    HeldLoader<Request, Page> load;
    L4OrderInspectionTarget target{l4Provenance(randomUUID()), Side::bid, Decimal(100)};
    L4OrderInspectionModel model{target, load.loader(), frames};
    std::unique_ptr<L4OrderInspectionContent> content;

    // The content is made in the body, because its environment must have the scale set before it
    // is passed on.
    explicit InspectionRig(double scale = 1) {
        BookViewEnvironment environment;
        environment.scale = scale;
        content = std::make_unique<L4OrderInspectionContent>(model, environment, style.numbers, loop.executor());
        content->setInputs({NetworkEnvironment::mainnet, "BTC", 5, true, true, true}, {});
    }
    // The destructor body runs before any member is destroyed, so reads still held open are
    // released while the model and the content waiting for them are alive.
    ~InspectionRig() { load.releaseAll(loop); }

    // Clicks a button and answers the read it starts with a page of no orders.
    void answer(QAbstractButton* button, bool last = false) {
        // The count is taken before the click. Waiting for it to rise ensures that `load.last()`
        // below is the read this click started and not an earlier one that has already been
        // answered.
        const std::size_t before = load.count();
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(loop.runUntil([&] { return load.count() > before; }));
        // The answer takes side and price from the request itself, so the same helper serves after
        // the user has edited either of them.
        const Request& request = load.last().request;
        L4OrderPage page;
        page.coin = "BTC";
        page.side = request.target().side();
        page.price = request.target().price();
        page.height = 123456;
        page.time = 100;
        page.levelRevision = L4LevelRevision{1, 2, 3};
        page.totalOrderCount = 0;
        page.totalSize = Decimal(0);
        if (!last) {
            // With `last` false the level claims 300 orders and hands out a cursor to go on from.
            // After a refresh, which has no cursor, it points after 0 + 100 = 100; after Next,
            // which carries 100, it points after 200. The page lists no orders in either case.
            page.totalOrderCount = 300;
            page.totalSize = Decimal(300);
            page.nextCursor = L4OrderPageCursor{NetworkEnvironment::mainnet, "BTC", page.side, page.price,
                                                *page.levelRevision, (request.cursor() ? request.cursor()->afterOID : 0) + 100};
        }
        // The stamp carries the connection of the request's target, so the answer belongs to the
        // same connection as the question.
        load.last().answer.complete(
            Page{request.target(),
                 MarketDataStamp(100, 1, request.target().connectionID(), 1, MarketDataCursor{123456, std::nullopt}),
                 page});
        // The answer reaches the model by way of the loop. Only when the model is no longer busy
        // are the frame changes flushed, which brings the content up to date before the test reads
        // its labels.
        ASSERT_TRUE(loop.runUntil([&] { return !model.busy(); }));
        frames.flush();
    }
};

TEST(L4OrderInspectionContent, APageWithNoOrdersAndPagingThatEditsDisable) {
    InspectionRig r;
    EXPECT_EQ(r.content->placeholder()->text(), "Choose a side and price, then refresh.");
    EXPECT_EQ(r.content->subtitle()->text(), "BTC · Mainnet");
    EXPECT_EQ(r.content->priceField()->text(), "100");
    r.answer(r.content->refreshButton(), true);
    // `isHidden` tells whether a widget was hidden explicitly. It works although the content
    // itself is never shown, where `isVisible` would be false for everything.
    EXPECT_TRUE(r.content->placeholder()->isHidden());
    EXPECT_FALSE(r.content->emptyPage()->isHidden());
    EXPECT_EQ(r.content->emptyPage()->text(), "No resting orders at this price.");
    EXPECT_TRUE(r.content->table()->isHidden());
    EXPECT_EQ(r.content->pageSummary()->text(), "Page 1 · 0 shown");
    EXPECT_EQ(r.content->snapshotLine()->text(), "Snapshot at block 123456");
    EXPECT_EQ(r.content->summarySide()->text(), "bid · 100");
    EXPECT_EQ(r.content->summaryLevel()->text(), "0 orders · 0 BTC");
    EXPECT_FALSE(r.content->previousButton()->isEnabled());
    // The final page carried no cursor, so there is nothing for Next to ask for.
    EXPECT_FALSE(r.content->nextButton()->isEnabled());

    // A level with more pages: Next goes on, Previous stays off on page 1.
    r.answer(r.content->refreshButton());
    EXPECT_FALSE(r.content->previousButton()->isEnabled());
    EXPECT_TRUE(r.content->nextButton()->isEnabled());
    // Next sends a request with the cursor from the page before, and the answer is another
    // unfinished page, so Previous comes on.
    r.answer(r.content->nextButton());
    EXPECT_EQ(r.model.pageNumber(), 2);
    EXPECT_TRUE(r.content->previousButton()->isEnabled());

    // An edited side or price disables paging until a refresh.
    QTest::mouseClick(r.content->sidePicker()->segment(1), Qt::LeftButton);
    r.frames.flush();
    EXPECT_FALSE(r.content->previousButton()->isEnabled());
    EXPECT_FALSE(r.content->nextButton()->isEnabled());
    // Going back to the loaded side restores paging without a new read. What counts is whether the
    // query still equals the one the page was loaded for, not whether it was ever edited.
    QTest::mouseClick(r.content->sidePicker()->segment(0), Qt::LeftButton);
    r.frames.flush();
    EXPECT_TRUE(r.content->nextButton()->isEnabled());
    // The field is cleared first, as typed keys would otherwise be inserted into the "100" it
    // already holds.
    r.content->priceField()->clear();
    QTest::keyClicks(r.content->priceField(), "100.5");
    r.frames.flush();
    EXPECT_FALSE(r.content->nextButton()->isEnabled());
    EXPECT_EQ(r.model.price(), "100.5");
    r.answer(r.content->refreshButton());
    // The refresh for 100.5 starts again at page 1: cursors belong to one side and price, so those
    // of the old query are of no use for the new one.
    EXPECT_EQ(r.model.pageNumber(), 1);
    EXPECT_TRUE(r.content->nextButton()->isEnabled());

    // An unreadable book or a changed context: the line, and the query and paging off.
    r.content->setInputs({NetworkEnvironment::mainnet, "BTC", 5, false, true, true}, {});
    EXPECT_EQ(r.content->issueLine()->text(),
              "Order details are unavailable. The previous snapshot is kept; refresh when the L4 feed is live.");
    EXPECT_FALSE(r.content->refreshButton()->isEnabled());
    EXPECT_FALSE(r.content->priceField()->isEnabled());
    // Next was on a moment ago and its page is still loaded, so it is the inputs alone that switch
    // it off.
    EXPECT_FALSE(r.content->nextButton()->isEnabled());
    r.content->setInputs({NetworkEnvironment::testnet, "BTC", 5, false, false, false}, {});
    // Both conditions are reported at once here, and the changed market or connection wins over
    // the unreadable book, since refreshing could not help in that case.
    EXPECT_EQ(r.content->issueLine()->text(),
              "The market or connection changed. Close and reopen this view for the current book.");
    EXPECT_EQ(r.content->subtitle()->text(), "BTC · Testnet");
    EXPECT_FALSE(r.content->closeButton()->isEnabled());
}

TEST(L4OrderInspectionContent, AtScaleTwoLengthsDoubleButColumnWidthsDoNot) {
    InspectionRig r(2);
    // The doubled lengths correspond to 140 for the picker, 240 for the table, 220 for the
    // placeholder and 24 for the margins at scale 1.
    EXPECT_EQ(r.content->sidePicker()->width(), 280);
    EXPECT_EQ(r.content->table()->height(), 480);
    EXPECT_EQ(r.content->placeholder()->minimumHeight(), 440);
    EXPECT_EQ(r.content->layout()->contentsMargins(), QMargins(48, 48, 48, 48));
    // Column widths are set apart from the other lengths, so a change to how scaling is applied
    // must leave 110 and 280 as they are.
    EXPECT_EQ(r.content->table()->columnWidth(0), 110);
    EXPECT_EQ(r.content->table()->columnWidth(1), 280);
    EXPECT_EQ(r.content->width(), 620);
}

TEST(L4OrderInspectionView, TheMarketIsFoundByCoinElseTheSelectedOneWithTheSameAssetID) {
    MarketDataServiceFixture f;
    NumberStyle style;
    RecordingBookWorkspace workspace(f.s(), f.frames);
    // The target's connection is a random id that the service's own connection does not match,
    // which is why the view reports below that its context is not current.
    const L4OrderInspectionTarget target(l4Provenance(randomUUID()), Side::bid, Decimal(100));  // BTC, asset 0
    Market catalogued = perpMarket("BTC", 0);
    catalogued.symbol = "BTC";
    // 3 differs from the 4 decimals that `perpMarket` gives by default, so the number shown later
    // reveals which market was found.
    catalogued.sizeDecimals = 3;
    MarketDataServiceTestAccess::setMarkets(f.s(), {catalogued});
    L4OrderInspectionView::Options options;
    options.main = f.loop.executor();
    options.frames = &f.frames;
    {
        // Each view lives in its own block and is destroyed before the service's markets change,
        // so what is tested is the lookup by a newly opened view.
        L4OrderInspectionView view(workspace.pieces(), target, style.numbers, options);
        ASSERT_TRUE(view.market());
        EXPECT_EQ(view.content()->inputs().unit, "BTC");
        EXPECT_EQ(view.content()->inputs().sizeDecimals, 3);
        EXPECT_FALSE(view.content()->inputs().contextCurrent);
        EXPECT_EQ(view.content()->issueText(),
                  "The market or connection changed. Close and reopen this view for the current book.");
        QTest::mouseClick(view.content()->closeButton(), Qt::LeftButton);
        // Closing goes through the workspace and names the target by its id; the view does not
        // close itself.
        EXPECT_EQ(workspace.dismissed, std::vector<boost::uuids::uuid>{target.id()});
    }
    MarketDataServiceTestAccess::setMarkets(f.s(), {});
    Market selected = perpMarket("BTC", 0);
    // The symbol differs from the coin, so "XBT" in the result can only come from the selected
    // market and not from the coin name used as a last resort.
    selected.symbol = "XBT";
    MarketDataServiceTestAccess::select(f.s(), selected);
    {
        L4OrderInspectionView view(workspace.pieces(), target, style.numbers, options);
        EXPECT_EQ(view.content()->inputs().unit, "XBT");
        EXPECT_EQ(view.content()->inputs().sizeDecimals, 4);
    }
    // The coin still matches, but asset 7 is not the target's asset 0, so the selected market is
    // refused.
    MarketDataServiceTestAccess::select(f.s(), perpMarket("BTC", 7));
    {
        L4OrderInspectionView view(workspace.pieces(), target, style.numbers, options);
        EXPECT_FALSE(view.market());
        EXPECT_EQ(view.content()->inputs().unit, "BTC");
        // With no market found, the target's own coin serves as the unit and sizes are shown with
        // 8 decimals, so the view stays readable without the catalogue.
        EXPECT_EQ(view.content()->inputs().sizeDecimals, 8);
    }
}

} // namespace
