/*
 * Lays out and paints a market row, and renders the image shown while a market is dragged.
 * geometry() measures fonts and badge texts and returns rectangles relative to the row's top left
 * corner; paint() runs it again for its own width, moves the painter there and draws from the
 * plate up to the drop line. Row texts go through drawFitted(), and the row and the drag image
 * share paintBadges(). Number formatting happens apart, in values(), so that paint() and
 * accessibleText() can be given the same result.
 */
#include "VeltraneApp/sidebar/MarketRowSurface.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "VeltraneApp/design/BandedFill.h"
#include "VeltraneApp/design/GlyphLine.h"
#include "VeltraneApp/design/MarketBadges.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneApp/design/SymbolIcons.h"

namespace veltrane {

namespace {

constexpr double kPaddingX = 12;
constexpr double kPaddingY = 11;
constexpr double kColumnSpacing = 5;
constexpr double kLineSpacing = 5;
constexpr double kBadgeSpacing = 4;

QFont symbolFont(double scale) {
    return workspaceFont(12, WorkspaceFontWeight::semibold, WorkspaceFontDesign::default_, scale);
}
QFont badgeFont(double scale) {
    return workspaceFont(9, WorkspaceFontWeight::medium, WorkspaceFontDesign::default_, scale);
}
QFont priceFont(double scale) {
    return workspaceFont(11, WorkspaceFontWeight::medium, WorkspaceFontDesign::default_, scale);
}
QFont detailFont(double scale) {
    return workspaceFont(10, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale);
}

QString plain(const std::string& text) { return QString::fromStdString(text); }

// One line of text in `rect`: shrunk down to `minimumScale` of its size when it does not fit, then
// elided.
void drawFitted(QPainter& painter, const QRectF& rect, const QString& text, QFont font, double minimumScale,
                Qt::Alignment alignment) {
    const double width = GlyphLine(font).width(text);
    if (width > rect.width() && width > 0) {
        // With a minimum of 0.75, a text 100 wide in a space of 80 gets the factor 0.8 and should
        // fit; one 130 wide would need about 0.62, stays at 0.75 and is elided below.
        const double factor = std::max(minimumScale, rect.width() / width);
        // setPixelSize takes whole pixels above zero. Cutting the fraction off errs towards
        // narrower text: 12 pixels at 0.8 is 9.6 and becomes 9.
        font.setPixelSize(std::max(1, static_cast<int>(workspaceFontPixelSize(font) * factor)));
    }
    const GlyphLine line(font);
    if (line.width(text) <= rect.width()) {
        line.draw(painter, rect, alignment | Qt::AlignVCenter, text);
        return;
    }
    const QString shown = line.elided(text, rect.width());
    painter.save();
    // Intersecting keeps a clip the caller has already set, and the save and restore around it end
    // this one with the line.
    painter.setClipRect(rect, Qt::IntersectClip);
    line.draw(painter, rect, alignment | Qt::AlignVCenter, shown);
    painter.restore();
}

void paintBadges(QPainter& painter, const Market& market, const std::vector<QRectF>& rects, const Palette& colors,
                 double scale) {
    // The texts are fetched again here and matched to the rectangles by index, so the caller must
    // have built `rects` from the same market in the same order. The loop ends with the shorter of
    // the two lists.
    const auto texts = MarketBadges::badges(market);
    painter.setFont(badgeFont(scale));
    for (std::size_t i = 0; i < texts.size() && i < rects.size(); ++i) {
        QPainterPath plate;
        plate.addRoundedRect(rects[i], 5, 5);
        painter.fillPath(plate, colors.marketBadgeBackground());
        painter.setPen(colors.marketBadgeText());
        // Takes off the 10 points, 5 on each side, that were added to the text width when the
        // badge was measured. A badge at its natural width therefore shows its text unshrunk.
        const QRectF inner = rects[i].adjusted(5 * scale, 0, -5 * scale, 0);
        drawFitted(painter, inner, plain(texts[i]), badgeFont(scale), 0.7, Qt::AlignHCenter);
    }
}

} // namespace

MarketRowValues MarketRowSurface::values(const NumberFormattingPreferences& numbers) const {
    return MarketRowValues::make(numbers, context ? &*context : nullptr, position, accountFresh, orderCount);
}

// The list's row height and the painting both come from this function, so both must pass the same
// width and scale; otherwise badges could stack in one and not in the other. A change to the
// spacing here reaches both.
MarketRowSurface::Geometry MarketRowSurface::geometry(const Market& market, double width, double scale) {
    Geometry g;
    const double outer = kOuterPadding * scale;
    const double padX = kPaddingX * scale;
    const double padY = kPaddingY * scale;
    const QFontMetricsF badgeMetrics(badgeFont(scale));
    const GlyphLine badgeLine(badgeFont(scale));
    const double symbolHeight = QFontMetricsF(symbolFont(scale)).height();
    const double badgeHeight = badgeMetrics.height() + 4 * scale;
    const double priceHeight = QFontMetricsF(priceFont(scale)).height();
    const double detailHeight = QFontMetricsF(detailFont(scale)).height();

    const double plateWidth = std::max(0.0, width - 2 * outer);
    const double rightWidth = kRightColumnWidth * scale;
    // The left column gets what remains. For a row of 240 at scale 1 the plate is 226 wide, and
    // 226 - 24 - 75 - 5 leaves 122. A row too narrow for the right column gives 0, not a negative
    // width.
    const double leftWidth = std::max(0.0, plateWidth - 2 * padX - rightWidth - kColumnSpacing * scale);

    // Badges at their natural width in one row, or stacked when the row does not fit.
    std::vector<double> badgeWidths;
    for (const std::string& text : MarketBadges::badges(market)) {
        badgeWidths.push_back(badgeLine.width(plain(text)) + 10 * scale);
    }
    double rowWidth = 0;
    for (std::size_t i = 0; i < badgeWidths.size(); ++i) rowWidth += badgeWidths[i] + (i > 0 ? kBadgeSpacing * scale : 0);
    // Badges 60 and 70 wide with a gap of 4 need 134, so they stack in a column of 122. A single
    // badge gains nothing from stacking and is narrowed further down instead.
    g.stacked = badgeWidths.size() > 1 && rowWidth > leftWidth;
    const double badgesHeight =
        badgeWidths.empty()
            ? 0
            : (g.stacked ? badgeHeight * double(badgeWidths.size()) + kBadgeSpacing * scale * double(badgeWidths.size() - 1)
                         : badgeHeight);

    // The line spacing counts only when there are badges, so a bare symbol is centred on its own
    // height.
    const double leftHeight = symbolHeight + (badgesHeight > 0 ? kLineSpacing * scale + badgesHeight : 0);
    const double rightHeight = priceHeight + kLineSpacing * scale + detailHeight;
    const double content = std::max(leftHeight, rightHeight);
    g.height = content + 2 * padY;
    g.plate = QRectF(outer, 0, plateWidth, g.height);
    const double top = padY;
    // The shorter column is centred against the taller one: a left column 15 high beside a right
    // one 33 high starts 9 below the top padding.
    g.left = QRectF(outer + padX, top + (content - leftHeight) / 2, leftWidth, leftHeight);
    g.right = QRectF(outer + plateWidth - padX - rightWidth, top + (content - rightHeight) / 2, rightWidth, rightHeight);
    g.symbolLine = QRectF(g.left.left(), g.left.top(), leftWidth, symbolHeight);
    g.priceLine = QRectF(g.right.left(), g.right.top(), rightWidth, priceHeight);
    g.detailLine = QRectF(g.right.left(), g.priceLine.bottom() + kLineSpacing * scale, rightWidth, detailHeight);
    double x = g.left.left();
    double y = g.symbolLine.bottom() + kLineSpacing * scale;
    for (const double w : badgeWidths) {
        // A badge wider than the column is cut to the column's width, and drawFitted() then
        // shrinks or elides its text. At least 1 remains when the column has no width.
        g.badges.emplace_back(x, y, std::min(w, std::max(leftWidth, 1.0)), badgeHeight);
        if (g.stacked) {
            y += badgeHeight + kBadgeSpacing * scale;
        } else {
            x += w + kBadgeSpacing * scale;
        }
    }
    return g;
}

QColor MarketRowSurface::detailColor(MarketRowValues::DetailColor color, ColorScheme scheme,
                                     ColorSchemeContrast contrast) {
    // The market colours are fixed by the scheme alone.
    const Palette colors{scheme, contrast};
    switch (color) {
    case MarketRowValues::DetailColor::positive:
        return colors.positive();
    case MarketRowValues::DetailColor::negative:
        return colors.negative();
    // Muted leaves the switch and shares the return below, which also serves a value outside the
    // enumeration.
    case MarketRowValues::DetailColor::muted:
        break;
    }
    return colors.muted();
}

void MarketRowSurface::paint(QPainter& painter, const QRectF& rect, const MarketRowValues& values, double fill,
                             ColorScheme scheme, ColorSchemeContrast contrast, double scale) const {
    const Palette colors{scheme, contrast};
    // Only the width of `rect` enters the layout. The plate takes its own exact height, so a pixel
    // gained by rounding the row up stays empty below it.
    Geometry g = geometry(market, rect.width(), scale);
    painter.save();
    painter.translate(rect.topLeft());
    painter.setRenderHint(QPainter::Antialiasing);

    // The opacity comes from the caller and is not derived from `selected` and `hovered` here,
    // which lets the list pass values in between.
    fillRoundedPlate(painter, g.plate, 7, withOpacity(colors.text(), fill));

    // Symbol, then the star of a favourite.
    const QString symbol = plain(market.symbol);
    const double starSize = workspaceLength(10, scale);
    const double starSpace = favorite ? starSize + 4 * scale : 0;
    QRectF symbolRect = g.symbolLine;
    // Reserves the star's room before the symbol is fitted: at scale 1 a favourite gives up 14 of
    // a 122 wide line and keeps 108 for the symbol.
    symbolRect.setWidth(std::max(0.0, g.symbolLine.width() - starSpace));
    // The star follows the text, so the symbol's full-size width is capped at its space. A symbol
    // that had to shrink puts the star at the column's right end: 108 + 4 + 10 = 122.
    const double symbolWidth = std::min(GlyphLine(symbolFont(scale)).width(symbol), symbolRect.width());
    painter.setPen(colors.text());
    drawFitted(painter, symbolRect, symbol, symbolFont(scale), 0.75, Qt::AlignLeft);
    if (favorite) {
        const QPixmap star = SymbolIcons::pixmap(QStringLiteral("star.fill"), colors.muted(), starSize,
                                                 painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1);
        const QRectF starRect(g.symbolLine.left() + symbolWidth + 4 * scale,
                              g.symbolLine.center().y() - starSize / 2, starSize, starSize);
        // The source rectangle is in the pixmap's own pixels, the target in logical ones, so a
        // star rendered for a denser screen still covers `starSize`.
        painter.drawPixmap(starRect, star, QRectF(star.rect()));
    }
    paintBadges(painter, market, g.badges, colors, scale);

    painter.setPen(colors.text());
    drawFitted(painter, g.priceLine, plain(values.priceText), priceFont(scale), 0.65, Qt::AlignRight);
    painter.setPen(detailColor(values.detailColor, scheme, contrast));
    drawFitted(painter, g.detailLine, plain(values.detail), detailFont(scale), 0.65, Qt::AlignRight);

    if (targeted) {
        // The line is 1 high, so at the bottom edge it starts 1 higher to stay within the plate.
        const double y = insertAfter ? g.plate.bottom() - 1 : g.plate.top();
        painter.fillRect(QRectF(g.plate.left() + 4, y, std::max(0.0, g.plate.width() - 8), 1),
                         withOpacity(colors.muted(), 0.5));
    }
    painter.restore();
}

QString MarketRowSurface::accessibleText(const MarketRowValues& values) const {
    QStringList parts{plain(market.symbol)};
    if (favorite) parts << QStringLiteral("Favorite");
    for (const std::string& badge : MarketBadges::badges(market)) parts << plain(badge);
    parts << plain(values.priceText) << plain(values.detail);
    return parts.join(QStringLiteral(", "));
}

QPixmap MarketDragPreview::render(const Market& market, ColorScheme scheme, ColorSchemeContrast contrast,
                                  double scale, double devicePixelRatio) {
    const Palette colors{scheme, contrast};
    const QFont font = symbolFont(scale);
    const QString symbol = plain(market.symbol);
    const auto texts = MarketBadges::badges(market);
    const QFontMetricsF badgeMetrics(badgeFont(scale));
    double badgesWidth = 0;
    // Each badge adds 10 points for its insets and 4 for the gap after it, the same step by which
    // `x` advances below; the two must change together.
    for (const std::string& text : texts) badgesWidth += badgeMetrics.horizontalAdvance(plain(text)) + 10 * scale + 4 * scale;
    const double padding = 10 * scale;
    const double width = padding * 2 + QFontMetricsF(font).horizontalAdvance(symbol) + 8 * scale + badgesWidth;
    const double height = padding * 2 + std::max(QFontMetricsF(font).height(), badgeMetrics.height() + 4 * scale);
    // The pixmap is allocated in device pixels, rounded up, while the drawing below uses logical
    // ones: a width of 100.5 at ratio 2 takes 201 pixels.
    QPixmap pixmap(QSize(int(std::ceil(width * devicePixelRatio)), int(std::ceil(height * devicePixelRatio))));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap has undefined contents, which would show outside the plate's rounded corners.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(0, 0, width, height), 8, 8);
    painter.fillPath(plate, colors.raised());
    painter.setPen(colors.text());
    painter.setFont(font);
    const double symbolWidth = QFontMetricsF(font).horizontalAdvance(symbol);
    painter.drawText(QRectF(padding, 0, symbolWidth + 1, height), Qt::AlignVCenter | Qt::AlignLeft, symbol);
    std::vector<QRectF> rects;
    double x = padding + symbolWidth + 8 * scale;
    const double badgeHeight = badgeMetrics.height() + 4 * scale;
    for (const std::string& text : texts) {
        const double w = badgeMetrics.horizontalAdvance(plain(text)) + 10 * scale;
        rects.emplace_back(x, (height - badgeHeight) / 2, w, badgeHeight);
        x += w + 4 * scale;
    }
    paintBadges(painter, market, rects, colors, scale);
    return pixmap;
}

} // namespace veltrane
