#pragma once

// A translucent fill of a large area, laid down in bands of at most 48 device pixel rows. Qt hands a
// blended fill taller than about a hundred rows to its thread pool in slices and waits for them; for a
// panel repainted every frame the hand-off (thread wake-ups, a semaphore) costs several times the fill
// itself, and more on a busy machine. Bands keep each fill on the painting thread. Without antialiasing
// the edge two bands share rounds to one row for both, so no row is blended twice; an antialiased or
// rotated painter, or an opaque colour (which Qt never slices), gets one fill.

#include <QColor>
#include <QRectF>

class QPainter;

namespace veltrane {

void fillInBands(QPainter& painter, const QRectF& area, const QColor& color);

} // namespace veltrane
