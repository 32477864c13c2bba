/*
 * Supplies the book views with side colours, small symbols drawn from lines, text that shrinks
 * before it is cut, and plain-text tool tips. Nothing is kept between calls: colours depend on the
 * scheme passed in, and symbols and text take their size from the font passed in. drawFittedText
 * also returns the rectangle its text took, which BookLadder collects as its painted runs; an
 * empty one means nothing was drawn.
 */
#include "VeltraneApp/book/BookStyle.h"

#include <optional>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

#include <algorithm>

#include "VeltraneApp/design/GlyphLine.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"

namespace veltrane {

namespace {

QColor rgb(double r, double g, double b, double a = 1) { return QColor::fromRgbF(r, g, b, a); }

} // namespace

QColor BookColors::bid(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? rgb(0.51, 0.73, 0.64) : rgb(0.17, 0.45, 0.34);
}

QColor BookColors::ask(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? rgb(0.80, 0.52, 0.49) : rgb(0.66, 0.28, 0.24);
}

QColor BookColors::side(L4OrderIdentity::Side side, ColorScheme scheme) {
    return side == L4OrderIdentity::Side::bid ? bid(scheme) : ask(scheme);
}

QColor BookColors::flash(bool ask, ColorScheme scheme) {
    // The dark scheme uses opaque colours of its own, while the light one thins the side's text
    // colour to 0.22. BookLadder::flashFill multiplies the flash's opacity onto either.
    if (scheme == ColorScheme::dark) return ask ? rgb(115 / 255.0, 42 / 255.0, 54 / 255.0) : rgb(30 / 255.0, 93 / 255.0, 82 / 255.0);
    // Qualified because the parameter `ask` hides the function of that name.
    QColor color = ask ? BookColors::ask(scheme) : bid(scheme);
    color.setAlphaF(0.22f);
    return color;
}

QColor BookColors::warning(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? rgb(0.76, 0.62, 0.39) : rgb(0.52, 0.36, 0.13);
}

QColor BookColors::panel(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? rgb(0.09, 0.098, 0.105, 0.45) : rgb(0.94, 0.932, 0.917, 0.45);
}

// One font size wide, the same measure drawBookSymbol draws to, so space reserved with this fits
// the symbol.
double bookSymbolWidth(const QFont& font) { return workspaceFontPixelSize(font); }

void drawBookSymbol(QPainter& painter, BookSymbol symbol, const QRectF& box, const QFont& font, const QColor& color) {
    const double size = workspaceFontPixelSize(font);
    const QPointF c = box.center();
    // Shapes are given in multiples of half the font size around the centre, so -1 to 1 spans one
    // size. At 10 pixels h is 5, and the down chevron is 6 wide and 3 high before its stroke.
    const double h = size / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, std::max(1.0, size / 9), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    switch (symbol) {
    case BookSymbol::chevronDown:
        painter.drawPolyline(QPolygonF({c + QPointF(-h * 0.6, -h * 0.3), c + QPointF(0, h * 0.3),
                                        c + QPointF(h * 0.6, -h * 0.3)}));
        break;
    case BookSymbol::chevronRight:
        painter.drawPolyline(QPolygonF({c + QPointF(-h * 0.3, -h * 0.6), c + QPointF(h * 0.3, 0),
                                        c + QPointF(-h * 0.3, h * 0.6)}));
        break;
    case BookSymbol::checkmark:
        painter.drawPolyline(QPolygonF({c + QPointF(-h * 0.7, 0), c + QPointF(-h * 0.2, h * 0.55),
                                        c + QPointF(h * 0.75, -h * 0.6)}));
        break;
    case BookSymbol::copy: {
        const double w = h * 1.1;
        painter.drawRoundedRect(QRectF(c.x() - h * 0.8, c.y() - h * 0.8, w, w), h * 0.15, h * 0.15);
        painter.drawRoundedRect(QRectF(c.x() - h * 0.3, c.y() - h * 0.3, w, w), h * 0.15, h * 0.15);
        break;
    }
    case BookSymbol::person: {
        // This symbol is filled, not stroked; a pen would thicken the disc and narrow the
        // cut-outs.
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        QPainterPath circle;
        circle.addEllipse(c, h * 0.9, h * 0.9);
        QPainterPath figure;
        figure.addEllipse(c + QPointF(0, -h * 0.25), h * 0.3, h * 0.3);
        figure.addEllipse(c + QPointF(0, h * 0.75), h * 0.6, h * 0.45);
        // Head and shoulders are cut out of the disc, so the background shows through them. The
        // shoulders reach below the disc, where the subtraction has nothing to remove.
        painter.drawPath(circle.subtracted(figure));
        break;
    }
    case BookSymbol::close:
        painter.drawLine(c + QPointF(-h * 0.55, -h * 0.55), c + QPointF(h * 0.55, h * 0.55));
        painter.drawLine(c + QPointF(-h * 0.55, h * 0.55), c + QPointF(h * 0.55, -h * 0.55));
        break;
    case BookSymbol::swap:
        painter.drawLine(c + QPointF(-h * 0.8, -h * 0.3), c + QPointF(h * 0.8, -h * 0.3));
        painter.drawPolyline(QPolygonF({c + QPointF(h * 0.45, -h * 0.65), c + QPointF(h * 0.8, -h * 0.3),
                                        c + QPointF(h * 0.45, h * 0.05)}));
        painter.drawLine(c + QPointF(-h * 0.8, h * 0.4), c + QPointF(h * 0.8, h * 0.4));
        painter.drawPolyline(QPolygonF({c + QPointF(-h * 0.45, h * 0.05), c + QPointF(-h * 0.8, h * 0.4),
                                        c + QPointF(-h * 0.45, h * 0.75)}));
        break;
    }
    painter.restore();
}

namespace {

// Where a line of `width` sits across `box` when aligned as asked (the box's whole height).
QRectF alignedRun(const QRectF& box, Qt::Alignment alignment, double width) {
    // Left is the fallback when neither flag is set. A width beyond the box would push the run
    // outside it, so callers pass at most the box's width.
    double left = box.left();
    if (alignment & Qt::AlignRight) {
        left = box.right() - width;
    } else if (alignment & Qt::AlignHCenter) {
        left = box.left() + (box.width() - width) / 2;
    }
    return QRectF(left, box.top(), width, box.height());
}

} // namespace

QRectF drawFittedText(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QString& text, QFont font,
                      double minimumScale) {
    if (text.isEmpty() || box.width() <= 0) return {};
    // Qt reports a pixel size of -1 for a font set in points, so the size is read and later
    // changed in the unit the font uses.
    const bool pixels = font.pixelSize() > 0;
    const double size = pixels ? font.pixelSize() : font.pointSizeF();
    std::optional<GlyphLine> line(std::in_place, font);
    double width = line->width(text);
    // Shrink in small steps (font sizes do not scale widths exactly) down to the least scale.
    for (double scale = 0.95; width > box.width() && scale >= minimumScale - 1e-9; scale -= 0.05) {
        if (pixels) {
            // Pixel sizes are whole and cut downwards, so 10 at 0.95 becomes 9. Qt needs at least
            // 1.
            font.setPixelSize(std::max(1, static_cast<int>(size * scale)));
        } else {
            font.setPointSizeF(size * scale);
        }
        // The measuring line was made for the previous font, so it is rebuilt after each change of
        // size.
        line.emplace(font);
        width = line->width(text);
    }
    if (width > box.width()) {
        const QString elided = line->elided(text, box.width());
        painter.save();
        // In a very narrow box even the elided text may be too wide; the clip holds the drawing to
        // the box, and the minimum below does the same for the returned run.
        painter.setClipRect(box, Qt::IntersectClip);
        line->draw(painter, box, alignment, elided);
        painter.restore();
        return alignedRun(box, alignment, std::min(box.width(), line->width(elided)));
    }
    line->draw(painter, box, alignment, text);
    return alignedRun(box, alignment, width);
}

QString plainToolTip(const QString& text) {
    // Qt shows tool tips that look like markup as rich text; converting first keeps characters
    // such as < literal and lets long lines wrap. Empty text stays empty, since converting it
    // would give markup that no longer tests as empty.
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

} // namespace veltrane
