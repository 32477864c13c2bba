#include "VeltraneApp/settings/SettingsPanePalette.h"

#include <QCheckBox>
#include <QFrame>
#include <QPalette>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/design/WorkspaceCheckBox.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"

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
    // The style sheet draws the title itself, past the check box style's fading of a disabled title:
    // a disabled box's title takes the same fade in its colour.
    const auto colour = [&](double opacity) {
        return QStringLiteral("rgba(%1,%2,%3,%4)")
            .arg(text.red())
            .arg(text.green())
            .arg(text.blue())
            .arg(text.alphaF() * opacity, 0, 'f', 3);
    };
    box->setStyleSheet(QStringLiteral("QCheckBox { color: %1; } QCheckBox:disabled { color: %2; } "
                                      "QCheckBox::indicator { width: %3px; height: %3px; }")
                           .arg(colour(1), colour(WorkspaceCheckBox::kDisabledOpacity))
                           .arg(side));
}

} // namespace veltrane
