#include "VeltraneApp/design/WorkspaceCheckBox.h"

#include <QApplication>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace veltrane {

namespace {

// The toolkit's style with the check box's box scaled and its disabled state dimmed.
class CheckBoxStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        const int base = QProxyStyle::pixelMetric(metric, option, widget);
        const auto* box = qobject_cast<const WorkspaceCheckBox*>(widget);
        if (box == nullptr) return base;
        switch (metric) {
        case PM_IndicatorWidth:
        case PM_IndicatorHeight:
        case PM_CheckBoxLabelSpacing: return qRound(base * box->scale());
        default: return base;
        }
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element != PE_IndicatorCheckBox || option == nullptr) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        painter->save();
        if (!(option->state & State_Enabled)) painter->setOpacity(painter->opacity() * WorkspaceCheckBox::kDisabledOpacity);
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (qobject_cast<const WorkspaceCheckBox*>(widget) != nullptr) {
            // The toolkit outlines the box with a shade of the window colour, which on a dark window is
            // all but invisible: the box's edge is drawn in the text colour, faded like a hairline.
            QColor edge = option->palette.color(QPalette::WindowText);
            edge.setAlphaF(edge.alphaF() * 0.55F);
            painter->setPen(QPen(edge, 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        }
        painter->restore();
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element == CE_CheckBoxLabel && option != nullptr && !(option->state & State_Enabled)) {
            painter->save();
            painter->setOpacity(painter->opacity() * WorkspaceCheckBox::kDisabledOpacity);
            QProxyStyle::drawControl(element, option, painter, widget);
            painter->restore();
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

// One style for every check box of the application, over the application's own style.
QStyle* checkBoxStyle() {
    static QPointer<QStyle> shared;
    if (shared.isNull()) {
        QStyle* base = QStyleFactory::create(QApplication::style()->name());
        shared = new CheckBoxStyle(base);
        shared->setParent(qApp);
    }
    return shared.data();
}

} // namespace

WorkspaceCheckBox::WorkspaceCheckBox(const QString& text, double scale, QWidget* parent)
    : QCheckBox(text, parent), scale_(scale) {
    setStyle(checkBoxStyle());
}

void WorkspaceCheckBox::applyWorkspaceTextScale(double scale) {
    if (scale == scale_) return;
    scale_ = scale;
    updateGeometry();
    update();
}

} // namespace veltrane
