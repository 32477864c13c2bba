/*
 * Presents combo boxes and marked tool buttons to assistive technology as pickers with a list of
 * entries, even while their list is closed. Qt calls factory() for a widget and receives a
 * PickerElement, which makes an EntryElement for an entry when it is first asked for. Both read
 * names, selection and enabled state from the live widget through Entries, so nothing is copied
 * that could go stale. Requests to open the list or choose an entry are put off with later() until
 * the call has returned.
 */
#include "VeltraneApp/design/PickerAccessible.h"

#include <map>
#include <mutex>

#include <QAccessible>
#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

#include "VeltraneApp/design/AccessibleLeaf.h"

namespace veltrane {

namespace {

// Does two jobs: its presence marks a tool button as a picker for factory(), and its value is the
// selected index when no menu action is checked.
constexpr char kSelectionProperty[] = "veltranePickerSelection";

// The picker's entries, whichever kind of picker it is.
struct Entries {
    static int count(QWidget* picker) {
        if (auto* combo = qobject_cast<QComboBox*>(picker)) return combo->count();
        if (auto* button = qobject_cast<QToolButton*>(picker)) return button->menu() ? int(actions(button).size()) : 0;
        return 0;
    }
    static QString name(QWidget* picker, int index) {
        if (auto* combo = qobject_cast<QComboBox*>(picker)) return combo->itemText(index);
        if (auto* button = qobject_cast<QToolButton*>(picker)) {
            const QList<QAction*> all = actions(button);
            return index < all.size() ? all[index]->text() : QString();
        }
        return {};
    }
    // A checked action wins over the index stored on the button. The result is -1 when neither
    // exists, and a stored index is returned without a range check, which value() makes for
    // itself.
    static int selected(QWidget* picker) {
        if (auto* combo = qobject_cast<QComboBox*>(picker)) return combo->currentIndex();
        if (auto* button = qobject_cast<QToolButton*>(picker)) {
            const QList<QAction*> all = actions(button);
            for (int i = 0; i < all.size(); ++i) {
                if (all[i]->isCheckable() && all[i]->isChecked()) return i;
            }
            bool ok = false;
            const int marked = button->property(kSelectionProperty).toInt(&ok);
            return ok ? marked : -1;
        }
        return -1;
    }
    // Combo box entries are reported as enabled without looking at the model; only menu actions
    // are asked.
    static bool enabled(QWidget* picker, int index) {
        if (auto* button = qobject_cast<QToolButton*>(picker)) {
            const QList<QAction*> all = actions(button);
            return index < all.size() && all[index]->isEnabled();
        }
        return true;
    }
    // Chooses an entry as the open list does: the combo box's activation, the menu entry's trigger.
    static void choose(QWidget* picker, int index) {
        if (auto* combo = qobject_cast<QComboBox*>(picker)) {
            if (index < 0 || index >= combo->count()) return;
            combo->setCurrentIndex(index);
            // setCurrentIndex() does not emit the activation signals, which Qt keeps for a choice
            // by the user, so they are emitted here for code that listens to them. They go out
            // even if the index was already current.
            Q_EMIT combo->activated(index);
            Q_EMIT combo->textActivated(combo->itemText(index));
        } else if (auto* button = qobject_cast<QToolButton*>(picker)) {
            const QList<QAction*> all = actions(button);
            if (index >= 0 && index < all.size() && all[index]->isEnabled()) all[index]->trigger();
        }
    }
    static void open(QWidget* picker) {
        if (auto* combo = qobject_cast<QComboBox*>(picker)) {
            combo->showPopup();
        } else if (auto* button = qobject_cast<QToolButton*>(picker)) {
            button->showMenu();
        }
    }
    static bool opened(QWidget* picker) {
        if (auto* combo = qobject_cast<QComboBox*>(picker)) return combo->view() && combo->view()->isVisible();
        if (auto* button = qobject_cast<QToolButton*>(picker)) return button->menu() && button->menu()->isVisible();
        return false;
    }

    // The menu's choices, without separators and section titles.
    static QList<QAction*> actions(QToolButton* button) {
        QList<QAction*> all;
        if (button->menu() == nullptr) return all;
        for (QAction* action : button->menu()->actions()) {
            if (!action->isSeparator() && action->isVisible()) all.push_back(action);
        }
        return all;
    }
};

// Runs `work` on the picker once the current call (a screen reader's request) has returned.
template <typename Work>
void later(QWidget* picker, Work work) {
    // The picker is the timer's context object, so a picker destroyed in the meantime cancels the
    // call. Waiting matters for showMenu() in particular, which returns only when the menu has
    // closed and would hold up the request until then.
    QTimer::singleShot(0, picker, [guarded = QPointer<QWidget>(picker), work] {
        if (guarded) work(guarded.data());
    });
}

// One entry of a picker, known only by its position. If the entries change, the same element
// describes whatever now stands at index_.
class EntryElement final : public AccessibleLeaf<QWidget> {
public:
    EntryElement(QWidget* picker, int index) : AccessibleLeaf(picker), index_(index) {}

    // Becomes false when the picker is gone or its list has shrunk: with three entries left, the
    // element for index 3 is invalid until the list grows again.
    bool isValid() const override { return owner_ && index_ < Entries::count(owner_); }
    QString text(QAccessible::Text kind) const override {
        if (!isValid() || kind != QAccessible::Name) return {};
        return Entries::name(owner_, index_);
    }
    // Where the closed picker is: the list is not on screen until it is opened.
    QRect rect() const override {
        if (!owner_) return {};
        return QRect(owner_->mapToGlobal(QPoint(0, 0)), owner_->size());
    }
    QAccessible::Role role() const override { return isValid() ? QAccessible::ListItem : QAccessible::NoRole; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.selected = Entries::selected(owner_) == index_;
        // A disabled picker disables its entries too, and actionNames() then offers no press.
        state.disabled = !owner_->isEnabled() || !Entries::enabled(owner_, index_);
        if (!Entries::opened(owner_)) state.offscreen = true;
        return state;
    }
    QStringList actionNames() const override {
        if (!isValid() || state().disabled) return {};
        return {pressAction()};
    }
    void doAction(const QString& name) override {
        // An empty action list covers both the invalid and the disabled entry, so neither can be
        // chosen.
        if (name != pressAction() || actionNames().isEmpty()) return;
        // The choice may rebuild the view that holds the picker: it is made after the call returns.
        const int index = index_;
        later(owner_.data(), [index](QWidget* picker) { Entries::choose(picker, index); });
    }

private:
    int index_;
};

// The picker itself, whose accessible children are its entries in place of the child widgets that
// QAccessibleWidget would report.
class PickerElement final : public QAccessibleWidget {
public:
    explicit PickerElement(QWidget* picker) : QAccessibleWidget(picker, QAccessible::ComboBox) {}
    ~PickerElement() override {
        // Registered interfaces stay in Qt's cache until they are deleted by id, so the entries
        // made by child() are removed together with their picker.
        for (const auto& [index, id] : children_) QAccessible::deleteAccessibleInterface(id);
    }

    QString text(QAccessible::Text kind) const override {
        switch (kind) {
        case QAccessible::Name: {
            const QString name = widget()->accessibleName();
            // A picker without a name is announced by its current choice.
            return name.isEmpty() ? value() : name;
        }
        case QAccessible::Value: return value();
        case QAccessible::Description: {
            const QString description = widget()->accessibleDescription();
            return description.isEmpty() ? widget()->toolTip() : description;
        }
        default: return QAccessibleWidget::text(kind);
        }
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.hasPopup = true;
        state.expandable = true;
        state.expanded = Entries::opened(widget());
        state.collapsed = !state.expanded;
        return state;
    }

    int childCount() const override { return Entries::count(widget()); }
    // Makes the element for an entry on first request and registers it; later requests find its id
    // in children_ and return the same interface. Indexes outside the current list give null, even
    // if an element was once made for them.
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        auto found = children_.find(index);
        if (found == children_.end()) {
            found = children_.emplace(index, QAccessible::registerAccessibleInterface(new EntryElement(widget(), index)))
                        .first;
        }
        return QAccessible::accessibleInterface(found->second);
    }
    // Looks only among elements that child() has already made, and returns -1 for a stranger or
    // for an entry beyond the present end of the list.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (const auto& [index, id] : children_) {
            if (QAccessible::accessibleInterface(id) == child) return index < childCount() ? index : -1;
        }
        return -1;
    }
    // Entries report the picker's own rectangle, so a point cannot tell them apart and none is
    // returned.
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    // "Press" first, the default action of a picker; "ShowMenu" is kept for the readers that ask for it.
    QStringList actionNames() const override {
        if (!widget()->isEnabled()) return {};
        return {pressAction(), showMenuAction(), setFocusAction()};
    }
    void doAction(const QString& name) override {
        if (!widget()->isEnabled()) return;
        if (name == pressAction() || name == showMenuAction()) {
            // Opening waits for the call to return; taking the focus below is done directly.
            later(widget(), [](QWidget* picker) { Entries::open(picker); });
        } else if (name == setFocusAction()) {
            widget()->setFocus(Qt::OtherFocusReason);
        }
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        if (name == pressAction() && widget()->isEnabled()) return {QStringLiteral("Space")};
        return {};
    }

private:
    // The current choice as text. For a tool button the selected entry comes first, then the
    // button's own text, then its accessible description; an index outside the list, such as -1 or
    // one left from a longer menu, falls through to the latter two.
    QString value() const {
        if (auto* combo = qobject_cast<QComboBox*>(widget())) return combo->currentText();
        const int selected = Entries::selected(widget());
        if (selected >= 0 && selected < childCount()) return Entries::name(widget(), selected);
        if (auto* button = qobject_cast<QToolButton*>(widget()); button && !button->text().isEmpty()) return button->text();
        return widget()->accessibleDescription();
    }

    // Maps an entry's index to its registered id; mutable because child() is const and fills it on
    // demand.
    mutable std::map<int, QAccessible::Id> children_;
};

// Qt tries the class names of an object from its own class up through its bases, so these exact
// comparisons also catch subclasses. Null means that this factory declines and Qt goes on looking.
QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) return nullptr;
    if (className == QLatin1String("QComboBox")) {
        auto* combo = static_cast<QComboBox*>(object);
        // A combo box that takes typing keeps the toolkit's interface with its text field.
        if (combo->isEditable()) return nullptr;
        return new PickerElement(combo);
    }
    // Unmarked tool buttons are left to the toolkit, since most are plain buttons and not pickers.
    if (className == QLatin1String("QToolButton") && object->property(kSelectionProperty).isValid()) {
        return new PickerElement(static_cast<QWidget*>(object));
    }
    return nullptr;
}

} // namespace

void installPickerAccessible() {
    static std::once_flag installed;
    // Each setPickerSelection() call comes through here, and the flag keeps the installation to
    // the first one.
    std::call_once(installed, [] { QAccessible::installFactory(factory); });
}

// Qt keeps the interface it has made for an object, so a button should be marked before assistive
// technology first asks about it. Later calls just update the stored index, which is read at each
// query.
void setPickerSelection(QToolButton* picker, int index) {
    installPickerAccessible();
    picker->setProperty(kSelectionProperty, index);
}

} // namespace veltrane
