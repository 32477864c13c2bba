/*
 * Sizes and paints a bordered button from two static tables: metricsFor gives the lengths of a
 * size, lookFor the colours and opacity of a state. Both are looked up afresh at each layout and
 * paint, so only the size and role are stored here. The base class calls labelFont and
 * scaleChanged from finishSetup, and idealSize when a layout asks for the size hint.
 */
#include "VeltraneApp/design/SecondaryButton.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace veltrane {

SecondaryButton::SecondaryButton(const QString& text, Size size, ColorScheme scheme, ColorSchemeContrast contrast,
                                 double scale, QWidget* parent)
    : StyledButton(text, scheme, contrast, scale, parent), size_(size) {
    setSizePolicy(metricsFor(size).fillsWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    finishSetup();
}

SecondaryButton::Metrics SecondaryButton::metricsFor(Size size) {
    // The values follow the field order of Metrics. Before scaling, a regular label up to 18 high
    // plus twice 10 of padding gives 38, above the minimum of 28; a compact label 12 high gives 12
    // + 14 = 26 and is raised to 28.
    switch (size) {
    case Size::regular:
        return Metrics{12, 8, 12, 10, 18, 0, 28, std::nullopt, true};
    case Size::compact:
        return Metrics{12, 6, 10, 7, 0, 0, 28, std::nullopt, false};
    case Size::table:
        return Metrics{11, 6, 8, 0, 0, 52, 28, 28.0, false};
    }
    // Reached only by a value outside the enumerators; the regular case returns, so the call goes
    // no deeper.
    return metricsFor(Size::regular);
}

void SecondaryButton::setRole(Role role) {
    if (role == role_) return;
    role_ = role;
    // The role changes the label's weight and so possibly its width: the font and size hint must
    // be renewed, not just the colours.
    finishSetup();
    update();
}

SecondaryButton::Look SecondaryButton::lookFor(bool pressed, bool enabled, const Palette& colors, Role role) {
    const bool increased = colors.contrast == ColorSchemeContrast::increased;
    return Look{role == Role::destructive ? colors.negative() : colors.text(), withOpacity(colors.text(), pressed ? 0.14 : 0.07),
                withOpacity(colors.text(), increased ? 0.4 : 0.18), 1, enabled ? 1.0 : 0.45};
}

QFont SecondaryButton::labelFont() const {
    return workspaceFont(metricsFor(size_).fontSize,
                         role_ == Role::destructive ? WorkspaceFontWeight::bold : WorkspaceFontWeight::semibold,
                         WorkspaceFontDesign::default_, textScale());
}

QSizeF SecondaryButton::idealSize() const {
    const Metrics m = metricsFor(size_);
    const double s = textScale();
    const QSizeF label = labelSize();
    // Label frame, then the paddings, then the frames after padding.
    double width = label.width() + 2 * workspaceLength(m.horizontalPadding, s);
    double height = std::max(label.height(), workspaceLength(m.labelMinimumHeight, s)) +
                    2 * workspaceLength(m.verticalPadding, s);
    width = std::max(width, workspaceLength(m.minimumWidth, s));
    height = std::max(height, workspaceLength(m.minimumHeight, s));
    if (m.fixedHeight) {
        // Replaces the computed height even when the label needs more.
        height = workspaceLength(*m.fixedHeight, s);
    }
    return QSizeF(width, height);
}

void SecondaryButton::scaleChanged() {
    const Metrics m = metricsFor(size_);
    if (m.fixedHeight) {
        // However large the label, the row keeps its height.
        setFixedHeight(static_cast<int>(std::lround(workspaceLength(*m.fixedHeight, textScale()))));
    }
}

void SecondaryButton::paintEvent(QPaintEvent*) {
    const Metrics m = metricsFor(size_);
    const Look l = look();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(l.opacity);
    const QRectF bounds = rect();
    fillRounded(painter, bounds, m.radius, l.fill);
    strokeInside(painter, bounds, m.radius, l.borderWidth, l.border);
    painter.setFont(labelFont());
    painter.setPen(l.label);
    painter.drawText(bounds, Qt::AlignCenter | Qt::TextSingleLine, text());
    // Back to full opacity, so the focus frame is not faded with the rest.
    painter.setOpacity(1);
    drawFocus(painter);
}

} // namespace veltrane
