/*
 * Extends Qt's accessibility tree so that visible pop-up windows appear as children of the
 * application. The factory returns ApplicationElement for the application object and PopupElement
 * for named pop-ups, and leaves other objects to Qt. Both directions agree: the application lists
 * the pop-ups, and a PopupElement gives the application as its parent.
 */
#include "VeltraneApp/application/ApplicationAccessible.h"

#include <mutex>

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QMenu>
#include <QWidget>
#include <QWindow>

namespace veltrane {

namespace {

// The pop-up windows on show, in the toolkit's order of its windows.
QList<QAccessibleInterface*> popups() {
    QList<QAccessibleInterface*> found;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->type() != Qt::Popup || !window->isVisible()) continue;
        // A window without an accessible root is left out, so the list holds no null entries.
        if (QAccessibleInterface* root = window->accessibleRoot()) found.push_back(root);
    }
    return found;
}

// Pop-ups are numbered after Qt's own children: with two windows and one pop-up, childCount is 3
// and child(2) is the pop-up. indexOfChild uses the same numbering.
class ApplicationElement final : public QAccessibleApplication {
public:
    int childCount() const override { return QAccessibleApplication::childCount() + int(popups().size()); }
    QAccessibleInterface* child(int index) const override {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows) return QAccessibleApplication::child(index);
        const auto shown = popups();
        // The pop-ups are listed afresh on each call, so one may have closed since the caller
        // asked for the count; its index then gives null.
        return index - windows < shown.size() ? shown[index - windows] : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const int index = QAccessibleApplication::indexOfChild(child);
        if (index >= 0) return index;
        const auto shown = popups();
        for (int i = 0; i < shown.size(); ++i) {
            if (shown[i] == child) return QAccessibleApplication::childCount() + i;
        }
        return -1;
    }
};

// A pop-up of the workstation's own is a window to a screen reader, named by its accessible name.
class PopupElement final : public QAccessibleWidget {
public:
    explicit PopupElement(QWidget* popup) : QAccessibleWidget(popup, QAccessible::Window) {}
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(qApp); }
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            return name.isEmpty() ? widget()->windowTitle() : name;
        }
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    // Returning null tells Qt to go on to its other ways of making an interface.
    if (object == nullptr) return nullptr;
    if (object == qApp) return new ApplicationElement;
    // This check is what makes the static_cast below valid.
    if (!object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    // The toolkit's own pop-ups (menus, a picker's list, a completion list) keep their interfaces; the
    // workstation's are named when made.
    if (widget->windowType() != Qt::Popup || qobject_cast<QMenu*>(widget) != nullptr ||
        widget->accessibleName().isEmpty()) {
        return nullptr;
    }
    return new PopupElement(widget);
}

} // namespace

void installApplicationAccessible() {
    // Repeated calls install the factory once.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(factory); });
}

} // namespace veltrane
