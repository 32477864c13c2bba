#pragma once

// A translucent fill of a large area, laid down in bands of at most 48 device pixel rows. Qt hands a
// blended fill taller than about a hundred rows to its thread pool in slices and waits for them; for a
// panel repainted every frame the hand-off (thread wake-ups, a semaphore) costs several times the fill
// itself, and more on a busy machine. Bands keep each fill on the painting thread. Without antialiasing
// the edge two bands share rounds to one row for both, so no row is blended twice; an antialiased or
// rotated painter, or an opaque colour (which Qt never slices), gets one fill.

#include <QColor>
#include <QPoint>
#include <QRectF>

class QImage;
class QPainter;

namespace veltrane {

void fillInBands(QPainter& painter, const QRectF& area, const QColor& color);

// An image drawn one to one onto device pixels (the painter maps its coordinates onto whole device
// pixels unscaled), in bands of rows, for the same reason as the fills above: Qt blends a tall image on
// its thread pool too.
void drawImageInBands(QPainter& painter, QPoint topLeft, const QImage& image);

// A translucent antialiased rounded rectangle repainted often (a list's row plates): drawn once into an
// image at its device size, colour and sub-pixel offset, then copied, which Qt does on the painting
// thread however tall the plate is. A rotated or sheared painter gets a plain path fill.
void fillRoundedPlate(QPainter& painter, const QRectF& area, double radius, const QColor& color);

} // namespace veltrane
