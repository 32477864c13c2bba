#include "design/QuietButton.h"

#include <QPainter>

#include <algorithm>

namespace veltrane {
namespace {

constexpr double horizontalPadding = 10;
constexpr double verticalPadding = 7;
constexpr double minimumHeightPoints = 28;

} // namespace

QuietButton::QuietButton(const QString& text, bool selected, ColorScheme scheme, ColorSchemeContrast contrast,
                         double scale, QWidget* parent)
    : StyledButton(text, scheme, contrast, scale, parent), selected_(selected) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    finishSetup();
}

void QuietButton::setSelected(bool selected) {
    selected_ = selected;
    finishSetup();
    update();
}

QuietButton::Look QuietButton::lookFor(bool selected, bool pressed, const Palette& colors) {
    return Look{12,
                selected ? WorkspaceFontWeight::semibold : WorkspaceFontWeight::medium,
                selected ? colors.text() : colors.muted(),
                selected ? withOpacity(colors.text(), 0.07) : QColor(Qt::transparent),
                6,
                pressed ? 0.6 : 1.0};
}

QFont QuietButton::labelFont() const {
    const Look l = look();
    return workspaceFont(l.fontSize, l.weight, WorkspaceFontDesign::default_, textScale());
}

QSizeF QuietButton::idealSize() const {
    const QSizeF label = labelSize();
    const double s = textScale();
    return QSizeF(label.width() + 2 * workspaceLength(horizontalPadding, s),
                  std::max(label.height() + 2 * workspaceLength(verticalPadding, s), workspaceLength(minimumHeightPoints, s)));
}

void QuietButton::paintEvent(QPaintEvent*) {
    const Look l = look();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(l.opacity);
    const QRectF bounds = rect();
    fillRounded(painter, bounds, l.radius, l.fill);
    painter.setFont(labelFont());
    painter.setPen(l.label);
    painter.drawText(bounds, Qt::AlignCenter | Qt::TextSingleLine, text());
    painter.setOpacity(1);
    drawFocus(painter);
}

} // namespace veltrane
