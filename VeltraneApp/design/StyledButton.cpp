/*
 * Holds the palette and text scale shared by the button styles and turns a subclass's label font
 * and ideal size into Qt's font and size hints. A subclass constructor calls finishSetup itself,
 * as the pure virtual labelFont cannot be called while this base is being constructed. A colour
 * change calls a hook and repaints; a scale change also renews font and geometry.
 */
#include "VeltraneApp/design/StyledButton.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>

#include <cmath>

#include "VeltraneApp/design/GlyphLine.h"

namespace veltrane {

StyledButton::StyledButton(const QString& text, ColorScheme scheme, ColorSchemeContrast contrast, double scale,
                           QWidget* parent)
    : QPushButton(text, parent), colors_{scheme, contrast}, scale_(scale) {
    setFlat(true);
    setAttribute(Qt::WA_Hover);
}

void StyledButton::finishSetup() {
    setFont(labelFont());
    // Comes after the font, so an override sees the new one; updateGeometry then makes the layout
    // ask for the size hint again.
    scaleChanged();
    updateGeometry();
}

void StyledButton::setColorScheme(ColorScheme scheme, ColorSchemeContrast contrast) {
    colors_ = Palette{scheme, contrast};
    colorsChanged();
    update();
}

void StyledButton::applyWorkspaceTextScale(double scale) {
    scale_ = scale;
    finishSetup();
    update();
}

QSizeF StyledButton::labelSize() const {
    // Asked at every layout pass of the button's window: the label's width is measured once per font.
    const QFont font = labelFont();
    return QSizeF(GlyphLine(font).width(text()), QFontMetricsF(font).height());
}

QSize StyledButton::sizeHint() const {
    const QSizeF ideal = idealSize();
    // Layouts take whole pixels; round up so the label never clips.
    return QSize(static_cast<int>(std::ceil(ideal.width())), static_cast<int>(std::ceil(ideal.height())));
}

QSize StyledButton::minimumSizeHint() const {
    return sizeHint();
}

void StyledButton::drawFocus(QPainter& painter) {
    if (!hasFocus()) {
        return;
    }
    QStyleOptionFocusRect option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

void fillRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& color) {
    if (color.alpha() == 0) {
        return;
    }
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, color);
}

void strokeInside(QPainter& painter, const QRectF& rect, double radius, double lineWidth, const QColor& color) {
    if (color.alpha() == 0) {
        return;
    }
    // A stroke is centred on its path. With a width of 1 and a radius of 8, the path lies 0.5
    // inside with radius 7.5, so the line covers the outermost 1 and its outer edge keeps radius
    // 8.
    const double half = lineWidth / 2;
    QPainterPath path;
    path.addRoundedRect(rect.adjusted(half, half, -half, -half), radius - half, radius - half);
    painter.strokePath(path, QPen(color, lineWidth));
}

} // namespace veltrane
