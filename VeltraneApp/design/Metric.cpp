/*
 * Stacks a caption label over a value label and keeps their colours and fonts apart from their
 * text. The constructor and both colour setters end in recolour(), which works from the stored
 * optional colour and palette, while fonts are set in applyWorkspaceTextScale().
 */
#include "VeltraneApp/design/Metric.h"

#include <QLabel>

namespace veltrane {

QFont monospacedDigitFont(double size, WorkspaceFontWeight weight, double scale) {
    // Qt 6.4 cannot switch OpenType features; the desktop's sans fonts (DejaVu Sans, Noto Sans,
    // Cantarell) set figures at one width by default, which is what we rely on.
    return workspaceFont(size, weight, WorkspaceFontDesign::default_, scale);
}

Metric::Metric(const QString& title, const QString& value, std::optional<QColor> color, ColorScheme scheme,
               ColorSchemeContrast contrast, double scale, QWidget* parent)
    : QWidget(parent), title_(new QLabel(title)), value_(new QLabel(value)), color_(color),
      colors_{scheme, contrast} {
    // Plain text keeps a title or value that contains characters such as < from being read as rich
    // text.
    for (QLabel* label : {title_, value_}) {
        label->setTextFormat(Qt::PlainText);
    }
    auto* stack = new WorkspaceVStack(Qt::AlignLeading, 6, scale, this);
    stack->add(title_);
    stack->add(value_);
    recolour();
    applyWorkspaceTextScale(scale);
}

void Metric::setValue(const QString& value) {
    value_->setText(value);
}

void Metric::setColor(std::optional<QColor> color) {
    color_ = color;
    recolour();
}

void Metric::setColorScheme(ColorScheme scheme, ColorSchemeContrast contrast) {
    // color_ is left alone, so a value with a colour of its own keeps it across a scheme change.
    colors_ = Palette{scheme, contrast};
    recolour();
}

// Copies each label's palette and replaces only WindowText, so the other roles stay as they were.
void Metric::recolour() {
    QPalette titleColors = title_->palette();
    titleColors.setColor(QPalette::WindowText, colors_.muted());
    title_->setPalette(titleColors);
    QPalette valueColors = value_->palette();
    valueColors.setColor(QPalette::WindowText, color_.value_or(colors_.text()));
    value_->setPalette(valueColors);
}

void Metric::applyWorkspaceTextScale(double scale) {
    title_->setFont(workspaceFont(10, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale));
    value_->setFont(monospacedDigitFont(12, WorkspaceFontWeight::medium, scale));
}

} // namespace veltrane
