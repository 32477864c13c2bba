#include "design/GlyphLine.h"

#include <utility>
#include <vector>

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QPointF>
#include <QRectF>

namespace veltrane {

namespace {

// Making a raw font costs tens of microseconds; the few fonts a view paints with are kept.
QRawFont rawFontFor(const QFont& font) {
    thread_local std::vector<std::pair<QFont, QRawFont>> kept;
    for (const auto& [known, raw] : kept) {
        if (known == font) return raw;
    }
    QRawFont raw = QRawFont::fromFont(font);
    if (kept.size() >= 16) kept.erase(kept.begin());
    kept.emplace_back(font, raw);
    return raw;
}

// Figures, ASCII punctuation, spaces and the magnitude letters: nothing a font kerns or joins.
bool needsNoShaping(const QString& text) {
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit < 0x20 || unit > 0x7e) return false;
        const bool letter = (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
        if (letter && unit != u'K' && unit != u'M' && unit != u'B' && unit != u'T') return false;
    }
    return true;
}

struct Glyphs {
    QList<quint32> indexes;
    QList<QPointF> positions;
    double width = 0;
};

// The glyphs of `text` placed one after another; none when the font lacks one of them.
std::optional<Glyphs> glyphsOf(const QRawFont& raw, const QString& text) {
    Glyphs glyphs;
    glyphs.indexes = raw.glyphIndexesForString(text);
    if (glyphs.indexes.size() != text.size()) return std::nullopt;
    for (const quint32 index : glyphs.indexes) {
        if (index == 0) return std::nullopt;
    }
    const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs.indexes);
    glyphs.positions.reserve(advances.size());
    for (const QPointF& advance : advances) {
        glyphs.positions.push_back(QPointF(glyphs.width, 0));
        glyphs.width += advance.x();
    }
    return glyphs;
}

} // namespace

GlyphLine::GlyphLine(const QFont& font) : font_(font), raw_(rawFontFor(font)) {
    const QFontMetricsF metrics(font_);
    ascent_ = metrics.ascent();
    descent_ = metrics.descent();
}

bool GlyphLine::direct(const QString& text) const {
    return raw_.isValid() && needsNoShaping(text) && glyphsOf(raw_, text).has_value();
}

double GlyphLine::width(const QString& text) const {
    if (raw_.isValid() && needsNoShaping(text)) {
        if (const auto glyphs = glyphsOf(raw_, text)) return glyphs->width;
    }
    return QFontMetricsF(font_).horizontalAdvance(text);
}

void GlyphLine::draw(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QString& text) const {
    if (text.isEmpty()) return;
    std::optional<Glyphs> glyphs;
    if (raw_.isValid() && needsNoShaping(text)) glyphs = glyphsOf(raw_, text);
    if (!glyphs) {
        painter.setFont(font_);
        painter.drawText(box, static_cast<int>(alignment | Qt::TextSingleLine), text);
        return;
    }
    double x = box.left();
    if (alignment & Qt::AlignRight) {
        x = box.right() - glyphs->width;
    } else if (alignment & Qt::AlignHCenter) {
        x = box.left() + (box.width() - glyphs->width) / 2;
    }
    double baseline = box.top() + (box.height() - (ascent_ + descent_)) / 2 + ascent_;
    if (alignment & Qt::AlignTop) {
        baseline = box.top() + ascent_;
    } else if (alignment & Qt::AlignBottom) {
        baseline = box.bottom() - descent_;
    }
    QGlyphRun run;
    run.setRawFont(raw_);
    run.setGlyphIndexes(glyphs->indexes);
    run.setPositions(glyphs->positions);
    painter.drawGlyphRun(QPointF(x, baseline), run);
}

} // namespace veltrane
