#pragma once

// One line of plain text measured and drawn from glyphs shaped once. Figures, ASCII punctuation,
// spaces and the magnitude letters K, M, B and T, which ladders, tapes and price lists repaint many
// times a second, need no shaping and are placed straight from the font's advances. Any other text
// (words, which a font may kern or join, other scripts, glyphs of a fallback font) is shaped by Qt's
// own text layout the first time it is asked for in a font and its glyph runs are kept, keyed by the
// text and the font, so that a row, a header or a caption painted again is neither shaped nor measured
// again. A new font (another size after a text-scale change, another weight) is another key; the
// colour comes from the painter's pen, so a theme change draws the same glyphs in the new colour.
// The kept texts are forgotten when the application's fonts change, and bounded per font: the texts
// not asked for since the last kKeptTexts new ones go.
// Main thread only (fonts are per thread).

#include <cstdint>
#include <memory>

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

    const QFont& font() const;
    // The text's advance, as QFontMetricsF::horizontalAdvance gives it.
    double width(const QString& text) const;
    // Draws `text` in one line in `box` with the painter's pen, aligned as asked (left, right or
    // centred; vertically centred unless top or bottom is asked), neither clipped nor cut.
    void draw(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QString& text) const;
    // `text` as QFontMetricsF::elidedText cuts it at its end to fit `width`; kept like the glyphs.
    QString elided(const QString& text, double width) const;

    // Whether `text` takes the direct road (exposed for tests).
    bool direct(const QString& text) const;
    // How many texts were shaped by the text layout on this thread so far (for tests and the bench).
    static std::uint64_t shapings();
    // Texts shaped anew per font before those not asked for meanwhile are forgotten; a font keeps at
    // most twice as many (a few hundred kilobytes).
    static constexpr int kKeptTexts = 512;

    struct Kept;

private:
    std::shared_ptr<Kept> kept_;
};

} // namespace veltrane
