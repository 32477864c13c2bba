#pragma once

// The trade tape's fonts and the two small pictures it draws: the explorer link's up-right arrow and
// the limited-coverage warning triangle.

#include <QColor>
#include <QFont>
#include <QRectF>

#include "VeltraneCore/design/TradeTapeRow.h"

class QPainter;

namespace veltrane {

// The gap each side of a column's texts, at 100 % text: neighbouring columns' texts never touch.
constexpr double kTapeTextInset = 3;

// Font 10 in the weight a trade's notional earns, with figures at one width.
QFont tapeRowFont(TapeWeight weight, double scale);
// An arrow pointing up and right, about 9 points, centred in `box`.
void drawExplorerArrow(QPainter& painter, const QRectF& box, double scale, const QColor& color);
// A warning triangle with an exclamation mark, `size` high, centred in `box`.
void drawWarningTriangle(QPainter& painter, const QRectF& box, double size, const QColor& color);

} // namespace veltrane
