// What a screen reader sees of the ticket's choices and of its order button: every segment of a choice
// of one (side, order kind, trigger execution, protection sizing) is a radio button checked exactly
// while it is the draft's choice, whose toggle makes the choice as a click does; the order button's
// description says what would be sent. Every field takes text from assistive technology as typed
// text: the draft hears it.

#include <functional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCoreApplication>
#include <QLineEdit>

#include <gtest/gtest.h>

#include "tests/app/OrderTicketFixture.h"
#include "VeltraneApp/design/OrderSubmitButton.h"
#include "VeltraneApp/design/Field.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/ticket/SlippageEditor.h"
#include "VeltraneApp/workspace/WorkspaceTicketCommands.h"

namespace veltrane {
namespace {

using test::OrderTicketFixture;
using test::holdPositions;
using test::positionOf;

// Drives the order ticket through Qt's accessibility interfaces and compares what they report with
// the draft held by the workspace. Each test builds a workspace through OrderTicketFixture, brings
// the draft into the state it needs, and only then asks the fixture for a view. Announcements are
// read after a refresh, since that is when the view takes over the draft. The table-driven tests
// use a new fixture per case, so no draft carries over into the next one. The lookup helper can
// give null for a widget that has no interface.
QAccessibleInterface* accessibleOf(QWidget* widget) { return QAccessible::queryAccessibleInterface(widget); }

// One body serves all pairs of segments: it checks the announcement, toggles the other segment
// through its accessibility action, and checks again with the roles swapped. A further choice
// needs only a new row, provided its prepare step leaves the first segment chosen and the second
// one enabled.
TEST(TicketAccessibility, EverySegmentIsARadioButtonCheckedWhileChosenWhoseToggleChoosesIt) {
    // The buttons are looked up through functions because the view they belong to is built per
    // case, after this table exists; a row cannot hold a button pointer itself.
    struct Case {
        const char* name;
        // Puts the draft where the segments show.
        std::function<void(OrderTicketFixture&, Workspace&)> prepare;
        // The two segments: the chosen one and the other.
        std::function<QAbstractButton*(OrderEntryView&)> chosen, other;
        // Whether the draft now holds the other segment's choice.
        std::function<bool(Workspace&)> otherTaken;
    };
    const std::vector<Case> cases{
        {"side", [](OrderTicketFixture&, Workspace& w) { w.ticketCommands().selectOrderSide(OrderSide::buy); },
         [](OrderEntryView& v) { return v.sideButton(OrderSide::buy); },
         [](OrderEntryView& v) { return v.sideButton(OrderSide::sell); },
         [](Workspace& w) { return w.draft().side() == OrderSide::sell; }},
        {"order kind", [](OrderTicketFixture&, Workspace& w) { w.draft().setKind(OrderKind::market); },
         [](OrderEntryView& v) { return v.kindButton(OrderKind::market); },
         [](OrderEntryView& v) { return v.kindButton(OrderKind::stop); },
         [](Workspace& w) { return w.draft().kind() == OrderKind::stop; }},
        {"trigger execution",
         [](OrderTicketFixture&, Workspace& w) {
             // This pair is tested on a stop draft, so the kind is set first. Market execution is
             // then set explicitly, because the row names that button as the chosen one.
             w.draft().setKind(OrderKind::stop);
             w.draft().setTriggerExecution(TriggerExecution::market);
         },
         [](OrderEntryView& v) { return v.triggerExecutionButton(TriggerExecution::market); },
         [](OrderEntryView& v) { return v.triggerExecutionButton(TriggerExecution::limit); },
         [](Workspace& w) { return w.draft().triggerExecution() == TriggerExecution::limit; }},
        {"protection sizing",
         [](OrderTicketFixture&, Workspace& w) {
             // The held position and the guard below agree on BTC and a size of 2, so the
             // protecting draft refers to a position that is really there.
             holdPositions(w, {positionOf("BTC", "2", 1)});
             WorkspaceTestAccess::setPositionGuard(w, PositionIntentGuard("BTC", "2", PositionIntentPurpose::protect));
             WorkspaceTestAccess::setKind(w, OrderKind::stop);
             WorkspaceTestAccess::setSide(w, OrderSide::sell);
             // Sizing ends at fixed, which leaves entirePosition as the choice the toggle still
             // has to make.
             WorkspaceTestAccess::setProtectionSizing(w, ProtectionSizing::fixed);
         },
         [](OrderEntryView& v) { return v.sizingButton(ProtectionSizing::fixed); },
         [](OrderEntryView& v) { return v.sizingButton(ProtectionSizing::entirePosition); },
         [](Workspace& w) { return w.draft().protectionSizing() == ProtectionSizing::entirePosition; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The toggle leaves the draft on the other choice, so a workspace shared between cases
        // would start the next one from a changed draft.
        OrderTicketFixture f;
        Workspace& w = f.buildTicketReady();
        c.prepare(f, w);
        auto v = f.view();
        v->show();
        v->refresh();
        QAbstractButton* chosen = c.chosen(*v);
        QAbstractButton* other = c.other(*v);
        // isVisibleTo asks whether the segment would show whenever the view does, so it fails for
        // a group hidden inside the ticket. A row whose prepare step missed its state stops here,
        // before the less clear failures further down.
        ASSERT_TRUE(chosen->isVisibleTo(v.get()));
        ASSERT_TRUE(other->isEnabled());
        // Looks at both segments on each call, so the unchecked one is covered too:
        // announced(chosen) expects checked to be true for chosen and false for other. A failed
        // ASSERT inside a lambda returns from the lambda only, not from the test.
        const auto announced = [&](QAbstractButton* checked) {
            for (QAbstractButton* segment : {chosen, other}) {
                QAccessibleInterface* accessible = accessibleOf(segment);
                ASSERT_NE(accessible, nullptr);
                EXPECT_EQ(accessible->role(), QAccessible::RadioButton) << segment->text().toStdString();
                EXPECT_TRUE(accessible->state().checkable) << segment->text().toStdString();
                EXPECT_EQ(accessible->state().checked, segment == checked) << segment->text().toStdString();
                // The announced name has to be the label on the button, so that what is heard and
                // what is seen are the same word.
                EXPECT_EQ(accessible->text(QAccessible::Name), segment->text());
            }
        };
        announced(chosen);
        // The screen reader's toggle on the other segment: the draft takes it, the segments follow.
        QAccessibleActionInterface* actions = accessibleOf(other)->actionInterface();
        ASSERT_NE(actions, nullptr);
        // The action name is checked before it is used; otherwise a segment without a toggle would
        // show up only as a draft that never changed.
        ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        actions->doAction(QAccessibleActionInterface::toggleAction());
        // The draft need not have changed by the time doAction returns, so posted events are
        // delivered first and the loop then runs until the choice arrives.
        QCoreApplication::sendPostedEvents();
        f.runUntil([&] { return c.otherTaken(w); });
        // The wait's own result is not looked at. Asking the condition again is what fails the
        // test if the wait ended without the change.
        EXPECT_TRUE(c.otherTaken(w));
        v->refresh();
        announced(other);
        // A click never checks a segment before the draft has taken it: the button itself stays a
        // plain button.
        EXPECT_FALSE(other->isCheckable());
    }
}

// Pins the whole sentence, whose parts are joined by middle dots: side, size and coin first, then
// the kind, then a price or trigger if the order has one. A dollar size moves the coin into a part
// of its own, and without a size the first part shrinks to "Buy BTC".
TEST(TicketAccessibility, TheOrderButtonsDescriptionSaysWhatWouldBeSent) {
    struct Case {
        const char* name;
        std::function<void(Workspace&)> draft;
        std::string description;
    };
    const std::vector<Case> cases{
        {"a limit buy",
         [](Workspace& w) {
             w.ticketCommands().selectOrderSide(OrderSide::buy);
             w.draft().setKind(OrderKind::limit);
             // The size text carries no unit, so the unit has to be fixed by the draft: with
             // dollars off, "0.05" reads as 0.05 BTC.
             w.draft().setIsUSD(false);
             w.draft().setPrice("3300");
             w.draft().setSize("0.05");
         },
         "Buy 0.05 BTC \u00B7 Limit \u00B7 Limit price 3300"},
        {"a market sell",
         [](Workspace& w) {
             w.ticketCommands().selectOrderSide(OrderSide::sell);
             w.draft().setKind(OrderKind::market);
             w.draft().setIsUSD(false);
             w.draft().setSize("0.5");
         },
         "Sell 0.5 BTC \u00B7 Market"},
        {"a stop sell sized in dollars",
         [](Workspace& w) {
             w.ticketCommands().selectOrderSide(OrderSide::sell);
             w.draft().setKind(OrderKind::stop);
             // With market execution there is no limit price to tell, which is why the expected
             // text ends at the trigger.
             w.draft().setTriggerExecution(TriggerExecution::market);
             // The same size field now holds an amount of money, so "250" is announced as 250 USD.
             w.draft().setIsUSD(true);
             w.draft().setSize("250");
             w.draft().setTrigger("95");
         },
         "Sell 250 USD \u00B7 BTC \u00B7 Stop \u00B7 Trigger 95"},
        {"nothing typed yet", [](Workspace& w) { w.ticketCommands().selectOrderSide(OrderSide::buy); w.draft().setKind(OrderKind::market); },
         "Buy BTC \u00B7 Market"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OrderTicketFixture f;
        Workspace& w = f.buildTicketReady();
        c.draft(w);
        auto v = f.view();
        // The view is not shown in this test: a refresh alone has to bring the description up to
        // date.
        v->refresh();
        QAccessibleInterface* accessible = accessibleOf(v->submitButton());
        ASSERT_NE(accessible, nullptr);
        // toStdString encodes as UTF-8, so the escaped middle dot in the expected text matches
        // when narrow literals are UTF-8 as well.
        EXPECT_EQ(accessible->text(QAccessible::Description).toStdString(), c.description);
    }
}

TEST(TicketAccessibility, TheTimeInForcePickerIsNamedByItsCaptionAndReadsItsChoice) {
    OrderTicketFixture f;
    Workspace& w = f.buildTicketReady();
    w.draft().setKind(OrderKind::limit);
    // A choice other than the first is set, so the test can tell a picker that follows the draft
    // from one that reports its first option as selected.
    w.draft().setTimeInForce(TimeInForce::ioc);
    auto v = f.view();
    v->refresh();
    QAccessibleInterface* accessible = accessibleOf(v->timeInForceMenu());
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::ComboBox);
    EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), "Time in force");
    EXPECT_EQ(accessible->text(QAccessible::Value), v->timeInForceMenu()->text());
    // The count is asserted before the children are used, because an index out of range would give
    // no child to ask. With ioc in the draft, child 1 is selected and child 0 is not, so the order
    // of the options is pinned here too.
    ASSERT_EQ(accessible->childCount(), 3);
    EXPECT_TRUE(accessible->child(1)->state().selected);
    EXPECT_FALSE(accessible->child(0)->state().selected);
}

// Runs every field through every way of writing, and each run must end at 0.75 in three places:
// the line edit, the draft behind it, and the value read back through accessibility. Text that
// reached only the line edit would fail at the second.
TEST(TicketAccessibility, EveryFieldTakesTextFromAssistiveTechnologyAsTypedText) {
    // The enumerator's number appears in the trace, so "Trigger way 2" means insertion into the
    // trigger field.
    enum class Way { replaceAll, valueText, insertAtEnd };
    // The draft function also gets the view because the custom slippage text is held by the
    // editor, not by the workspace's draft; the other rows ignore that argument.
    struct Field_ {
        const char* name;
        std::function<void(Workspace&)> prepare;
        std::function<QLineEdit*(OrderEntryView&)> field;
        std::function<std::string(Workspace&, OrderEntryView&)> draft;
    };
    const std::vector<Field_> fields{
        {"Limit price", [](Workspace& w) { w.draft().setKind(OrderKind::limit); },
         [](OrderEntryView& v) { return v.priceField()->input(); },
         [](Workspace& w, OrderEntryView&) { return w.draft().price(); }},
        {"Order size", [](Workspace& w) { w.draft().setKind(OrderKind::limit); },
         [](OrderEntryView& v) { return v.sizeField(); }, [](Workspace& w, OrderEntryView&) { return w.draft().size(); }},
        {"Trigger",
         [](Workspace& w) {
             w.draft().setKind(OrderKind::stop);
             w.draft().setTriggerExecution(TriggerExecution::market);
         },
         [](OrderEntryView& v) { return v.triggerField()->input(); },
         [](Workspace& w, OrderEntryView&) { return w.draft().trigger(); }},
        {"Custom slippage percent", [](Workspace& w) { w.draft().setKind(OrderKind::market); },
         [](OrderEntryView& v) {
             // This lookup has a side effect: it opens the editor first and only then asks for its
             // field. Call it once per view.
             v.openSlippageEditor();
             return v.slippageEditor()->customField();
         },
         [](Workspace&, OrderEntryView& v) { return v.slippageEditor()->draft(); }},
    };
    for (const Field_& c : fields) {
        for (const Way way : {Way::replaceAll, Way::valueText, Way::insertAtEnd}) {
            SCOPED_TRACE(std::string(c.name) + " way " + std::to_string(static_cast<int>(way)));
            OrderTicketFixture f;
            Workspace& w = f.buildTicketReady();
            w.draft().setIsUSD(false);
            c.prepare(w);
            auto v = f.view();
            v->show();
            v->refresh();
            QLineEdit* field = c.field(*v);
            ASSERT_NE(field, nullptr);
            QAccessibleInterface* accessible = accessibleOf(field);
            ASSERT_NE(accessible, nullptr);
            ASSERT_NE(accessible->editableTextInterface(), nullptr);
            ASSERT_NE(accessible->textInterface(), nullptr);
            switch (way) {
            case Way::replaceAll:
                // The range runs from the first offset up to the end offset, so 0 to
                // characterCount() covers whatever the field held before; on an empty field it is
                // a plain insertion.
                accessible->editableTextInterface()->replaceText(0, accessible->textInterface()->characterCount(),
                                                                 QStringLiteral("0.75"));
                break;
            case Way::valueText: accessible->setText(QAccessible::Value, QStringLiteral("0.75")); break;
            case Way::insertAtEnd:
                accessible->editableTextInterface()->replaceText(0, accessible->textInterface()->characterCount(),
                                                                 QStringLiteral("0.7"));
                // The count is read again because the text has just changed: the field now holds
                // "0.7", the count is 3, and "5" lands at offset 3 to give "0.75". An offset taken
                // before the replacement would belong to the old text.
                accessible->editableTextInterface()->insertText(accessible->textInterface()->characterCount(),
                                                                QStringLiteral("5"));
                break;
            }
            EXPECT_EQ(field->text().toStdString(), "0.75");
            EXPECT_EQ(c.draft(w, *v), "0.75");
            EXPECT_EQ(accessible->text(QAccessible::Value).toStdString(), "0.75");
        }
    }
}

TEST(TicketAccessibility, TextFromAssistiveTechnologyKeepsTheFieldsLimitAsTypingDoes) {
    OrderTicketFixture f;
    Workspace& w = f.buildTicketReady();
    w.draft().setKind(OrderKind::limit);
    auto v = f.view();
    v->refresh();
    QAccessibleInterface* accessible = accessibleOf(v->priceField()->input());
    ASSERT_NE(accessible, nullptr);
    ASSERT_NE(accessible->editableTextInterface(), nullptr);
    // The empty range 0 to 0 makes this an insertion, so the expected result of nothing but nines
    // rests on the price starting out empty. The text is ten characters too long and must be cut
    // at the limit, not refused as a whole.
    accessible->editableTextInterface()->replaceText(0, 0, QString(OrderTicket::kFieldCharacterLimit + 10, QLatin1Char('9')));
    EXPECT_EQ(w.draft().price(), std::string(OrderTicket::kFieldCharacterLimit, '9'));
}

} // namespace
} // namespace veltrane
