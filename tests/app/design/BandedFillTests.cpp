// A translucent fill laid down in bands leaves exactly the pixels of one fill of the whole area:
// no row blended twice, none missed, at any pixel ratio and from a top between pixels.

#include <cstdlib>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include "VeltraneApp/design/BandedFill.h"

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
                    SCOPED_TRACE(::testing::Message() << "ratio " << ratio << " alpha " << color.alpha() << " top "
                                                    << area.top() << " antialiased " << antialiased);
                    EXPECT_EQ(filled(ratio, area, color, true, antialiased),
                              filled(ratio, area, color, false, antialiased));
                }
            }
        }
    }
}

// A cached rounded plate matches the antialiased path it stands for, within a step of rounding, at
// sub-pixel positions, under a translation and a redirection-like offset, at any pixel ratio; a rotated
// painter falls back to the path itself.
TEST(BandedFill, ARoundedPlateLooksLikeItsPath) {
    const QColor color(240, 240, 250, 20);
    const QRectF plates[] = {QRectF(4, 3, 100, 52), QRectF(6.5, 10.25, 90.3, 140), QRectF(0, 0, 40, 8)};
    for (const double ratio : {1.0, 1.25, 2.0}) {
        for (const QRectF& plate : plates) {
            for (const double rotation : {0.0, 10.0}) {
                SCOPED_TRACE(::testing::Message() << "ratio " << ratio << " plate " << plate.top() << " rotation " << rotation);
                const auto paint = [&](bool cached) {
                    QImage canvas(static_cast<int>(120 * ratio), static_cast<int>(200 * ratio),
                                  QImage::Format_ARGB32_Premultiplied);
                    canvas.setDevicePixelRatio(ratio);
                    canvas.fill(QColor(30, 32, 36));
                    QPainter painter(&canvas);
                    painter.setRenderHint(QPainter::Antialiasing);
                    painter.translate(3.5, 7);
                    painter.rotate(rotation);
                    if (cached) {
                        fillRoundedPlate(painter, plate, 7, color);
                    } else {
                        QPainterPath path;
                        path.addRoundedRect(plate, 7, 7);
                        painter.fillPath(path, color);
                    }
                    painter.end();
                    return canvas;
                };
                const QImage cached = paint(true);
                const QImage path = paint(false);
                int differing = 0;
                for (int y = 0; y < cached.height(); ++y) {
                    for (int x = 0; x < cached.width(); ++x) {
                        const QColor a = cached.pixelColor(x, y);
                        const QColor b = path.pixelColor(x, y);
                        const int difference =
                            std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
                        ASSERT_LE(difference, 12) << "at " << x << ", " << y;
                        if (difference > 0) ++differing;
                    }
                }
                // Only edge pixels may differ, by a rounding step.
                EXPECT_LT(differing, static_cast<int>((plate.width() + plate.height()) * ratio * 4));
            }
        }
    }
}

} // namespace
} // namespace veltrane
