#pragma once

// One line of plain text measured and drawn straight from the font's glyphs when it needs no shaping:
// figures, ASCII punctuation, spaces and the magnitude letters K, M, B and T, which ladders, tapes
// and price lists repaint many times a second. Laying such a text out through Qt costs several times
// drawing it. Anything else (words, which a font may kern or join, other scripts, a glyph the font
// lacks) goes through Qt's own text layout, so what is shown never differs in content.
// Main thread only (fonts are per thread).

#include <QFont>
#include <QRawFont>
#include <QString>
#include <Qt>

class QPainter;
class QRectF;

namespace veltrane {

class GlyphLine {
public:
    explicit GlyphLine(const QFont& font);

    const QFont& font() const { return font_; }
    // The text's advance, as QFontMetricsF::horizontalAdvance gives it.
    double width(const QString& text) const;
    // Draws `text` in one line in `box` with the painter's pen, aligned as asked (left, right or
    // centred; vertically centred unless top or bottom is asked), neither clipped nor cut.
    void draw(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QString& text) const;

    // Whether `text` takes the direct road (exposed for tests).
    bool direct(const QString& text) const;

private:
    QFont font_;
    QRawFont raw_;
    double ascent_ = 0;
    double descent_ = 0;
};

} // namespace veltrane
