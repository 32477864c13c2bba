#pragma once

#include <QRegion>

#include "VeltraneApp/design/ColorScheme.h"

class QPainter;
class QSize;

namespace veltrane {

struct ChartPlotPlan;

// Paints a plot plan. Candles, wicks, outlines, volume and grid go as rectangles in device pixels under
// an identity transform, one batch per colour: Qt's raster engine is many times slower through a
// scaling transform. Texts and label backgrounds are drawn in points.
struct ChartPlotPainter {
    ChartPlotPainter() = delete;
    static void paint(QPainter& painter, const ChartPlotPlan& plan, ColorScheme scheme, ColorSchemeContrast contrast,
                      double devicePixelRatio);
    // The same picture within `dirty` (view points) alone: what lies wholly outside it is not drawn,
    // and every pixel inside it comes out as a whole paint draws it.
    static void paint(QPainter& painter, const ChartPlotPlan& plan, ColorScheme scheme, ColorSchemeContrast contrast,
                      double devicePixelRatio, const QRegion& dirty);
    // Where the drawing of `after` differs from that of `before` in a view of `size` points: the columns
    // of the candles that changed, the rows of a moved price line, the labels and the legend that
    // changed; the whole view when the plot itself moved (size, range, grid, hover).
    static QRegion changedRegion(const ChartPlotPlan& before, const ChartPlotPlan& after, const QSize& size);
    // The unavailable-inspection text alone, at the legend's place.
    static void paintUnavailableInspection(QPainter& painter, double textScale, ColorScheme scheme,
                                           ColorSchemeContrast contrast);

private:
    static void paintWithin(QPainter& painter, const ChartPlotPlan& plan, ColorScheme scheme,
                            ColorSchemeContrast contrast, double devicePixelRatio, const QRegion* dirty);
};

} // namespace veltrane
