/*
 * Builds labels that never interpret markup, and recolours widget text through the palette.
 */
#include "VeltraneApp/design/PlainTextLabel.h"

#include <QColor>
#include <QLabel>
#include <QPalette>

namespace veltrane {

QLabel* plainTextLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    // Labels draw with WindowText and push buttons with ButtonText, so both are set.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

} // namespace veltrane
