/*
 * Checks the rules of the order ticket: how a percentage becomes a size, which rows, texts and
 * button states a draft yields, and how the slippage editor, the account summary and the close
 * cell behave. Tests that need state build an OrderTicketFixture, take its ready workspace and
 * then alter the draft, the market data or the fakes. An OrderTicket is made once and asked again
 * after such a change, because it answers from the state at the moment of the call. The account
 * summary tests call refresh() between a change and what they expect of the widgets.
 */
#include <string>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "tests/app/AccessibleEventLog.h"
#include "tests/app/OrderTicketFixture.h"
#include "tests/app/WorkspaceStateFixture.h"
#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/design/Field.h"
#include "VeltraneApp/design/OrderSubmitButton.h"
#include "VeltraneApp/design/ProtectionSizingView.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneApp/design/SecondaryButton.h"
#include "VeltraneApp/ticket/EntryProtectionEditor.h"
#include "VeltraneApp/ticket/ExecutionStatusView.h"
#include "VeltraneApp/ticket/SlippageEditor.h"
#include "VeltraneApp/ticket/TicketAccountSummary.h"
#include "VeltraneApp/workspace/WorkspaceTicketCommands.h"

namespace veltrane {
namespace {

using test::OrderTicketFixture;
using test::holdPositions;
using test::positionOf;
// Differs from the fixture's own address, so a wallet connected with it cannot sign for the
// account on show.
constexpr const char* kOther = "0x2222222222222222222222222222222222222222";

// Lets the expectations compare with plain literals and print readable text when they fail.
std::string str(const QString& text) { return text.toStdString(); }

// MARK: Sizing

TEST(OrderTicketSizing, ReduceOnlyTakesAShareOfTheOpenPositionOnItsClosingSide) {
    OrderTicketFixture f;
    Workspace& w = f.buildTicketReady();
    // Two size decimals bring out the rounding: a quarter of 2.5 is 0.625, which has to become
    // 0.62 and not 0.63.
    f.reshape("BTC", [](Market& m) { m.sizeDecimals = 2; });
    holdPositions(w, {positionOf("BTC", "2.5", 1)});
    w.draft().setSide(OrderSide::sell);
    w.draft().setReduceOnly(true);
    // The dollar unit and the old error are planted here so that a successful fill has to clear
    // both.
    w.draft().setIsUSD(true);
    w.draft().setDraftError("an earlier refusal");
    OrderTicket t = f.ticket();

    // Half of the 2.5 held is 1.25. The share is counted in coins, so the draft leaves the dollar
    // unit along with the earlier refusal.
    t.fillPercentage(50);
    EXPECT_EQ(w.draft().size(), "1.25");
    EXPECT_FALSE(w.draft().isUSD());
    EXPECT_EQ(w.draft().draftError(), std::nullopt);
    t.fillPercentage(25);
    EXPECT_EQ(w.draft().size(), "0.62");

    // The position is now short, so the sell still drafted would add to it. The fill is refused
    // and 0.62 stays; half of 3 would have shown as 1.5.
    holdPositions(w, {positionOf("BTC", "-3", 1)});
    t.fillPercentage(50);
    EXPECT_EQ(w.draft().draftError(), "Choose the closing side of a current position for reduce-only sizing");
    EXPECT_EQ(w.draft().size(), "0.62");
    w.draft().setSide(OrderSide::buy);
    // Set again after the side, so the case holds whatever a change of side does to the flag. A
    // buy closes the short, and its size is the position's amount without the sign: 3, not -3.
    w.draft().setReduceOnly(true);
    t.fillPercentage(100);
    EXPECT_EQ(w.draft().size(), "3");

    // A position in another coin offers nothing to close in this market. The refusal reads the
    // same as for the wrong side, and the size of the last good fill is kept.
    holdPositions(w, {positionOf("ETH", "1", 1)});
    t.fillPercentage(100);
    EXPECT_EQ(w.draft().draftError(), "Choose the closing side of a current position for reduce-only sizing");
    EXPECT_EQ(w.draft().size(), "3");
}

TEST(OrderTicketSizing, CapacityNeedsFreshTradingDataAndAValidLimitPrice) {
    OrderTicketFixture f;
    Workspace& w = f.buildTicketReady();
    holdPositions(w, {});
    ASSERT_TRUE(f.giveAsset(test::assetOf("BTC", 10)));
    OrderTicket t = f.ticket();
    ASSERT_TRUE(t.draftAsset());

    // With the account's data in place, the only thing wrong is the empty price, and the message
    // names the price, not the capacity.
    w.draft().setKind(OrderKind::limit);
    w.draft().setPrice("");
    t.fillPercentage(25);
    EXPECT_EQ(w.draft().draftError(), "Price must be a positive decimal number");

    // A market draft ignores the price field.
    w.draft().setKind(OrderKind::market);
    w.draft().setLeverage(10);
    t.fillPercentage(25);
    EXPECT_EQ(w.draft().draftError(), std::nullopt);
    EXPECT_FALSE(w.draft().size().empty());

    // Twenty seconds on, with no newer answer, the data is too old to size with.
    f.assetReply.reset();
    // Polling the loop while the clock moves gives pending work its chance to run, so the data
    // ages because no answer comes and not because the loop stood still.
    f.clock->advance(std::chrono::seconds(20), [&] { f.loop.poll(); });
    // The same ticket object had an asset above; age is judged when the asset is asked for, so
    // nothing has to be told that the data expired.
    EXPECT_EQ(t.draftAsset(), std::nullopt);
    t.fillPercentage(25);
    EXPECT_EQ(w.draft().draftError(), "Waiting for this account's current trading capacity");
}

// Both cases are silent: the size is left alone, and the first also checks that no error appears.
// The draft is otherwise a valid reduce-only sell, where 100 percent of the 2 held would replace
// 0.5.
TEST(OrderTicketSizing, NothingChangesForAnEntirePositionOrWithoutAMarket) {
    OrderTicketFixture f;
    Workspace& w = f.buildTicketReady();
    holdPositions(w, {positionOf("BTC", "2", 1)});
    w.draft().setReduceOnly(true);
    w.draft().setSide(OrderSide::sell);
    w.draft().setSize("0.5");
    WorkspaceTestAccess::setProtectionSizing(w, ProtectionSizing::entirePosition);
    OrderTicket t = f.ticket();
    t.fillPercentage(100);
    EXPECT_EQ(w.draft().size(), "0.5");
    EXPECT_EQ(w.draft().draftError(), std::nullopt);

    // Back to a fixed size, so that the missing market alone is what stops the second fill.
    WorkspaceTestAccess::setProtectionSizing(w, ProtectionSizing::fixed);
    MarketDataServiceTestAccess::select(w.market(), std::nullopt);
    t.fillPercentage(100);
    EXPECT_EQ(w.draft().size(), "0.5");
    EXPECT_EQ(t.draftSizing(), std::nullopt);
}

TEST(OrderTicketSizing, ASpotMarketOrderWaitsForALivePrice) {
    OrderTicketFixture f;
    Workspace& w = f.buildTicketReady();
    holdPositions(w, {});
    f.reshape("ETH", [](Market& m) { m.kind = Market::Kind::spot; });
    // Empty contexts take the live prices away. A market order has no price of its own to fall
    // back on, so there is nothing to turn a share of the balance into a size with.
    MarketDataServiceTestAccess::setContexts(w.market(), {});
    w.draft().setKind(OrderKind::market);
    f.ticket().fillPercentage(50);
    EXPECT_EQ(w.draft().draftError(), "Waiting for a live market price");
}

// MARK: Estimates, fee text and submit

TEST(OrderTicketEstimates, AMarketBuyAtMidFourWithHalfAPercentLimit) {
    // At a mid of 4 the 2 coins are worth 8.00. The draft's 0.5 percent slippage moves a buy's
    // worst price up to 4.02, and the limit row shows that price times the size: 8.04.
    OrderTicketFixture f;
    Workspace& w = f.buildTicketReady();
    f.reshape("BTC", [](Market& m) { m.sizeDecimals = 2; });
    f.liveMarket("BTC", 4);
    w.draft().setKind(OrderKind::market);
    w.draft().setSide(OrderSide::buy);
    w.draft().setIsUSD(false);
    w.draft().setSize("2");
    OrderTicket t = f.ticket();
    EXPECT_EQ(t.estimatedOrderValueText(), "$8.00");
    EXPECT_EQ(t.priceLimitValueText(), "$8.04");
    EXPECT_TRUE(t.showsPriceLimitRow());
    EXPECT_TRUE(t.showsSlippageRow());
    EXPECT_FALSE(t.showsTriggerSlippageRow());
    EXPECT_TRUE(t.showsLeverageRow());

    // Without a market: dashes and no leverage row; the fee says why when the rates failed.
    MarketDataServiceTestAccess::select(w.market(), std::nullopt);
    EXPECT_EQ(t.estimatedOrderValueText(), "\u2014");
    EXPECT_FALSE(t.showsLeverageRow());
    // A bare dash stands for a fee that cannot be worked out; the word is kept for rates that
    // failed to load, which feeFallback is told through its argument.
    EXPECT_EQ(t.draftFeeText(), "\u2014");
    EXPECT_EQ(OrderTicket::feeFallback(true), "Unavailable");
}

TEST(OrderTicketEstimates, RowsFollowTheKind) {
    OrderTicketFixture f;
    Workspace& w = f.buildTicketReady();
    OrderTicket t = f.ticket();
    // A limit order carries its own price, so neither a price limit nor a slippage has to be
    // shown.
    w.draft().setKind(OrderKind::limit);
    EXPECT_FALSE(t.showsPriceLimitRow());
    EXPECT_FALSE(t.showsSlippageRow());
    w.draft().setKind(OrderKind::stop);
    // A stop that executes at market does need a bound, but it has its own slippage row; the two
    // slippage rows do not appear together.
    w.draft().setTriggerExecution(TriggerExecution::market);
    EXPECT_TRUE(t.showsPriceLimitRow());
    EXPECT_TRUE(t.showsTriggerSlippageRow());
    EXPECT_FALSE(t.showsSlippageRow());
    w.draft().setReduceOnly(true);
    EXPECT_FALSE(t.showsLeverageRow());
}

TEST(OrderTicketSubmit, TitleAndEnabling) {
    OrderTicketFixture f;
    Workspace& w = f.buildTicketReady();
    OrderTicket t = f.ticket();
    EXPECT_EQ(t.orderActionTitle(), "Place Order");
    EXPECT_TRUE(t.orderActionEnabled());
    // Each blocker is lifted before the next is set, so each is shown to disable the button by
    // itself.
    f.fakes.execution->unresolved_ = "0xclient";
    EXPECT_FALSE(t.orderActionEnabled());
    f.fakes.execution->unresolved_.reset();
    f.fakes.protection->needsReview_ = true;
    EXPECT_FALSE(t.orderActionEnabled());
    f.fakes.protection->needsReview_ = false;

    // From here the states pile up, which shows their rank: an inactive session outranks the
    // pending modification, and a wallet that cannot sign for the account outranks the session.
    // The title names the first step still to be taken.
    WorkspaceTestAccess::setModifyOID(w, 41);
    EXPECT_EQ(t.orderActionTitle(), "Modify Order");
    f.session->isActive = false;
    EXPECT_EQ(t.orderActionTitle(), "Enable trading");
    f.wallet->current = test::connectionOf(kOther);
    EXPECT_EQ(t.orderActionTitle(), "Connect Wallet");
    EXPECT_TRUE(t.needsSigningWallet());
    f.fakes.execution->unresolved_ = "0xclient";
    EXPECT_TRUE(t.orderActionEnabled());  // only placing waits for an unresolved order
    // An open overlay disables the button whatever its title, even for connecting a wallet.
    WorkspaceTestAccess::setOverlay(w, Overlay::markets);
    EXPECT_FALSE(t.orderActionEnabled());
}

TEST(OrderTicketSubmit, ConnectWalletOpensTheWalletPanel) {
    OrderTicketFixture f;
    Workspace& w = f.buildTicketReady();
    f.wallet->current.reset();
    OrderTicket t = f.ticket();
    // The overlay is looked at only once the submission has run to its end. Without a wallet it
    // leads to the panel instead of to an order.
    ASSERT_TRUE(f.run([&] { return t.submit(); }));
    EXPECT_EQ(w.router().overlay(), Overlay::walletConnect);
}

// MARK: Slippage

TEST(OrderTicketSlippage, TheEditorAcceptsOnlyPlainValuesFromAHundredthToTen) {
    // Both ends belong to the range, and more than two decimals are allowed.
    for (const char* accepted : {"0.01", "10", "1", "1.5", "0.123456"}) {
        EXPECT_TRUE(OrderTicket::slippageAcceptable(accepted)) << accepted;
    }
    // The first four are out of range. The others fail on their form: "1e-2" equals the accepted
    // 0.01 and "5." equals 5, yet only digits with an optional point between digits pass.
    for (const char* refused : {"0.009", "10.5", "0", "-1", "1e-2", ".5", "5.", "1,5", " 1", ""}) {
        EXPECT_FALSE(OrderTicket::slippageAcceptable(refused)) << refused;
        EXPECT_EQ(OrderTicket::slippageMessage(refused), "Enter a value between 0.01% and 10%.") << refused;
    }
    // A message does not mean a refusal: 1.5 is acceptable and still gets a warning, while 1 gets
    // none.
    EXPECT_EQ(OrderTicket::slippageMessage("1"), std::nullopt);
    EXPECT_EQ(OrderTicket::slippageMessage("1.5"),
              "High slippage allows a larger price difference from the current market.");
}

TEST(OrderTicketSlippage, SummaryAndApplyingATypedValue) {
    OrderTicketFixture f;
    Workspace& w = f.buildTicketReady();
    w.draft().setKind(OrderKind::market);
    OrderTicket t = f.ticket();
    EXPECT_EQ(t.slippageSummary(), "Est: \u2014 / Max: 0.50%");
    // A refused value leaves the draft at its earlier 0.5 instead of being clamped to 10.
    EXPECT_FALSE(t.applySlippage("10.5"));
    EXPECT_EQ(w.draft().slippagePercent(), "0.5");
    EXPECT_TRUE(t.applySlippage("0.123456"));
    // The draft keeps the text as typed; only the display is rounded to two decimals.
    EXPECT_EQ(w.draft().slippagePercent(), "0.123456");
    EXPECT_EQ(t.slippageMaximumText(), "0.12%");
    // While an order is being executed even a valid value is turned down.
    f.fakes.execution->busy_ = true;
    EXPECT_FALSE(t.applySlippage("1"));
}

TEST(OrderTicketSlippage, TheEditorsPresetsCompareTextAndEscapeCancels) {
    OrderTicketFixture f;
    Workspace& w = f.buildTicketReady();
    w.draft().setKind(OrderKind::market);
    auto v = f.view();
    v->show();
    v->openSlippageEditor();
    SlippageEditor* editor = v->slippageEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(v->showsSlippageEditor());
    EXPECT_EQ(editor->draft(), "0.5");
    // A preset changes only the editor's own text. The workspace's draft still holds 0.5 after
    // Escape further down.
    QTest::mouseClick(editor->presets()[2], Qt::LeftButton);
    EXPECT_EQ(editor->draft(), "1");
    EXPECT_TRUE(editor->presets()[2]->selected());
    EXPECT_FALSE(editor->presets()[1]->selected());
    // Typed keys are added to what the field holds, so it has to be emptied first. "1.0" equals
    // the preset "1" as a number but not as text, so no preset is marked.
    editor->customField()->clear();
    QTest::keyClicks(editor->customField(), "1.0");
    EXPECT_EQ(editor->draft(), "1.0");
    for (QuietButton* preset : editor->presets()) EXPECT_FALSE(preset->selected());
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_FALSE(v->showsSlippageEditor());
    EXPECT_EQ(w.draft().slippagePercent(), "0.5");

    v->openSlippageEditor();
    EXPECT_EQ(editor->draft(), "0.5");  // the abandoned text is gone
    editor->customField()->clear();
    QTest::keyClicks(editor->customField(), "1.5");
    // The high slippage warning is showing, and Return applies the value all the same.
    EXPECT_TRUE(editor->messageLabel()->isVisibleTo(editor));
    QTest::keyClick(editor->customField(), Qt::Key_Return);
    EXPECT_EQ(w.draft().slippagePercent(), "1.5");
    EXPECT_FALSE(editor->isVisible());
}

// MARK: Account summary and close cell

TEST(OrderTicketAccount, OnlyTheTwoUnifiedModesUseTheUnifiedSummary) {
    for (const char* mode : {"unifiedAccount", "portfolioMargin"}) {
        EXPECT_TRUE(OrderTicket::usesUnifiedSummary(std::string(mode))) << mode;
    }
    // The match is exact, capitals included. A mode that is unknown, empty or absent gets the
    // ordinary summary.
    for (const char* mode : {"UnifiedAccount", "PORTFOLIOMARGIN", "default", ""}) {
        EXPECT_FALSE(OrderTicket::usesUnifiedSummary(std::string(mode))) << mode;
    }
    EXPECT_FALSE(OrderTicket::usesUnifiedSummary(std::nullopt));
}

TEST(OrderTicketAccount, ARefreshOfTheSameTicketAnnouncesNothingAndEachChangeAnnouncesOnce) {
    OrderTicketFixture f;
    Workspace& w = f.buildTicketReady();
    f.wallet->current = test::connectionOf(kOther);
    auto v = f.view(false, ColorScheme::dark);
    QLabel* badge = v->accountSummary()->badge();
    QWidget* slippage = v->slippageButton();
    QWidget* submit = v->submitButton();
    ASSERT_EQ(str(badge->text()), "WATCH ONLY");
    // Created after the view, so that the names and descriptions set while it was built are not
    // counted.
    test::AccessibleEventLog log;
    // The ticket refreshes at every data frame and at each second's tick, whatever changed.
    v->refresh();
    v->refresh();
    for (QWidget* widget : {static_cast<QWidget*>(badge), slippage, submit}) {
        SCOPED_TRACE(widget->metaObject()->className());
        EXPECT_EQ(log.names(widget), 0);
        EXPECT_EQ(log.descriptions(widget), 0);
    }

    // The watched account's own wallet connects: the badge says so to whoever cannot see it.
    f.wallet->current = test::connectionOf(OrderTicketFixture::kAddress);
    // Three changes go in before one refresh, and a second refresh follows with nothing new. The
    // second must stay silent for the counts below to come out as one.
    w.draft().setSide(OrderSide::sell);
    w.ticketCommands().setSlippagePercent("3");
    v->refresh();
    v->refresh();
    EXPECT_EQ(str(badge->text()), "CONNECTED");
    struct Row {
        const char* name;
        QWidget* widget;
        QAccessible::Event type;
    };
    // Exactly one event each: none would leave a screen reader with the old state, and two would
    // have it read the same change twice.
    const Row rows[] = {{"badge's name", badge, QAccessible::NameChanged},
                        {"badge's text", badge, QAccessible::TextUpdated},
                        {"slippage", slippage, QAccessible::DescriptionChanged},
                        {"submit", submit, QAccessible::DescriptionChanged}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(log.count(row.widget, row.type), 1);
    }
}

TEST(OrderTicketAccount, BadgeFundingRowAndFigures) {
    OrderTicketFixture f;
    Workspace& w = f.buildTicketReady();
    holdPositions(w, {});
    // The pair holds the amounts available to a buy and to a sell, in that order. Turning the
    // draft to sell below moves the figure from the first to the second.
    ASSERT_TRUE(f.giveAsset(test::assetOf("BTC", 7, {"-5", "4000"})));
    auto v = f.view(false, ColorScheme::dark);
    TicketAccountSummary* account = v->accountSummary();
    EXPECT_EQ(str(account->badge()->text()), "CONNECTED");
    EXPECT_EQ(account->badge()->palette().color(QPalette::WindowText), QColor::fromRgbF(0.51f, 0.73f, 0.64f));
    // isVisibleTo asks whether the row would show if the view did, so the check does not depend on
    // an open window.
    EXPECT_TRUE(account->fundingRow()->isVisibleTo(v.get()));
    EXPECT_EQ(TicketAccountSummary::opacityOf(account->fundingButtons()[0]), 1);
    EXPECT_EQ(str(account->availableToTrade().value->text()), "$0.00");  // a negative amount shows 0
    w.draft().setSide(OrderSide::sell);
    v->refresh();
    EXPECT_EQ(str(account->availableToTrade().value->text()), "$4,000.00");
    EXPECT_EQ(str(account->currentLeverage().value->text()), "7\u00D7 \u00B7 Cross");
    // The two known modes are recognised in any capitals and shown in one spelling; an unknown one
    // is passed through as it came.
    EXPECT_EQ(OrderTicket::currentLeverageText(Leverage("CROSS", 3, std::nullopt)), "3\u00D7 \u00B7 Cross");
    EXPECT_EQ(OrderTicket::currentLeverageText(Leverage("Isolated", 3, std::nullopt)), "3\u00D7 \u00B7 Isolated");
    EXPECT_EQ(OrderTicket::currentLeverageText(Leverage("hybrid", 3, std::nullopt)), "3\u00D7 \u00B7 hybrid");

    // A running wallet operation disables funding, drawn at 0.45.
    f.fakes.setup->busy_ = true;
    v->refresh();
    EXPECT_FALSE(account->fundingButtons()[1]->isEnabled());
    EXPECT_EQ(TicketAccountSummary::opacityOf(account->fundingButtons()[1]), 0.45);
    // Cleared so that the 0.45 expected at the end comes from the missing account and not from
    // this operation.
    f.fakes.setup->busy_ = false;

    // Another wallet: watch only, in amber, no funding row.
    f.wallet->current = test::connectionOf(kOther);
    v->refresh();
    EXPECT_EQ(str(account->badge()->text()), "WATCH ONLY");
    EXPECT_EQ(account->badge()->palette().color(QPalette::WindowText), QColor::fromRgbF(0.76f, 0.62f, 0.39f));
    EXPECT_FALSE(account->fundingRow()->isVisibleTo(v.get()));

    // Neither: no badge, the funding row disabled, the prompt.
    f.wallet->current.reset();
    // The watched address and the account state are removed along with the wallet, since a watched
    // account alone would still earn the badge.
    AccountServiceTestAccess::setWatched(w.account(), std::nullopt, {});
    AccountServiceTestAccess::setState(w.account(), std::nullopt, false);
    v->refresh();
    EXPECT_FALSE(account->badge()->isVisibleTo(v.get()));
    EXPECT_TRUE(account->fundingRow()->isVisibleTo(v.get()));
    EXPECT_EQ(TicketAccountSummary::opacityOf(account->fundingButtons()[2]), 0.45);
    EXPECT_TRUE(account->prompt()->isVisibleTo(v.get()));
    // "Watch an address" leads straight to the address entry, not to the account panel.
    QTest::mouseClick(account->watchButton(), Qt::LeftButton);
    EXPECT_EQ(w.router().overlay(), Overlay::watchWallet);
}

TEST(PositionClose, EnablingFollowsTheCatalogTheSizeAndTheAccount) {
    OrderTicketFixture f;
    Workspace& w = f.buildTicketReady();
    holdPositions(w, {positionOf("BTC", "2", 3)});
    EXPECT_TRUE(OrderTicket::positionCloseEnabled(w.ticketPieces(), positionOf("BTC", "2", 3)));
    // The coin is in the catalog and the account is ready, so the size alone decides: zero,
    // negative zero and text that is no number all disable the cell.
    for (const char* szi : {"0", "-0.00", "abc"}) {
        EXPECT_FALSE(OrderTicket::positionCloseEnabled(w.ticketPieces(), positionOf("BTC", szi, 3))) << szi;
    }
    // A coin listed only as spot disables the cell; spot then perp enables it.
    Market spot = test::perpMarket("VELT", 9);
    spot.kind = Market::Kind::spot;
    MarketDataServiceTestAccess::setMarkets(w.market(), {spot});
    EXPECT_FALSE(OrderTicket::positionCloseEnabled(w.ticketPieces(), positionOf("VELT", "1", 1)));
    // The spot entry comes first in the list, so the lookup has to go on past it to find the perp
    // of the same name.
    MarketDataServiceTestAccess::setMarkets(w.market(), {spot, test::perpMarket("VELT", 10)});
    EXPECT_TRUE(OrderTicket::positionCloseEnabled(w.ticketPieces(), positionOf("VELT", "1", 1)));
    // The perp is still listed, so it is the account's side that now disables the cell. The
    // account holds only BTC throughout, which shows that enabling does not check whether the
    // position is really held.
    holdPositions(w, {positionOf("BTC", "2", 3)}, false);
    EXPECT_FALSE(OrderTicket::positionCloseEnabled(w.ticketPieces(), positionOf("VELT", "1", 1)));
}

TEST(PositionClose, AChangedPositionLeavesTheDraftAndSaysSo) {
    // The positions table's close cell prepares the whole position; one the account no longer holds as
    // shown leaves the draft as it was and says why.
    OrderTicketFixture f;
    Workspace& w = f.buildTicketReady();
    holdPositions(w, {positionOf("BTC", "3", 3)});
    w.draft().setSize("0.7");
    const Position shown = positionOf("BTC", "2", 3);
    // The row shows 2 while the account holds 3, and the cell is enabled nonetheless. The mismatch
    // is caught only when the close is prepared.
    EXPECT_TRUE(OrderTicket::positionCloseEnabled(w.ticketPieces(), shown));
    w.activityCommands().preparePosition(shown, PositionIntentPurpose::close, Decimal(1), OrderKind::market);
    EXPECT_EQ(w.draft().size(), "0.7");
    ASSERT_TRUE(w.draft().draftError().has_value());
    // The refused close leaves no guard behind, so the user's own draft of 0.7 is not tied to a
    // position.
    EXPECT_EQ(w.draft().positionGuard(), std::nullopt);
}

TEST(ProtectionSizingView, TheNoteTakesTheWholeWidthAndKeepsEveryLine) {
    for (const int width : {200, 300, 600}) {
        SCOPED_TRACE(width);
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* view = new ProtectionSizingView(ProtectionSizing::entirePosition, QStringLiteral("2"),
                                              QStringLiteral("BTC"), ColorScheme::light,
                                              ColorSchemeContrast::standard, 1);
        layout->addWidget(view);
        // The stretch takes up the spare height, so the note gets only what its layout asks for.
        // Without it the 400 pixels could hide a note that asks for too little.
        layout->addStretch(1);
        host.resize(width, 400);
        host.show();
        // Gives the layout its pass before any size is read.
        QCoreApplication::processEvents();
        const QString text = ProtectionSizingView::note(ProtectionSizing::entirePosition);
        QLabel* note = nullptr;
        for (QLabel* label : view->findChildren<QLabel*>())
            if (label->text() == text) note = label;
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->width(), view->width());
        // A wrapped label needs more height the narrower it is; anything below heightForWidth
        // would cut off its last lines.
        EXPECT_GE(note->height(), note->heightForWidth(note->width()));
    }
}

} // namespace
} // namespace veltrane
