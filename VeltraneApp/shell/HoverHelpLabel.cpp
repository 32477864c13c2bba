#include "VeltraneApp/shell/HoverHelpLabel.h"

#include <QPainter>
#include <QPen>
#include <QTextDocument>

namespace veltrane {

HoverHelpLabel::HoverHelpLabel(const QString& title, const QString& help, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setContentsMargins(0, 0, 0, underlineGap);
    setTitle(title);
    setHelp(help);
}

void HoverHelpLabel::setTitle(const QString& title) {
    setText(title);
    setAccessibleName(title);
}

void HoverHelpLabel::setHelp(const QString& help) {
    help_ = help;
    // A tooltip that looks like markup is shown as rich text; converting the plain text to rich text
    // (escaped, in a paragraph) shows it exactly as written.
    setToolTip(help.isEmpty() ? QString() : Qt::convertFromPlainText(help, Qt::WhiteSpaceNormal));
    setAccessibleDescription(help);
}

QLineF HoverHelpLabel::underline() const {
    // A line one point high along the lower edge: its stroke's centre is half a point above the edge.
    const double y = height() - 0.5;
    return QLineF(0, y, width(), y);
}

void HoverHelpLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    QPainter painter(this);
    QPen pen(palette().color(foregroundRole()), 1.0, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    pen.setDashPattern({2.0, 2.0});  // in pen widths: 2 points drawn, 2 skipped
    pen.setDashOffset(0);
    painter.setPen(pen);
    painter.drawLine(underline());
}

} // namespace veltrane
