// Figures drawn straight from the font's glyphs measure and land where Qt's own text layout puts
// them; words, other scripts and missing glyphs are shaped by Qt's layout once and land where Qt's
// drawing puts them; a text painted again is not shaped again, one in another font is, and the colour
// always comes from the pen.

#include <cstdint>
#include <functional>
#include <utility>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "VeltraneApp/design/GlyphLine.h"

namespace veltrane {
namespace {

QFont pixelFont(int size) {
    QFont font;
    font.setPixelSize(size);
    return font;
}

// The bounds of the dark pixels `draw` leaves on a white canvas.
QRect inkOf(double ratio, const std::function<void(QPainter&)>& draw) {
    QImage canvas(static_cast<int>(160 * ratio), static_cast<int>(24 * ratio), QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        painter.setPen(Qt::black);
        draw(painter);
    }
    QRect ink;
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            if (qGray(canvas.pixel(x, y)) < 160) ink |= QRect(x, y, 1, 1);
        }
    }
    return ink;
}

TEST(GlyphLine, TheRoadATextTakes) {
    const GlyphLine line(pixelFont(10));
    const std::pair<const char*, bool> cases[] = {
        {"64,001.5", true}, {"-0.25%", true}, {"12.5K", true}, {"$1.2B", true}, {"1 000,5", true},
        {"ETH", false},     {"office", false}, {"5\u00d7", false}, {"\u20ac5", false}, {"\u4e2d", false},
        {"a\tb", false},
    };
    for (const auto& [text, direct] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(line.direct(QString::fromUtf8(text)), direct);
    }
}

TEST(GlyphLine, WidthsAreTheFontMetricsWidths) {
    for (const int size : {9, 10, 13, 20}) {
        const QFont font = pixelFont(size);
        const GlyphLine line(font);
        const QFontMetricsF metrics(font);
        for (const char* text : {"64,001.5", "0.00012", "-12.5K", "ETH-PERP", "\u4e2d\u6587", ""}) {
            SCOPED_TRACE(text);
            EXPECT_NEAR(line.width(QString::fromUtf8(text)), metrics.horizontalAdvance(QString::fromUtf8(text)), 0.01);
        }
    }
}

// Every alignment at both pixel ratios: the ink of the direct road matches Qt's layout within a pixel.
TEST(GlyphLine, TextLandsWhereQtsLayoutPutsIt) {
    const QFont font = pixelFont(11);
    const GlyphLine line(font);
    const QRectF box(10, 2, 120, 18);
    const Qt::Alignment alignments[] = {Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignRight | Qt::AlignVCenter,
                                        Qt::AlignHCenter | Qt::AlignVCenter, Qt::AlignLeft | Qt::AlignTop,
                                        Qt::AlignRight | Qt::AlignBottom};
    for (const double ratio : {1.0, 2.0}) {
        for (const Qt::Alignment alignment : alignments) {
            for (const char* text : {"64,001.5", "ETH", "Take Profit Market", "AVAWAY To", "\u05e9\u05dc\u05d5\u05dd",
                                     "Caf\u00e9 \u2191"}) {
                SCOPED_TRACE(::testing::Message() << text << " ratio " << ratio << " alignment " << alignment);
                const QString shown = QString::fromUtf8(text);
                const QRect direct = inkOf(ratio, [&](QPainter& painter) { line.draw(painter, box, alignment, shown); });
                const QRect qt = inkOf(ratio, [&](QPainter& painter) {
                    painter.setFont(font);
                    painter.drawText(box, static_cast<int>(alignment | Qt::TextSingleLine), shown);
                });
                ASSERT_FALSE(qt.isEmpty());
                EXPECT_LE(std::abs(direct.left() - qt.left()), ratio);
                EXPECT_LE(std::abs(direct.right() - qt.right()), ratio);
                EXPECT_LE(std::abs(direct.top() - qt.top()), ratio);
                EXPECT_LE(std::abs(direct.bottom() - qt.bottom()), ratio);
            }
        }
    }
}

TEST(GlyphLine, ATextIsShapedOncePerFontAndCutOncePerWidth) {
    // A text no other test shapes, so the count is this test's alone in any order.
    const QString text = QStringLiteral("Stop Market, shaped once");
    const QFont small = pixelFont(10);
    const QFont large = pixelFont(20);
    const QRectF box(0, 0, 150, 24);
    QImage canvas(160, 24, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    const std::uint64_t before = GlyphLine::shapings();
    for (int frame = 0; frame < 3; ++frame) {
        GlyphLine(small).draw(painter, box, Qt::AlignLeft, text);
        EXPECT_NEAR(GlyphLine(small).width(text), QFontMetricsF(small).horizontalAdvance(text), 0.01);
    }
    EXPECT_EQ(GlyphLine::shapings() - before, 1U);
    // Another size (a text-scale change) is another font: shaped anew, at its own width.
    GlyphLine(large).draw(painter, box, Qt::AlignLeft, text);
    EXPECT_EQ(GlyphLine::shapings() - before, 2U);
    EXPECT_NEAR(GlyphLine(large).width(text), QFontMetricsF(large).horizontalAdvance(text), 0.01);
    // Cutting: what Qt cuts, and the whole text when it fits.
    for (const double width : {30.0, 45.5, 200.0}) {
        SCOPED_TRACE(width);
        const QString expected = QFontMetricsF(small).elidedText(text, Qt::ElideRight, width);
        EXPECT_EQ(GlyphLine(small).elided(text, width), expected);
        EXPECT_EQ(GlyphLine(small).elided(text, width), expected);
    }
}

// A stream of texts painted for a moment (a block number that changes with every block) neither
// pushes out a text that is still painted nor stays kept: the painted one is shaped once through many
// generations of new texts, and one of the stream asked for long after is shaped anew.
TEST(GlyphLine, TextsStillPaintedStayShapedWhileTextsPaintedOnceAreForgotten) {
    // A font size no other test uses, so the kept texts are this test's alone in any order.
    const QFont font = pixelFont(17);
    const QString painted = QStringLiteral("Orders, painted every frame");
    const auto oneOff = [](int i) { return QStringLiteral("Block %1").arg(i); };
    const std::uint64_t before = GlyphLine::shapings();
    (void)GlyphLine(font).width(painted);
    const int stream = 3 * GlyphLine::kKeptTexts;
    for (int i = 0; i < stream; ++i) {
        (void)GlyphLine(font).width(oneOff(i));
        if (i % 64 == 0) (void)GlyphLine(font).width(painted);
    }
    EXPECT_EQ(GlyphLine::shapings() - before, 1U + static_cast<std::uint64_t>(stream));
    // The start of the stream is gone: shaped again when asked for.
    (void)GlyphLine(font).width(oneOff(0));
    EXPECT_EQ(GlyphLine::shapings() - before, 2U + static_cast<std::uint64_t>(stream));
    // And what the last texts were shaped to is still what Qt measures.
    EXPECT_NEAR(GlyphLine(font).width(oneOff(stream - 1)), QFontMetricsF(font).horizontalAdvance(oneOff(stream - 1)),
                0.01);
}

// The kept glyphs carry no colour: a text drawn in one pen and then another shows the second.
TEST(GlyphLine, TheColourIsThePensAtEveryPaint) {
    const QFont font = pixelFont(14);
    const QString text = QStringLiteral("Recent Trades");
    QImage canvas(160, 24, QImage::Format_ARGB32_Premultiplied);
    const auto inked = [&](const QColor& pen) {
        canvas.fill(Qt::black);
        QPainter painter(&canvas);
        painter.setPen(pen);
        GlyphLine(font).draw(painter, QRectF(0, 0, 160, 24), Qt::AlignLeft, text);
        painter.end();
        int red = 0;
        int green = 0;
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < canvas.width(); ++x) {
                const QRgb pixel = canvas.pixel(x, y);
                if (qRed(pixel) > 200) ++red;
                if (qGreen(pixel) > 200) ++green;
            }
        }
        return std::pair(red, green);
    };
    const auto [redOfRed, greenOfRed] = inked(Qt::red);
    const auto [redOfGreen, greenOfGreen] = inked(Qt::green);
    EXPECT_GT(redOfRed, 20);
    EXPECT_EQ(greenOfRed, 0);
    EXPECT_EQ(redOfGreen, 0);
    EXPECT_EQ(greenOfGreen, redOfRed);
}

} // namespace
} // namespace veltrane
