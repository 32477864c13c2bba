/*
 * Paints a tinted button whose one colour serves as the label and, at low opacity, as the rounded
 * fill behind it. Every paint derives the look afresh from the current colour and pressed state,
 * so a colour change needs only a repaint.
 */
#include "VeltraneApp/design/ActionButton.h"

#include <QPainter>

namespace veltrane {
namespace {

constexpr double verticalPadding = 13;

} // namespace

ActionButton::ActionButton(const QString& text, const QColor& color, ColorScheme scheme, double scale,
                           QWidget* parent)
    : StyledButton(text, scheme, ColorSchemeContrast::standard, scale, parent), color_(color) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Runs in this constructor's body, where virtual calls already reach this class's labelFont()
    // and idealSize(); from the base constructor they would not.
    finishSetup();
}

void ActionButton::setColor(const QColor& color) {
    color_ = color;
    update();
}

ActionButton::Look ActionButton::lookFor(const QColor& color, bool pressed) {
    // At rest 12 % of the colour: at 13 % the dark scheme's sell colour on its own fill falls just below
    // a 4.5:1 contrast ("Confirm order" of a sell).
    return Look{color, withOpacity(color, pressed ? 0.22 : 0.12), 8};
}

QFont ActionButton::labelFont() const {
    return workspaceFont(13, WorkspaceFontWeight::semibold, WorkspaceFontDesign::default_, textScale());
}

QSizeF ActionButton::idealSize() const {
    // No horizontal padding, as the expanding policy supplies the width. The height gains 26
    // points before scaling, 13 above and 13 below.
    const QSizeF label = labelSize();
    return QSizeF(label.width(), label.height() + 2 * workspaceLength(verticalPadding, textScale()));
}

void ActionButton::paintEvent(QPaintEvent*) {
    const Look l = look();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    fillRounded(painter, bounds, l.radius, l.fill);
    painter.setFont(labelFont());
    painter.setPen(l.label);
    painter.drawText(bounds, Qt::AlignCenter | Qt::TextSingleLine, text());
    drawFocus(painter);
}

} // namespace veltrane
