/*
 * Draws a tool button in two layers: the style paints the frame, and the text and chevron are
 * painted over it by hand. Margin, gap and chevron size derive from the font in both sizeHint()
 * and paintEvent(), so a change to one has to be made in the other or the text no longer fits.
 */
#include "VeltraneApp/design/MenuPickerButton.h"

#include <algorithm>

#include <QPainter>
#include <QStyle>
#include <QStyleOptionToolButton>

#include "VeltraneApp/design/PickerAccessible.h"
#include "VeltraneApp/design/SymbolIcons.h"

namespace veltrane {

namespace {

// The gap between the text and the chevron, and the button's inner margins, in font heights.
constexpr double kGap = 0.35;
constexpr double kMargin = 0.3;

} // namespace

MenuPickerButton::MenuPickerButton(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    // A press opens the menu at once, without triggering an action of the button's own.
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    // A screen reader sees a picker of the menu's entries.
    setPickerSelection(this, -1);
}

void MenuPickerButton::paintFrame(QStyleOptionToolButton option, QPainter& painter, const QWidget* button) {
    // `option` is passed by value, so clearing these flags and the text leaves the caller's copy
    // intact.
    option.features &= ~QStyleOptionToolButton::HasMenu;
    option.features &= ~QStyleOptionToolButton::MenuButtonPopup;
    option.text.clear();
    button->style()->drawComplexControl(QStyle::CC_ToolButton, &option, &painter, button);
}

QColor MenuPickerButton::chevronInk(QColor ink, bool enabled) {
    // Scales the alpha the colour already has: 0.8 becomes 0.36.
    if (!enabled) ink.setAlphaF(ink.alphaF() * 0.45F);
    return ink;
}

// A cap height of 10 gives 11; one of 4 would give 4 and is raised to 6.
int MenuPickerButton::chevronSide() const { return std::max(6, qRound(fontMetrics().capHeight() * 1.1)); }

QSize MenuPickerButton::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    // With a font height of 20, a text 50 wide and a chevron of 11, the margin is 6 and the gap 7:
    // 50 + 2 + 7 + 11 + 12 = 82 wide and 32 high.
    const int margin = qRound(metrics.height() * kMargin);
    // A pixel or two over the advance: the drawn text's fractional widths never elide the title.
    const int width =
        metrics.horizontalAdvance(text()) + 2 + qRound(metrics.height() * kGap) + chevronSide() + 2 * margin;
    return {width, metrics.height() + 2 * margin};
}

void MenuPickerButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    paintFrame(option, painter, this);

    const QFontMetrics metrics = fontMetrics();
    const int margin = qRound(metrics.height() * kMargin);
    const int side = chevronSide();
    const QColor ink = chevronInk(palette().color(QPalette::ButtonText), isEnabled());
    // At that width of 82 the right side gives up 6 + 11 + 7 = 24 and the left 6, which leaves 52
    // for a text of 50. A narrower button elides the text and keeps the chevron whole.
    const QRect textArea = rect().adjusted(margin, 0, -(margin + side + qRound(metrics.height() * kGap)), 0);
    painter.setPen(ink);
    painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     metrics.elidedText(text(), Qt::ElideRight, textArea.width()));
    const QPixmap chevron = SymbolIcons::pixmap(QStringLiteral("chevron.down"), ink, side, devicePixelRatioF());
    // Without a chevron image the text is still drawn, and the chevron's space stays empty.
    if (!chevron.isNull()) {
        painter.drawPixmap(QPoint(width() - margin - side, (height() - side) / 2), chevron);
    }
}

} // namespace veltrane
