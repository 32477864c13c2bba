#pragma once

// The fixed colours of the book views and the small pictures they draw. The side, warning and panel
// colours depend on the colour scheme alone: the contrast setting does not change them. Everything
// else comes from the Palette.

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include "VeltraneApp/design/ColorScheme.h"
#include <string>

#include "VeltraneCore/l4/L4BookModel.h"

class QPainter;

namespace veltrane {

struct BookColors {
    static QColor bid(ColorScheme scheme);
    static QColor ask(ColorScheme scheme);
    static QColor side(L4OrderIdentity::Side side, ColorScheme scheme);
    // A level's flash at full strength: the side colour at 0.22 in the light scheme, a darker colour of
    // its own in the dark one.
    static QColor flash(bool ask, ColorScheme scheme);
    static QColor warning(ColorScheme scheme);
    // The column's background, at opacity 0.45.
    static QColor panel(ColorScheme scheme);
};

// Pictures drawn with lines in the given colour, centred in `box` at the size of `font` (the symbol's
// nominal size is the font's pixel size).
enum class BookSymbol { chevronDown, chevronRight, checkmark, copy, person, close, swap };
void drawBookSymbol(QPainter& painter, BookSymbol symbol, const QRectF& box, const QFont& font, const QColor& color);
// The width a symbol takes at the font's size.
double bookSymbolWidth(const QFont& font);

// Draws `text` in one line in `box`, aligned as asked; when it does not fit the font shrinks down to
// `minimumScale` of its size and then the text is cut with "…". Plain text only. Returns the box the
// drawn text's advance takes (empty when nothing was drawn).
QRectF drawFittedText(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QString& text, QFont font,
                    double minimumScale = 0.7);

// A plain-text tooltip (Qt reads tooltips that look like markup as rich text).
QString plainToolTip(const QString& text);

inline QString bookText(const std::string& text) { return QString::fromStdString(text); }

} // namespace veltrane
