#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VeltraneCore/chart/CandleInspection.h"
#include "VeltraneCore/chart/ChartAxisLabel.h"
#include "VeltraneCore/chart/ChartGeometry.h"
#include "VeltraneCore/chart/ChartWindow.h"
#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/venue/Candle.h"

namespace veltrane {

class CandleChartSeries;
class ChartDateFormat;
class ChartTextMetrics;
class NumberFormattingPreferences;

struct ChartPoint {
    double x = 0;
    double y = 0;
    bool operator==(const ChartPoint&) const = default;
};

// What one drawing of the candle chart shows, decided without a painter: every rectangle, line and
// label in view points (y down). The view paints a plan and nothing else.
struct ChartPlotPlan {
    struct Inputs {
        const CandleChartSeries* series = nullptr;
        ChartWindow window;
        Timeframe timeframe = Timeframe::m15;
        std::optional<ChartPoint> hover;
        std::optional<CandleInspection> inspection;
        double width = 0;
        double height = 0;
        double textScale = 1;
        // The user's number format (prices and the legend's compact volume).
        const NumberFormattingPreferences* numbers = nullptr;
        const ChartDateFormat* dates = nullptr;
        const ChartTextMetrics* metrics = nullptr;
    };

    // One candle: its wick, body and volume bar. Up means close ≥ open (an unchanged candle is up).
    struct Candle {
        std::int64_t index = 0;
        double x = 0;            // centre
        double wickTop = 0;      // y of the high
        double wickBottom = 0;   // y of the low
        double bodyTop = 0;
        double bodyHeight = 0;   // at least 1
        double volumeHeight = 0; // 0: no bar
        bool up = true;
        bool operator==(const Candle&) const = default;
    };

    struct GridLine {
        double price = 0;
        double y = 0;
        bool operator==(const GridLine&) const = default;
    };

    enum class LabelKind { grid, newestClose, cursor };
    // A drawn axis text, centred on (x, y); for the newest close and cursor labels with a background
    // of the given rectangle (x, y, width, height).
    struct Label {
        std::int64_t id = 0;
        LabelKind kind = LabelKind::grid;
        std::string text;
        double x = 0;
        double y = 0;
        double backgroundX = 0, backgroundY = 0, backgroundWidth = 0, backgroundHeight = 0;
        bool operator==(const Label&) const = default;
    };

    struct Crosshair {
        double x = 0;
        std::optional<double> horizontalY;
        bool operator==(const Crosshair&) const = default;
    };

    // The open/high/low/close/volume legend of one candle.
    struct Legend {
        std::int64_t index = 0;
        std::string open, high, low, close, volume;  // shown texts
        std::string accessibilityLabel;             // from the candle's own texts
        bool twoRows = false;
        bool operator==(const Legend&) const = default;
    };

    ChartGeometry geometry;
    ChartPriceBounds range{0, 0};
    double textScale = 1;
    double bodyWidth = 0;
    std::vector<Candle> candles;
    std::vector<GridLine> gridLines;
    std::optional<double> newestCloseY;
    bool newestCloseUp = true;
    std::optional<double> cursorPrice;
    std::vector<ChartAxisLabel> priceCandidates;
    std::vector<Label> priceLabels;  // the kept ones, in the order they are drawn
    std::optional<Crosshair> crosshair;
    std::optional<std::int64_t> hoveredIndex;
    std::optional<Legend> legend;
    bool showsUnavailableInspection = false;
    // Time axis.
    std::int64_t tickStride = 1;
    std::vector<ChartAxisLabel> timeCandidates;
    std::vector<Label> timeLabels;  // the kept ones; a cursor label carries its background

    // The whole picture; none when there is no geometry or no price range. `unavailableOnly` is then
    // whether the unavailable-inspection text stands alone.
    static std::optional<ChartPlotPlan> make(const Inputs& inputs);
    // Only the unavailable-inspection text, for a chart without geometry or range.
    static bool showsUnavailableWithoutPlot(const Inputs& inputs);

    // The geometry with the price axis as wide as the visible extreme prices need.
    static std::optional<ChartGeometry> geometryFor(double width, double height, const CandleChartSeries& series,
                                                    const ChartWindow& window, double textScale,
                                                    const NumberDisplay& numbers, const ChartTextMetrics& metrics);
    // A price as the axis shows it: "—" when it cannot be shown, scientific when too wide.
    static std::string axisText(double price, double maximumWidth, double textScale, const NumberDisplay& numbers,
                                const ChartTextMetrics& metrics);
    // The longest of the full, day-and-time and short date forms that fits; none when none fits.
    static std::optional<std::string> cursorTimeText(std::int64_t milliseconds, Timeframe timeframe,
                                                     double maximumWidth, double textScale,
                                                     const ChartDateFormat& dates, const ChartTextMetrics& metrics);

    bool operator==(const ChartPlotPlan&) const = default;
};

} // namespace veltrane
