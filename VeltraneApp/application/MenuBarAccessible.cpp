/*
 * Gives each menu bar an accessible element whose children stand for its visible titles. The
 * installed factory makes a BarElement, which creates a TitleElement the first time a title is
 * asked for and keeps its id for later calls. Child counts, indexes and validity all come from
 * titles(), read anew each time, so they follow menus being shown, hidden or removed.
 */
#include "VeltraneApp/application/MenuBarAccessible.h"

#include <map>
#include <mutex>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>

#include "VeltraneApp/design/AccessibleLeaf.h"

namespace veltrane {

namespace {

// The order here defines the child indexes, so separators and hidden actions take up no number.
QList<QAction*> titles(const QMenuBar* bar) {
    QList<QAction*> shown;
    for (QAction* action : bar->actions()) {
        if (!action->isSeparator() && action->isVisible()) shown.push_back(action);
    }
    return shown;
}

class TitleElement final : public AccessibleLeaf<QMenuBar> {
public:
    TitleElement(QMenuBar* bar, QAction* action) : AccessibleLeaf(bar), action_(action) {}

    // A reader may hold the element after its bar or action is gone or the title is hidden; the
    // other methods check this before touching either.
    bool isValid() const override { return owner_ && action_ && titles(owner_).contains(action_.data()); }
    QObject* object() const override { return action_.data(); }
    // A leaf: the open menu is its own window, told by the toolkit.
    QString text(QAccessible::Text kind) const override {
        if (!isValid()) return {};
        if (kind == QAccessible::Name) {
            // The doubled mark is parked as U+0001 while single marks are removed: "&Save && Exit"
            // ends as "Save & Exit".
            QString name = action_->text();
            // "&File" is read "File"; "&&" stands for one ampersand.
            name.replace(QStringLiteral("&&"), QStringLiteral("\u0001"));
            name.remove(QLatin1Char('&'));
            name.replace(QStringLiteral("\u0001"), QStringLiteral("&"));
            return name;
        }
        if (kind == QAccessible::Accelerator) {
            // "&File" gives "Alt+F"; a title without a mark, or with its first mark at the very
            // end, gives no accelerator.
            const int mark = action_->text().indexOf(QLatin1Char('&'));
            if (mark >= 0 && mark + 1 < action_->text().size()) return QStringLiteral("Alt+") + action_->text().at(mark + 1).toUpper();
        }
        return {};
    }
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect local = owner_->actionGeometry(action_.data());
        // The bar knows the title's place in its own coordinates, while accessibility expects
        // screen coordinates.
        return QRect(owner_->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return isValid() ? QAccessible::MenuItem : QAccessible::NoRole; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.disabled = !action_->isEnabled() || !owner_->isEnabled();
        state.focusable = !state.disabled;
        state.hasPopup = action_->menu() != nullptr;
        state.expanded = action_->menu() != nullptr && action_->menu()->isVisible();
        state.focused = owner_->activeAction() == action_.data();
        state.hotTracked = state.focused;
        if (!owner_->isVisible()) state.invisible = true;
        return state;
    }
    QStringList actionNames() const override {
        if (!isValid() || state().disabled) return {};
        return {pressAction(), showMenuAction()};
    }
    void doAction(const QString& name) override {
        if (actionNames().isEmpty() || (name != pressAction() && name != showMenuAction())) return;
        // Runs from the event loop, by when the bar or action may have been deleted, hence the
        // guarded pointers checked again inside. Both action names toggle: an open menu is hidden,
        // otherwise the title is activated.
        QTimer::singleShot(0, owner_.data(), [bar = owner_, action = action_] {
            if (!bar || !action) return;
            if (action->menu() != nullptr && action->menu()->isVisible()) {
                action->menu()->hide();
            } else {
                bar->setActiveAction(action.data());
            }
        });
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        const QString accelerator = text(QAccessible::Accelerator);
        if (name == pressAction() && !accelerator.isEmpty()) return {accelerator};
        return {};
    }

private:
    QPointer<QAction> action_;
};

class BarElement final : public QAccessibleWidget {
public:
    explicit BarElement(QMenuBar* bar) : QAccessibleWidget(bar, QAccessible::MenuBar) {}
    ~BarElement() override {
        // Registered interfaces belong to the toolkit's cache, so they are released by id and not
        // deleted directly.
        for (const auto& [action, id] : children_) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return int(titles(bar()).size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<QAction*> shown = titles(bar());
        if (index < 0 || index >= shown.size()) return nullptr;
        QAction* action = shown[index];
        auto found = children_.find(action);
        if (found == children_.end()) {
            // Registering once per action returns the same interface on every call, which
            // indexOfChild() relies on when it compares addresses.
            found = children_.emplace(action, QAccessible::registerAccessibleInterface(new TitleElement(bar(), action)))
                        .first;
        }
        return QAccessible::accessibleInterface(found->second);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const QList<QAction*> shown = titles(bar());
        for (const auto& [action, id] : children_) {
            // Gives -1 for a title that has been handed out but is now hidden.
            if (QAccessible::accessibleInterface(id) == child) return int(shown.indexOf(action));
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QAction* action = bar()->actionAt(bar()->mapFromGlobal(QPoint(x, y)));
        // A point on a separator finds an action that is not among the titles, so it yields no
        // child.
        const int index = action != nullptr ? int(titles(bar()).indexOf(action)) : -1;
        return index >= 0 ? child(index) : nullptr;
    }
    QStringList actionNames() const override { return {}; }

private:
    QMenuBar* bar() const { return static_cast<QMenuBar*>(widget()); }

    // Filled by the const child(), hence mutable.
    mutable std::map<QAction*, QAccessible::Id> children_;
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    // Null lets the toolkit go on to other factories; the widget check comes before the cast
    // below.
    if (className != QLatin1String("QMenuBar") || object == nullptr || !object->isWidgetType()) return nullptr;
    return new BarElement(static_cast<QMenuBar*>(object));
}

} // namespace

void installMenuBarAccessible() {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(factory); });
}

} // namespace veltrane
