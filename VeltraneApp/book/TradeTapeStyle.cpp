/*
 * Picks the tape's row font and strokes its two icons around the centre of the given box, which
 * positions a picture but neither sizes nor clips it.
 */
#include "VeltraneApp/book/TradeTapeStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include "VeltraneApp/design/Metric.h"

namespace veltrane {

QFont tapeRowFont(TapeWeight weight, double scale) {
    switch (weight) {
    case TapeWeight::bold: return monospacedDigitFont(10, WorkspaceFontWeight::bold, scale);
    case TapeWeight::semibold: return monospacedDigitFont(10, WorkspaceFontWeight::semibold, scale);
    case TapeWeight::medium: return monospacedDigitFont(10, WorkspaceFontWeight::medium, scale);
    // Falls to the return below, which also serves a value outside the enumerators.
    case TapeWeight::regular: break;
    }
    return monospacedDigitFont(10, WorkspaceFontWeight::regular, scale);
}

void drawExplorerArrow(QPainter& painter, const QRectF& box, double scale, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.2 * scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    const QPointF c = box.center();
    // At scale 1 the shaft runs from 3.5 left of and below the centre to 3.5 right of and above
    // it.
    const double h = 3.5 * scale;
    painter.drawLine(c + QPointF(-h, h), c + QPointF(h, -h));
    painter.drawPolyline(QPolygonF({c + QPointF(-h * 0.2, -h), c + QPointF(h, -h), c + QPointF(h, h * 0.2)}));
    painter.restore();
}

void drawWarningTriangle(QPainter& painter, const QRectF& box, double size, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF c = box.center();
    const double h = size / 2;
    QPen pen(color, size / 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    // The painter's current brush fills this shape; a new painter has none, leaving an outline.
    // Size 10 gives a base 11 wide.
    painter.drawPolygon(QPolygonF({c + QPointF(0, -h), c + QPointF(h * 1.1, h * 0.9), c + QPointF(-h * 1.1, h * 0.9)}));
    painter.drawLine(c + QPointF(0, -h * 0.3), c + QPointF(0, h * 0.3));
    // The round cap makes this point a dot as wide as the pen.
    painter.drawPoint(c + QPointF(0, h * 0.6));
    painter.restore();
}

} // namespace veltrane
