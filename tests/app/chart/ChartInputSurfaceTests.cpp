/*
 * Sends synthetic key, wheel, mouse and accessibility events to a ChartInputSurface and checks
 * which callbacks fire, with which values, and which keys travel on to the parent widget. The
 * fixture's callbacks write into plain lists, and its reply and escapeTakes members decide what
 * they answer, so a test can play a pane that has something to show or one that declines. Most
 * events go through sendEvent, which returns after delivery, so the lists can be read on the next
 * line. The last two tests also cover the value change count and the Tab order.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "VeltraneApp/chart/ChartInputSurface.h"

namespace veltrane {
namespace {

// A parent that records the keys its child passed on.
class KeyRecorder : public QWidget {
public:
    std::vector<QKeyCombination> keys;

protected:
    // Not calling the base class leaves the event accepted, so the key stops here and is counted
    // once.
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->keyCombination()); }
};

// The parent owns the surface as its Qt child, so nothing deletes it here, and parent must stay
// declared before surface. The callbacks capture this, so a fixture must not be copied or moved.
struct SurfaceFixture {
    KeyRecorder parent;
    ChartInputSurface* surface = new ChartInputSurface(&parent);
    std::vector<ChartInspectionCommand> commands;
    std::vector<double> pans;
    std::vector<std::pair<double, QPointF>> zooms;
    std::vector<double> keyboardZooms;
    std::vector<std::optional<QPointF>> hovers;
    int escapes = 0;
    // The answer of onEscape: true means the pane has used the key, and the surface must do
    // nothing more with it.
    bool escapeTakes = false;
    // Empty by default, so an inspection command is recorded but returns no snapshot until a test
    // sets one.
    std::optional<ChartAccessibilitySnapshot> reply;

    SurfaceFixture() {
        parent.resize(400, 300);
        surface->setGeometry(0, 0, 400, 300);
        // The plot covers x 0 to 300 and y 40 to 240 of a 400 by 300 surface. That leaves a strip
        // on the right, so (100, 100) is inside the plot and (350, 100) is outside.
        surface->setPlotBounds(QRectF(0, 40, 300, 200));
        surface->setCallbacks({
            .onInspect = [this](const ChartInspectionCommand& c) { commands.push_back(c); return reply; },
            .onKeyboardZoom = [this](double d) { keyboardZooms.push_back(d); return true; },
            .onHover = [this](std::optional<QPointF> p) { hovers.push_back(p); },
            .onPan = [this](double p) { pans.push_back(p); },
            .onZoom = [this](double d, QPointF p) { zooms.emplace_back(d, p); },
            .onEscape = [this] { ++escapes; return escapeTakes; },
        });
        surface->applyAccessibility(snapshot(3));
        parent.show();
        surface->setFocus();
    }

    static ChartAccessibilitySnapshot snapshot(std::int64_t value, std::int64_t count = 10, bool canExplore = true) {
        return {"BTC candlestick chart, 15 minutes", value, count, "Candle " + std::to_string(value), canExplore};
    }

    // The text is separate from the key code because some keys are recognised by the character
    // they type.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(surface, &event);
    }
    // Fills only the pixel delta and leaves the angle delta empty, as a trackpad does. A notched
    // wheel needs an event of its own.
    void wheel(QPoint pixels, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QPointF at = {100, 100}) {
        QWheelEvent event(at, surface->mapToGlobal(at), pixels, QPoint(), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(surface, &event);
    }
};

TEST(ChartInputSurface, KeysWithCommandModifiersGoToTheParent) {
    SurfaceFixture f;
    f.key(Qt::Key_Left, Qt::ControlModifier);
    f.key(Qt::Key_Right, Qt::AltModifier);
    f.key(Qt::Key_Home, Qt::MetaModifier);
    EXPECT_EQ(f.parent.keys.size(), 3u);
    EXPECT_TRUE(f.commands.empty());

    f.key(Qt::Key_Left);  // swallowed although no snapshot comes back
    EXPECT_EQ(f.parent.keys.size(), 3u);
    ASSERT_EQ(f.commands.size(), 1u);
    EXPECT_EQ(f.commands[0], ChartInspectionCommand(ChartInspectionMove{CandleInspection::Movement::previous}));

    f.key(Qt::Key_Plus, Qt::NoModifier, QStringLiteral("+"));
    // U+2212 is the typographic minus sign. With Key_unknown as the code, only the text can tell
    // the surface to zoom out.
    f.key(Qt::Key_unknown, Qt::NoModifier, QString(QChar(0x2212)));
    EXPECT_EQ(f.keyboardZooms, (std::vector<double>{0.25, -0.25}));
    // A letter that means nothing to the chart is passed on, which takes the parent from three
    // keys to four.
    f.key(Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    EXPECT_EQ(f.parent.keys.size(), 4u);
}

TEST(ChartInputSurface, EscapeAsksThePaneFirstUnlessShiftIsHeld) {
    SurfaceFixture f;
    f.key(Qt::Key_Escape);  // declined and nothing to clear: on to the parent
    EXPECT_EQ(f.escapes, 1);
    EXPECT_EQ(f.parent.keys.size(), 1u);
    f.reply = SurfaceFixture::snapshot(4);
    // Shift skips onEscape, so the count of escapes stays at 1 and the surface goes straight to
    // clearing the inspection.
    f.key(Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_EQ(f.escapes, 1);
    // Two commands, because the first Escape also tried a clear. It got no snapshot back, and so
    // that key went on to the parent.
    ASSERT_EQ(f.commands.size(), 2u);
    EXPECT_EQ(f.commands.back(), ChartInspectionCommand(ChartInspectionClear{}));
    EXPECT_EQ(f.surface->accessibilityState(), f.reply);
    f.escapeTakes = true;
    f.key(Qt::Key_Escape);
    // The pane took this Escape, so no third command follows.
    EXPECT_EQ(f.commands.size(), 2u);
}

TEST(ChartInputSurface, WheelPansOrZoomsInsideThePlotOnly) {
    SurfaceFixture f;
    // The larger axis decides: 3 across against 2 down is a pan of 3.
    f.wheel({3, -2});
    // A tie is not a pan. The one vertical point becomes the single zoom of 0.008 checked below.
    f.wheel({1, 1});
    // Shift turns vertical scrolling into a pan, so 5 is added to the pans and not to the zooms.
    f.wheel({0, 5}, Qt::ShiftModifier);
    EXPECT_EQ(f.pans, (std::vector<double>{3, 5}));
    ASSERT_EQ(f.zooms.size(), 1u);
    EXPECT_DOUBLE_EQ(f.zooms[0].first, 0.008);
    f.wheel({0, 10}, Qt::NoModifier, {350, 100});  // over the price axis
    EXPECT_EQ(f.zooms.size(), 1u);
    // A mouse wheel without pixel deltas: one notch is 12 points.
    QWheelEvent notch(QPointF(100, 100), f.surface->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(120, 0),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.surface, &notch);
    EXPECT_EQ(f.pans.back(), 12);
}

TEST(ChartInputSurface, OnlyADragThatStartsInsideThePlotPans) {
    SurfaceFixture f;
    QTest::mousePress(f.surface, Qt::LeftButton, {}, QPoint(350, 100));
    QTest::mouseMove(f.surface, QPoint(100, 100));
    // Built by hand so that the left button is certain to be among the held buttons. The pointer
    // is inside the plot by now, but the press at x 350 was not, and the start decides.
    QMouseEvent move(QEvent::MouseMove, QPointF(80, 100), f.surface->mapToGlobal(QPointF(80, 100)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.surface, &move);
    QTest::mouseRelease(f.surface, Qt::LeftButton, {}, QPoint(80, 100));
    EXPECT_TRUE(f.pans.empty());

    QTest::mousePress(f.surface, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_TRUE(f.surface->dragging());
    QMouseEvent drag(QEvent::MouseMove, QPointF(130, 100), f.surface->mapToGlobal(QPointF(130, 100)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.surface, &drag);
    // The pan is the distance moved since the press: 130 - 100 = 30.
    EXPECT_EQ(f.pans, (std::vector<double>{30}));
    // Losing the active window drops the drag and the hover.
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(f.surface, &deactivate);
    EXPECT_FALSE(f.surface->dragging());
    EXPECT_EQ(f.hovers.back(), std::nullopt);
}

TEST(ChartInputSurface, IsASliderWithTheSnapshotAsItsValue) {
    SurfaceFixture f;
    // Qt's accessibility cache owns the interface, so the test must not delete it.
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(f.surface);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::Slider);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("BTC candlestick chart, 15 minutes"));
    EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("Candle 3"));
    auto* value = element->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toLongLong(), 3);
    // Candles are numbered from 1 for assistive technology, so ten candles give the range 1 to 10.
    EXPECT_EQ(value->minimumValue().toLongLong(), 1);
    EXPECT_EQ(value->maximumValue().toLongLong(), 10);
    auto* actions = element->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->actionNames().size(), 9);

    const int revision = f.surface->accessibilityRevision();
    f.surface->applyAccessibility(SurfaceFixture::snapshot(3));
    EXPECT_EQ(f.surface->accessibilityRevision(), revision);  // the same snapshot sets nothing

    // With no value and no candles the range shrinks to 0 to 0, the current value is an invalid
    // QVariant and the element is disabled. The interfaces fetched earlier are used again, so they
    // must read the surface's present state.
    f.surface->applyAccessibility({"Market candlestick chart, 15 minutes", std::nullopt, 0, "none", false});
    EXPECT_EQ(value->minimumValue().toLongLong(), 0);
    EXPECT_EQ(value->maximumValue().toLongLong(), 0);
    EXPECT_FALSE(value->currentValue().isValid());
    EXPECT_TRUE(element->state().disabled);
}

// A global, because Qt's update handler is a bare function pointer and cannot capture a counter.
int valueChanges = 0;
void countValueChanges(QAccessibleEvent* event) {
    if (event->type() == QAccessible::ValueChanged) ++valueChanges;
}

TEST(ChartInputSurface, AnnouncesEachInspectionThatReturnsASnapshot) {
    SurfaceFixture f;
    // Events reach the handler only while assistive technology is active, which the offscreen platform
    // never is; the surface's own count is checked either way.
    QAccessible::installUpdateHandler(countValueChanges);
    valueChanges = 0;
    f.key(Qt::Key_Right);  // nothing back: nothing announced
    EXPECT_EQ(f.surface->valueChangesPosted(), 0);
    f.reply = SurfaceFixture::snapshot(5);
    f.key(Qt::Key_Right);
    EXPECT_EQ(f.surface->valueChangesPosted(), 1);
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(f.surface);
    // The slider's increase action must take the same road as the Right key: one move to the next
    // candle and one more announcement.
    element->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(f.surface->valueChangesPosted(), 2);
    EXPECT_EQ(f.commands.back(), ChartInspectionCommand(ChartInspectionMove{CandleInspection::Movement::next}));
    if (QAccessible::isActive()) {
        EXPECT_EQ(valueChanges, 2);
    }
    // The handler is process-wide, so it is removed to keep later tests from counting into
    // valueChanges.
    QAccessible::installUpdateHandler(nullptr);
}

TEST(ChartInputSurface, TabSkipsTheChartWhileItCannotExplore) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QLineEdit(&window);
    // Qt's default Tab order is the order of creation, so the surface must be created between the
    // two line edits.
    auto* surface = new ChartInputSurface(&window);
    auto* after = new QLineEdit(&window);
    layout->addWidget(before);
    layout->addWidget(surface);
    layout->addWidget(after);
    surface->applyAccessibility({"chart", std::nullopt, 0, "none", false});
    window.show();
    // Keyboard focus takes effect only in the active window, and show() alone does not promise
    // that.
    QApplication::setActiveWindow(&window);
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
    // Being able to explore again must bring the surface back into the Tab order while the window
    // is already shown.
    surface->applyAccessibility({"chart", 1, 1, "Candle 1", true});
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_TRUE(surface->hasFocus());
}

} // namespace
} // namespace veltrane
