/*
 * Presents a widget that paints its own cells to Qt's accessibility layer as a list with one child
 * per cell. The factory answers for widgets that implement AccessibleCells; the list interface it
 * returns creates child elements on first request. An element keeps the widget and an index, never
 * a cell's contents, so each answer is fetched from the widget anew and a press returns to it by
 * that index.
 */
#include "VeltraneApp/book/BookAccessibleCells.h"

#include <map>
#include <mutex>

#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>

#include "VeltraneApp/design/AccessibleLeaf.h"

namespace veltrane {

namespace {

// A cross-cast, since AccessibleCells does not derive from QWidget; null when the widget does not
// implement it.
AccessibleCells* cellsOf(QWidget* widget) { return dynamic_cast<AccessibleCells*>(widget); }

class CellElement final : public AccessibleLeaf<QWidget> {
public:
    CellElement(QWidget* widget, int index) : AccessibleLeaf(widget), index_(index) {}

    bool isValid() const override {
        AccessibleCells* cells = owner_ ? cellsOf(owner_) : nullptr;
        // Validity follows the current count: when five cells shrink to three, elements 3 and 4
        // turn invalid, and turn valid again if the list grows back.
        return cells != nullptr && index_ < cells->accessibleCellCount();
    }
    QString text(QAccessible::Text kind) const override {
        if (!isValid()) return {};
        const AccessibleCells::Cell cell = cellsOf(owner_)->accessibleCell(index_);
        if (kind == QAccessible::Name) return cell.label;
        // The tooltip is what a screen reader reads after the name.
        if (kind == QAccessible::Help || kind == QAccessible::Description) return cell.toolTip;
        return {};
    }
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect local = cellsOf(owner_)->accessibleCell(index_).rect;
        return QRect(owner_->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override {
        return isValid() ? cellsOf(owner_)->accessibleCell(index_).role : QAccessible::NoRole;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const AccessibleCells::Cell cell = cellsOf(owner_)->accessibleCell(index_);
        state.disabled = !cell.enabled;
        state.focusable = cell.pressable && cell.enabled;
        // A disabled or unpressable cell never reports focus, even when the widget names it; the
        // default -1 matches no index.
        state.focused = state.focusable && owner_->hasFocus() && cellsOf(owner_)->accessibleFocusedCell() == index_;
        return state;
    }

    QStringList actionNames() const override {
        if (!isValid()) return {};
        const AccessibleCells::Cell cell = cellsOf(owner_)->accessibleCell(index_);
        if (!cell.pressable || !cell.enabled) return {};
        return {pressAction()};
    }
    void doAction(const QString& name) override {
        // actionNames() is empty for an invalid, disabled or unpressable cell, so this one check
        // keeps stale presses from the widget.
        if (name != pressAction() || actionNames().isEmpty()) return;
        cellsOf(owner_)->pressAccessibleCell(index_);
    }

private:
    int index_;
};

class CellsWidget final : public QAccessibleWidget {
public:
    explicit CellsWidget(QWidget* widget) : QAccessibleWidget(widget, QAccessible::List) {}
    ~CellsWidget() override {
        // Registration handed the elements to Qt's accessibility cache, so they are released there
        // by id.
        for (const auto& [index, id] : children_) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override {
        AccessibleCells* cells = cellsOf(widget());
        return cells != nullptr ? cells->accessibleCellCount() : 0;
    }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        auto found = children_.find(index);
        // One element per index is kept and reused, even after the count shrinks, so repeated
        // requests give the same interface.
        if (found == children_.end()) {
            auto* element = new CellElement(widget(), index);
            found = children_.emplace(index, QAccessible::registerAccessibleInterface(element)).first;
        }
        return QAccessible::accessibleInterface(found->second);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Searches only elements already handed out by child().
        for (const auto& [index, id] : children_) {
            if (QAccessible::accessibleInterface(id) == child) return index;
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        AccessibleCells* cells = cellsOf(widget());
        if (cells == nullptr) return nullptr;
        const QPoint local = widget()->mapFromGlobal(QPoint(x, y));
        // The first cell containing the point wins; a point between cells gives null.
        for (int i = 0; i < cells->accessibleCellCount(); ++i) {
            if (cells->accessibleCell(i).rect.contains(local)) return child(i);
        }
        return nullptr;
    }

private:
    mutable std::map<int, QAccessible::Id> children_;
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    // Null leaves the object to Qt's other factories.
    if (widget == nullptr || cellsOf(widget) == nullptr) return nullptr;
    return new CellsWidget(widget);
}

} // namespace

void installAccessibleCells() {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(factory); });
}

} // namespace veltrane
