// The take-profit / stop-loss panel in the workspace's sheet, over the real protection service on the
// loopback venue: which block it shows for the service's state, the editor's context, pickers and
// fields, the busy states of previewing, confirming and checking, the order load it cancels when it
// closes, the kept results with their buttons, and one position pair from the editor to its reviewed
// results. Driven with real clicks and keystrokes.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>

#include <gtest/gtest.h>

#include "VeltraneApp/activity/ActivityContext.h"
#include "VeltraneApp/activity/ActivityTableView.h"
#include "VeltraneApp/activity/PositionsTableModel.h"
#include "VeltraneApp/design/PositionClosePicker.h"
#include "tests/app/AccountServiceFixture.h"
#include "tests/app/ProtectionPanelFixture.h"

namespace veltrane::test {
namespace {

using Status = ProtectionLegStatus;

// The expected texts hold characters outside ASCII, such as the middle dot in "#11 · 3300", so the
// literal's bytes are decoded as UTF-8 before they are compared with what a widget shows.
QString qs(const char* text) { return QString::fromUtf8(text); }

// Previews the prepared batch through the panel's button.
void previewThroughThePanel(ProtectionPanelWorld& f, ProtectionPanel* panel) {
    // A failed ASSERT leaves this helper alone, which is also why it returns void: the calling
    // test goes on with its next line. A caller that depends on the preview should check for it,
    // as ConfirmingDisablesTheButtonsAndEditReturnsTheFields does with state().
    ASSERT_TRUE(panel->previewButton()->isEnabled()) << "gate " << f.workspace().walletGate().canExecuteProtection();
    f.click(panel->previewButton());
    // The preview waits for an answer from the loopback venue, so the event loop has to turn until
    // busy() clears. The settle that follows lets the panel catch up with the service before the
    // caller reads its widgets.
    ASSERT_TRUE(f.runUntil([&] { return !f.s().busy(); }));
    f.settle();
    // When no preview came about, the service's own message is printed as the failure text.
    ASSERT_TRUE(f.s().preview()) << f.s().detail().value_or("");
}

TEST(ProtectionPanel, WithNothingPreparedOnlyTheHintTheHeaderAndDone) {
    ProtectionPanelWorld f;
    ProtectionPanel* panel = f.open();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->state(), ProtectionPanel::State::placeholder);
    EXPECT_EQ(panel->titleLabel()->text(), qs("TP / SL"));
    EXPECT_EQ(panel->networkLabel()->text(), qs("Mainnet"));
    EXPECT_TRUE(panel->placeholderLabel()->isVisible());
    EXPECT_EQ(panel->placeholderLabel()->text(), qs("Choose a position, entry draft or linked order to manage TP/SL."));
    EXPECT_EQ(textColor(panel->placeholderLabel()), Palette{f.scheme}.muted());
    // The list's element type is deduced from its entries, which must then agree exactly; the
    // label is cast to QWidget* for that reason.
    for (QWidget* hidden : {panel->editor(), panel->previewBlock(), panel->resultsBlock(),
                            static_cast<QWidget*>(panel->statusLabel())}) {
        EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
    }
    EXPECT_TRUE(panel->doneButton()->isEnabled());
    // Done clears the router's overlay and the panel goes with it, so the local pointer must not
    // be used after this click.
    f.click(panel->doneButton());
    EXPECT_EQ(f.workspace().router().overlay(), std::nullopt);
    EXPECT_EQ(f.panel(), nullptr);
}

TEST(ProtectionPanel, SizesFollowTheWorkspaceTextSize) {
    // Each scale gets a world of its own, with the scale set before the panel is opened. At 2.0
    // the title measures 50 pixels, the scroll area may grow to 1240 and the panel is 1140 wide.
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        ProtectionPanelWorld f;
        f.scale = scale;
        f.preparePosition();
        ProtectionPanel* panel = f.open();
        ASSERT_NE(panel, nullptr);
        EXPECT_DOUBLE_EQ(workspaceFontPixelSize(panel->titleLabel()->font()), 25 * scale);
        EXPECT_DOUBLE_EQ(workspaceFontPixelSize(panel->marketLabel()->font()), 16 * scale);
        EXPECT_EQ(panel->scrollArea()->maximumHeight(), qRound(620 * scale));
        const QMargins padding = panel->column()->layout()->contentsMargins();
        EXPECT_EQ(padding.left(), qRound(25 * scale));
        EXPECT_EQ(panel->column()->layout()->spacing(), qRound(18 * scale));
        EXPECT_EQ(panel->width(), qRound(570 * scale));
    }
}

TEST(ProtectionPanel, PreparingAPreviewDisablesEverythingDoneIncluded) {
    ProtectionPanelWorld f;
    f.preparePosition();
    ProtectionPanel* panel = f.open();
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->state(), ProtectionPanel::State::editor);
    EXPECT_EQ(panel->previewButton()->text(), qs("Preview complete batch"));
    EXPECT_EQ(panel->previewButton()->color(), Palette{f.scheme}.positive());
    // The hold is taken after open() on purpose. Showing the panel for a position requests
    // clearinghouseState too, as ClosingThePanelWhileItsOrdersLoad relies on, so an earlier hold
    // would catch that load and not the preview.
    auto hold = f.p.world.hold("clearinghouseState");
    f.click(panel->previewButton());
    // The venue must have the request in hand before the busy look is examined; with the answer
    // held back, that state lasts as long as the checks need.
    ASSERT_TRUE(f.p.held(*hold));
    f.settle();
    EXPECT_TRUE(f.s().busy());
    EXPECT_EQ(panel->previewButton()->text(), qs("Checking account\u2026"));
    EXPECT_FALSE(panel->column()->isEnabled());
    // Qt reports a widget as disabled when an ancestor is, so a control inside the disabled column
    // passes without having been disabled itself.
    for (QWidget* control : {static_cast<QWidget*>(panel->previewButton()), static_cast<QWidget*>(panel->doneButton()),
                             static_cast<QWidget*>(panel->takeProfitEditor().trigger->input()),
                             static_cast<QWidget*>(panel->modePicker())}) {
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    }
    hold->release();
    ASSERT_TRUE(f.runUntil([&] { return !f.s().busy(); }));
    f.settle();
    EXPECT_EQ(panel->state(), ProtectionPanel::State::preview);
    EXPECT_TRUE(panel->column()->isEnabled());
    EXPECT_TRUE(panel->doneButton()->isEnabled());
}

// What the editor shows and lets the user change, by what the service was prepared with.
TEST(ProtectionPanel, TheEditorByPreparedBatch) {
    // The parent stands for the entry order that already rests on the venue. Its id is what the
    // linked line must show: 42 gives "Linked to parent #42".
    OpenOrder parent;
    parent.coin = "ETH";
    parent.oid = 42;
    parent.orderType = "Limit";
    // The flag tells the kind of leg: true builds the take profit (12, trigger 3300), false the
    // stop loss (13, trigger 2700).
    const std::vector<OpenOrder> pair{ethProtection(12, true, "3300"), ethProtection(13, false, "2700")};
    // Each case pairs one way of preparing the service with the parts the editor must then show. A
    // leg's execution picker is locked when an original order stands behind it: the cases that
    // pass the pair expect both locks, while "position, modify pair" expects none, because no
    // original has been selected yet.
    struct Case {
        const char* name;
        std::function<void(ProtectionPanelWorld&)> prepare;
        const char* entry;   // null: no entry line
        const char* linked;  // null: no linked line
        bool mode;
        bool createNote;
        bool selectors;
        bool tpLocked;
        bool slLocked;
    };
    const Case cases[] = {
        {"entry draft",
         [](ProtectionPanelWorld& f) {
             // Size and price are overwritten so that the expected entry line can be spelled out:
             // "0.5" and "101" give "Entry: BUY 0.5 at 101". The side comes from the ready-made
             // intent.
             OrderIntent entry = f.p.world.intent();
             entry.size = "0.5";
             entry.price = "101";
             // An ASSERT inside a lambda returns from the lambda only. If prepare() were refused,
             // the test would still open the panel and then stop at its check for the editor
             // state.
             ASSERT_TRUE(f.s().prepare(ethPerp(), entry, std::nullopt, std::nullopt));
         },
         "Entry: BUY 0.5 at 101", nullptr, false, false, false, false, false},
        {"linked parent",
         [&](ProtectionPanelWorld& f) { ASSERT_TRUE(f.s().prepare(ethPerp(), std::nullopt, pair, parent)); },
         nullptr, "Linked to parent #42", false, false, false, true, true},
        {"position, create pair", [](ProtectionPanelWorld& f) { f.preparePosition(); }, nullptr, nullptr, true, true,
         false, false, false},
        {"position, modify pair",
         [](ProtectionPanelWorld& f) {
             f.preparePosition();
             f.s().setModifying(true);
         },
         nullptr, nullptr, true, false, true, false, false},
        {"originals without a parent",
         [&](ProtectionPanelWorld& f) { ASSERT_TRUE(f.s().prepare(ethPerp(), std::nullopt, pair, std::nullopt)); },
         nullptr, nullptr, false, false, false, true, true},
    };
    // A fresh world for each case keeps one case's batch out of the next. The service is prepared
    // before the panel opens, so this covers what the editor shows from the start; later changes
    // of mode are tested separately.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProtectionPanelWorld f;
        c.prepare(f);
        ProtectionPanel* panel = f.open();
        ASSERT_NE(panel, nullptr);
        ASSERT_EQ(panel->state(), ProtectionPanel::State::editor);
        EXPECT_EQ(panel->marketLabel()->text(), QString::fromStdString(ethPerp().title()));
        // The null pointers in the case table double as the visibility flag: a case without an
        // entry text expects both the line and its note to be hidden, and their texts are not
        // compared.
        EXPECT_EQ(panel->entryLabel()->isVisible(), c.entry != nullptr);
        EXPECT_EQ(panel->entryNote()->isVisible(), c.entry != nullptr);
        if (c.entry) {
            EXPECT_EQ(panel->entryLabel()->text(), qs(c.entry));
            EXPECT_EQ(panel->entryNote()->text(),
                      qs("Both children have the entry's fixed quantity. Entry price bounds are refreshed in the preview."));
            EXPECT_TRUE(panel->entryNote()->wordWrap());
        }
        EXPECT_EQ(panel->linkedLabel()->isVisible(), c.linked != nullptr);
        if (c.linked) { EXPECT_EQ(panel->linkedLabel()->text(), qs(c.linked)); }
        EXPECT_EQ(panel->modePicker()->isVisible(), c.mode);
        EXPECT_EQ(panel->createNote()->isVisible(), c.createNote);
        EXPECT_EQ(panel->selectors()->isVisible(), c.selectors);
        EXPECT_EQ(panel->takeProfitEditor().execution->isEnabled(), !c.tpLocked);
        EXPECT_EQ(panel->stopLossEditor().execution->isEnabled(), !c.slLocked);
        // The lock is the picker's only: both fields stay editable.
        for (const auto* editor : {&panel->takeProfitEditor(), &panel->stopLossEditor()}) {
            EXPECT_TRUE(editor->trigger->input()->isEnabled());
            EXPECT_FALSE(editor->trigger->input()->isReadOnly());
        }
    }
}

TEST(ProtectionPanel, ModifyingAPairSelectsItsOriginals) {
    ProtectionPanelWorld f;
    // The orders are handed to the venue before the panel opens, since opening is what loads them.
    // They are given out of id order and with the kinds mixed, so the lists below have to sort out
    // the kinds themselves.
    f.p.openOrders({ethProtection(12, false, "2700"), ethProtection(11, true, "3300", "Take Profit Limit"),
                    ethProtection(14, false, "2650", "Stop Limit")});
    // Both trigger fields start empty, so the 3300 read further down can only have come from the
    // chosen original.
    f.preparePosition("", "");
    ProtectionPanel* panel = f.open();
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(f.s().positionOrders().size(), 3u) << f.s().detail().value_or("");
    EXPECT_EQ(panel->modePicker()->accessibleName(), qs("Protection action"));
    EXPECT_EQ(panel->modePicker()->firstButton()->text(), qs("Create pair"));
    EXPECT_TRUE(panel->modePicker()->firstButton()->selected());
    // The mode is switched on the open panel, so the selectors have to appear and fill in place.
    f.click(panel->modePicker()->secondButton());
    EXPECT_TRUE(f.s().modifying());
    ASSERT_TRUE(panel->selectors()->isVisible());
    EXPECT_EQ(panel->modifyNote()->text(),
              qs("Select the two originals explicitly. Each replacement has an independent result."));

    // Each list holds its own kind only, after its empty choice, each item carrying the order id.
    QComboBox* tp = panel->takeProfitOriginals();
    QComboBox* sl = panel->stopLossOriginals();
    EXPECT_EQ(tp->accessibleName(), qs("Original take profit"));
    EXPECT_EQ(sl->accessibleName(), qs("Original stop loss"));
    ASSERT_EQ(tp->count(), 2);
    EXPECT_EQ(tp->itemText(0), qs("Select take profit"));
    // The empty choice carries an invalid QVariant and no id. That keeps it apart from a real
    // order, where toLongLong() on an invalid value would quietly give 0.
    EXPECT_FALSE(tp->itemData(0).isValid());
    EXPECT_EQ(tp->itemText(1), qs("#11 · 3300"));
    EXPECT_EQ(tp->itemData(1).toLongLong(), 11);
    // Two stop losses plus the empty choice make three items, in the order 12, 14; this is why
    // index 2 picks order 14 further down.
    ASSERT_EQ(sl->count(), 3);
    EXPECT_EQ(sl->itemText(0), qs("Select stop loss"));
    EXPECT_EQ(sl->itemText(1), qs("#12 · 2700"));
    EXPECT_EQ(sl->itemText(2), qs("#14 · 2650"));
    // The title for an order without a trigger is checked on the static function directly, because
    // the service does not list such an order and the pickers therefore cannot show one.
    OpenOrder untriggered = ethProtection(12, true, "3300");
    untriggered.triggerPx.reset();
    EXPECT_EQ(ProtectionPanel::originalTitle(untriggered), "#12 · —");

    // Nothing chosen: both execution pickers free; choosing the take profit locks only its own.
    EXPECT_TRUE(panel->takeProfitEditor().execution->isEnabled());
    EXPECT_TRUE(panel->stopLossEditor().execution->isEnabled());
    // Setting the index from code makes Qt emit currentIndexChanged but not activated, so a panel
    // that listened to activated alone would miss this choice.
    tp->setCurrentIndex(1);
    f.settle();
    EXPECT_EQ(f.s().selectedTP(), 11);
    EXPECT_EQ(f.s().selectedSL(), std::nullopt);
    EXPECT_FALSE(panel->takeProfitEditor().execution->isEnabled());
    EXPECT_TRUE(panel->stopLossEditor().execution->isEnabled());
    // The original's execution and prices were copied into the fields.
    EXPECT_TRUE(panel->takeProfitEditor().execution->second());
    EXPECT_EQ(panel->takeProfitEditor().trigger->value(), qs("3300"));
    // Order 11 was built as a "Take Profit Limit", so copying it turns the execution to Limit and
    // brings up the limit field although nobody clicked the picker.
    EXPECT_TRUE(panel->takeProfitEditor().limit->isVisible());
    sl->setCurrentIndex(2);
    f.settle();
    // Choosing the second original must leave the first one selected; the two legs are picked
    // independently.
    EXPECT_EQ(f.s().selectedTP(), 11);
    EXPECT_EQ(f.s().selectedSL(), 14);
    EXPECT_FALSE(panel->stopLossEditor().execution->isEnabled());
}

// The whole position's pair is reached from the position itself: the positions table's row menu and
// the close picker's "TP/SL" open the editor with "Create pair" and "Modify pair" over the position's
// own orders.
TEST(ProtectionPanel, ThePositionRowAndTheClosePickerOpenTheWholePositionEditor) {
    // Both ways in are put through the same checks afterwards, so they have to end in the same
    // editor over the same orders.
    for (const bool fromPicker : {false, true}) {
        SCOPED_TRACE(fromPicker ? "close picker" : "position row");
        ProtectionPanelWorld f;
        f.p.openOrders({ethProtection(12, false, "2700"), ethProtection(11, true, "3300", "Take Profit Limit")});
        // The figures agree with each other: 1 ETH at 3000 is worth 3000, and with 10x leverage
        // that takes a margin of 300. The account totals below repeat the same 300 and 3000
        // because this is the only position.
        Position eth;
        eth.coin = "ETH";
        eth.szi = "1";
        eth.entryPx = "3000";
        eth.positionValue = "3000";
        eth.unrealizedPnl = "0";
        eth.returnOnEquity = "0";
        eth.marginUsed = "300";
        eth.leverage = Leverage("cross", 10, std::nullopt);
        AccountState state;
        state.assetPositions.push_back({eth});
        state.marginSummary.accountValue = "5000";
        state.marginSummary.totalMarginUsed = "300";
        state.marginSummary.totalNtlPos = "3000";
        state.withdrawable = "4000";
        // The state is put straight into the account service, which gives the positions table its
        // row without a watch having to deliver it.
        AccountServiceTestAccess::setState(f.workspace().account(), state, true);
        f.openWindow();
        // No panel may exist yet, otherwise the one found later would not prove that the tested
        // control opened it.
        ASSERT_EQ(f.panel(), nullptr);

        const Palette light{ColorScheme::light};
        // These are declared outside the branches so that they live until the end of the pass. The
        // order matters as well: the model is built on the context and the table on the model, and
        // destruction runs in reverse, table first.
        std::unique_ptr<PositionClosePicker> picker;
        std::unique_ptr<ActivityContext> context;
        std::unique_ptr<PositionsTableModel> model;
        std::unique_ptr<ActivityTableView> table;
        if (fromPicker) {
            picker = std::make_unique<PositionClosePicker>(eth, ethPerp(), PositionClosePicker::OnChoose{}, light, 1);
            // The picker is given a callback and does not open the panel itself, so the test
            // supplies the command. The lambda holds references to f and eth, both declared
            // earlier in the pass and so outliving the picker.
            picker->setOnProtect([&] { f.workspace().protectionCommands().preparePositionProtection(eth); });
            // show() has to come first, since isVisible() is false for the button as long as its
            // window is hidden.
            picker->show();
            ASSERT_TRUE(picker->protectButton()->isVisible());
            EXPECT_EQ(picker->protectButton()->text(), qs("TP/SL"));
            QTest::mouseClick(picker->protectButton(), Qt::LeftButton);
        } else {
            context = std::make_unique<ActivityContext>(f.workspace().activityPieces(), f.numbers, light);
            model = std::make_unique<PositionsTableModel>(*context);
            // The model takes its rows from the account state on refresh(), so the state must have
            // been set by now; one position gives one row.
            model->refresh();
            ASSERT_EQ(model->rowCount(), 1);
            table = std::make_unique<ActivityTableView>(model.get(), ActivityTableView::Metrics{}, light, 1);
            // The menu for row 0 is built without being popped up, because a menu run with exec()
            // would block the test. Its action is triggered directly instead.
            QMenu* menu = table->makeMenu(0, table.get());
            ASSERT_NE(menu, nullptr);
            ASSERT_FALSE(menu->actions().isEmpty());
            // The action is found by position, so "TP/SL" has to stay the first entry of the row
            // menu.
            QAction* protect = menu->actions()[0];
            EXPECT_EQ(protect->text(), qs("TP/SL"));
            ASSERT_TRUE(protect->isEnabled());
            protect->trigger();
            // Deleting the menu here also detaches it from any Qt parent, so it is not deleted a
            // second time together with the table.
            delete menu;
        }
        f.settle();
        EXPECT_EQ(f.workspace().router().overlay(), Overlay::protection);
        // Opening the editor starts loading the position's orders; the count below is meaningful
        // only once that load has ended.
        ASSERT_TRUE(f.runUntil([&] { return !f.s().busy(); }));
        f.settle();
        ProtectionPanel* panel = f.panel();
        ASSERT_NE(panel, nullptr);
        ASSERT_EQ(f.s().positionOrders().size(), 2u) << f.s().detail().value_or("");
        ASSERT_TRUE(panel->modePicker()->isVisible());
        EXPECT_EQ(panel->modePicker()->firstButton()->text(), qs("Create pair"));
        EXPECT_EQ(panel->modePicker()->secondButton()->text(), qs("Modify pair"));
        f.click(panel->modePicker()->secondButton());
        ASSERT_TRUE(panel->selectors()->isVisible());
        // Each list holds its empty choice and the one order of its kind: 11 for the take profit,
        // 12 for the stop loss.
        EXPECT_EQ(panel->takeProfitOriginals()->count(), 2);
        EXPECT_EQ(panel->stopLossOriginals()->count(), 2);
    }
}

TEST(ProtectionPanel, AnEmptyOriginalListOffersItsEmptyChoiceOnly) {
    ProtectionPanelWorld empty;
    empty.preparePosition("", "");
    // Modifying is switched on before the panel exists, so the selectors must come up correctly on
    // first display and not just after a click on the mode picker.
    empty.s().setModifying(true);
    ProtectionPanel* bare = empty.open();
    ASSERT_NE(bare, nullptr);
    ASSERT_EQ(bare->takeProfitOriginals()->count(), 1);
    EXPECT_EQ(bare->takeProfitOriginals()->itemText(0), qs("Select take profit"));
    ASSERT_EQ(bare->stopLossOriginals()->count(), 1);
    EXPECT_EQ(bare->stopLossOriginals()->itemText(0), qs("Select stop loss"));
}

TEST(ProtectionPanel, LimitExecutionShowsItsFieldAtOnceAndMarketKeepsItsText) {
    ProtectionPanelWorld f;
    f.preparePosition();
    ProtectionPanel* panel = f.open();
    ASSERT_NE(panel, nullptr);
    const ProtectionTriggerEditor& tp = panel->takeProfitEditor();
    EXPECT_EQ(tp.trigger->titleLabel()->text(), qs("Take profit · mark trigger"));
    EXPECT_EQ(tp.trigger->suffixLabel()->text(), qs("USDC"));
    EXPECT_EQ(tp.execution->accessibleName(), qs("Take profit execution"));
    EXPECT_EQ(panel->stopLossEditor().execution->accessibleName(), qs("Stop loss execution"));
    EXPECT_EQ(tp.execution->firstButton()->text(), qs("Market"));
    EXPECT_EQ(tp.execution->secondButton()->text(), qs("Limit"));
    EXPECT_FALSE(tp.limit->isVisible());

    // A press, unlike the clicks elsewhere, leaves the event loop alone, so the field has to
    // become visible within the button's own handling. Deferring it to a later refresh would fail
    // the next check.
    f.press(tp.execution->secondButton());
    EXPECT_TRUE(tp.limit->isVisible());  // no frame needed
    EXPECT_EQ(f.s().takeProfitExecution(), TriggerExecution::limit);
    EXPECT_EQ(tp.limit->titleLabel()->text(), qs("Take profit limit price"));
    // The keystrokes reach the service through the field, and the settle gives that change time to
    // arrive before takeProfitLimit() is read.
    QTest::keyClicks(tp.limit->input(), QStringLiteral("3290"));
    f.settle();
    EXPECT_EQ(f.s().takeProfitLimit(), "3290");
    f.press(tp.execution->firstButton());
    EXPECT_FALSE(tp.limit->isVisible());
    f.settle();
    EXPECT_EQ(f.s().takeProfitExecution(), TriggerExecution::market);
    // Going back to Market hides the limit price but does not clear it: 3290 is still in the
    // service and would be there again on the next switch to Limit.
    EXPECT_EQ(f.s().takeProfitLimit(), "3290");
    EXPECT_FALSE(panel->stopLossEditor().limit->isVisible());
}

TEST(ProtectionPanel, ConfirmingDisablesTheButtonsAndEditReturnsTheFields) {
    ProtectionPanelWorld f;
    f.preparePosition("3310", "2690");
    ProtectionPanel* panel = f.open();
    ASSERT_NE(panel, nullptr);
    previewThroughThePanel(f, panel);
    ASSERT_EQ(panel->state(), ProtectionPanel::State::preview);
    ASSERT_NE(panel->summary(), nullptr);
    EXPECT_EQ(panel->confirmButton()->text(), qs("Confirm complete batch"));
    EXPECT_EQ(panel->confirmButton()->color(), Palette{f.scheme}.positive());
    EXPECT_TRUE(panel->confirmButton()->isEnabled());
    EXPECT_EQ(panel->editButton()->text(), qs("Edit TP / SL"));

    // Edit: back to the editor with the fields as they were.
    f.click(panel->editButton());
    // Edit drops the preview in the service, so a batch cannot be confirmed after this without
    // being previewed again; the entered prices survive.
    EXPECT_FALSE(f.s().preview());
    ASSERT_EQ(panel->state(), ProtectionPanel::State::editor);
    EXPECT_EQ(panel->takeProfitEditor().trigger->value(), qs("3310"));
    EXPECT_EQ(panel->stopLossEditor().trigger->value(), qs("2690"));

    // While the confirmation runs.
    previewThroughThePanel(f, panel);
    // Confirming asks for the account state once more. The hold is placed after the second preview
    // has finished, because the preview makes the same request and would be caught first.
    auto hold = f.p.world.hold("clearinghouseState");
    f.click(panel->confirmButton());
    ASSERT_TRUE(f.p.held(*hold));
    f.settle();
    ASSERT_TRUE(f.s().busy());
    EXPECT_EQ(panel->state(), ProtectionPanel::State::preview);
    EXPECT_EQ(panel->confirmButton()->text(), qs("Awaiting approve in wallet..."));
    EXPECT_EQ(panel->confirmButton()->color(), amberTone(f.scheme));
    EXPECT_FALSE(panel->confirmButton()->isEnabled());
    EXPECT_FALSE(panel->editButton()->isEnabled());
    EXPECT_FALSE(panel->doneButton()->isEnabled());
    panel->editButton()->click();  // a press that gets through while busy does nothing
    f.settle();
    EXPECT_TRUE(f.s().preview());
    // The exchange's answer has to be in place before the hold is released, since the order may be
    // sent as soon as the account check goes through. It names one resting order per leg, 21 and
    // 22.
    f.p.world.scriptExchange("order", HTTPTestReply::json(orderReply({resting(21), resting(22)})));
    hold->release();
    ASSERT_TRUE(f.runUntil([&] { return !f.s().busy(); }));
    f.settle();
    EXPECT_EQ(panel->state(), ProtectionPanel::State::results);
}

TEST(ProtectionPanel, WithoutTheWorkspaceGateNothingPreviewsOrConfirms) {
    ProtectionPanelWorld f;
    f.preparePosition();
    ProtectionPanel* panel = f.open();
    ASSERT_NE(panel, nullptr);
    // A press whose task finds the gate closed does nothing.
    ASSERT_TRUE(panel->previewButton()->isEnabled());
    // The button is enabled when pressed, and the gate closes before the loop runs the task. The
    // task therefore has to ask the gate again; the enabled state from a moment ago is not enough.
    f.press(panel->previewButton());  // the task waits for the loop
    f.fakes.margins->busy_ = true;
    ASSERT_FALSE(f.workspace().walletGate().canExecuteProtection());
    f.settle();
    // A gate closed in between is not treated as a failure: no request stays running, no preview
    // appears and no message is left behind.
    EXPECT_FALSE(f.s().busy());
    EXPECT_FALSE(f.s().preview());
    EXPECT_FALSE(f.s().detail());
    // The fake's busy_ field is set directly and announces nothing, so the panel has to be
    // refreshed by hand to take up the changed gate.
    panel->refresh();
    EXPECT_FALSE(panel->previewButton()->isEnabled());

    f.fakes.margins->busy_ = false;
    panel->refresh();
    previewThroughThePanel(f, panel);
    EXPECT_TRUE(panel->confirmButton()->isEnabled());
    f.fakes.margins->busy_ = true;
    panel->refresh();
    EXPECT_FALSE(panel->confirmButton()->isEnabled());
    // Editing remains possible while the gate is closed, so the user can leave a preview that
    // cannot be confirmed at the moment.
    EXPECT_TRUE(panel->editButton()->isEnabled());
}

// Closing the panel ends its order load: nothing failed, so nothing is reported.
TEST(ProtectionPanel, ClosingThePanelWhileItsOrdersLoad) {
    ProtectionPanelWorld f;
    f.preparePosition();
    f.openWindow();
    auto hold = f.p.world.hold("clearinghouseState");
    // The overlay is set by hand and not through open(), because this test needs the panel in the
    // middle of its first load, while the venue's answer is held.
    f.workspace().router().setOverlay(Overlay::protection);
    f.settle();
    ASSERT_TRUE(f.p.held(*hold));
    f.settle();
    ASSERT_TRUE(f.s().busy());
    ProtectionPanel* panel = f.panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->column()->isEnabled());

    f.workspace().router().setOverlay(std::nullopt);
    f.settle();
    // The load has to end while the answer is still held back. That shows that closing cancelled
    // it, since the venue has not replied. The result is kept in a variable so that the hold can
    // be released before the ASSERT may leave the test.
    const bool ended = f.runUntil([&] { return !f.s().busy(); });
    if (!ended) hold->release();  // the server can stop
    ASSERT_TRUE(ended);
    f.settle();
    EXPECT_EQ(f.panel(), nullptr);
    EXPECT_FALSE(f.s().busy());
    EXPECT_EQ(f.s().detail(), std::nullopt);
    // Releasing the answer after the cancellation checks the late case: it must neither leave a
    // message nor fill the order list of a panel that is gone.
    hold->release();
    f.settle();
    EXPECT_EQ(f.s().detail(), std::nullopt);
    EXPECT_TRUE(f.s().positionOrders().empty());

    // Shown again, it loads again, to the end.
    f.p.openOrders({ethProtection(12, false, "2700")});
    ProtectionPanel* again = f.open();
    ASSERT_NE(again, nullptr);
    // The earlier cancellation must not count as a finished load: the second opening asks again
    // and finds order 12.
    EXPECT_EQ(f.s().positionOrders().size(), 1u);
    EXPECT_EQ(f.s().detail(), std::nullopt);
}

TEST(ProtectionPanel, KeptResultsAndTheirButtons) {
    struct Case {
        const char* name;
        std::vector<ProtectionResultRow> rows;
        bool review;
    };
    const Case cases[] = {
        {"an unverified leg",
         {ProtectionFixture::row(ProtectionRole::takeProfit, 1, Status::resting(21)),
          ProtectionFixture::row(ProtectionRole::stopLoss, 2, Status::unknown("Submission pending."))},
         true},
        {"both accepted",
         {ProtectionFixture::row(ProtectionRole::takeProfit, 1, Status::resting(21)),
          ProtectionFixture::row(ProtectionRole::stopLoss, 2, Status::resting(22))},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The world starts out with these rows as kept results, so the panel opens on them without
        // any batch having been prepared.
        ProtectionPanelWorld f(c.rows);
        // One leg of unknown outcome is enough to require a review. With both legs resting, none
        // is needed, which changes the button's text and turns the status line from amber to
        // muted.
        ASSERT_EQ(f.s().needsReview(), c.review);
        ProtectionPanel* panel = f.open();
        ASSERT_NE(panel, nullptr);
        ASSERT_EQ(panel->state(), ProtectionPanel::State::results);
        ASSERT_NE(panel->resultsView(), nullptr);
        EXPECT_EQ(panel->resultsView()->ownerLabel()->text(), QString::fromStdString(kOwner));
        EXPECT_EQ(panel->checkButton()->text(), qs("Check each order"));
        EXPECT_TRUE(panel->checkButton()->selected());
        EXPECT_EQ(panel->viewOrdersButton()->text(), qs("View original account orders"));
        EXPECT_EQ(panel->reviewButton()->text(),
                  c.review ? qs("I reviewed all order results") : qs("Prepare another review"));
        EXPECT_TRUE(panel->statusLabel()->isVisible());
        // A QLabel left at its default guesses whether a text is rich text; plain text makes a
        // message that happens to contain markup appear literally.
        EXPECT_EQ(panel->statusLabel()->textFormat(), Qt::PlainText);
        EXPECT_EQ(textColor(panel->statusLabel()), c.review ? amberTone(f.scheme) : Palette{f.scheme}.muted());

        // Checking: every button waits, then the venue's answers replace the rows.
        auto hold = f.p.world.hold("orderStatus");
        f.click(panel->checkButton());
        ASSERT_TRUE(f.p.held(*hold));
        f.settle();
        EXPECT_EQ(panel->checkButton()->text(), qs("Checking orders\u2026"));
        for (QuietButton* button : {panel->checkButton(), panel->viewOrdersButton(), panel->reviewButton(), panel->doneButton()}) {
            EXPECT_FALSE(button->isEnabled());
        }
        hold->release();
        ASSERT_TRUE(f.runUntil([&] { return !f.s().busy(); }));
        // The first check served to show the waiting state. Now the venue gets an answer for each
        // row's client id, and the second check uses them. In the first case the stop loss had no
        // order id at all; looking it up by client id turns its unknown state into "Filled · #22".
        f.p.answerStatus(c.rows[0].clientID, statusReply(21, "ETH", "open", 100, c.rows[0].clientID));
        f.p.answerStatus(c.rows[1].clientID, statusReply(22, "ETH", "filled", 100, c.rows[1].clientID));
        f.click(panel->checkButton());
        ASSERT_TRUE(f.runUntil([&] { return !f.s().busy(); }));
        f.settle();
        ASSERT_EQ(panel->resultsView()->rowLabels().size(), 2u);
        EXPECT_EQ(panel->resultsView()->rowLabels()[0].status->text(), qs("Open · #21"));
        EXPECT_EQ(panel->resultsView()->rowLabels()[1].status->text(), qs("Filled · #22"));
        // Once both legs have a definite state, the two cases look alike: the case that required a
        // review no longer does.
        EXPECT_EQ(panel->reviewButton()->text(), qs("Prepare another review"));
        EXPECT_EQ(textColor(panel->statusLabel()), Palette{f.scheme}.muted());

        // The original account's orders: watched by hand, the orders tab in the activity area shown.
        f.workspace().panels().setShowActivity(false);
        f.click(panel->viewOrdersButton());
        // The manual watch reads the account's fees; answered before the world ends.
        EXPECT_TRUE(f.answered("userFees"));
        EXPECT_EQ(f.workspace().account().address(), kOwner);
        EXPECT_EQ(f.workspace().account().watchSource(), AccountWatchSource::manual);
        EXPECT_EQ(f.workspace().panels().activity(), ActivityTab::orders);
        EXPECT_TRUE(f.workspace().panels().showActivity());
        EXPECT_EQ(f.workspace().router().overlay(), std::nullopt);
        EXPECT_EQ(f.panel(), nullptr);
        EXPECT_FALSE(f.s().results().empty());  // still kept
    }
}

TEST(ProtectionPanel, AcknowledgedResultsWithoutAMarketLeaveTheHintAndTheStatusLine) {
    ProtectionPanelWorld f(std::vector<ProtectionResultRow>{
        ProtectionFixture::row(ProtectionRole::takeProfit, 1, Status::resting(21)),
        ProtectionFixture::row(ProtectionRole::stopLoss, 2, Status::resting(22))});
    ProtectionPanel* panel = f.open();
    ASSERT_NE(panel, nullptr);
    // Acknowledging clears the rows. No market was prepared in this world, so the panel falls back
    // to the placeholder; with a prepared position it returns to the editor, as the last test
    // shows.
    f.click(panel->reviewButton());
    EXPECT_TRUE(f.s().results().empty());
    EXPECT_EQ(panel->state(), ProtectionPanel::State::placeholder);
    EXPECT_TRUE(panel->placeholderLabel()->isVisible());
    ASSERT_TRUE(panel->statusLabel()->isVisible());
    EXPECT_EQ(panel->statusLabel()->text().toStdString(), f.s().detail().value_or("<none>"));
    EXPECT_TRUE(panel->statusLabel()->wordWrap());
    EXPECT_EQ(textColor(panel->statusLabel()), Palette{f.scheme}.muted());
    EXPECT_TRUE(panel->doneButton()->isEnabled());
}

TEST(ProtectionPanel, APositionPairFromTheEditorToItsReviewedResults) {
    ProtectionPanelWorld f;
    // The position is prepared without prices, so the fields hold exactly what is typed: keyClicks
    // adds to existing text and would not replace it.
    f.preparePosition("", "");
    ProtectionPanel* panel = f.open();
    ASSERT_NE(panel, nullptr);
    QTest::keyClicks(panel->takeProfitEditor().trigger->input(), QStringLiteral("3300"));
    QTest::keyClicks(panel->stopLossEditor().trigger->input(), QStringLiteral("2700"));
    f.settle();
    EXPECT_EQ(f.s().takeProfit(), "3300");
    EXPECT_EQ(f.s().stopLoss(), "2700");
    previewThroughThePanel(f, panel);
    ASSERT_NE(panel->summary(), nullptr);
    EXPECT_EQ(panel->summary()->modeLabel()->text(), qs("Position TP / SL"));

    f.p.world.scriptExchange("order", HTTPTestReply::json(orderReply({resting(21), resting(22)})));
    f.click(panel->confirmButton());
    ASSERT_TRUE(f.runUntil([&] { return !f.s().busy(); }));
    f.settle();
    // Both legs travel in a single signed action, so two accepted orders still count as one post.
    ASSERT_EQ(f.p.world.postedActions().size(), 1u);
    // The signer is recovered from the posted signature and must be the agent's address, once, for
    // that one action.
    EXPECT_EQ(f.p.world.recoveredSigners(), std::vector<std::string>{*f.p.world.agent});
    ASSERT_EQ(panel->state(), ProtectionPanel::State::results);
    const auto& rows = panel->resultsView()->rowLabels();
    ASSERT_EQ(rows.size(), 2u);
    // "Accepted" reflects the exchange's reply to the submission. The later order check replaces
    // it with the venue's current status, here "Open".
    EXPECT_EQ(rows[0].status->text(), qs("Accepted · order #21"));
    EXPECT_EQ(rows[1].status->text(), qs("Accepted · order #22"));
    EXPECT_EQ(panel->resultsView()->titleLabel()->text(), qs("Order results"));

    // This is a copy, so the client ids stay usable for the scripted answers even though the check
    // updates the service's own rows.
    const auto kept = f.s().results();
    f.p.answerStatus(kept[0].clientID, statusReply(21, "ETH", "open", 100, kept[0].clientID));
    f.p.answerStatus(kept[1].clientID, statusReply(22, "ETH", "open", 100, kept[1].clientID));
    f.click(panel->checkButton());
    ASSERT_TRUE(f.runUntil([&] { return !f.s().busy(); }));
    f.settle();
    // The labels are fetched from the view again and not through the earlier reference, because
    // the check replaces the rows on display.
    EXPECT_EQ(panel->resultsView()->rowLabels()[0].status->text(), qs("Open · #21"));
    f.click(panel->reviewButton());
    EXPECT_TRUE(f.s().results().empty());
    ASSERT_EQ(panel->state(), ProtectionPanel::State::editor);
    // Reviewing the results clears them but keeps the prepared position and its prices, so the
    // editor returns with 3300 still in place.
    EXPECT_EQ(panel->takeProfitEditor().trigger->value(), qs("3300"));
}

} // namespace
} // namespace veltrane::test
