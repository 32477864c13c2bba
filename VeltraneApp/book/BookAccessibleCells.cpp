#include "book/BookAccessibleCells.h"

#include <map>
#include <mutex>

#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>

namespace veltrane {

namespace {

AccessibleCells* cellsOf(QWidget* widget) { return dynamic_cast<AccessibleCells*>(widget); }

class CellElement final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    CellElement(QWidget* widget, int index) : widget_(widget), index_(index) {}

    bool isValid() const override {
        AccessibleCells* cells = widget_ ? cellsOf(widget_) : nullptr;
        return cells != nullptr && index_ < cells->accessibleCellCount();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return widget_ ? widget_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return widget_ ? QAccessible::queryAccessibleInterface(widget_) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override {
        if (!isValid()) return {};
        const AccessibleCells::Cell cell = cellsOf(widget_)->accessibleCell(index_);
        if (kind == QAccessible::Name) return cell.label;
        if (kind == QAccessible::Help) return cell.toolTip;
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect local = cellsOf(widget_)->accessibleCell(index_).rect;
        return QRect(widget_->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override {
        return isValid() ? cellsOf(widget_)->accessibleCell(index_).role : QAccessible::NoRole;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const AccessibleCells::Cell cell = cellsOf(widget_)->accessibleCell(index_);
        state.disabled = !cell.enabled;
        state.focusable = cell.pressable && cell.enabled;
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override {
        if (!isValid()) return {};
        const AccessibleCells::Cell cell = cellsOf(widget_)->accessibleCell(index_);
        if (!cell.pressable || !cell.enabled) return {};
        return {pressAction()};
    }
    void doAction(const QString& name) override {
        if (name != pressAction() || actionNames().isEmpty()) return;
        cellsOf(widget_)->pressAccessibleCell(index_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QWidget> widget_;
    int index_;
};

class CellsWidget final : public QAccessibleWidget {
public:
    explicit CellsWidget(QWidget* widget) : QAccessibleWidget(widget, QAccessible::List) {}
    ~CellsWidget() override {
        for (const auto& [index, id] : children_) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override {
        AccessibleCells* cells = cellsOf(widget());
        return cells != nullptr ? cells->accessibleCellCount() : 0;
    }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        auto found = children_.find(index);
        if (found == children_.end()) {
            auto* element = new CellElement(widget(), index);
            found = children_.emplace(index, QAccessible::registerAccessibleInterface(element)).first;
        }
        return QAccessible::accessibleInterface(found->second);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (const auto& [index, id] : children_) {
            if (QAccessible::accessibleInterface(id) == child) return index;
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        AccessibleCells* cells = cellsOf(widget());
        if (cells == nullptr) return nullptr;
        const QPoint local = widget()->mapFromGlobal(QPoint(x, y));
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
    if (widget == nullptr || cellsOf(widget) == nullptr) return nullptr;
    return new CellsWidget(widget);
}

} // namespace

void installAccessibleCells() {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(factory); });
}

} // namespace veltrane
