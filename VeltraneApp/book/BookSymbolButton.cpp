/*
 * Draws a secondary button whose optional text and symbol are centred together as one block.
 * idealSize() and paintEvent() take the gap and the symbol width from the same helpers, so the
 * space asked for matches what is drawn.
 */
#include "VeltraneApp/book/BookSymbolButton.h"

#include <QFontMetricsF>
#include <QPainter>

#include "VeltraneApp/book/L4InlineOrderRow.h"

namespace veltrane {

BookSymbolButton::BookSymbolButton(BookSymbol symbol, double symbolSize, std::optional<QFont> font,
                                   std::optional<QColor> color, const BookViewEnvironment& environment, QWidget* parent)
    : SecondaryButton(QString(), Size::compact, environment.scheme, environment.contrast, environment.scale, parent),
      symbol_(symbol), symbolSize_(symbolSize), font_(std::move(font)), color_(std::move(color)) {
    // Runs here because the members are set by now and virtual calls reach this class's overrides;
    // neither holds inside the base constructor.
    finishSetup();
}

// A symbol's width depends on the font alone, so a swap needs a repaint but no new layout.
void BookSymbolButton::setSymbol(BookSymbol symbol) {
    if (symbol_ == symbol) return;
    symbol_ = symbol;
    update();
}

QFont BookSymbolButton::labelFont() const { return font_ ? *font_ : SecondaryButton::labelFont(); }

double BookSymbolButton::gap() const { return text().isEmpty() ? 0 : 4 * textScale(); }

QFont BookSymbolButton::symbolFont() const {
    return workspaceFont(symbolSize_, WorkspaceFontWeight::semibold, WorkspaceFontDesign::default_, textScale());
}

QSizeF BookSymbolButton::idealSize() const {
    const QSizeF base = SecondaryButton::idealSize();
    return QSizeF(base.width() + gap() + bookSymbolWidth(symbolFont()), base.height());
}

void BookSymbolButton::paintEvent(QPaintEvent*) {
    const Metrics m = metricsFor(size());
    const Look l = look();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(l.opacity);
    const QRectF bounds = rect();
    fillRounded(painter, bounds, m.radius, l.fill);
    strokeInside(painter, bounds, m.radius, l.borderWidth, l.border);
    // A given colour replaces the look's label colour in every state; the look's opacity still
    // applies to it.
    const QColor colour = color_.value_or(l.label);
    const double textWidth = text().isEmpty() ? 0 : QFontMetricsF(labelFont()).horizontalAdvance(text());
    const double symbolWidth = bookSymbolWidth(symbolFont());
    // With text 40, gap 4 and symbol 8 in a button 100 wide, the block is 52 wide and starts at 50
    // - 26 = 24, with the symbol at 68.
    const double x = bounds.center().x() - (textWidth + gap() + symbolWidth) / 2;
    painter.setPen(colour);
    if (textWidth > 0) {
        // The extra unit of width keeps rounding from making text that fits shrink.
        drawFittedText(painter, QRectF(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text(),
                       labelFont());
    }
    drawBookSymbol(painter, symbol_, QRectF(x + textWidth + gap(), 0, symbolWidth, height()), symbolFont(), colour);
    // Restored so that a dimmed look does not fade the focus mark.
    painter.setOpacity(1);
    drawFocus(painter);
}

} // namespace veltrane
