#include "settings/SettingsPanePalette.h"

#include <QFrame>
#include <QPalette>

#include "design/Palette.h"

namespace veltrane {

void applySettingsPanePalette(QWidget* pane, const Palette& colors) {
    QPalette palette = pane->palette();
    palette.setColor(QPalette::Window, colors.background());
    palette.setColor(QPalette::WindowText, colors.text());
    palette.setColor(QPalette::Base, colors.raised());
    palette.setColor(QPalette::AlternateBase, colors.surface());
    palette.setColor(QPalette::Button, colors.surface());
    palette.setColor(QPalette::Text, colors.text());
    palette.setColor(QPalette::ButtonText, colors.text());
    palette.setColor(QPalette::PlaceholderText, colors.muted());
    pane->setPalette(palette);
    pane->setAutoFillBackground(true);
}

void applySettingsDividerPalette(QFrame* divider, const Palette& colors) {
    QPalette line = divider->palette();
    line.setColor(QPalette::Window, withOpacity(colors.text(), 0.14));
    divider->setPalette(line);
}

} // namespace veltrane
