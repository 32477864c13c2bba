/*
 * Drives the order ticket's widgets over a fixture workspace with fake services, and the execution
 * status view on its own with a clock the test supplies. In a ticket test, buildTicketReady()
 * prepares the workspace and view() then builds the widgets on it. Changes to the draft, the
 * account or a fake reach the widgets through refresh(), while clicks and typed keys travel the
 * other way, into the draft or the router. Each test makes its own fixture, so no draft, overlay
 * or fake result carries over to the next.
 */
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QScrollArea>
#include <QStyle>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include "tests/app/OrderTicketFixture.h"
#include "tests/app/PaintLog.h"
#include "tests/app/WorkspaceStateFixture.h"
#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/design/Field.h"
#include "VeltraneApp/design/OrderSubmitButton.h"
#include "VeltraneApp/design/MenuPickerButton.h"
#include "VeltraneApp/design/Metric.h"
#include "VeltraneApp/design/ProtectionSizingView.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneApp/session/WorkspaceTradingSetup.h"
#include "VeltraneApp/ticket/EntryProtectionEditor.h"
#include "VeltraneApp/ticket/ExecutionStatusView.h"
#include "VeltraneApp/ticket/SlippageEditor.h"
#include "VeltraneApp/ticket/TicketAccountSummary.h"
#include "VeltraneCore/text/l10n/ExecutionService.h"

namespace veltrane {
namespace {

using test::OrderTicketFixture;
using test::holdPositions;
using test::positionOf;
// The address of the fixture's account, under a short name for the orders, previews and keys built
// below.
constexpr const char* kTicketAddress = OrderTicketFixture::kAddress;
// A second address that differs from the ticket's, for a wallet that does not match the watched
// account.
constexpr const char* kOther = "0x2222222222222222222222222222222222222222";

// Turns widget texts into UTF-8 std::string, so they compare directly with the literals here,
// including those with escapes such as the multiplication sign.
std::string str(const QString& text) { return text.toStdString(); }

// Asks whether the widget would be visible once root is shown. isVisible() would answer false for
// everything in a ticket that was never shown, so it could not tell a hidden part from an unshown
// window.
bool shown(QWidget* widget, QWidget* root) { return widget->isVisibleTo(root); }

// MARK: The view as a whole

TEST(OrderEntryView, ABuilderDeployedPerpetualOffersMarketDataOnly) {
    OrderTicketFixture f;
    f.buildTicketReady();
    // Both the prefixed coin and the dex index are set before the view is built, so the view's
    // first state is already the builder market's.
    f.reshape("BTC", [](Market& m) {
        m.coin = "xyz:BTC";
        m.perpDexIndex = 1;
    });
    auto v = f.view();
    ASSERT_TRUE(f.ticket().builderPerpSelected());
    EXPECT_TRUE(shown(v->builderNotice(), v.get()));
    EXPECT_FALSE(shown(v->ticketGroup(), v.get()));
    EXPECT_FALSE(shown(v->submitButton(), v.get()));
    EXPECT_FALSE(shown(v->sideButton(OrderSide::buy), v.get()));
    EXPECT_FALSE(shown(v->leverageButton(), v.get()));
    EXPECT_TRUE(shown(v->accountSummary(), v.get()));
}

// The order's terms between the sides and "Place Order": in the workspace's ticket, a column too short
// for them all scrolls them in their own view, which ends below a whole row, and keeps the sides and
// "Place Order" whole in the ticket's view; a tall column, and the detached ticket (its window scrolls
// with a scroll bar of its own), show every term.
TEST(OrderEntryView, TheTermsGiveWayBetweenTheSidesAndPlaceOrderInAShortColumn) {
    // Heights are in pixels and are not multiplied by the scale: 640 at scale 2 leaves the room
    // that 320 would leave at scale 1, so the terms cannot fit there.
    const struct {
        bool detached;
        double scale;
        int height;
        bool termsWhole;
    } cases[] = {{false, 1, 1400, true}, {false, 1, 420, false}, {false, 2, 2800, true}, {false, 2, 640, false},
                 {true, 1, 420, true},   {true, 2, 640, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE((c.detached ? std::string("detached, ") : std::string("in the workspace, ")) +
                     std::to_string(c.height) + " px at " + std::to_string(c.scale));
        OrderTicketFixture f;
        f.buildTicketReady();
        auto v = f.view(c.detached, ColorScheme::dark, c.scale);
        v->resize(qRound(340 * c.scale), c.height);
        v->show();
        // Layout work is posted as events, and laying out an outer widget can post more for the
        // inner ones. Several rounds let the sizes settle before they are measured.
        for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
        QScrollArea* terms = v->termsScrollArea();
        ASSERT_NE(terms, nullptr);
        // The height of the scrolled content, which is what the terms need; the area's own height
        // is what they were given. Equal heights mean that nothing has to be scrolled.
        const int whole = terms->widget()->height();
        if (c.termsWhole) {
            EXPECT_EQ(terms->height(), whole);
            continue;
        }
        EXPECT_LT(terms->height(), whole);
        EXPECT_GT(terms->height(), 0);
        // The view ends below a whole row: no text, field or button of the terms lies across its lower
        // edge.
        for (QWidget* part : terms->widget()->findChildren<QWidget*>()) {
            if (!part->isVisibleTo(terms->widget()) || part->height() == 0) continue;
            const auto children = part->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
            // Containers are skipped, because a group that holds several rows may well reach past
            // the edge. What counts is the innermost visible part, such as a label, a field or a
            // button.
            if (std::any_of(children.begin(), children.end(), [part](QWidget* child) { return child->isVisibleTo(part); })) {
                continue;
            }
            const int top = part->mapTo(terms->widget(), QPoint(0, 0)).y();
            const int bottom = top + part->height();
            // With a view 200 high, a part at 190+20 fails, since 190 < 200 and 210 > 200. A part
            // at 180+20 ends on the edge and one at 200+20 lies wholly below it, so both pass.
            EXPECT_FALSE(top < terms->height() && bottom > terms->height())
                << part->metaObject()->className() << " \"" << str(part->objectName()) << "\" at " << top << "+"
                << part->height() << " across the view's edge at " << terms->height();
        }
        // The sides and "Place Order" are whole in the ticket's view.
        QWidget* port = v->scrollArea()->viewport();
        for (QWidget* part : {static_cast<QWidget*>(v->sideButton(OrderSide::buy)), static_cast<QWidget*>(v->submitButton())}) {
            // Mapped into the viewport, so the rectangle is compared with the part of the ticket
            // that can be seen, and not with the full length of its scrolled content.
            const QRect rect(part->mapTo(port, QPoint(0, 0)), part->size());
            EXPECT_TRUE(port->rect().contains(rect)) << str(part->objectName()) << " at " << rect.y() << "+"
                                                     << rect.height() << " in " << port->height();
        }
    }
}

TEST(OrderEntryView, TheLeverageLabelAndTheSpotHeader) {
    OrderTicketFixture f;
    Workspace& w = f.buildTicketReady();
    auto v = f.view();
    EXPECT_TRUE(shown(v->leverageButton(), v.get()));
    // Until asset data has arrived the ticket shows a dash instead of a number that could be taken
    // for the real leverage.
    EXPECT_EQ(f.ticket().leverageLabel(), "\u2014\u00D7");
    ASSERT_TRUE(f.giveAsset(test::assetOf("BTC", 20)));
    v->refresh();
    EXPECT_EQ(f.ticket().leverageLabel(), "20\u00D7");
    // What a screen reader reads: the caption and the value, one blank apart.
    EXPECT_EQ(str(v->leverageButton()->text()), "Leverage 20\u00D7");
    // A spot market has no leverage to set, so the button goes away although the asset data given
    // above remains.
    f.reshape("ETH", [](Market& m) { m.kind = Market::Kind::spot; });
    v->refresh();
    EXPECT_FALSE(shown(v->leverageButton(), v.get()));
    (void)w;
}

TEST(OrderEntryView, TheSameInputsAgainNeitherDrawNorLayOutAndANewLeverageDrawsItsButton) {
    OrderTicketFixture f;
    f.buildTicketReady();
    auto v = f.view();
    v->show();
    // A window that is not exposed is not painted, and an empty log would then prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(v.get()));
    test::PaintLog::settle();
    // The log starts after the first painting has settled; otherwise the initial drawing would
    // count as a repaint.
    test::PaintLog log(v.get());

    // The ticket refreshes at every data frame (a trade, a book) whatever it changed.
    v->refresh();
    v->refresh();
    test::PaintLog::settle();
    EXPECT_TRUE(log.painted.empty()) << log.names().toStdString();
    EXPECT_EQ(log.layoutRequests, 0);

    // The counterpart to the empty log: a value that does change must reach the log, which shows
    // that the silence above was not a log that records nothing.
    ASSERT_TRUE(f.giveAsset(test::assetOf("BTC", 20)));
    v->refresh();
    test::PaintLog::settle();
    EXPECT_TRUE(log.painted.contains(v->leverageButton()));
    EXPECT_TRUE(str(v->leverageButton()->text()).ends_with("20\u00D7"));
}

TEST(OrderEntryView, FocusGoesToTheTriggerThePriceOrTheSize) {
    OrderTicketFixture f;
    Workspace& w = f.buildTicketReady();
    auto v = f.view();
    // A limit order waits for its price first, so the focus goes there rather than to the size.
    w.draft().setKind(OrderKind::limit);
    v->runFocusAction();
    EXPECT_TRUE(v->priceFocused());
    EXPECT_FALSE(v->sizeFocused());
    w.draft().setKind(OrderKind::stop);
    v->runFocusAction();
    EXPECT_TRUE(v->sizeFocused());
    EXPECT_FALSE(v->priceFocused());
    // With a protect guard set the focus goes to the trigger, whereas the plain stop order above
    // sent it to the size.
    WorkspaceTestAccess::setPositionGuard(w, PositionIntentGuard("BTC", "1", PositionIntentPurpose::protect));
    w.draft().setKind(OrderKind::market);
    v->runFocusAction();
    EXPECT_TRUE(v->triggerFocused());
    EXPECT_FALSE(v->sizeFocused());
}

TEST(OrderEntryView, ANewReviewRaisesTheMainWindowOnlyFromTheDetachedTicket) {
    OrderTicketFixture f;
    Workspace& w = f.buildTicketReady();
    // Two views of the same workspace see the same preview, so the test can tell which of them
    // reacts to it.
    auto detached = f.view(true);
    auto main = f.view(false);
    f.draft(OrderSide::buy, OrderKind::limit, "1", "100");
    const OrderIntent intent = WorkspaceTestAccess::makeOrderIntent(w);
    WorkspaceTestAccess::setPreview(w, intent, kTicketAddress);
    detached->refresh();
    main->refresh();
    // Exactly one entry after both views were refreshed: the detached ticket asked for the
    // workspace window and the one already in it asked for nothing.
    EXPECT_EQ(f.opened, (std::vector<std::string>{"workspace"}));
    // Clearing the review opens nothing.
    w.placement().setPreview(std::nullopt);
    detached->refresh();
    // The size is unchanged, so neither the cleared review nor the repeated refresh raised the
    // window again.
    EXPECT_EQ(f.opened.size(), 1u);
    // The detach button opens the execution window, in both windows.
    QTest::mouseClick(main->detachButton(), Qt::LeftButton);
    EXPECT_EQ(f.opened.back(), "execution");
}

TEST(OrderEntryView, PlacingAnOrderDisablesEveryControl) {
    OrderTicketFixture f;
    Workspace& w = f.buildTicketReady();
    auto v = f.view();
    EXPECT_TRUE(v->column()->isEnabled());
    // The flag is set directly, without sending an order, and the view learns of it at the next
    // refresh.
    WorkspaceTestAccess::setPlacingOrder(w, true);
    v->refresh();
    EXPECT_FALSE(v->column()->isEnabled());
    // Qt disables the children of a disabled widget. These controls are still read one by one, so
    // that one moved out of the column would be noticed.
    EXPECT_FALSE(v->leverageButton()->isEnabled());
    EXPECT_FALSE(v->sizeField()->isEnabled());
    EXPECT_FALSE(v->detachButton()->isEnabled());
}

// An unverified funding, transfer or margin result holds orders back: the ticket says so and leads to
// the review instead of offering a "Place Order" that would do nothing.
TEST(OrderEntryView, APendingReviewSaysWhatWaitsAndOpensTheReview) {
    struct Row {
        const char* name;
        // Leaves an unverified result in one of the fake services, as if an earlier request had
        // ended without a known outcome.
        std::function<void(test::Fakes&)> leave;
        std::string title;
        Overlay overlay;
    };
    const std::vector<Row> rows{
        {"funding", [](test::Fakes& fakes) { fakes.funding->unknown_ = true; }, "Review pending funding", Overlay::funding},
        {"transfer", [](test::Fakes& fakes) { fakes.transfers->unknown_ = true; }, "Review pending transfer",
         Overlay::account},
        {"margin", [](test::Fakes& fakes) { fakes.margins->unknown_ = true; }, "Review pending margin adjustment",
         Overlay::margin},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OrderTicketFixture f;
        Workspace& w = f.buildTicketReady();
        auto v = f.view();
        // Checked before the result is left behind: the same ticket offers its order here, so what
        // is disabled below follows from the pending review.
        EXPECT_TRUE(v->submitButton()->isEnabled());
        EXPECT_FALSE(shown(v->reviewNotice(), v.get()));
        EXPECT_FALSE(shown(v->pendingReviewButton(), v.get()));

        row.leave(f.fakes);
        v->refresh();
        EXPECT_EQ(str(v->submitButton()->title()), "Place Order");
        EXPECT_FALSE(v->submitButton()->isEnabled());
        EXPECT_FALSE(v->leverageButton()->isEnabled());
        ASSERT_TRUE(shown(v->reviewNotice(), v.get()));
        EXPECT_EQ(str(v->reviewNotice()->text()),
                  "An earlier result is unverified. Orders, TP/SL, funding and leverage wait until it is reviewed.");
        ASSERT_TRUE(shown(v->pendingReviewButton(), v.get()));
        EXPECT_EQ(str(v->pendingReviewButton()->text()), row.title);
        // A disabled button swallows the click without a word, so this is asserted first;
        // otherwise a failure would show up as a wrong overlay.
        ASSERT_TRUE(v->pendingReviewButton()->isEnabled());
        QTest::mouseClick(v->pendingReviewButton(), Qt::LeftButton);
        EXPECT_EQ(w.router().overlay(), row.overlay);
    }
}

TEST(OrderEntryView, TheSigningNotice) {
    OrderTicketFixture f;
    Workspace& w = f.buildTicketReady();
    auto v = f.view();
    EXPECT_FALSE(shown(v->signingNotice(), v.get()));
    // A watched address other than the wallet's, even with a session.
    f.wallet->current = test::connectionOf(kOther);
    v->refresh();
    EXPECT_TRUE(shown(v->signingNotice(), v.get()));
    // Two absent addresses without a session.
    f.wallet->current.reset();
    // With both addresses absent they are equal, so a comparison of addresses alone would find
    // nothing wrong. The missing session has to bring up the notice by itself.
    AccountServiceTestAccess::setWatched(w.account(), std::nullopt, {});
    f.session->isActive = false;
    v->refresh();
    EXPECT_TRUE(shown(v->signingNotice(), v.get()));
    // The addresses are still absent; the session coming back is enough to remove the notice.
    f.session->isActive = true;
    v->refresh();
    EXPECT_FALSE(shown(v->signingNotice(), v.get()));
}

// A setup flow that only reports a status text.
struct ReportingSetup final : WorkspaceTradingSetup {
    // Not busy, so the ticket has just the detail to go by and no running setup could explain the
    // line.
    bool busy() const override { return false; }
    void clearOperation() override {}
    bool cancel() override { return true; }
    std::optional<std::string> detail() const override { return text; }
    // Set and cleared by the test between refreshes; without a value there is nothing to show.
    std::optional<std::string> text;
};

TEST(OrderEntryView, TheTradingSetupDetailShowsOnlyWhileTheSessionCannotSign) {
    OrderTicketFixture f;
    auto setup = std::make_unique<ReportingSetup>();
    // Ownership moves to the fixture two lines below, so the test keeps a plain pointer to change
    // the text later. It stays usable while the object it points to lives on in the fixture's
    // workspace.
    ReportingSetup* flow = setup.get();
    flow->text = "Trading approval was rejected in the wallet.";
    // Handed over before buildTicketReady(), so that the workspace is made with this flow.
    f.setupFlow = std::move(setup);
    f.buildTicketReady();
    auto v = f.view();
    // A leftover text of a finished setup stays hidden while the session signs.
    EXPECT_FALSE(shown(v->setupDetailLine(), v.get()));
    f.session->isActive = false;
    v->refresh();
    ASSERT_TRUE(shown(v->setupDetailLine(), v.get()));
    EXPECT_EQ(v->setupDetailLine()->text(), QStringLiteral("Trading approval was rejected in the wallet."));
    EXPECT_EQ(v->setupDetailLine()->textFormat(), Qt::PlainText);
    // The session still cannot sign, but without a text the line is hidden rather than left empty.
    flow->text.reset();
    v->refresh();
    EXPECT_FALSE(shown(v->setupDetailLine(), v.get()));
}

TEST(OrderEntryView, TheWatchKeyIsAColonWithoutAccountAndMarket) {
    OrderTicketFixture f;
    Workspace& w = f.buildTicketReady();
    // The key is the watched address and the coin joined by a colon, so a change of either one
    // gives a new key.
    EXPECT_EQ(f.ticket().limitWatchKey(), std::string(kTicketAddress) + ":BTC");
    AccountServiceTestAccess::setWatched(w.account(), std::nullopt, {});
    MarketDataServiceTestAccess::select(w.market(), std::nullopt);
    // With both halves missing the colon remains, so the key is not empty and a check for
    // emptiness would take it for a real one.
    EXPECT_EQ(f.ticket().limitWatchKey(), ":");
    auto v = f.view();
    // Building the view with that bare key must not start loading limits: nothing is in flight and
    // no asset is held.
    EXPECT_FALSE(w.tradingLimits().loading());
    EXPECT_EQ(w.tradingLimits().asset(), std::nullopt);
}

TEST(OrderEntryView, TheDraftErrorAndTheReviewButton) {
    OrderTicketFixture f;
    Workspace& w = f.buildTicketReady();
    auto v = f.view();
    EXPECT_FALSE(shown(v->errorLine(), v.get()));
    w.draft().setDraftError("Size is below this market's minimum increment");
    v->refresh();
    EXPECT_TRUE(shown(v->errorLine(), v.get()));
    EXPECT_EQ(v->errorLine()->palette().color(QPalette::WindowText), QColor::fromRgbF(0.76f, 0.62f, 0.39f));
    // Unlike the unverified results of funding, transfers or margin, a protection that needs
    // review has a button of its own, which leads to the protection overlay.
    f.fakes.protection->needsReview_ = true;
    v->refresh();
    ASSERT_TRUE(shown(v->reviewButton(), v.get()));
    QTest::mouseClick(v->reviewButton(), Qt::LeftButton);
    EXPECT_EQ(w.router().overlay(), Overlay::protection);
}

TEST(OrderEntryView, TheSizeAndPriceThatWillBeSignedShowWheneverTheyAreNotWhatWasTyped) {
    OrderTicketFixture f;
    Workspace& w = f.buildTicketReady();
    w.draft().setKind(OrderKind::limit);
    // Sizes are in coins here, so the typed "1" is 1 BTC and no conversion from dollars takes part
    // in the expected texts.
    w.draft().setIsUSD(false);
    auto v = f.view();
    // Types as a user does: selecting the old text first makes the keys replace it instead of
    // adding to it, and the refresh brings the signed values up to date.
    const auto type = [&](QLineEdit* field, const char* typed) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(typed));
        v->refresh();
    };
    type(v->priceField()->input(), "2990.55");
    type(v->sizeField(), "1");
    // The draft keeps the price exactly as typed. The rounding appears in the line below it and
    // never rewrites the field.
    ASSERT_EQ(w.draft().price(), "2990.55");
    ASSERT_TRUE(shown(v->signedValuesLine(), v.get()));
    // 2990.55 lies halfway between the steps 2990.5 and 2990.6. A buy takes the lower one, so the
    // signed limit is never above what was typed.
    EXPECT_EQ(str(v->signedValuesLine()->text()), "Will be signed as 1 BTC at 2990.5");

    // A sell limit rounds up, never to nearest.
    QTest::mouseClick(v->sideButton(OrderSide::sell), Qt::LeftButton);
    v->refresh();
    EXPECT_EQ(str(v->signedValuesLine()->text()), "Will be signed as 1 BTC at 2990.6");

    // A price on the increment, a size cut to the market's four decimals.
    type(v->priceField()->input(), "2990.50");
    type(v->sizeField(), "1.23456");
    // The size is cut and not rounded: 1.23456 becomes 1.2345, where rounding would give 1.2346
    // and sell more than was typed.
    EXPECT_EQ(str(v->signedValuesLine()->text()), "Will be signed as 1.2345 BTC at 2990.5");

    // Both as typed: no line.
    type(v->sizeField(), "1.2345");
    // The price field still holds "2990.50" while 2990.5 would be signed. No line appears, so the
    // two are compared as numbers and not as texts.
    EXPECT_FALSE(shown(v->signedValuesLine(), v.get()));
}

TEST(OrderEntryView, FieldsKeepAtMostSixtyFourCharacters) {
    OrderTicketFixture f;
    Workspace& w = f.buildTicketReady();
    w.draft().setKind(OrderKind::stop);
    // A stop order that executes as a limit uses the size, the price and the trigger together, so
    // the three fields can be tried in one ticket.
    w.draft().setTriggerExecution(TriggerExecution::limit);
    auto v = f.view();
    // 1 << 20 is 1,048,576 digits, far past the limit, as a mistaken paste could be.
    const QString paste(1 << 20, QLatin1Char('9'));
    for (QLineEdit* field : {v->sizeField(), v->priceField()->input(), v->triggerField()->input()}) {
        field->setFocus();
        field->selectAll();
        field->insert(paste);
        QTest::keyClick(field, Qt::Key_End);
        EXPECT_EQ(field->text().size(), OrderTicket::kFieldCharacterLimit);
    }
    // The draft is checked besides the field: the cut text, not the whole paste, is what reached
    // it.
    EXPECT_EQ(w.draft().trigger().size(), 64u);
    EXPECT_EQ(w.draft().price().size(), 64u);
    v->openSlippageEditor();
    // The slippage field and the gain field below are built with their editors, so their limit is
    // read from the field instead of being tried with a paste.
    EXPECT_EQ(v->slippageEditor()->customField()->maxLength(), 64);
    w.draft().setKind(OrderKind::market);
    w.draft().setEntryTPSLEnabled(true);
    v->refresh();
    EXPECT_EQ(v->entryEditor()->takeProfitRow()->gainField()->maxLength(), 64);
}

TEST(OrderEntryView, EveryFieldIsNamedByItsCaption) {
    OrderTicketFixture f;
    Workspace& w = f.buildTicketReady();
    w.draft().setKind(OrderKind::stop);
    w.draft().setTriggerExecution(TriggerExecution::limit);
    auto v = f.view();
    EXPECT_EQ(str(v->sizeField()->accessibleName()), "Order size");
    EXPECT_EQ(str(v->priceField()->input()->accessibleName()), "Limit price");
    // The trigger's name is just required to exist; its wording is not pinned here.
    EXPECT_FALSE(v->triggerField()->input()->accessibleName().isEmpty());
}

// MARK: Draft controls

TEST(OrderEntryDraftControls, AScreenReadersToggleOfACheckBoxReachesTheDraft) {
    OrderTicketFixture f;
    Workspace& w = f.buildTicketReady();
    w.draft().setKind(OrderKind::market);
    auto v = f.view();
    v->refresh();
    // The toggle action of the box's accessible interface, as an assistive technology invokes it.
    const auto toggle = [](QCheckBox* box) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
        // A fatal assertion returns from this lambda alone and not from the test, so after a
        // failure here the checks below still run and fail in turn.
        ASSERT_NE(accessible, nullptr);
        ASSERT_NE(accessible->actionInterface(), nullptr);
        ASSERT_TRUE(accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        // The toggle action changes the box without a mouse click, and Qt then emits toggled but
        // not clicked. A draft connected to clicked alone would miss it.
        accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    };
    toggle(v->entryProtection());
    EXPECT_TRUE(w.draft().entryTPSLEnabled());
    v->refresh();
    EXPECT_TRUE(v->entryProtection()->isChecked());
    toggle(v->reduceOnly());
    EXPECT_TRUE(w.draft().reduceOnly());
    // Reduce-only and entry TP/SL exclude each other: switching the first on in the draft switches
    // the second off, and the refresh below brings the boxes in line.
    EXPECT_FALSE(w.draft().entryTPSLEnabled());
    v->refresh();
    EXPECT_FALSE(v->entryProtection()->isChecked());
    EXPECT_TRUE(v->reduceOnly()->isChecked());
}

TEST(OrderEntryDraftControls, ASpotMarketOffersBuySellAndTwoKinds) {
    OrderTicketFixture f;
    f.buildTicketReady();
    f.reshape("ETH", [](Market& m) { m.kind = Market::Kind::spot; });
    auto v = f.view();
    // A spot market buys and sells a coin, so the sides are not called long and short as they are
    // for a perpetual.
    EXPECT_EQ(str(v->sideButton(OrderSide::buy)->text()), "Buy");
    EXPECT_EQ(str(v->sideButton(OrderSide::sell)->text()), "Sell");
    EXPECT_TRUE(shown(v->kindButton(OrderKind::market), v.get()));
    EXPECT_TRUE(shown(v->kindButton(OrderKind::limit), v.get()));
    // Trigger orders, reduce-only, entry TP/SL and the leverage-based capacity belong to
    // positions, which a spot market does not have, so they are hidden and not merely disabled.
    EXPECT_FALSE(shown(v->kindButton(OrderKind::stop), v.get()));
    EXPECT_FALSE(shown(v->kindButton(OrderKind::takeProfit), v.get()));
    EXPECT_FALSE(shown(v->reduceOnly(), v.get()));
    EXPECT_FALSE(shown(v->entryProtection(), v.get()));
    EXPECT_FALSE(shown(v->capacityCaption(), v.get()));
}

TEST(OrderEntryDraftControls, LimitStopAndLimitAtTrigger) {
    OrderTicketFixture f;
    Workspace& w = f.buildTicketReady();
    auto v = f.view();
    EXPECT_EQ(str(v->sideButton(OrderSide::buy)->text()), "Long");
    // Each click changes the draft, and the refresh after it makes the view show the rows that
    // belong to the new kind.
    QTest::mouseClick(v->kindButton(OrderKind::limit), Qt::LeftButton);
    v->refresh();
    EXPECT_TRUE(shown(v->priceField(), v.get()));
    EXPECT_TRUE(shown(v->timeInForceRow(), v.get()));
    EXPECT_FALSE(shown(v->triggerGroup(), v.get()));
    EXPECT_EQ(str(v->timeInForceMenu()->text()), "Good til canceled");
    QTest::mouseClick(v->kindButton(OrderKind::stop), Qt::LeftButton);
    v->refresh();
    EXPECT_TRUE(shown(v->triggerGroup(), v.get()));
    // A stop that executes at market needs a trigger but no price, so the price field and the time
    // in force of the limit order go away together.
    EXPECT_FALSE(shown(v->priceField(), v.get()));
    EXPECT_FALSE(shown(v->timeInForceRow(), v.get()));
    QTest::mouseClick(v->triggerExecutionButton(TriggerExecution::limit), Qt::LeftButton);
    v->refresh();
    EXPECT_TRUE(shown(v->priceField(), v.get()));
    // Executing as a limit brings the price back but not the time in force, so that row depends on
    // the kind and not on the price field being there.
    EXPECT_FALSE(shown(v->timeInForceRow(), v.get()));
    EXPECT_EQ(w.draft().triggerExecution(), TriggerExecution::limit);
}

TEST(OrderEntryDraftControls, ModifyingARestingLimitOrder) {
    OrderTicketFixture f;
    Workspace& w = f.buildTicketReady();
    holdPositions(w, {});
    OpenOrder order;
    order.coin = "BTC";
    order.limitPx = "99.5";
    order.sz = "0.25";
    order.side = "B";
    order.oid = 41;
    order.timestamp = 1'700'000'000'000;
    order.orderType = "Limit";
    order.reduceOnly = false;
    order.tif = "Gtc";
    // The order stands among the watched account's open orders before it is prepared for
    // modification, and it agrees with what prepareModify() is given.
    AccountServiceTestAccess::setWatched(w.account(), kTicketAddress, {order});
    // When the preparation is refused, the draft error holds the reason, so it is printed with the
    // failure.
    ASSERT_TRUE(w.activityCommands().prepareModify(order)) << w.draft().draftError().value_or("");
    auto v = f.view();
    EXPECT_TRUE(v->kindButton(OrderKind::limit)->isEnabled());
    // The kind, the side and reduce-only are fixed by the resting order: it is a limit buy with
    // side "B", so just those two buttons stay enabled.
    for (OrderKind kind : {OrderKind::market, OrderKind::stop, OrderKind::takeProfit}) {
        EXPECT_FALSE(v->kindButton(kind)->isEnabled());
    }
    EXPECT_TRUE(v->sideButton(OrderSide::buy)->isEnabled());
    EXPECT_FALSE(v->sideButton(OrderSide::sell)->isEnabled());
    EXPECT_FALSE(v->reduceOnly()->isEnabled());
    EXPECT_FALSE(shown(v->entryProtection(), v.get()));
    EXPECT_EQ(str(v->modificationTitle()->text()), "Modify order #41");
    EXPECT_EQ(str(v->submitButton()->title()), "Modify Order");
}

TEST(OrderEntryDraftControls, ProtectingTheEntirePosition) {
    OrderTicketFixture f;
    Workspace& w = f.buildTicketReady();
    holdPositions(w, {positionOf("BTC", "2", 1)});
    // The guard carries the same coin and size as the position held, so the ticket protects the
    // position as it stands.
    WorkspaceTestAccess::setPositionGuard(w, PositionIntentGuard("BTC", "2", PositionIntentPurpose::protect));
    WorkspaceTestAccess::setProtectionSizing(w, ProtectionSizing::entirePosition);
    WorkspaceTestAccess::setKind(w, OrderKind::stop);
    // A long position of 2 is protected by selling, so sell is the side that stays enabled below
    // and buy is locked.
    WorkspaceTestAccess::setSide(w, OrderSide::sell);
    w.draft().setIsUSD(false);
    w.draft().setSize("2");
    auto v = f.view();
    EXPECT_FALSE(v->sideButton(OrderSide::buy)->isEnabled());
    EXPECT_TRUE(v->sideButton(OrderSide::sell)->isEnabled());
    EXPECT_FALSE(v->kindButton(OrderKind::market)->isEnabled());
    EXPECT_FALSE(v->kindButton(OrderKind::limit)->isEnabled());
    EXPECT_TRUE(v->kindButton(OrderKind::stop)->isEnabled());
    EXPECT_TRUE(v->kindButton(OrderKind::takeProfit)->isEnabled());
    // The size is given by the position itself, so the input is replaced by a caption that states
    // the quantity, 2 BTC.
    EXPECT_FALSE(shown(v->sizeSection(), v.get()));
    EXPECT_TRUE(v->sizingButton(ProtectionSizing::entirePosition)->selected());
    EXPECT_TRUE(shown(v->sizingCaption(), v.get()));
    EXPECT_EQ(str(v->sizingCaption()->quantityMetric()->valueLabel()->text()), "2 BTC");
    // Protecting must not open a new position, so reduce-only cannot be switched off here.
    EXPECT_FALSE(v->reduceOnly()->isEnabled());
    EXPECT_FALSE(shown(v->entryProtection(), v.get()));
    EXPECT_EQ(str(v->purposeLabel()->text()), "Protect position");
}

TEST(OrderEntryDraftControls, ReverseAndCloseNotes) {
    OrderTicketFixture f;
    Workspace& w = f.buildTicketReady();
    WorkspaceTestAccess::setPositionGuard(w, PositionIntentGuard("BTC", "2", PositionIntentPurpose::reverse));
    auto v = f.view();
    EXPECT_EQ(str(v->purposeLabel()->text()), "Reverse position");
    // The note goes with a reversal alone; the same guard with the purpose of closing, below,
    // removes it.
    EXPECT_TRUE(shown(v->reverseNote(), v.get()));
    // Choosing how much to protect makes sense for a protection, so the picker is not offered for
    // a reversal.
    EXPECT_FALSE(shown(v->sizingPicker(), v.get()));
    WorkspaceTestAccess::setPositionGuard(w, PositionIntentGuard("BTC", "2", PositionIntentPurpose::close));
    v->refresh();
    EXPECT_EQ(str(v->purposeLabel()->text()), "Close position");
    EXPECT_FALSE(shown(v->reverseNote(), v.get()));
}

TEST(OrderEntryDraftControls, TheUnitToggleClearsTheSize) {
    OrderTicketFixture f;
    Workspace& w = f.buildTicketReady();
    w.draft().setIsUSD(false);
    w.draft().setSize("0.5");
    auto v = f.view();
    // The toggle names the unit in use now, not the one a click would switch to.
    EXPECT_EQ(str(v->unitToggle()->text()), "BTC \u21C4");
    QTest::mouseClick(v->unitToggle(), Qt::LeftButton);
    v->refresh();
    EXPECT_TRUE(w.draft().isUSD());
    // The number is dropped with its unit: a kept "0.5" would turn from half a bitcoin into fifty
    // cents.
    EXPECT_EQ(w.draft().size(), "");
    EXPECT_EQ(str(v->unitToggle()->text()), "USD value \u21C4");
    EXPECT_EQ(str(v->sizeField()->text()), "");
}

TEST(OrderEntryDraftControls, QuickSizesNeedFreshAccountData) {
    OrderTicketFixture f;
    Workspace& w = f.buildTicketReady();
    auto v = f.view();
    // A percentage needs a balance to be taken of, and no account data has been given yet.
    EXPECT_FALSE(v->quickSizeButton(25)->isEnabled());
    // An empty list of positions is still an answer: fresh data without positions enables the
    // sizes.
    holdPositions(w, {});
    v->refresh();
    EXPECT_TRUE(v->quickSizeButton(100)->isEnabled());
    // The same empty list, now marked as not fresh. Old figures could give a size the account no
    // longer covers, so the buttons are disabled again.
    holdPositions(w, {}, false);
    v->refresh();
    EXPECT_FALSE(v->quickSizeButton(50)->isEnabled());
}

TEST(OrderEntryDraftControls, TheCapacityCaptionFollowsTheLeverage) {
    OrderTicketFixture f;
    Workspace& w = f.buildTicketReady();
    ASSERT_TRUE(f.giveAsset(test::assetOf("BTC", 10)));
    // The draft's leverage equals the asset's 10, so the percentages refer to the capacity the
    // account has now.
    w.draft().setLeverage(10);
    auto v = f.view();
    EXPECT_EQ(str(v->capacityCaption()->text()), "Percent of current 10\u00D7 trading capacity");
    // The draft now asks for 5 while the asset is still at 10. The capacity after the change is
    // not known yet, so the caption calls it an estimate.
    w.draft().setLeverage(5);
    v->refresh();
    EXPECT_EQ(str(v->capacityCaption()->text()),
              "Estimated from available margin; checked again after leverage changes");
    // A reduce-only order takes from a position and is not bounded by the margin available, so the
    // caption would mislead.
    w.draft().setReduceOnly(true);
    v->refresh();
    EXPECT_FALSE(shown(v->capacityCaption(), v.get()));
}

// MARK: Entry protection editor

// A row's gain box stands beside its price field as tall as the field's box, at every text size.
TEST(EntryProtectionEditor, TheGainBoxIsAsTallAsThePriceBoxBesideIt) {
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        OrderTicketFixture f;
        Workspace& w = f.buildTicketReady();
        w.draft().setKind(OrderKind::limit);
        w.draft().setPrice("100");
        w.draft().setSize("2");
        w.draft().setEntryTPSLEnabled(true);
        auto v = f.view(false, ColorScheme::dark, scale);
        // The column grows with the scale in both directions, so the row has the same room in
        // proportion and a difference in height comes from the boxes.
        v->resize(qRound(340 * scale), qRound(1400 * scale));
        v->show();
        QApplication::processEvents();
        for (EntryProtectionRow* row : {v->entryEditor()->takeProfitRow(), v->entryEditor()->stopLossRow()}) {
            const QWidget* priceBox = row->priceField()->box();
            // The gain input sits inside its box, so the parent is what is measured against the
            // price field's box.
            const QWidget* gainBox = row->gainField()->parentWidget();
            EXPECT_EQ(gainBox->height(), priceBox->height());
            // Equal heights alone could still stand at different levels, so the tops are compared
            // too, both within the same row.
            EXPECT_EQ(gainBox->mapTo(row, QPoint(0, 0)).y(), priceBox->mapTo(row, QPoint(0, 0)).y());
        }
    }
}

TEST(EntryProtectionEditor, GainsFollowThePricesAndTypedGainsSetThem) {
    OrderTicketFixture f;
    Workspace& w = f.buildTicketReady();
    w.draft().setKind(OrderKind::limit);
    w.draft().setPrice("100");
    w.draft().setLeverage(5);
    w.draft().setIsUSD(false);
    w.draft().setSize("2");
    w.draft().setEntryTPSLEnabled(true);
    w.draft().setEntryTakeProfit("110");
    auto v = f.view();
    v->show();
    EntryProtectionRow* takeProfit = v->entryEditor()->takeProfitRow();
    EntryProtectionRow* stopLoss = v->entryEditor()->stopLossRow();
    ASSERT_TRUE(shown(v->entryEditor(), v.get()));
    // From 100 to 110 the price gains 10%, and at 5 times leverage that is 50% of the margin.
    EXPECT_EQ(str(takeProfit->gainField()->text()), "50");
    EXPECT_EQ(str(takeProfit->gainField()->accessibleName()), "Gain in %");
    w.draft().setEntryProtectionUnit(EntryProtectionUnit::dollars);
    v->refresh();
    // The same move in dollars: (110 - 100) * 2 coins = 20. Changing the unit recomputes the gain
    // and leaves the price alone.
    EXPECT_EQ(str(takeProfit->gainField()->text()), "20");
    EXPECT_EQ(w.draft().entryTakeProfit(), "110");  // the price stays
    EXPECT_EQ(str(stopLoss->gainField()->accessibleName()), "Loss in $");
    w.draft().setEntryProtectionUnit(EntryProtectionUnit::percent);
    v->refresh();

    // A typed loss keeps its four decimals while focused; the price follows every keystroke.
    QFocusEvent in(QEvent::FocusIn);
    // The focus event is sent directly, because real focus depends on the window being active,
    // which a test run cannot rely on. The row needs it to know that its text is being edited.
    QApplication::sendEvent(stopLoss->gainField(), &in);
    QTest::keyClicks(stopLoss->gainField(), "10");
    // A loss of 10% at 5 times leverage is a move of 2%, so the stop for a long from 100 stands at
    // 98.
    EXPECT_EQ(w.draft().entryStopLoss(), "98");
    stopLoss->gainField()->clear();
    QTest::keyClicks(stopLoss->gainField(), "1.2345");
    // A refresh during typing must not replace the text with the shortened form, or the digits
    // would vanish under the cursor.
    v->refresh();
    EXPECT_EQ(str(stopLoss->gainField()->text()), "1.2345");
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(stopLoss->gainField(), &out);
    v->refresh();
    // Once the focus has left, the typed text gives way to the gain computed from the price, in
    // its short form: at most four characters, where "1.2345" has six.
    EXPECT_EQ(str(stopLoss->gainField()->text()), stopLoss->formattedGain());
    EXPECT_LE(stopLoss->formattedGain().size(), 4u);

    // A lone "-" clears the price.
    stopLoss->gainField()->clear();
    QTest::keyClicks(stopLoss->gainField(), "-");
    // A lone minus sign is the start of a number but not one yet, so no price from the earlier
    // loss may stay behind.
    EXPECT_EQ(w.draft().entryStopLoss(), "");
}

TEST(EntryProtectionEditor, NoEntryPriceDisablesTheGains) {
    OrderTicketFixture f;
    Workspace& w = f.buildTicketReady();
    w.draft().setKind(OrderKind::limit);
    // A price that cannot be read gives no entry to measure a gain from. The gain field is
    // disabled with a dash, while the protection price can still be typed.
    w.draft().setPrice("abc");
    w.draft().setEntryTPSLEnabled(true);
    auto v = f.view();
    EntryProtectionRow* takeProfit = v->entryEditor()->takeProfitRow();
    EXPECT_FALSE(takeProfit->gainField()->isEnabled());
    EXPECT_EQ(str(takeProfit->gainField()->placeholderText()), "\u2014");
    EXPECT_EQ(str(takeProfit->gainField()->text()), "");
    EXPECT_TRUE(takeProfit->priceField()->input()->isEnabled());
}

// MARK: Execution status

TEST(ExecutionStatusView, TheOrderLineCarriesTheWholeAddressInItsName) {
    ExecutionStatusView view([] { return 0.0; }, {}, ColorScheme::dark, ColorSchemeContrast::standard, 1);
    ExecutionStatus status;
    status.phase = ExecutionPhase::resting(42);
    status.trackedOrder = ExecutionStatus::Order{"0xab12cd00000000000000000000000000000f9f3e", "BTC", 42};
    // An unresolved order is named as well, with another address and coin, to show that the
    // tracked order takes the line.
    status.unresolvedAddress = kOther;
    status.unresolvedCoin = "ETH";
    view.setStatus(status);
    // The visible text keeps the first six and the last four characters of the address; the
    // accessible name has it in full, so the account can still be told apart.
    EXPECT_EQ(str(view.orderLine()->text()), "BTC \u00B7 0xab12\u20269f3e \u00B7 Order 42");
    EXPECT_EQ(str(view.orderLine()->accessibleName()),
              "BTC, account 0xab12cd00000000000000000000000000000f9f3e, order 42");
    EXPECT_EQ(str(view.title()), "Order placed");
    EXPECT_EQ(str(view.symbolName()), "checkmark.circle");

    status.trackedOrder.reset();
    // The unresolved address is still set, but without its coin it is not enough for an order
    // line, so the line is hidden.
    status.unresolvedCoin.reset();
    view.setStatus(status);
    EXPECT_FALSE(view.orderLine()->isVisibleTo(&view));
}

TEST(ExecutionStatusView, NoTimerWithReducedMotionOrAnInactiveWindow) {
    ExecutionStatusView view([] { return 0.0; }, {}, ColorScheme::light, ColorSchemeContrast::standard, 1);
    ExecutionStatus status;
    status.phase = ExecutionPhase::submitting;
    status.busy = true;
    view.setStatus(status);
    // Not shown in an active window: the static symbol, no timer.
    EXPECT_FALSE(view.animating());
    EXPECT_EQ(str(view.symbolName()), "circle.dotted");
    view.show();
    QApplication::setActiveWindow(&view);
    QEvent activation(QEvent::ActivationChange);
    QApplication::sendEvent(&view, &activation);
    // Some platforms do not activate a window on request, so the animation is checked just when
    // the window really became active.
    if (view.isActiveWindow()) {
        EXPECT_TRUE(view.animating());
        // Between 33 and 34 ms is about 30 frames a second, since 1000 / 30 = 33.3 and the timer
        // takes whole milliseconds.
        EXPECT_LE(view.frameTimer().interval(), 34);
        EXPECT_GE(view.frameTimer().interval(), 33);
    }
    view.setReduceMotion(true);
    // Reduced motion stops the animation while the status is still busy, so the wish for less
    // motion outranks the state.
    EXPECT_FALSE(view.animating());
    status.phase = ExecutionPhase::wallet;
    view.setStatus(status);
    EXPECT_EQ(str(view.symbolName()), "hand.raised");
    view.setReduceMotion(false);
    view.hide();
    // A hidden view must not keep a timer running, even with motion allowed again.
    EXPECT_FALSE(view.animating());
}

// A new phase fades the column in over 0.22 s on the view's clock; a detail alone does not restart it, and
// with reduced motion nothing fades and no timer runs.
TEST(ExecutionStatusView, APhaseChangeFadesTheColumnInUnlessMotionIsReduced) {
    double now = 10;
    // The clock reads the test's variable by reference, so setting it moves the fade without
    // waiting.
    ExecutionStatusView view([&] { return now; }, {}, ColorScheme::light, ColorSchemeContrast::standard, 1);
    view.show();
    ExecutionStatus status;
    status.phase = ExecutionPhase::resting(7);
    view.setStatus(status);
    EXPECT_DOUBLE_EQ(view.transitionOpacity(), 0);
    // The window was shown but not made active here: the fade needs its timer all the same, unlike
    // the busy symbol.
    EXPECT_TRUE(view.frameTimer().isActive());
    now = 10.11;
    // Halfway: 0.11 s of 0.22 s have passed. The tolerance allows for 10.11 - 10 not being exact
    // in floating point.
    EXPECT_NEAR(view.transitionOpacity(), 0.5, 1e-9);
    status.detail = "Order 7 is open.";
    view.setStatus(status);
    EXPECT_NEAR(view.transitionOpacity(), 0.5, 1e-9);
    now = 10.22;
    // Stands in for a tick of the timer. The step that reaches the end also stops the timer, so a
    // status at rest costs no more frames.
    view.advanceFrame();
    EXPECT_DOUBLE_EQ(view.transitionOpacity(), 1);
    EXPECT_FALSE(view.frameTimer().isActive());
    view.setReduceMotion(true);
    status.phase = ExecutionPhase::failed("no");
    view.setStatus(status);
    EXPECT_DOUBLE_EQ(view.transitionOpacity(), 1);
    EXPECT_FALSE(view.frameTimer().isActive());
}

TEST(ExecutionStatusView, CheckingTheExchangeStatusDisablesTheButton) {
    int reconciles = 0;
    ExecutionStatusView view([] { return 0.0; }, [&] { ++reconciles; }, ColorScheme::dark,
                             ColorSchemeContrast::standard, 1);
    ExecutionStatus status;
    status.phase = ExecutionPhase::unknown("no answer");
    status.trackedOrder = ExecutionStatus::Order{kTicketAddress, "BTC", 7};
    status.needsStatusVerification = true;
    view.setStatus(status);
    EXPECT_EQ(str(view.title()), "Check order status");
    EXPECT_EQ(str(view.symbolName()), "questionmark.circle");
    EXPECT_EQ(str(view.statusButton()->text()), "Check exchange status");
    // The press reaches the callback given to the constructor, which is where the ticket would ask
    // for the order's state.
    QTest::mouseClick(view.statusButton(), Qt::LeftButton);
    EXPECT_EQ(reconciles, 1);
    status.checkingStatus = true;
    view.setStatus(status);
    EXPECT_EQ(str(view.statusButton()->text()), "Checking exchange status\u2026");
    // Disabled while a check is under way, so a second press cannot start another one beside it.
    EXPECT_FALSE(view.statusButton()->isEnabled());
    status.phase = ExecutionPhase::failed("no");
    // A rejection is a known outcome, so there is nothing left to check and the button goes away.
    status.needsStatusVerification = false;
    view.setStatus(status);
    EXPECT_EQ(str(view.title()), "Rejected");
    EXPECT_FALSE(view.statusButton()->isVisibleTo(&view));
}

TEST(ExecutionStatusView, TheIndicatorsDashesCloseInOverOneCycle) {
    EXPECT_DOUBLE_EQ(ExecutionBusyIndicator::spread(0), 8);
    EXPECT_DOUBLE_EQ(ExecutionBusyIndicator::dashOpacity(0), 0.3);
    // Just short of the end of the cycle, because the phase starts over at 1; the opacity has
    // risen from 0.3 to nearly 0.9.
    EXPECT_NEAR(ExecutionBusyIndicator::dashOpacity(0.999), 0.9, 0.001);
    // One cycle lasts 1.2 s, so 1.8 s is one full cycle and 0.6 s of the next: 0.6 / 1.2 = 0.5.
    EXPECT_NEAR(ExecutionBusyIndicator::phaseAt(1.2 + 0.6), 0.5, 1e-9);
}

TEST(OrderEntryView, TheStatusBlockShowsOnlyWhileThePhaseIsNotIdle) {
    OrderTicketFixture f;
    f.buildTicketReady();
    auto v = f.view();
    EXPECT_FALSE(shown(v->statusView(), v.get()));
    EXPECT_FALSE(shown(v->statusSeparator(), v.get()));
    // Set on the fake without placing an order; the ticket picks the phase up at its refresh.
    f.fakes.execution->phase_ = ExecutionPhase::submitting;
    v->refresh();
    EXPECT_TRUE(shown(v->statusView(), v.get()));
    EXPECT_TRUE(shown(v->statusSeparator(), v.get()));
}

// The ticket's check boxes grow with the text: their boxes at 200 % are twice the size at 100 %.
TEST(OrderEntryView, TheCheckBoxesGrowWithTheText) {
    int side[2] = {0, 0};
    for (const int index : {0, 1}) {
        OrderTicketFixture f;
        f.buildTicketReady();
        auto v = f.view(false, ColorScheme::light, index == 0 ? 1 : 2);
        for (QCheckBox* box : {v->reduceOnly(), v->entryProtection()}) {
            ASSERT_NE(box, nullptr);
            // The box is passed along so that the style can answer for this widget; without it the
            // metric could not follow the scale of the ticket.
            side[index] = box->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box);
            EXPECT_GE(box->sizeHint().height(), side[index]);
        }
    }
    // Without this check two sizes of zero would satisfy the doubling below.
    EXPECT_GT(side[0], 0);
    EXPECT_EQ(side[1], 2 * side[0]);
}

// The time-in-force picker shows its whole title with the chevron beside it, centred on the line, at
// either text size.
TEST(OrderEntryView, ThePickerChevronSitsBesideTheTitle) {
    for (const double scale : {1.0, 2.0}) {
        OrderTicketFixture f;
        f.buildTicketReady();
        // The time in force is shown for a limit order, so the draft becomes one before the view
        // is built.
        f.draft(OrderSide::buy, OrderKind::limit, "1", "100");
        auto v = f.view(false, ColorScheme::dark, scale);
        v->resize(qRound(340 * scale), qRound(1400 * scale));
        v->show();
        v->refresh();
        QApplication::processEvents();
        auto* picker = qobject_cast<MenuPickerButton*>(v->timeInForceMenu());
        ASSERT_NE(picker, nullptr);
        ASSERT_FALSE(picker->text().isEmpty());
        const int title = picker->fontMetrics().horizontalAdvance(picker->text());
        // The title's full width, the chevron and a gap of a quarter of the line height must fit
        // side by side; a narrower button would cut the title or draw over it.
        EXPECT_GE(picker->width(), title + picker->chevronSide() + picker->fontMetrics().height() / 4) << scale;
        EXPECT_GE(picker->height(), picker->fontMetrics().height()) << scale;
    }
}

// The status detail carries the unverified-post warning and the venue's rejection reasons: in the ticket's
// column it is never cut, at either text size, and wraps at the column's width.
TEST(OrderEntryView, TheStatusDetailIsNeverCut) {
    const std::string reasons[] = {
        L10n::ExecutionService::theResponseWasNotVerifiedCheckAccountOrdersAndFills(),
        "Order could not immediately match against any resting orders and was canceled because the price moved "
        "away from the limit before the venue accepted it.",
    };
    for (const double scale : {1.0, 2.0}) {
        for (const std::string& reason : reasons) {
            OrderTicketFixture f;
            f.buildTicketReady();
            auto v = f.view(false, ColorScheme::light, scale);
            v->resize(qRound(340 * scale), qRound(1400 * scale));
            // The fake's phase makes the refresh show the status block. The long detail is then
            // set straight on the status view, after the refresh.
            f.fakes.execution->phase_ = ExecutionPhase::unknown("no answer");
            v->refresh();
            ExecutionStatus status;
            status.phase = ExecutionPhase::unknown("no answer");
            status.detail = reason;
            status.needsStatusVerification = true;
            v->statusView()->setStatus(status);
            v->show();
            QApplication::processEvents();
            const QLabel* detail = v->statusView()->detailLine();
            ASSERT_TRUE(detail->isVisible());
            // For a label that wraps, heightForWidth() is the height its text needs at that width.
            // A smaller height would cut off the last lines.
            EXPECT_GE(detail->height(), detail->heightForWidth(detail->width())) << scale << " " << reason;
            // The label takes the whole width of the status view, so the text wraps at the
            // column's edge and not earlier.
            EXPECT_EQ(detail->width(), v->statusView()->width()) << scale << " " << reason;
        }
    }
}

} // namespace
} // namespace veltrane
