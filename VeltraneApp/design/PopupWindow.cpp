/*
 * Names a pop-up and lends it the shortcut actions of its parent's window.
 */
#include "VeltraneApp/design/PopupWindow.h"

#include <QAction>
#include <QString>
#include <QWidget>

namespace veltrane {

void preparePopupWindow(QWidget* popup, const QString& name) {
    popup->setAccessibleName(name);
    QWidget* parent = popup->parentWidget();
    if (parent == nullptr) return;
    for (QAction* action : parent->window()->actions()) {
        // The action itself is shared, not copied, so its enabled state stays common.
        if (!action->shortcuts().isEmpty()) popup->addAction(action);
    }
}

} // namespace veltrane
