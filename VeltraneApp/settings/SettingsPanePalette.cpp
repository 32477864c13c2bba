#include "settings/SettingsPanePalette.h"

#include <QCheckBox>
#include <QFrame>
#include <QPalette>

#include "design/Palette.h"
#include "shell/WorkspaceTypography.h"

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

void applySettingsCheckBoxStyle(QCheckBox* box, const Palette& colors, double scale) {
    // The outline is drawn from the window colour, which on a dark pane would leave it black on black.
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, colors.scheme == ColorScheme::dark ? colors.muted() : colors.background());
    palette.setColor(QPalette::Base, colors.raised());
    box->setPalette(palette);
    const QColor text = colors.text();
    const int side = qRound(workspaceLength(14, scale));
    box->setStyleSheet(QStringLiteral("QCheckBox { color: rgba(%1,%2,%3,%4); } QCheckBox::indicator { width: %5px; height: %5px; }")
                           .arg(text.red())
                           .arg(text.green())
                           .arg(text.blue())
                           .arg(text.alphaF(), 0, 'f', 3)
                           .arg(side));
}

} // namespace veltrane
