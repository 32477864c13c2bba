// A translucent fill laid down in bands leaves exactly the pixels of one fill of the whole area:
// no row blended twice, none missed, at any pixel ratio and from a top between pixels.

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "design/BandedFill.h"

namespace veltrane {
namespace {

QImage filled(double ratio, const QRectF& area, const QColor& color, bool banded, bool antialiased) {
    QImage canvas(static_cast<int>(120 * ratio), static_cast<int>(700 * ratio), QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(QColor(200, 180, 40));
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing, antialiased);
    if (banded) {
        fillInBands(painter, area, color);
    } else {
        painter.fillRect(area, color);
    }
    painter.end();
    return canvas;
}

TEST(BandedFill, LeavesThePixelsOfOneFill) {
    const QColor colors[] = {QColor(20, 30, 40, 115), QColor(20, 30, 40)};
    const QRectF areas[] = {QRectF(0, 0, 120, 700), QRectF(3, 10.5, 100, 611.25), QRectF(0, 5, 120, 20)};
    for (const double ratio : {1.0, 1.25, 2.0}) {
        for (const QColor& color : colors) {
            for (const QRectF& area : areas) {
                for (const bool antialiased : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "ratio " << ratio << " alpha " << color.alpha() << " top "
                                                    << area.top() << " antialiased " << antialiased);
                    EXPECT_EQ(filled(ratio, area, color, true, antialiased),
                              filled(ratio, area, color, false, antialiased));
                }
            }
        }
    }
}

} // namespace
} // namespace veltrane
