#include "VeltraneApp/shell/AccessibleText.h"

#include <QAccessible>
#include <QLabel>
#include <QWidget>

namespace veltrane {

bool setAccessibleNameIfChanged(QWidget* widget, const QString& name) {
    if (widget->accessibleName() == name) return false;
    widget->setAccessibleName(name);
    return true;
}

bool setAccessibleDescriptionIfChanged(QWidget* widget, const QString& description) {
    if (widget->accessibleDescription() == description) return false;
    widget->setAccessibleDescription(description);
    return true;
}

bool setLabelTextAnnounced(QLabel* label, const QString& text) {
    const QString old = label->text();
    if (old == text) return false;
    // Qt tells the tree that the label's name changed; a screen reader speaks a status that changes
    // in place from its text changing, which Qt does not tell.
    label->setText(text);
    QAccessibleTextUpdateEvent event(label, 0, old, text);
    QAccessible::updateAccessibility(&event);
    return true;
}

} // namespace veltrane
