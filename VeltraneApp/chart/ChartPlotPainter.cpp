#include "VeltraneApp/chart/ChartPlotPainter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include "VeltraneApp/design/BandedFill.h"
#include "VeltraneApp/design/GlyphLine.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneCore/chart/ChartPlotPlan.h"
#include "VeltraneCore/text/l10n/ChartLegend.h"
#include "VeltraneCore/text/l10n/ChartPlot.h"

namespace veltrane {

namespace {

QColor cursorLabelBackground(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QColor::fromRgbF(0.125F, 0.133F, 0.141F) : QColor(Qt::white);
}

QString qt(const std::string& text) { return QString::fromStdString(text); }

constexpr int kBlendStrip = 64;

// Rectangles snapped to whole device pixels (at least one wide and high), filled in one call: the
// raster engine fills whole-pixel rectangles row by row, while fractional ones go through its
// scan-line rasteriser.
void fillBatch(QPainter& painter, const std::vector<QRectF>& rects, const QColor& color) {
    if (rects.empty()) return;
    std::vector<QRect> snapped;
    snapped.reserve(rects.size());
    for (const QRectF& r : rects) {
        const int left = static_cast<int>(std::lround(r.left()));
        const int top = static_cast<int>(std::lround(r.top()));
        const int right = std::max(static_cast<int>(std::lround(r.right())), left + 1);
        const int bottom = std::max(static_cast<int>(std::lround(r.bottom())), top + 1);
        if (color.alpha() == 255) {
            snapped.emplace_back(QPoint(left, top), QPoint(right - 1, bottom - 1));
            continue;
        }
        // A translucent rectangle of more than 95 rows is blended by Qt 6's raster engine on its thread
        // pool; with thousands of bars the hand-offs cost far more than the blending. Strips stay below.
        for (int y = top; y < bottom; y += kBlendStrip) {
            snapped.emplace_back(QPoint(left, y), QPoint(right - 1, std::min(y + kBlendStrip, bottom) - 1));
        }
    }
    painter.setBrush(color);
    painter.drawRects(snapped.data(), static_cast<int>(snapped.size()));
}

struct PixelSpan {
    int left;
    int right;  // exclusive
    int top;
};

// The same whole-pixel snapping as fillBatch, for bars that all stand on one bottom.
PixelSpan snapBar(const QRectF& r) {
    const int left = static_cast<int>(std::lround(r.left()));
    const int top = static_cast<int>(std::lround(r.top()));
    return {left, std::max(static_cast<int>(std::lround(r.right())), left + 1), top};
}

// Beyond this many bars over one pixel the colour no longer changes at 8 bits.
constexpr int kStackLimit = 31;

// Premultiplied colour of k source-over layers of `color`: alpha 1 - (1 - a)^k.
std::array<double, 4> stacked(const QColor& color, int k) {
    const double alpha = 1 - std::pow(1 - color.alphaF(), k);
    return {color.redF() * alpha, color.greenF() * alpha, color.blueF() * alpha, alpha};
}

// Volume bars all reach one bottom row and share one translucent colour per direction, so the layers
// over any pixel are k up bars and then j down bars: one source-over of a colour that depends on (k, j)
// only, whatever lies beneath. Counting the bars over each pixel and drawing the composed band as one
// image replaces thousands of one-pixel-wide translucent rectangles, which the raster engine blends
// span by span, row by row.
void paintVolumeBand(QPainter& painter, const QRect& band, int barsBottom, const std::vector<QRectF>& upBars,
                     const std::vector<QRectF>& downBars, const QColor& up, const QColor& down) {
    const int width = band.width();
    const int height = std::min(band.height(), barsBottom - band.top());
    if (width <= 0 || height <= 0 || (upBars.empty() && downBars.empty())) return;
    // Per column, the row where each bar starts; a count per row then accumulates down the band.
    // Kept between paints: a fresh buffer of this size costs page faults on every frame.
    thread_local std::vector<std::int16_t> starts;
    starts.assign(static_cast<std::size_t>(width) * height * 2, 0);
    int firstRow = height;
    const auto add = [&](const std::vector<QRectF>& bars, int layer) {
        for (const QRectF& bar : bars) {
            const PixelSpan span = snapBar(bar);
            // Like every other bar, a bar shorter than a pixel still shows one row.
            const int row = std::clamp(span.top - band.top(), 0, height - 1);
            firstRow = std::min(firstRow, row);
            const int from = std::max(span.left - band.left(), 0);
            const int to = std::min(span.right - band.left(), width);
            std::int16_t* line = starts.data() + (static_cast<std::size_t>(row) * width) * 2;
            for (int x = from; x < to; ++x) ++line[x * 2 + layer];
        }
    };
    add(upBars, 0);
    add(downBars, 1);
    if (firstRow >= height) return;

    // The composed colours depend on the two bar colours alone: worked out again only when they change.
    using Colours = std::array<std::array<QRgb, kStackLimit + 1>, kStackLimit + 1>;
    thread_local Colours colours{};
    thread_local std::optional<std::pair<QColor, QColor>> composedFor;
    if (!composedFor || composedFor->first != up || composedFor->second != down) {
        composedFor.emplace(up, down);
        for (int k = 0; k <= kStackLimit; ++k) {
            const auto u = stacked(up, k);
            for (int j = 0; j <= kStackLimit; ++j) {
                const auto v = stacked(down, j);
                // Down layers over the up layers: premultiplied source-over.
                const auto channel = [&](int i) {
                    return static_cast<int>(std::lround((v[i] + u[i] * (1 - v[3])) * 255));
                };
                colours[k][j] = qRgba(channel(0), channel(1), channel(2), channel(3));
            }
        }
    }

    thread_local QImage image;
    if (image.size() != QSize(width, height)) image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    std::vector<std::int16_t> counts(static_cast<std::size_t>(width) * 2, 0);
    for (int y = 0; y < height; ++y) {
        auto* pixels = reinterpret_cast<QRgb*>(image.scanLine(y));
        if (y < firstRow) {
            std::fill(pixels, pixels + width, QRgb(0));
            continue;
        }
        const std::int16_t* line = starts.data() + (static_cast<std::size_t>(y) * width) * 2;
        for (int x = 0; x < width; ++x) {
            counts[x * 2] = static_cast<std::int16_t>(counts[x * 2] + line[x * 2]);
            counts[x * 2 + 1] = static_cast<std::int16_t>(counts[x * 2 + 1] + line[x * 2 + 1]);
            pixels[x] = colours[std::min<int>(counts[x * 2], kStackLimit)][std::min<int>(counts[x * 2 + 1], kStackLimit)];
        }
    }
    drawImageInBands(painter, band.topLeft(), image);
}

QPen dashedPen(const QColor& color, double width, double on, double off) {
    QPen pen(color, width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    pen.setDashPattern({on / width, off / width});  // Qt counts dashes in pen widths
    pen.setDashOffset(0);
    return pen;
}

void drawCentred(QPainter& painter, const QString& text, double x, double y, double s) {
    painter.drawText(QRectF(x - 500 * s, y - 12 * s, 1000 * s, 24 * s), Qt::AlignCenter, text);
}

// The legend's texts in the order they are drawn, each at its top-left point: `emit(x, y, text, value)`.
template <typename Advance, typename Emit>
void layOutLegend(const ChartPlotPlan::Legend& legend, double rowHeight, double s, Advance&& advance, Emit&& emit) {
    const auto item = [&](double& x, double y, const QString& letter, const QString& value) {
        emit(x, y, letter, false);
        x += advance(letter);
        if (value.isEmpty()) return;
        x += 4 * s;
        emit(x, y, value, true);
        x += advance(value);
    };
    const double left = 14 * s;
    double x = left;
    double y = 4 * s;
    const double gap = legend.twoRows ? 10 * s : 12 * s;
    item(x, y, qt(L10n::ChartLegend::open()), qt(legend.open));
    x += gap;
    item(x, y, qt(L10n::ChartLegend::high()), qt(legend.high));
    if (legend.twoRows) {
        x = left;
        y += rowHeight + 3 * s;
    } else {
        x += gap;
    }
    item(x, y, qt(L10n::ChartLegend::low()), qt(legend.low));
    x += gap;
    item(x, y, qt(L10n::ChartLegend::close()), qt(legend.close));
    x += gap;
    item(x, y, qt(legend.volume), QString());
}

QFont legendFont(double s) { return workspaceFont(10, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, s); }

void paintLegend(QPainter& painter, const ChartPlotPlan::Legend& legend, const Palette& palette, double s) {
    const QFont font = legendFont(s);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const auto advance = [&](const QString& text) { return metrics.horizontalAdvance(text); };
    layOutLegend(legend, metrics.height(), s, advance, [&](double x, double y, const QString& text, bool value) {
        painter.setPen(value ? palette.text() : palette.muted());
        painter.drawText(QPointF(x, y + metrics.ascent()), text);
    });
}

// What a partial drawing leaves out or redraws is decided from these extents, each a little wider than
// the pixels its part covers (whole-pixel snapping, outlines, glyph overhangs), in view points.
constexpr double kMargin = 3;

QRectF candleColumn(const ChartPlotPlan& plan, const ChartPlotPlan::Candle& c) {
    const ChartGeometry& g = plan.geometry;
    const double half = std::max(plan.bodyWidth / 2 + 0.5, 0.4) + kMargin;
    return QRectF(c.x - half, g.priceTop - kMargin, 2 * half, g.volumeBottom - g.priceTop + 2 * kMargin);
}

QRectF labelBackground(const ChartPlotPlan::Label& label) {
    if (label.kind == ChartPlotPlan::LabelKind::grid) return {};
    return QRectF(label.backgroundX, label.backgroundY, label.backgroundWidth, label.backgroundHeight)
        .adjusted(-kMargin, -kMargin, kMargin, kMargin);
}

// A price label's text is fitted to the axis and centred in it.
QRectF priceLabelBox(const ChartPlotPlan& plan, const ChartPlotPlan::Label& label) {
    const ChartGeometry& g = plan.geometry;
    const double s = plan.textScale;
    const QRectF text(g.plotWidth - kMargin, label.y - 12 * s - kMargin, g.width - g.plotWidth + 2 * kMargin,
                      24 * s + 2 * kMargin);
    return text | labelBackground(label);
}

QRectF timeLabelBox(const ChartPlotPlan& plan, const ChartPlotPlan::Label& label) {
    const double s = plan.textScale;
    const QRectF text(-kMargin, label.y - 12 * s - kMargin, plan.geometry.width + 2 * kMargin, 24 * s + 2 * kMargin);
    return text | labelBackground(label);
}

QRectF legendBox(const ChartPlotPlan::Legend& legend, double s) {
    // Measured as Qt measures (each text shaped once per font), for an extent with a margin.
    const QFont font = legendFont(s);
    const GlyphLine line(font);
    const double height = QFontMetricsF(font).height();
    const auto advance = [&](const QString& text) { return line.width(text); };
    QRectF box;
    layOutLegend(legend, height, s, advance, [&](double x, double y, const QString& text, bool) {
        box |= QRectF(x, y, line.width(text), height);
    });
    return box.adjusted(-kMargin, -kMargin, kMargin, kMargin);
}

QRectF priceLineBox(const ChartPlotPlan& plan, double y) {
    return QRectF(-kMargin, y - kMargin, plan.geometry.plotWidth + 2 * kMargin, 2 * kMargin);
}

// Whether a part with this extent is drawn: always in a whole paint, else where it meets the region.
struct Dirt {
    const QRegion* region = nullptr;
    QRect bounds;
    bool meets(const QRectF& extent) const {
        if (region == nullptr) return true;
        const QRect box = extent.toAlignedRect();
        return box.intersects(bounds) && region->intersects(box);
    }
};

} // namespace

void ChartPlotPainter::paintUnavailableInspection(QPainter& painter, double s, ColorScheme scheme,
                                                  ColorSchemeContrast contrast) {
    const Palette palette{scheme, contrast};
    const QFont font = workspaceFont(10, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, s);
    painter.setFont(font);
    painter.setPen(palette.muted());
    painter.drawText(QPointF(14 * s, 4 * s + QFontMetricsF(font).ascent()),
                     qt(L10n::ChartPlot::selectedCandleUnavailableChooseAnotherCandle()));
}

void ChartPlotPainter::paint(QPainter& painter, const ChartPlotPlan& plan, ColorScheme scheme,
                             ColorSchemeContrast contrast, double d) {
    paintWithin(painter, plan, scheme, contrast, d, nullptr);
}

void ChartPlotPainter::paint(QPainter& painter, const ChartPlotPlan& plan, ColorScheme scheme,
                             ColorSchemeContrast contrast, double d, const QRegion& dirty) {
    painter.save();
    painter.setClipRegion(dirty, Qt::IntersectClip);
    paintWithin(painter, plan, scheme, contrast, d, &dirty);
    painter.restore();
}

void ChartPlotPainter::paintWithin(QPainter& painter, const ChartPlotPlan& plan, ColorScheme scheme,
                                   ColorSchemeContrast contrast, double d, const QRegion* dirty) {
    const Dirt dirt{dirty, dirty ? dirty->boundingRect() : QRect()};
    const Palette palette{scheme, contrast};
    const ChartGeometry& g = plan.geometry;
    const double s = plan.textScale;
    const QColor up = palette.positive();
    const QColor down = palette.negative();
    // Whole device pixels: the raster engine clips a fractional rectangle through a span mask, many
    // times slower per rectangle.
    const QRect priceBand = QRectF(0, g.priceTop * d, g.plotWidth * d, (g.priceBottom - g.priceTop) * d).toAlignedRect();
    const QRect volumeBand =
        QRectF(0, g.volumeTop * d, g.plotWidth * d, (g.volumeBottom - g.volumeTop) * d).toAlignedRect();

    // Device pixels: the painter's own ratio scaling undone, so the raster engine fills plain rectangles.
    painter.save();
    painter.setWorldTransform(QTransform::fromScale(1 / d, 1 / d));
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    // A partial drawing stays within its region, in device pixels here.
    QRegion deviceDirty;
    if (dirty) {
        for (const QRect& r : *dirty) deviceDirty += QRectF(r.x() * d, r.y() * d, r.width() * d, r.height() * d).toAlignedRect();
    }
    const auto clipTo = [&](const QRect& band) {
        if (dirty) {
            painter.setClipRegion(deviceDirty & band);
        } else {
            painter.setClipRect(band);
        }
    };
    clipTo(priceBand);

    std::vector<QRectF> grid;
    for (const auto& line : plan.gridLines) grid.emplace_back(0, (line.y - 0.25) * d, g.plotWidth * d, 0.5 * d);
    fillBatch(painter, grid,
              withOpacity(palette.text(), contrast == ColorSchemeContrast::increased ? 0.3 : 0.075));

    const std::size_t n = plan.candles.size();
    std::vector<QRectF> upWicks, downWicks, upBodies, upOutlines, downBodies, upVolume, downVolume;
    upWicks.reserve(n);
    downWicks.reserve(n);
    upBodies.reserve(n);
    upOutlines.reserve(4 * n);
    downBodies.reserve(n);
    upVolume.reserve(n);
    downVolume.reserve(n);
    const double w = plan.bodyWidth;
    for (const auto& c : plan.candles) {
        if (!dirt.meets(candleColumn(plan, c))) continue;
        const double left = c.x - w / 2;
        (c.up ? upWicks : downWicks).emplace_back((c.x - 0.4) * d, c.wickTop * d, 0.8 * d, (c.wickBottom - c.wickTop) * d);
        const QRectF body(left * d, c.bodyTop * d, w * d, c.bodyHeight * d);
        if (c.up) {
            const double h = c.bodyHeight;
            if (w < 1 && h >= 1) {
                // A body narrower than its outline is all outline: the four strips and the faint body
                // under them cover exactly this one rectangle.
                upOutlines.emplace_back((left - 0.5) * d, (c.bodyTop - 0.5) * d, (w + 1) * d, (h + 1) * d);
            } else {
                upBodies.push_back(body);
                // The 1-point outline, centred on the body's edge, as four filled strips.
                upOutlines.emplace_back((left - 0.5) * d, (c.bodyTop - 0.5) * d, (w + 1) * d, d);
                upOutlines.emplace_back((left - 0.5) * d, (c.bodyTop + h - 0.5) * d, (w + 1) * d, d);
                upOutlines.emplace_back((left - 0.5) * d, (c.bodyTop + 0.5) * d, d, (h - 1) * d);
                upOutlines.emplace_back((left + w - 0.5) * d, (c.bodyTop + 0.5) * d, d, (h - 1) * d);
            }
        } else {
            downBodies.push_back(body);
        }
        if (c.volumeHeight > 0) {
            (c.up ? upVolume : downVolume)
                .emplace_back(left * d, (g.volumeBottom - c.volumeHeight) * d, w * d, c.volumeHeight * d);
        }
    }
    fillBatch(painter, upWicks, up);
    fillBatch(painter, downWicks, down);
    fillBatch(painter, upBodies, withOpacity(up, 0.1));
    fillBatch(painter, upOutlines, up);
    fillBatch(painter, downBodies, down);

    const QColor newest = plan.newestCloseUp ? up : down;
    if (plan.newestCloseY && dirt.meets(priceLineBox(plan, *plan.newestCloseY))) {
        // The raster engine dashes a line under a clip of many rectangles otherwise than under one: a
        // partial drawing holds the whole line's strip (see changedRegion) and clips the line to it alone.
        if (dirty) {
            const QRectF strip = priceLineBox(plan, *plan.newestCloseY);
            painter.setClipRect(
                QRectF(strip.x() * d, strip.y() * d, strip.width() * d, strip.height() * d).toAlignedRect() & priceBand);
        }
        painter.setPen(dashedPen(withOpacity(newest, 0.55), 0.6 * d, 2 * d, 4 * d));
        painter.drawLine(QPointF(0, *plan.newestCloseY * d), QPointF(g.plotWidth * d, *plan.newestCloseY * d));
        painter.setPen(Qt::NoPen);
    }

    clipTo(volumeBand);
    // Each column of the band is composed from the bars over it alone: a partial drawing composes only
    // the columns it reaches.
    const QRect columns = dirty ? (deviceDirty & volumeBand).boundingRect() : volumeBand;
    if (!columns.isEmpty()) {
        paintVolumeBand(painter, QRect(columns.left(), volumeBand.top(), columns.width(), volumeBand.height()),
                        static_cast<int>(std::lround(g.volumeBottom * d)), upVolume, downVolume, withOpacity(up, 0.24),
                        withOpacity(down, 0.24));
    }
    painter.restore();

    // Points: labels, their backgrounds and the crosshair.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(workspaceFont(10, WorkspaceFontWeight::regular, WorkspaceFontDesign::monospaced, s));
    for (const auto& label : plan.priceLabels) {
        if (!dirt.meets(priceLabelBox(plan, label))) continue;
        QColor textColor = palette.muted();
        if (label.kind != ChartPlotPlan::LabelKind::grid) {
            const QRectF box(label.backgroundX, label.backgroundY, label.backgroundWidth, label.backgroundHeight);
            QPainterPath path;
            path.addRoundedRect(box, 3, 3);
            painter.fillPath(path, label.kind == ChartPlotPlan::LabelKind::newestClose ? withOpacity(newest, 0.15)
                                                                                      : cursorLabelBackground(scheme));
            textColor = label.kind == ChartPlotPlan::LabelKind::newestClose ? newest : palette.text();
        }
        painter.setPen(textColor);
        drawCentred(painter, qt(label.text), label.x, label.y, s);
    }

    if (plan.crosshair) {
        painter.setPen(dashedPen(withOpacity(palette.muted(), 0.65), 0.6, 3, 4));
        QPainterPath path;
        path.moveTo(plan.crosshair->x, g.priceTop);
        path.lineTo(plan.crosshair->x, g.volumeBottom);
        if (plan.crosshair->horizontalY) {
            path.moveTo(0, *plan.crosshair->horizontalY);
            path.lineTo(g.plotWidth, *plan.crosshair->horizontalY);
        }
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }

    painter.setFont(workspaceFont(10, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, s));
    for (const auto& label : plan.timeLabels) {
        if (!dirt.meets(timeLabelBox(plan, label))) continue;
        const bool cursor = label.kind == ChartPlotPlan::LabelKind::cursor;
        if (cursor) {
            QPainterPath path;
            path.addRoundedRect(
                QRectF(label.backgroundX, label.backgroundY, label.backgroundWidth, label.backgroundHeight), 3, 3);
            painter.fillPath(path, cursorLabelBackground(scheme));
        }
        painter.setPen(cursor ? palette.text() : palette.muted());
        drawCentred(painter, qt(label.text), label.x, label.y, s);
    }

    if (plan.legend) {
        if (dirt.meets(legendBox(*plan.legend, s))) paintLegend(painter, *plan.legend, palette, s);
    } else if (plan.showsUnavailableInspection) {
        painter.restore();
        paintUnavailableInspection(painter, s, scheme, contrast);
        return;
    }
    painter.restore();
}

QRegion ChartPlotPainter::changedRegion(const ChartPlotPlan& before, const ChartPlotPlan& after, const QSize& size) {
    const QRegion all(QRect(QPoint(0, 0), size));
    // The plot's frame, its scale or the pointer moved: everything is somewhere else.
    if (before.geometry != after.geometry || before.range != after.range || before.textScale != after.textScale ||
        before.bodyWidth != after.bodyWidth || before.gridLines != after.gridLines ||
        before.crosshair != after.crosshair || before.cursorPrice != after.cursorPrice ||
        before.hoveredIndex != after.hoveredIndex ||
        before.showsUnavailableInspection != after.showsUnavailableInspection ||
        before.legend.has_value() != after.legend.has_value() || before.candles.size() != after.candles.size()) {
        return all;
    }
    QRegion dirty;
    const auto add = [&](const QRectF& extent) {
        if (!extent.isEmpty()) dirty += extent.toAlignedRect();
    };
    for (std::size_t i = 0; i < after.candles.size(); ++i) {
        const auto& was = before.candles[i];
        const auto& is = after.candles[i];
        if (was.index != is.index) return all;
        if (was == is) continue;
        add(candleColumn(before, was));
        add(candleColumn(after, is));
    }
    // The price line and its label take the newest candle's direction as their colour.
    const bool turned = before.newestCloseUp != after.newestCloseUp;
    if (turned || before.newestCloseY != after.newestCloseY) {
        if (before.newestCloseY) add(priceLineBox(before, *before.newestCloseY));
        if (after.newestCloseY) add(priceLineBox(after, *after.newestCloseY));
    }
    const auto labels = [&](const std::vector<ChartPlotPlan::Label>& from, const std::vector<ChartPlotPlan::Label>& to,
                            const ChartPlotPlan& plan, auto box) {
        for (const auto& label : from) {
            const bool recoloured = turned && label.kind == ChartPlotPlan::LabelKind::newestClose;
            if (recoloured || std::find(to.begin(), to.end(), label) == to.end()) add(box(plan, label));
        }
    };
    labels(before.priceLabels, after.priceLabels, before, priceLabelBox);
    labels(after.priceLabels, before.priceLabels, after, priceLabelBox);
    labels(before.timeLabels, after.timeLabels, before, timeLabelBox);
    labels(after.timeLabels, before.timeLabels, after, timeLabelBox);
    if (before.legend != after.legend) {
        add(legendBox(*before.legend, before.textScale));
        add(legendBox(*after.legend, after.textScale));
    }
    // The price line is drawn again whole wherever any of it is drawn again (see paint).
    if (after.newestCloseY) {
        const QRect strip = priceLineBox(after, *after.newestCloseY).toAlignedRect();
        if (dirty.intersects(strip)) dirty += strip;
    }
    return dirty & all;
}

} // namespace veltrane
