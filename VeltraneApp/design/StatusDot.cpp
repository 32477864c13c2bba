/*
 * Paints an antialiased ellipse filling the widget's rectangle, so it is round only while the
 * widget is kept square; mouse events pass to what lies beneath.
 */
#include "VeltraneApp/design/StatusDot.h"

#include <QPainter>

namespace veltrane {

StatusDot::StatusDot(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void StatusDot::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

void StatusDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(QRectF(rect()));
}

} // namespace veltrane
