#pragma once

#include "design/ColorScheme.h"

class QPainter;

namespace veltrane {

struct ChartPlotPlan;

// Paints a plot plan. Candles, wicks, outlines, volume and grid go as rectangles in device pixels under
// an identity transform, one batch per colour: Qt's raster engine is many times slower through a
// scaling transform. Texts and label backgrounds are drawn in points.
struct ChartPlotPainter {
    ChartPlotPainter() = delete;
    static void paint(QPainter& painter, const ChartPlotPlan& plan, ColorScheme scheme, ColorSchemeContrast contrast,
                      double devicePixelRatio);
    // The unavailable-inspection text alone, at the legend's place.
    static void paintUnavailableInspection(QPainter& painter, double textScale, ColorScheme scheme,
                                           ColorSchemeContrast contrast);
};

} // namespace veltrane
