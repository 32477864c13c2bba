#include "VeltraneApp/design/SchemeMenu.h"

#include <QMenu>

namespace veltrane {

QMenu* makeSchemeMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    followParentScheme(menu);
    return menu;
}

void followParentScheme(QMenu* menu) {
    // Propagation to a window is the toolkit's own, opt-in: the menu resolves its palette from its
    // parent's now and again whenever the parent's changes.
    menu->setAttribute(Qt::WA_WindowPropagation);
}

} // namespace veltrane
