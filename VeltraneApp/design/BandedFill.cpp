#include "design/BandedFill.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

namespace veltrane {

void fillInBands(QPainter& painter, const QRectF& area, const QColor& color) {
    constexpr double kBandRows = 48;
    // Device rows per point from the painter's own transform: a widget rendered into another device is
    // painted through a redirection whose scale the device alone does not tell.
    const double scale = std::abs(painter.deviceTransform().m22());
    const double band = kBandRows / (scale > 0 ? scale : 1.0);
    // Antialiased edges inside the area would blend their shared row twice; such fills stay whole.
    const bool whole = color.alpha() == 255 || painter.testRenderHint(QPainter::Antialiasing) ||
                       painter.deviceTransform().isRotating();
    if (whole || area.height() <= band) {
        painter.fillRect(area, color);
        return;
    }
    // Each band starts where the last one ended: without antialiasing both edges round to the same row.
    for (double top = area.top(); top < area.bottom();) {
        const double bottom = std::min(area.bottom(), top + band);
        painter.fillRect(QRectF(area.left(), top, area.width(), bottom - top), color);
        top = bottom;
    }
}

} // namespace veltrane
