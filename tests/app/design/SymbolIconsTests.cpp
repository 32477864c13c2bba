// The symbols drawn in the colour asked for: a symbol shown beside a text follows its colour when the
// scheme turns it, the same drawing comes out at every paint, an icon and a pixmap of one symbol in
// two colours differ only in colour, and the drawings kept for painting stay bounded however many
// colours are asked for.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstdlib>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/design/SymbolIcons.h"

using namespace veltrane;

namespace {

// The most opaque pixel of a drawing, whose colour is the symbol's own (antialiased edges blend).
QColor strokeColor(const QImage& image) {
    const QImage plain = image.convertToFormat(QImage::Format_ARGB32);
    QColor best(0, 0, 0, 0);
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            const QColor pixel = plain.pixelColor(x, y);
            if (pixel.alpha() > best.alpha()) best = pixel;
        }
    }
    return best;
}

bool sameColor(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}

QImage painted(SymbolImage& image) {
    QImage canvas(image.sizeHint(), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    image.render(&canvas, QPoint(), QRegion(), QWidget::DrawChildren);
    return canvas;
}

TEST(SymbolIcons, ASymbolRecolouredForTheOtherSchemePaintsInItsNewColour) {
    const QColor light = Palette{ColorScheme::light}.text();
    const QColor dark = Palette{ColorScheme::dark}.text();
    ASSERT_FALSE(sameColor(light, dark));
    SymbolImage image(QStringLiteral("xmark"), 12, light, 4);
    image.resize(image.sizeHint());
    const QImage first = painted(image);
    EXPECT_TRUE(sameColor(strokeColor(first), light)) << strokeColor(first).name().toStdString();
    EXPECT_GT(strokeColor(first).alpha(), 200);

    // Dark, then light again: each paint shows the colour of the moment, not one drawn before.
    image.setColor(dark);
    const QImage second = painted(image);
    EXPECT_TRUE(sameColor(strokeColor(second), dark)) << strokeColor(second).name().toStdString();
    image.setColor(light);
    const QImage third = painted(image);
    EXPECT_EQ(third, first);

    // The pixmap of the same symbol follows the colour it is asked for in the same way.
    const QPixmap lightPixmap = SymbolIcons::pixmap(QStringLiteral("xmark"), light, 12, 2);
    const QPixmap darkPixmap = SymbolIcons::pixmap(QStringLiteral("xmark"), dark, 12, 2);
    EXPECT_TRUE(sameColor(strokeColor(lightPixmap.toImage()), light));
    EXPECT_TRUE(sameColor(strokeColor(darkPixmap.toImage()), dark));
    EXPECT_EQ(SymbolIcons::pixmap(QStringLiteral("xmark"), light, 12, 2).toImage(), lightPixmap.toImage());
}

TEST(SymbolIcons, ATranslucentColourIsPaintedAtItsOpacityInTheSameHue) {
    QColor half(200, 40, 40);
    const QPixmap opaque = SymbolIcons::pixmap(QStringLiteral("xmark"), half, 12, 2);
    half.setAlphaF(0.5f);
    const QPixmap faded = SymbolIcons::pixmap(QStringLiteral("xmark"), half, 12, 2);
    const QColor full = strokeColor(opaque.toImage());
    const QColor weak = strokeColor(faded.toImage());
    EXPECT_TRUE(sameColor(weak, full));
    EXPECT_NEAR(weak.alpha(), full.alpha() / 2, 3);
}

TEST(SymbolIcons, TheDrawingsKeptForPaintingStayBoundedAcrossManyColours) {
    for (int i = 0; i < 3 * static_cast<int>(SymbolIcons::kCachedDrawings); ++i) {
        const QColor color(i % 256, (i * 7) % 256, (i / 256) * 40);
        const QPixmap pixmap = SymbolIcons::pixmap(QStringLiteral("gearshape"), color, 10, 1);
        ASSERT_FALSE(pixmap.isNull());
        EXPECT_LE(SymbolIcons::cachedDrawings(), SymbolIcons::kCachedDrawings);
    }
    // A colour forgotten meanwhile is drawn again as it was the first time.
    const QImage again = SymbolIcons::pixmap(QStringLiteral("gearshape"), QColor(0, 0, 0), 10, 1).toImage();
    for (int i = 0; i < 2 * static_cast<int>(SymbolIcons::kCachedDrawings); ++i) {
        SymbolIcons::pixmap(QStringLiteral("gearshape"), QColor(i % 256, 100, 200), 10, 1);
    }
    EXPECT_EQ(SymbolIcons::pixmap(QStringLiteral("gearshape"), QColor(0, 0, 0), 10, 1).toImage(), again);
}

TEST(SymbolIcons, AnIconPaintsLikeThePixmapOfItsColour) {
    const QColor color(20, 120, 220);
    const QIcon icon = SymbolIcons::icon(QStringLiteral("gearshape"), color);
    ASSERT_FALSE(icon.isNull());
    const QImage fromIcon = icon.pixmap(QSize(20, 20)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage direct = SymbolIcons::pixmap(QStringLiteral("gearshape"), color, 20, 1).toImage();
    EXPECT_EQ(fromIcon, direct);
    EXPECT_TRUE(SymbolIcons::pixmap(QStringLiteral("no.such.symbol"), color, 20, 1).isNull());
}

} // namespace
