/*
 * Connects the sidebar's list to Qt's accessibility tree. The factory wraps a SidebarListView in a
 * ListElement, which makes a RowElement for a row the first time that row is asked for and
 * registers it with QAccessible under an id. A RowElement stores just its list and its row number
 * and reads the model, the market directory and the view when it is asked, so it needs no update
 * when the entries change. Pressing a row goes through clickRow(), the path a mouse click takes.
 */
#include "VeltraneApp/sidebar/SidebarListAccessible.h"

#include <map>
#include <mutex>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

#include "VeltraneApp/design/AccessibleLeaf.h"
#include "VeltraneApp/marketdata/MarketDirectory.h"
#include "VeltraneApp/sidebar/SidebarListView.h"

namespace veltrane {

namespace {

class RowElement final : public AccessibleLeaf<SidebarListView> {
public:
    RowElement(SidebarListView* list, int row) : AccessibleLeaf(list), row_(row) {}

    // Elements outlast the entries they were made for: when 5 rows shrink to 3, those for rows 3
    // and 4 turn invalid, and they serve again once the list grows back. The other overrides check
    // this first, directly or through actionNames(), because index() and market() read through
    // owner_.
    bool isValid() const override { return owner_ && row_ < owner_->entries().rowCount(); }
    QString text(QAccessible::Text kind) const override {
        if (!isValid() || kind != QAccessible::Name) return {};
        return owner_->entries().data(index(), Qt::AccessibleTextRole).toString();
    }
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect local = owner_->visualRect(index());
        // visualRect() answers in viewport coordinates, while accessibility clients expect screen
        // coordinates.
        return QRect(owner_->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override {
        if (!isValid()) return QAccessible::NoRole;
        return market() != nullptr ? QAccessible::ListItem : QAccessible::StaticText;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        // A row scrolled out of the list is there but not showing, as the toolkit's own rows are.
        if (!owner_->viewport()->rect().intersects(owner_->visualRect(index()))) state.offscreen = true;
        const Market* shown = market();
        if (shown == nullptr) return state;
        state.focusable = true;
        state.selectable = true;
        const auto& selected = owner_->pieces().marketDirectory.selected();
        state.selected = selected.has_value() && selected->coin == shown->coin;
        state.focused = owner_->hasFocus() && owner_->currentIndex().row() == row_;
        return state;
    }

    // "Press" first: it is the default action of the row.
    QStringList actionNames() const override {
        if (!isValid() || market() == nullptr || !owner_->isEnabled()) return {};
        return {pressAction(), setFocusAction()};
    }
    void doAction(const QString& name) override {
        // An empty list of actions stands for an invalid row, a row without a market or a disabled
        // list, so past this line market() is not null.
        if (actionNames().isEmpty()) return;
        // A copy, because market() points into the model's vector, whose elements setEntries()
        // replaces.
        const Market chosen = *market();
        if (name == pressAction()) {
            owner_->clickRow(chosen);
        } else if (name == setFocusAction()) {
            owner_->setCurrentIndex(index());
            owner_->setFocus(Qt::OtherFocusReason);
        }
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        if (name == pressAction() && !actionNames().isEmpty()) return {QStringLiteral("Return")};
        return {};
    }

private:
    QModelIndex index() const { return owner_->entries().index(row_, 0); }
    const Market* market() const { return owner_->entries().market(row_); }

    int row_;
};

class ListElement final : public QAccessibleWidget {
public:
    explicit ListElement(SidebarListView* list) : QAccessibleWidget(list, QAccessible::List) {}
    ~ListElement() override {
        // Registration handed the elements to QAccessible, so they are released by id and not with
        // delete.
        for (const auto& [row, id] : children_) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return list()->entries().rowCount(); }
    QAccessibleInterface* child(int row) const override {
        if (row < 0 || row >= childCount()) return nullptr;
        // One element per row number, made on first request and kept, so that repeated questions
        // about a row get the same interface and id.
        auto found = children_.find(row);
        if (found == children_.end()) {
            auto* element = new RowElement(list(), row);
            found = children_.emplace(row, QAccessible::registerAccessibleInterface(element)).first;
        }
        return QAccessible::accessibleInterface(found->second);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (const auto& [row, id] : children_) {
            // An element kept from a longer list still matches here, but has no index while its
            // row is past the end.
            if (QAccessible::accessibleInterface(id) == child) return row < childCount() ? row : -1;
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QModelIndex index = list()->indexAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        if (!list()->hasFocus() || !list()->currentIndex().isValid()) return nullptr;
        return child(list()->currentIndex().row());
    }

private:
    SidebarListView* list() const { return static_cast<SidebarListView*>(widget()); }

    // Mutable because child() is const yet fills it on demand.
    mutable std::map<int, QAccessible::Id> children_;
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    // Qt asks with the class names of an object's inheritance chain. Null leaves the object to
    // other factories, and the name match is what makes the cast below valid.
    if (className != QLatin1String("veltrane::SidebarListView") || object == nullptr || !object->isWidgetType()) {
        return nullptr;
    }
    return new ListElement(static_cast<SidebarListView*>(object));
}

} // namespace

void installSidebarListAccessible() {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(factory); });
}

} // namespace veltrane
