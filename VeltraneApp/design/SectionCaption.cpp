/*
 * Shows a heading in capitals while keeping the title as given for title() and for assistive
 * technology. The constructor runs the same three setters that later changes use, so text, colour
 * and font each have one place where they are set.
 */
#include "VeltraneApp/design/SectionCaption.h"

#include "VeltraneApp/design/Palette.h"

namespace veltrane {

SectionCaption::SectionCaption(const QString& title, ColorScheme scheme, ColorSchemeContrast contrast, double scale,
                               QWidget* parent)
    : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setTitle(title);
    setColorScheme(scheme, contrast);
    applyWorkspaceTextScale(scale);
}

void SectionCaption::setTitle(const QString& title) {
    title_ = title;
    // Unicode's own upper-casing, the same in every locale.
    setText(title.toUpper());
    setAccessibleName(title);
}

void SectionCaption::setColorScheme(ColorScheme scheme, ColorSchemeContrast contrast) {
    QPalette colors = palette();
    colors.setColor(QPalette::WindowText, Palette{scheme, contrast}.muted());
    setPalette(colors);
}

void SectionCaption::applyWorkspaceTextScale(double scale) {
    // Built anew from the base size of 10, so repeated scale changes do not compound.
    QFont font = workspaceFont(10, WorkspaceFontWeight::semibold, WorkspaceFontDesign::default_, scale);
    applyWorkspaceTracking(font, 1.4, scale);
    setFont(font);
}

} // namespace veltrane
