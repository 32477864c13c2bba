/*
 * Sizes, colours and paints the two book buttons on top of StyledButton. In both, a static
 * lookFor() turns state and palette into a look, and paintEvent() applies that look's opacity
 * first, so that fill, label and focus mark fade together. The size comes from labelFont() plus
 * insets, and painting shrinks the box by the same insets. The outlined button draws its own text
 * or symbol, while the flat one hands its box to paintLabel().
 */
#include "VeltraneApp/book/L4OrderButtons.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace veltrane {

L4OrderDetailButton::L4OrderDetailButton(const QString& text, bool selected, ColorScheme scheme,
                                         ColorSchemeContrast contrast, double scale, QWidget* parent)
    : StyledButton(text, scheme, contrast, scale, parent), selected_(selected) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    // Called here because virtual calls made while the base constructor runs would not reach this
    // class's labelFont() and idealSize().
    finishSetup();
}

void L4OrderDetailButton::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

// Symbol and text differ in font and width, so a change repeats the setup as well as the repaint;
// setSelected() alters colours alone and only repaints. An empty symbol brings the text back.
void L4OrderDetailButton::setSymbol(std::optional<BookSymbol> symbol, double symbolSize) {
    if (symbol_ == symbol && symbolSize_ == symbolSize) return;
    symbol_ = symbol;
    symbolSize_ = symbolSize;
    finishSetup();
    update();
}

// Pressed and selected share one fill, so pressing a selected button does not change its look.
L4OrderDetailButton::Look L4OrderDetailButton::lookFor(bool selected, bool pressed, bool enabled,
                                                       const Palette& colors) {
    const double border = colors.contrast == ColorSchemeContrast::increased ? 0.4 : 0.18;
    return Look{colors.text(), withOpacity(colors.text(), pressed || selected ? 0.16 : 0.06),
                withOpacity(colors.text(), border), enabled ? 1.0 : 0.45};
}

QFont L4OrderDetailButton::labelFont() const {
    if (symbol_) return workspaceFont(symbolSize_, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, textScale());
    return workspaceFont(9, WorkspaceFontWeight::regular, WorkspaceFontDesign::monospaced, textScale());
}

QSizeF L4OrderDetailButton::idealSize() const {
    const double s = textScale();
    const QSizeF label = symbol_ ? QSizeF(bookSymbolWidth(labelFont()), QFontMetricsF(labelFont()).height()) : labelSize();
    // The label is measured in a font that already carries the text scale, so only the insets and
    // the minimum are multiplied. At scale 1, a label 12 high gives 12 + 4 = 16 and is raised to
    // 20; at scale 1.5 the minimum is 30.
    return QSizeF(label.width() + 2 * horizontalInset * s,
                  std::max(label.height() + 2 * verticalInset * s, minimumHeight * s));
}

void L4OrderDetailButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Look l = look();
    painter.setOpacity(l.opacity);
    const QRectF shape = QRectF(rect());
    fillRounded(painter, shape, radius, l.fill);
    strokeInside(painter, shape, radius, 1, l.border);
    const double s = textScale();
    const QRectF box = shape.adjusted(horizontalInset * s, verticalInset * s, -horizontalInset * s, -verticalInset * s);
    if (symbol_) {
        drawBookSymbol(painter, *symbol_, box, labelFont(), l.label);
    } else {
        painter.setPen(l.label);
        drawFittedText(painter, box, Qt::AlignCenter, text(), labelFont());
    }
    drawFocus(painter);
}

InlineOrderButton::InlineOrderButton(ColorScheme scheme, ColorSchemeContrast contrast, double scale, QWidget* parent)
    : StyledButton(QString(), scheme, contrast, scale, parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
}

InlineOrderButton::Look InlineOrderButton::lookFor(bool pressed, bool enabled, const Palette& colors) {
    return Look{withOpacity(colors.text(), pressed ? 0.12 : 0.035), enabled ? 1.0 : 0.45};
}

QFont InlineOrderButton::labelFont() const {
    return workspaceFont(11, WorkspaceFontWeight::regular, WorkspaceFontDesign::monospaced, textScale());
}

QSizeF InlineOrderButton::idealSize() const {
    const double s = textScale();
    // Zero width leaves the width to the layout through the Expanding policy; only the height
    // follows the font.
    return QSizeF(0, QFontMetricsF(labelFont()).height() + 2 * inset * s);
}

void InlineOrderButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Look l = look();
    painter.setOpacity(l.opacity);
    painter.fillRect(rect(), l.fill);
    const double s = textScale();
    paintLabel(painter, QRectF(rect()).adjusted(inset * s, inset * s, -inset * s, -inset * s));
    drawFocus(painter);
}

} // namespace veltrane
