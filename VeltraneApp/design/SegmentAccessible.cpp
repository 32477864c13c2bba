/*
 * Presents a plain button as a radio button to assistive technology. A dynamic property on the
 * button carries the state: its presence makes the button a segment, its value says whether it is
 * the chosen one. markSegment sets it and installs the factory, which builds an element for marked
 * buttons only. The element reads the property at each state query, so setSegmentChosen has only
 * to write it and announce the change.
 */
#include "VeltraneApp/design/SegmentAccessible.h"

#include <mutex>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QTimer>

namespace veltrane {

namespace {

constexpr char kChosenProperty[] = "veltraneSegmentChosen";

bool chosen(const QWidget* button) { return button->property(kChosenProperty).toBool(); }

class SegmentElement final : public QAccessibleWidget {
public:
    explicit SegmentElement(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::RadioButton) {}

    QString text(QAccessible::Text kind) const override {
        switch (kind) {
        case QAccessible::Name: {
            const QString name = widget()->accessibleName();
            if (!name.isEmpty()) return name;
            QString title = button()->text();
            title.remove(QLatin1Char('&'));
            return title;
        }
        case QAccessible::Description: {
            const QString description = widget()->accessibleDescription();
            return description.isEmpty() ? widget()->toolTip() : description;
        }
        default: return QAccessibleWidget::text(kind);
        }
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = chosen(widget());
        return state;
    }
    // The toggle chooses the segment, as the toolkit's own radio buttons offer it.
    QStringList actionNames() const override {
        if (!widget()->isEnabled()) return {};
        return QStringList{toggleAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name != toggleAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        if (!widget()->isEnabled()) return;
        // The click may rebuild the view that holds the segment: it comes once the reader's call has
        // returned.
        QTimer::singleShot(0, widget(), [guarded = QPointer<QAbstractButton>(button())] {
            // By now the button may have been deleted or disabled, so both are checked again.
            if (guarded && guarded->isEnabled()) guarded->click();
        });
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        if (name == toggleAction() && widget()->isEnabled()) return {QStringLiteral("Space")};
        return {};
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    // Qt asks the factory about other objects too; null leaves them to their usual interfaces. Qt
    // keeps an interface it has made, so a button must be marked before one is first requested for
    // it.
    if (object == nullptr || !object->isWidgetType() || !object->property(kChosenProperty).isValid()) return nullptr;
    auto* button = qobject_cast<QAbstractButton*>(object);
    return button != nullptr ? new SegmentElement(button) : nullptr;
}

} // namespace

void markSegment(QAbstractButton* button, bool chosen) {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(factory); });
    button->setProperty(kChosenProperty, chosen);
}

bool isSegment(const QAbstractButton* button) { return button->property(kChosenProperty).isValid(); }

void setSegmentChosen(QAbstractButton* button, bool chosen) {
    // The parameter hides the function of the same name, hence the qualified call. An unchanged
    // value returns here and is not announced.
    if (!isSegment(button) || veltrane::chosen(button) == chosen) return;
    button->setProperty(kChosenProperty, chosen);
    QAccessible::State changed;
    // In the event this bit means that the checked state changed, not that it is now true: it is
    // set for a change to false as well. The new value comes from state(), so the property is
    // written first.
    changed.checked = true;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace veltrane
