#pragma once

// What every accessible element shares that stands for a part of a widget (a row, an entry, a cell, a
// menu title) rather than a widget of its own: it has no children, belongs to its widget's window and
// has that widget as its parent, and its text is not set from outside. `Owner` is the widget's type; the
// element holds it weakly, as the widget may go first.

#include <QAccessible>
#include <QAccessibleInterface>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace veltrane {

template <class Owner>
class AccessibleLeaf : public QAccessibleInterface {
public:
    explicit AccessibleLeaf(Owner* owner) : owner_(owner) {}

    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return owner_ ? owner_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return owner_ ? QAccessible::queryAccessibleInterface(owner_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}

protected:
    QPointer<Owner> owner_;
};

} // namespace veltrane
