#include "VeltraneApp/design/BandedFill.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace veltrane {

namespace {
constexpr int kBandRows = 48;
} // namespace

void fillInBands(QPainter& painter, const QRectF& area, const QColor& color) {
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

void drawImageInBands(QPainter& painter, QPoint topLeft, const QImage& image) {
    for (int top = 0; top < image.height(); top += kBandRows) {
        const int rows = std::min(kBandRows, image.height() - top);
        painter.drawImage(QPoint(topLeft.x(), topLeft.y() + top), image, QRect(0, top, image.width(), rows));
    }
}

namespace {

// Sub-pixel offsets are kept to an eighth of a pixel; nobody sees the difference, and the few row
// positions of a list then share a handful of images.
constexpr double kOffsetSteps = 8;
constexpr std::size_t kKeptPlates = 24;

struct PlateImage {
    int width = 0;
    int height = 0;
    int offsetX = 0;
    int offsetY = 0;
    int radiusX = 0;  // in 1/kOffsetSteps of a device pixel
    int radiusY = 0;
    QRgb color = 0;
    QImage image;

    bool sameAs(const PlateImage& other) const {
        return width == other.width && height == other.height && offsetX == other.offsetX &&
               offsetY == other.offsetY && radiusX == other.radiusX && radiusY == other.radiusY &&
               color == other.color;
    }
};

const QImage& plateImage(PlateImage wanted, double plateWidth, double plateHeight) {
    // Painting happens on the GUI thread; the most recently used plates stay at the front.
    thread_local std::vector<PlateImage> kept;
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (!it->sameAs(wanted)) continue;
        std::rotate(kept.begin(), it, it + 1);
        return kept.front().image;
    }
    QImage image(wanted.width, wanted.height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(wanted.offsetX / kOffsetSteps, wanted.offsetY / kOffsetSteps, plateWidth, plateHeight),
                        wanted.radiusX / kOffsetSteps, wanted.radiusY / kOffsetSteps);
    painter.fillPath(path, QColor::fromRgba(wanted.color));
    painter.end();
    wanted.image = std::move(image);
    if (kept.size() >= kKeptPlates) kept.pop_back();
    kept.insert(kept.begin(), std::move(wanted));
    return kept.front().image;
}

} // namespace

void fillRoundedPlate(QPainter& painter, const QRectF& area, double radius, const QColor& color) {
    if (area.isEmpty() || color.alpha() == 0) return;
    const QTransform device = painter.deviceTransform();
    if (device.type() > QTransform::TxScale || device.m11() <= 0 || device.m22() <= 0) {
        QPainterPath path;
        path.addRoundedRect(area, radius, radius);
        painter.fillPath(path, color);
        return;
    }
    const QRectF target = device.mapRect(area);
    const QPointF origin(std::floor(target.left()), std::floor(target.top()));
    PlateImage wanted;
    wanted.offsetX = static_cast<int>(std::lround((target.left() - origin.x()) * kOffsetSteps));
    wanted.offsetY = static_cast<int>(std::lround((target.top() - origin.y()) * kOffsetSteps));
    wanted.width = static_cast<int>(std::ceil(wanted.offsetX / kOffsetSteps + target.width()));
    wanted.height = static_cast<int>(std::ceil(wanted.offsetY / kOffsetSteps + target.height()));
    wanted.radiusX = static_cast<int>(std::lround(radius * device.m11() * kOffsetSteps));
    wanted.radiusY = static_cast<int>(std::lround(radius * device.m22() * kOffsetSteps));
    wanted.color = color.rgba();
    const QImage& image = plateImage(std::move(wanted), target.width(), target.height());
    // Device pixels one to one: the world transform that, after the painter's own scaling and
    // redirection, leaves only the move to the plate's pixel origin.
    painter.save();
    painter.setWorldTransform(QTransform::fromTranslate(origin.x(), origin.y()) * device.inverted() *
                              painter.worldTransform());
    drawImageInBands(painter, QPoint(0, 0), image);
    painter.restore();
}

} // namespace veltrane
