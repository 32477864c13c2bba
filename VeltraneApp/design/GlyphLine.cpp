#include "VeltraneApp/design/GlyphLine.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QHash>
#include <QList>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QTextLayout>
#include <QTextOption>
#include <QThread>

namespace veltrane {

namespace {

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

// A text shaped by Qt's layout: its glyph runs with their positions from the line's top left, the
// line's ascent and the text's advance.
struct Shaped {
    QList<QGlyphRun> runs;
    double ascent = 0;
    double width = 0;
};

thread_local std::uint64_t shapingCount = 0;

// A line width no single line of text reaches.
constexpr double kUnbounded = 1e6;

bool breaksLines(const QString& text) {
    for (const QChar c : text) {
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            return true;
        }
    }
    return false;
}

} // namespace

// What one font keeps: its raw font, metrics and the texts shaped and cut in it.
struct GlyphLine::Kept {
    explicit Kept(const QFont& f) : font(f), raw(QRawFont::fromFont(f)) {
        const QFontMetricsF metrics(font);
        ascent = metrics.ascent();
        descent = metrics.descent();
    }

    // Texts are kept in two generations of at most kKeptTexts each: a text asked for again is found in
    // the newer or moved up from the older, and when the newer is full the older is forgotten and the
    // newer takes its place. Texts still painted stay shaped; texts painted for a moment only (a block
    // number that changes with every block) never hold more than the two generations.
    const Shaped& shaped(const QString& text) {
        if (const auto found = texts.constFind(text); found != texts.constEnd()) return *found;
        if (texts.size() >= kKeptTexts) {
            older = std::move(texts);
            texts = QHash<QString, Shaped>();
        }
        if (const auto found = older.find(text); found != older.end()) {
            Shaped moved = std::move(*found);
            older.erase(found);
            return *texts.insert(text, std::move(moved));
        }
        ++shapingCount;
        QTextLayout layout(text, font);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        // From the left edge whatever the script's direction, as a painter lays out a left-aligned line.
        option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid()) {
            line.setLineWidth(kUnbounded);
            line.setPosition(QPointF(0, 0));
        }
        layout.endLayout();
        Shaped shaped;
        if (line.isValid()) {
            shaped.ascent = line.ascent();
            shaped.runs = line.glyphRuns();
        }
        // The same advance the font's metrics give, trailing spaces included.
        shaped.width = QFontMetricsF(font).horizontalAdvance(text);
        return *texts.insert(text, std::move(shaped));
    }

    QFont font;
    QRawFont raw;
    double ascent = 0;
    double descent = 0;
    QHash<QString, Shaped> texts;
    QHash<QString, Shaped> older;
    // Cut texts by text and width in 1/64 pt.
    QHash<std::pair<QString, qint64>, QString> cut;
};

namespace {

struct Fonts {
    std::vector<std::shared_ptr<GlyphLine::Kept>> kept;
    bool watching = false;
};

thread_local Fonts fonts;

// Making a raw font costs tens of microseconds and shaping a text several times drawing it: the few
// fonts a view paints with are kept with their texts.
std::shared_ptr<GlyphLine::Kept> keptFor(const QFont& font) {
    if (!fonts.watching) {
        if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
            application && application->thread() == QThread::currentThread()) {
            // Fonts added or removed may resolve a kept font to other glyphs.
            QObject::connect(application, &QGuiApplication::fontDatabaseChanged, [] { fonts.kept.clear(); });
            fonts.watching = true;
        }
    }
    for (auto it = fonts.kept.begin(); it != fonts.kept.end(); ++it) {
        if ((*it)->font == font) {
            // The most recent first, so the fonts of a frame are found at once.
            if (it != fonts.kept.begin()) std::rotate(fonts.kept.begin(), it, it + 1);
            return fonts.kept.front();
        }
    }
    if (fonts.kept.size() >= 32) fonts.kept.pop_back();
    fonts.kept.insert(fonts.kept.begin(), std::make_shared<GlyphLine::Kept>(font));
    return fonts.kept.front();
}

} // namespace

GlyphLine::GlyphLine(const QFont& font) : kept_(keptFor(font)) {}

const QFont& GlyphLine::font() const { return kept_->font; }

std::uint64_t GlyphLine::shapings() { return shapingCount; }

bool GlyphLine::direct(const QString& text) const {
    return kept_->raw.isValid() && needsNoShaping(text) && glyphsOf(kept_->raw, text).has_value();
}

double GlyphLine::width(const QString& text) const {
    if (text.isEmpty()) return 0;
    if (kept_->raw.isValid() && needsNoShaping(text)) {
        if (const auto glyphs = glyphsOf(kept_->raw, text)) return glyphs->width;
    }
    return kept_->shaped(text).width;
}

QString GlyphLine::elided(const QString& text, double width) const {
    if (text.isEmpty() || this->width(text) <= width) return text;
    const std::pair<QString, qint64> key{text, static_cast<qint64>(width * 64)};
    if (const auto found = kept_->cut.constFind(key); found != kept_->cut.constEnd()) return *found;
    if (kept_->cut.size() >= kKeptTexts) kept_->cut.clear();
    return *kept_->cut.insert(key, QFontMetricsF(kept_->font).elidedText(text, Qt::ElideRight, width));
}

void GlyphLine::draw(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QString& text) const {
    if (text.isEmpty()) return;
    const Kept& kept = *kept_;
    if (breaksLines(text)) {
        // Qt's single-line drawing turns breaks and tabs into spaces of its own; such texts are rare.
        painter.setFont(kept.font);
        painter.drawText(box, static_cast<int>(alignment | Qt::TextSingleLine), text);
        return;
    }
    std::optional<Glyphs> glyphs;
    if (kept.raw.isValid() && needsNoShaping(text)) glyphs = glyphsOf(kept.raw, text);
    const Shaped* shaped = glyphs ? nullptr : &kept_->shaped(text);
    const double width = glyphs ? glyphs->width : shaped->width;
    double x = box.left();
    if (alignment & Qt::AlignRight) {
        x = box.right() - width;
    } else if (alignment & Qt::AlignHCenter) {
        x = box.left() + (box.width() - width) / 2;
    }
    double baseline = box.top() + (box.height() - (kept.ascent + kept.descent)) / 2 + kept.ascent;
    if (alignment & Qt::AlignTop) {
        baseline = box.top() + kept.ascent;
    } else if (alignment & Qt::AlignBottom) {
        baseline = box.bottom() - kept.descent;
    }
    if (shaped) {
        // The runs' positions are the line's: its baseline sits at its ascent.
        const QPointF origin(x, baseline - shaped->ascent);
        for (const QGlyphRun& run : shaped->runs) painter.drawGlyphRun(origin, run);
        return;
    }
    QGlyphRun run;
    run.setRawFont(kept.raw);
    run.setGlyphIndexes(glyphs->indexes);
    run.setPositions(glyphs->positions);
    painter.drawGlyphRun(QPointF(x, baseline), run);
}

} // namespace veltrane
