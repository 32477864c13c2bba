#pragma once

// One row of the market sidebar drawn from plain values: the symbol with the favourite star and the
// badges on the left, the price and the detail (24-hour change, profit or loss, or open orders) in a
// 75-point column on the right, on a faint rounded plate that is stronger when hovered or selected,
// and the drop line of a favourite row at its top or bottom edge. It never reads the workspace, so a
// list formats only the rows it paints. Venue texts are drawn as plain text. Main thread only.

#include <cstdint>
#include <optional>
#include <vector>

#include <QColor>
#include <QRectF>
#include <QString>

#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneCore/design/MarketRowValues.h"
#include "VeltraneCore/venue/AssetContext.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/Position.h"

class QPainter;
class QPixmap;

namespace veltrane {

class NumberFormattingPreferences;

struct MarketRowSurface {
    Market market;
    std::optional<AssetContext> context;
    bool selected = false;
    bool favorite = false;
    bool hovered = false;
    bool targeted = false;
    bool insertAfter = false;
    std::optional<Position> position;
    bool accountFresh = false;
    std::optional<std::int64_t> orderCount;

    // Space outside the plate on the left and right, in points.
    static constexpr double kOuterPadding = 7;
    static constexpr double kRightColumnWidth = 75;

    // The plate's fill opacity over the primary text colour.
    static double fillOpacity(bool selected, bool hovered) { return selected ? 0.07 : hovered ? 0.045 : 0.025; }

    MarketRowValues values(const NumberFormattingPreferences& numbers) const;

    // Where the parts go in a row of `width` (outer padding included) at `scale`.
    struct Geometry {
        QRectF plate;
        QRectF left;   // the symbol line and the badges
        QRectF right;  // price and detail
        QRectF symbolLine;
        QRectF priceLine;
        QRectF detailLine;
        std::vector<QRectF> badges;
        bool stacked = false;
        double height = 0;
    };
    static Geometry geometry(const Market& market, double width, double scale);

    // The colour of a detail for the scheme (positive and negative are fixed, the rest is muted).
    static QColor detailColor(MarketRowValues::DetailColor color, ColorScheme scheme, ColorSchemeContrast contrast);

    // Paints the row into `rect` (outer padding included) with the plate at `fill` opacity.
    void paint(QPainter& painter, const QRectF& rect, const MarketRowValues& values, double fill, ColorScheme scheme,
               ColorSchemeContrast contrast, double scale) const;

    // One element for assistive technology: symbol, "Favorite", badges, price and detail.
    QString accessibleText(const MarketRowValues& values) const;
};

// The image that follows the pointer while a market is dragged: the symbol and its badges on a raised
// plate.
struct MarketDragPreview {
    MarketDragPreview() = delete;
    static QPixmap render(const Market& market, ColorScheme scheme, ColorSchemeContrast contrast, double scale,
                          double devicePixelRatio);
};

} // namespace veltrane
