/*
 * Presents an activity table to screen readers as a tree: the table, its column headers and cells,
 * and the buttons drawn in a cell. The installed factory makes the table's element for a view;
 * that element creates headers and cells when they are first asked for, and a cell does the same
 * for its buttons. Each parent keeps the toolkit's ids of its children and deletes them with
 * itself. Cells follow their records through persistent indexes, so a model change only marks the
 * child numbers stale, and the next lookup by number or by element renumbers them before it
 * answers.
 */
#include "VeltraneApp/activity/ActivityTableAccessible.h"

#include <map>
#include <mutex>
#include <vector>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include "VeltraneApp/activity/ActivityTableView.h"

namespace veltrane {

namespace {

// The table's interface of `view` (made on first use and kept by the toolkit's cache).
QAccessibleInterface* tableOf(ActivityTableView* view) {
    // Callers pass their guarded pointer, which reads as null once the view is destroyed, so
    // elements that outlive it get no table instead of a dangling one.
    return view != nullptr ? QAccessible::queryAccessibleInterface(view) : nullptr;
}

QRect onScreen(const QWidget* widget, const QRect& local) {
    return QRect(widget->mapToGlobal(local.topLeft()), local.size());
}

// Whether the cell at `index` is on show: the table shown and the cell within its viewport (scrolled
// out of it, or in a hidden table, it is there but not showing). Cells and their buttons alike.
bool showing(const ActivityTableView& view, const QModelIndex& index) {
    // A cell that is only partly scrolled into the viewport counts as showing, since any overlap
    // is enough.
    return view.isVisible() && view.viewport()->rect().intersects(view.visualRect(index));
}

// The parts every element without an object shares.
class Element : public QAccessibleInterface {
public:
    explicit Element(ActivityTableView* view) : view_(view) {}

    // With no object behind it, an element can't be found through the toolkit's object lookup, so
    // whoever creates one has to register it and keep the id.
    QObject* object() const override { return nullptr; }
    // The native window belongs to the top-level widget, and is null while that has none.
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    void setText(QAccessible::Text, const QString&) override {}
    // A leaf by default (a cell overrides these for its buttons).
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

protected:
    // Becomes null when the view is destroyed, which can happen while a reader still holds the
    // element. Test it, usually through isValid(), before any use.
    QPointer<ActivityTableView> view_;
};

// One button drawn in a cell.
class ButtonElement final : public Element, public QAccessibleActionInterface {
public:
    ButtonElement(ActivityTableView* view, QPersistentModelIndex index, int button)
        : Element(view), index_(std::move(index)), button_(button) {}

    bool isValid() const override {
        // The record can stay while its buttons change: button 1 of a cell that drops from two
        // buttons to one fails 1 < 1 and turns invalid. The view and index are tested first
        // because cell() uses both.
        return view_ && index_.isValid() && button_ < static_cast<int>(cell().buttons.size());
    }
    QAccessibleInterface* parent() const override {
        QAccessibleInterface* table = tableOf(view_);
        if (table == nullptr || !index_.isValid()) return nullptr;
        // Going through the table returns the cell element it already keeps, at the row and column
        // where the record stands now, instead of making a second one.
        return table->tableInterface()->cellAt(index_.row(), index_.column());
    }
    QString text(QAccessible::Text kind) const override {
        if (!isValid()) return {};
        if (kind == QAccessible::Name) return button().title;
        // The help is the tooltip of the whole cell, so all the buttons in one cell give the same
        // description.
        if (kind == QAccessible::Description) return view_->tableModel()->data(index_, Qt::ToolTipRole).toString();
        return {};
    }
    QRect rect() const override {
        if (!isValid()) return {};
        // The layout is worked out afresh from the cell's current rectangle and the view's scale,
        // so it follows scrolling and resizing. toAlignedRect() then rounds outwards: edges at
        // 10.4 and 20.6 become 10 and 21.
        const auto rects = ActivityTableView::buttonRects(
            cell(), view_->cellRect(index_.row(), index_.column()), view_->scale());
        return onScreen(view_->viewport(), rects[static_cast<std::size_t>(button_)].toAlignedRect());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.disabled = !pressable();
        if (!showing(*view_, index_)) state.invisible = true;
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters: with two base classes the action part lies at its own address inside
        // the object, and a plain this, turned into void*, would point the toolkit at the wrong
        // part.
        if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override {
        if (!isValid() || !pressable()) return {};
        return {pressAction()};
    }
    void doAction(const QString& name) override {
        // The test is repeated at the moment of the press, because the button may have gone or its
        // gate may have closed since the reader listed the actions. An empty list covers both.
        if (name != pressAction() || actionNames().isEmpty()) return;
        view_->pressButton(index_.row(), index_.column(), button_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // Neither this nor button() checks anything, so callers establish isValid() first.
    const ActivityCell& cell() const { return view_->tableModel()->cell(index_.row(), index_.column()); }
    const ActivityCellButton& button() const { return cell().buttons[static_cast<std::size_t>(button_)]; }
    // A click reaches the button only while the table takes input and the button's gate is open.
    bool pressable() const { return view_->isEnabled() && button().enabled; }

    // Persistent, so the button stays with its record when rows above it come or go.
    QPersistentModelIndex index_;
    int button_;
};

// One cell: its text and help, and the buttons it draws as children.
class CellElement final : public Element, public QAccessibleTableCellInterface, public QAccessibleActionInterface {
public:
    CellElement(ActivityTableView* view, QPersistentModelIndex index) : Element(view), index_(std::move(index)) {}
    ~CellElement() override {
        // The cell owns its buttons through their ids; deleting by id also takes them out of the
        // toolkit's registry.
        for (const auto& [button, id] : buttons_) QAccessible::deleteAccessibleInterface(id);
    }

    QModelIndex index() const { return QModelIndex(index_); }

    bool isValid() const override { return view_ && index_.isValid(); }
    QAccessibleInterface* parent() const override { return tableOf(view_); }
    int childCount() const override {
        if (!isValid()) return 0;
        // Read from the model on each call, so a cell whose style stops being buttons has no
        // children from then on, even if button elements were made for it earlier.
        const ActivityCell& cell = view_->tableModel()->cell(index_.row(), index_.column());
        return cell.style == ActivityCell::Style::buttons ? static_cast<int>(cell.buttons.size()) : 0;
    }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        // A button element is made once per position and then reused. If the count falls and rises
        // again, the element made before serves that position again.
        auto found = buttons_.find(index);
        if (found == buttons_.end()) {
            auto* button = new ButtonElement(view_, index_, index);
            found = buttons_.emplace(index, QAccessible::registerAccessibleInterface(button)).first;
        }
        return QAccessible::accessibleInterface(found->second);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (const auto& [button, id] : buttons_) {
            // An element kept for a position beyond the current count is known but is no child
            // now, hence -1.
            if (QAccessible::accessibleInterface(id) == child) return button < childCount() ? button : -1;
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface* button = child(i);
            // Both the point and the button's rectangle are in screen coordinates, so no mapping
            // is needed.
            if (button->rect().contains(x, y)) return button;
        }
        return nullptr;
    }
    QString text(QAccessible::Text kind) const override {
        if (!isValid()) return {};
        const QAbstractItemModel* model = index_.model();
        if (kind == QAccessible::Name) {
            const QString name = model->data(index_, Qt::AccessibleTextRole).toString();
            // The spoken text comes first and the drawn text stands in when the model gives none.
            return name.isEmpty() ? model->data(index_, Qt::DisplayRole).toString() : name;
        }
        if (kind == QAccessible::Description) return model->data(index_, Qt::AccessibleDescriptionRole).toString();
        return {};
    }
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect local = view_->visualRect(index());
        // A null rectangle is passed on as null; mapped to the screen it would take on the
        // position of the viewport's corner and look like a real place.
        return local.isNull() ? QRect() : onScreen(view_->viewport(), local);
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        if (!showing(*view_, index())) state.invisible = true;
        const QItemSelectionModel* selection = view_->selectionModel();
        if (selection != nullptr && selection->isSelected(index())) state.selected = true;
        // The current cell is reported as focused whether or not the view itself holds the
        // keyboard focus.
        if (selection != nullptr && selection->currentIndex() == index()) state.focused = true;
        const Qt::ItemFlags flags = index_.flags();
        if (flags & Qt::ItemIsSelectable) {
            state.selectable = true;
            state.focusable = true;
        }
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableCellInterface) return static_cast<QAccessibleTableCellInterface*>(this);
        if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    // The toolkit's cell action, offered only where the table selects at all (the activity tables
    // select nothing, so their cells offer none that would do nothing). A row with a menu (a
    // position's TP/SL and Close, an order's Modify and Cancel) offers it from each of its cells, as the
    // Menu key does, and each entry that can be chosen now as an action of its own, named by its title.
    QStringList actionNames() const override {
        QStringList names;
        if (view_ != nullptr && view_->selectionMode() != QAbstractItemView::NoSelection) names.push_back(toggleAction());
        if (!isValid()) return names;
        // The entries are asked for anew at each call, so the actions follow the state of the
        // record at that moment.
        const std::vector<ActivityMenuItem> items = view_->tableModel()->menu(index_.row());
        if (items.empty()) return names;
        names.push_back(showMenuAction());
        for (const ActivityMenuItem& item : items) {
            // An entry's title doubles as its action name, and doAction() finds the entry by that
            // title. Of two usable entries with the same title the first one runs, so titles
            // within a row's menu need to differ.
            if (item.enabled && !item.informational && item.action) names.push_back(item.title);
        }
        return names;
    }
    void doAction(const QString& name) override {
        if (!isValid()) return;
        if (name == toggleAction()) {
            QItemSelectionModel* selection = view_->selectionModel();
            if (selection == nullptr || view_->selectionMode() == QAbstractItemView::NoSelection) return;
            // Only this cell changes: without the Rows or Columns flag the rest of the selection
            // stays as it is.
            selection->select(index(), isSelected() ? QItemSelectionModel::Deselect : QItemSelectionModel::Select);
            return;
        }
        // Both run once the reader's call has returned: the menu holds the keyboard while it is open,
        // and an entry may rebuild the table.
        if (name == showMenuAction()) {
            // The view is the timer's context, so the call is dropped if the view goes first. The
            // lambda copies the view pointer and the index instead of capturing this, because the
            // element may be deleted before it runs; the index is tested again since the record
            // may have gone too.
            QTimer::singleShot(0, view_.data(), [view = view_, index = index_] {
                if (!view || !index.isValid()) return;
                QMenu* menu = view->makeMenu(index.row(), view.data());
                if (menu == nullptr) return;
                // popup() returns while the menu is still open, so the menu can't be deleted here
                // and has to delete itself when it closes.
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(view->viewport()->mapToGlobal(view->visualRect(QModelIndex(index)).center()));
            });
            return;
        }
        for (const ActivityMenuItem& item : view_->tableModel()->menu(index_.row())) {
            // The same three conditions as in actionNames(), tested on a fresh list: an entry that
            // was listed but can't be chosen any more is passed over and nothing runs.
            if (item.title != name || !item.enabled || item.informational || !item.action) continue;
            // The timer holds its own copy of the action, so it doesn't depend on the list being
            // walked here, nor on this element.
            QTimer::singleShot(0, view_.data(), item.action);
            return;
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    bool isSelected() const override {
        return isValid() && view_->selectionModel() != nullptr && view_->selectionModel()->isSelected(index());
    }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    int columnIndex() const override { return isValid() ? index_.column() : -1; }
    int rowIndex() const override { return isValid() ? index_.row() : -1; }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override;
    QAccessibleInterface* table() const override { return tableOf(view_); }

private:
    QPersistentModelIndex index_;
    // Button position to toolkit id. Mutable because child() is const yet creates elements when
    // first asked.
    mutable std::map<int, QAccessible::Id> buttons_;
};

// A column's header.
class HeaderElement final : public Element {
public:
    HeaderElement(ActivityTableView* view, int section) : Element(view), section_(section) {}

    int section() const { return section_; }

    // A header stands for a position, not for a particular column: after columns move, section 2
    // describes whatever column is there now. Cells differ, as they follow their record.
    bool isValid() const override { return view_ && section_ >= 0 && section_ < view_->model()->columnCount(); }
    QAccessibleInterface* parent() const override { return tableOf(view_); }
    QString text(QAccessible::Text kind) const override {
        if (!isValid()) return {};
        const QAbstractItemModel* model = view_->model();
        if (kind == QAccessible::Name) {
            const QString name = model->headerData(section_, Qt::Horizontal, Qt::AccessibleTextRole).toString();
            return name.isEmpty() ? model->headerData(section_, Qt::Horizontal, Qt::DisplayRole).toString() : name;
        }
        if (kind == QAccessible::Description) {
            return model->headerData(section_, Qt::Horizontal, Qt::AccessibleDescriptionRole).toString();
        }
        return {};
    }
    QRect rect() const override {
        if (!isValid()) return {};
        const QHeaderView* header = view_->horizontalHeader();
        // The section's place already accounts for sideways scrolling. It is mapped from the
        // header, a widget of its own, and not from the table's viewport.
        return onScreen(header, QRect(header->sectionViewportPosition(section_), 0, header->sectionSize(section_),
                                      header->height()));
    }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const QHeaderView* header = view_->horizontalHeader();
        if (header->isHidden() || header->isSectionHidden(section_)) state.invisible = true;
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType) override { return nullptr; }

private:
    int section_;
};

// The table. Its children are the column headers, then each row's cells, row by row: a row is exactly
// its columns (the rows have no headers of their own, so none is listed).
class TableElement final : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit TableElement(ActivityTableView* view) : QAccessibleWidget(view, QAccessible::Table) {
        // The view tells of model changes only while a screen reader runs: the table hears them itself.
        const QAbstractItemModel* model = view->model();
        // Only a flag is set, so a burst of model changes costs one renumbering at the next
        // lookup. The connections belong to the model the view has at this moment, so the view
        // must have its model before its element is made.
        const auto stale = [this] { stale_ = true; };
        changes_ = {QObject::connect(model, &QAbstractItemModel::rowsInserted, stale),
                    QObject::connect(model, &QAbstractItemModel::rowsRemoved, stale),
                    QObject::connect(model, &QAbstractItemModel::rowsMoved, stale),
                    QObject::connect(model, &QAbstractItemModel::columnsInserted, stale),
                    QObject::connect(model, &QAbstractItemModel::columnsRemoved, stale),
                    QObject::connect(model, &QAbstractItemModel::columnsMoved, stale),
                    QObject::connect(model, &QAbstractItemModel::layoutChanged, stale),
                    QObject::connect(model, &QAbstractItemModel::modelReset, stale)};
    }
    ~TableElement() override {
        // The lambdas capture this and have no receiver object whose end would cut them off, so
        // without this step a later model change would write into a deleted element.
        for (const QMetaObject::Connection& change : changes_) QObject::disconnect(change);
        for (const auto& [logical, id] : children_) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override {
        const QAbstractItemModel* model = view()->model();
        // The extra row is the headers: 3 records in 5 columns give (3 + 1) * 5 = 20 children, of
        // which 0 to 4 are headers. An empty table still has its headers.
        return (model->rowCount() + 1) * model->columnCount();
    }
    QAccessibleInterface* child(int logical) const override {
        if (logical < 0 || logical >= childCount()) return nullptr;
        // This has to come before the search: after a row is removed, an old number could lead to
        // the cell of another record.
        if (stale_) renumber();
        auto found = children_.find(logical);
        if (found != children_.end()) return QAccessible::accessibleInterface(found->second);
        const int width = view()->model()->columnCount();
        // Undoes activityTableChildNumber(): with 5 columns, child 12 is row 12 / 5 - 1 = 1 and
        // column 12 % 5 = 2. Numbers below the width give row -1, the headers. The width can't be
        // zero here, because a table without columns has no children and the range check has
        // already returned.
        const int row = logical / width - 1;
        const int column = logical % width;
        QAccessibleInterface* element = nullptr;
        if (row < 0) {
            element = new HeaderElement(view(), column);
        } else {
            element = new CellElement(view(), QPersistentModelIndex(view()->model()->index(row, column)));
        }
        // Registering hands the element to the toolkit, and the id kept here is what later finds
        // and deletes it.
        children_.emplace(logical, QAccessible::registerAccessibleInterface(element));
        return element;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (stale_) renumber();
        // The map is keyed by number, so finding an element means walking all those made so far.
        // One this table didn't make gives -1.
        for (const auto& [logical, id] : children_) {
            if (QAccessible::accessibleInterface(id) == child) return logical;
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // The point arrives in screen coordinates while indexAt() expects the viewport's. Only
        // cells are found this way, not headers.
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(logicalIndex(index)) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        // The current cell serves as the focused child; with no current cell there is none.
        const QModelIndex index = view()->currentIndex();
        return index.isValid() ? child(logicalIndex(index)) : nullptr;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) return nullptr;
        return child(logicalIndex(view()->model()->index(row, column)));
    }
    int selectedCellCount() const override { return static_cast<int>(selection().size()); }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        for (const QModelIndex& index : selection()) cells.append(child(logicalIndex(index)));
        return cells;
    }
    QString columnDescription(int column) const override {
        return view()->model()->headerData(column, Qt::Horizontal).toString();
    }
    QString rowDescription(int row) const override { return view()->model()->headerData(row, Qt::Vertical).toString(); }
    int selectedColumnCount() const override { return static_cast<int>(selectedColumns().size()); }
    int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
    int columnCount() const override { return view()->model()->columnCount(); }
    int rowCount() const override { return view()->model()->rowCount(); }
    QList<int> selectedColumns() const override {
        QList<int> columns;
        if (const QItemSelectionModel* model = view()->selectionModel()) {
            // Only columns selected in full are listed; one with just some of its cells selected
            // is not. selectedRows() treats rows the same way.
            for (const QModelIndex& index : model->selectedColumns()) columns.append(index.column());
        }
        return columns;
    }
    QList<int> selectedRows() const override {
        QList<int> rows;
        if (const QItemSelectionModel* model = view()->selectionModel()) {
            for (const QModelIndex& index : model->selectedRows()) rows.append(index.row());
        }
        return rows;
    }
    bool isColumnSelected(int column) const override {
        const QItemSelectionModel* model = view()->selectionModel();
        return model != nullptr && model->isColumnSelected(column, QModelIndex());
    }
    bool isRowSelected(int row) const override {
        const QItemSelectionModel* model = view()->selectionModel();
        return model != nullptr && model->isRowSelected(row, QModelIndex());
    }
    // The activity tables select nothing.
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }

    // Rows or columns came or went.
    void modelChange(QAccessibleTableModelChangeEvent*) override { renumber(); }

private:
    // The cast holds because the constructor accepts no other kind of widget.
    ActivityTableView* view() const { return static_cast<ActivityTableView*>(widget()); }
    // Where an element stands now: a cell where its record is, a header at its section; -1 once its
    // record or section is gone.
    int positionOf(QAccessibleInterface* element) const {
        // Validity comes first, since a cell whose record was removed has no row left to compute a
        // number from.
        if (element == nullptr || !element->isValid()) return -1;
        if (const auto* cell = dynamic_cast<const CellElement*>(element)) return logicalIndex(cell->index());
        const auto* header = dynamic_cast<const HeaderElement*>(element);
        return header != nullptr ? header->section() : -1;
    }
    // Each element takes the number of where it stands now; those that stand nowhere are dropped.
    void renumber() const {
        stale_ = false;
        // The new numbers go into a second map, because changed in place they would collide with
        // old ones not handled yet. With 5 columns, removing the first record moves the cell at 12
        // to 7, while 7 still names the removed record's cell.
        std::map<int, QAccessible::Id> kept;
        for (const auto& [logical, id] : children_) {
            const int now = positionOf(QAccessible::accessibleInterface(id));
            if (now < 0 || kept.count(now) != 0) {
                // Deleting a cell here also deletes the buttons it made, through its destructor.
                QAccessible::deleteAccessibleInterface(id);
            } else {
                kept.emplace(now, id);
            }
        }
        children_ = std::move(kept);
    }
    int logicalIndex(const QModelIndex& index) const { return activityTableChildNumber(index); }
    QModelIndexList selection() const {
        const QItemSelectionModel* model = view()->selectionModel();
        return model != nullptr ? model->selectedIndexes() : QModelIndexList();
    }

    // Child number to toolkit id, holding just the elements asked for so far. These ids are the
    // table's ownership of its children, so an entry may only leave the map together with its
    // element or move to a new number.
    mutable std::map<int, QAccessible::Id> children_;
    // The model changed since the children were numbered.
    mutable bool stale_ = false;
    // Kept so that the destructor can undo each connection.
    std::vector<QMetaObject::Connection> changes_;
};

QList<QAccessibleInterface*> CellElement::columnHeaderCells() const {
    QAccessibleInterface* table = tableOf(view_);
    if (table == nullptr || !isValid()) return {};
    // Headers come first among the table's children, so a header's child number equals its column:
    // column 3 has child 3.
    return {table->child(index_.column())};
}

QList<QAccessibleInterface*> CellElement::rowHeaderCells() const { return {}; }

QAccessibleInterface* factory(const QString& className, QObject* object) {
    // The toolkit offers the object's class name and then those of its base classes, so subclasses
    // of the view are matched too. The name has to include the namespace, as the meta-object
    // reports it. Returning null leaves the object to other factories.
    if (className != QLatin1String("veltrane::ActivityTableView") || object == nullptr || !object->isWidgetType()) {
        return nullptr;
    }
    // The toolkit takes over the element, keeps it for the view and deletes it when the view is
    // destroyed.
    return new TableElement(static_cast<ActivityTableView*>(object));
}

} // namespace

int activityTableChildNumber(const QModelIndex& index) {
    if (!index.isValid() || index.model() == nullptr) return -1;
    // Adding 1 to the row leaves room for the headers, so with 5 columns the first cell is number
    // 5. The result depends on the column count, so adding a column renumbers the cells of every
    // row.
    return (index.row() + 1) * index.model()->columnCount() + index.column();
}

void installActivityTableAccessible() {
    static std::once_flag installed;
    // Repeated calls, also from several threads, install the factory a single time. It should run
    // before a view is first asked for its interface, since the toolkit keeps the one it made
    // then.
    std::call_once(installed, [] { QAccessible::installFactory(factory); });
}

} // namespace veltrane
