#pragma once

// What a screen reader learns of widgets, read through Qt's accessibility interfaces on the offscreen
// platform (which sends no accessibility events, so what the focus tells is read from the elements'
// states): the element it finds focused, a widget's name, and the focus stops under a widget that have
// no name to say. Main thread only.

#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QAccessible>
#include <QObject>
#include <QScrollArea>
#include <QString>
#include <QWidget>

namespace veltrane::test {

// The element a screen reader finds focused under `root` (itself included): the deepest that says so
// (a list that holds the keyboard says it is focused, and so does its row the keyboard is on once the
// list tells of it). Its name, or "(none)".
inline std::string focusedElementName(QWidget* root) {
    std::string found = "(none)";
    std::vector<QAccessibleInterface*> level;
    if (QAccessibleInterface* top = QAccessible::queryAccessibleInterface(root)) level.push_back(top);
    for (int depth = 0; !level.empty() && depth < 64; ++depth) {
        std::vector<QAccessibleInterface*> next;
        for (QAccessibleInterface* element : level) {
            if (element == nullptr || !element->isValid()) continue;
            if (element->state().focused) found = element->text(QAccessible::Name).toStdString();
            for (int i = 0; i < element->childCount(); ++i) next.push_back(element->child(i));
        }
        level = std::move(next);
    }
    return found;
}

// The name a screen reader says for a widget.
inline std::string spokenName(QWidget* widget) {
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
    return element != nullptr ? element->text(QAccessible::Name).toStdString() : std::string();
}

// Every element under `root` (itself included) that is not hidden, is enabled and can take the keyboard focus
// (a screen reader's FOCUSABLE) but has no name, each described by its role, its widget's class and
// object name: what a screen reader would say nothing for when the focus lands there.
inline std::vector<std::string> unnamedFocusStops(QWidget* root) {
    std::vector<std::string> found;
    std::vector<QAccessibleInterface*> level;
    if (QAccessibleInterface* top = QAccessible::queryAccessibleInterface(root)) level.push_back(top);
    int visited = 0;
    while (!level.empty() && visited < 20000) {
        std::vector<QAccessibleInterface*> next;
        for (QAccessibleInterface* element : level) {
            ++visited;
            if (element == nullptr || !element->isValid()) continue;
            const QAccessible::State state = element->state();
            // A stop scrolled out of its pane's view is a stop still (Tab scrolls it in): only what is
            // hidden is passed by.
            if (state.invisible) continue;
            // Another window (a pop-up the widget owns) is judged on its own.
            if (element->object() != nullptr && element->object() != root && element->object()->isWidgetType() &&
                static_cast<QWidget*>(element->object())->isWindow()) {
                continue;
            }
            // The program's focus mark takes scroll areas that only hold other controls out of the Tab
            // order (installKeyboardFocusMark, which the test program does not install).
            const bool heldScroll = qobject_cast<QScrollArea*>(element->object()) != nullptr &&
                                    qobject_cast<QAbstractItemView*>(element->object()) == nullptr;
            if (state.focusable && !state.disabled && !heldScroll &&
                element->text(QAccessible::Name).trimmed().isEmpty()) {
                const QObject* object = element->object();
                found.push_back(std::to_string(static_cast<int>(element->role())) + " " +
                                (object != nullptr ? std::string(object->metaObject()->className()) + " \"" +
                                                         object->objectName().toStdString() + "\""
                                                   : std::string("(an element)")));
            }
            for (int i = 0; i < element->childCount(); ++i) next.push_back(element->child(i));
        }
        level = std::move(next);
    }
    return found;
}

} // namespace veltrane::test
