/*
 * One event filter on the application object sees key presses before their widgets do, turns a
 * plain Return or Enter on a focused button into a click or an opened menu, and consumes it;
 * everything else passes through.
 */
#include "VeltraneApp/design/ReturnActivatesButtons.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

namespace veltrane {

namespace {

class ReturnKeyFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // An application filter also sees objects that are not widgets; this test makes the later
        // cast to QWidget valid.
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        // Enter on the keypad carries the keypad modifier; any other modifier is a shortcut's.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || key->isAutoRepeat()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        // An ignored key press travels on to the parent widgets and passes here again; the focus
        // test stops a parent button from answering for its child.
        if (!widget->hasFocus() || !widget->isEnabled()) return false;
        if (auto* push = qobject_cast<QPushButton*>(widget)) {
            // A dialog's own buttons already answer Return.
            if (push->autoDefault() || push->isDefault()) return false;
            push->click();
            return true;
        }
        if (auto* tool = qobject_cast<QToolButton*>(widget)) {
            if (tool->menu() != nullptr && tool->popupMode() != QToolButton::DelayedPopup) {
                tool->showMenu();
            } else {
                tool->click();
            }
            return true;
        }
        return false;
    }
};

} // namespace

void installReturnActivatesButtons() {
    static ReturnKeyFilter* installed = nullptr;
    // A call made before the application exists leaves the pointer null, so a later call can still
    // install the filter.
    if (installed != nullptr || qApp == nullptr) return;
    installed = new ReturnKeyFilter(qApp);
    qApp->installEventFilter(installed);
}

} // namespace veltrane
