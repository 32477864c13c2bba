/*
 * Paints a figure whose changed characters slide vertically while the unchanged ones stand still.
 * setNumericText() keeps the old text in from_, starts the animation and sets the new text; each
 * tick requests a repaint, and paintEvent() draws both texts from the current progress. A
 * non-empty from_ marks a roll as running, so every path that ends a roll clears it. Its length
 * must equal that of text(), because painting indexes both by the same position.
 */
#include "VeltraneApp/design/NumericTextLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVariantAnimation>

#include "VeltraneApp/design/Motion.h"

namespace veltrane {

NumericTextLabel::NumericTextLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    roll_ = new QVariantAnimation(this);
    roll_->setStartValue(0.0);
    roll_->setEndValue(1.0);
    roll_->setDuration(Motion::normal().durationMs);
    roll_->setEasingCurve(Motion::normal().curve);
    connect(roll_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // Reached when the roll runs to its end. stop() does not emit finished, so the methods that
    // call it clear from_ themselves.
    connect(roll_, &QVariantAnimation::finished, this, [this] {
        from_.clear();
        update();
    });
}

NumericTextLabel::~NumericTextLabel() = default;

void NumericTextLabel::setNumericText(const QString& next, bool rolls) {
    const QString previous = text();
    // Setting the same text again leaves a running roll undisturbed.
    if (previous == next) return;
    // A change in mid-roll drops that roll; the next one starts from the last full text, not from
    // half-moved characters.
    roll_->stop();
    from_.clear();
    // Only a figure of the same length rolls digit by digit; anything else is a new figure.
    if (rolls && !reduceMotion_ && isVisible() && !previous.isEmpty() && previous.size() == next.size()) {
        from_ = previous;
        roll_->start();
    }
    setText(next);
}

void NumericTextLabel::setReduceMotion(bool reduceMotion) {
    reduceMotion_ = reduceMotion;
    if (reduceMotion_ && rolling()) {
        roll_->stop();
        from_.clear();
        update();
    }
}

bool NumericTextLabel::rolling() const { return !from_.isEmpty(); }

double NumericTextLabel::rollProgress() const { return rolling() ? roll_->currentValue().toDouble() : 1.0; }

void NumericTextLabel::advanceRoll(int ms) {
    if (!rolling()) return;
    if (ms >= roll_->duration()) {
        roll_->setCurrentTime(roll_->duration());
        roll_->stop();
        from_.clear();
        update();
        return;
    }
    roll_->setCurrentTime(ms);
}

void NumericTextLabel::paintEvent(QPaintEvent* event) {
    if (!rolling()) {
        QLabel::paintEvent(event);
        return;
    }
    const double progress = rollProgress();
    const QString now = text();
    QPainter painter(this);
    painter.setClipRect(contentsRect());
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetricsF metrics(font());
    const QRectF area = contentsRect();
    const double baseline = area.top() + (area.height() - metrics.height()) / 2 + metrics.ascent();
    const double travel = metrics.height();
    const double width = metrics.horizontalAdvance(now);
    double x = area.left();
    if (alignment() & Qt::AlignRight) x = area.right() + 1 - width;
    if (alignment() & Qt::AlignHCenter) x = area.left() + (area.width() - width) / 2;
    for (qsizetype i = 0; i < now.size(); ++i) {
        const QString next(now.at(i));
        const QString before(from_.at(i));
        if (next == before) {
            painter.setOpacity(1);
            painter.drawText(QPointF(x, baseline), next);
        } else {
            // The old character leaves upward and fades; the new one rises into place.
            painter.setOpacity(1 - progress);
            // With a travel of 20 and a progress of 0.25, the old character stands 5 above the
            // baseline at opacity 0.75 and the new one 15 below it at 0.25.
            painter.drawText(QPointF(x, baseline - progress * travel), before);
            painter.setOpacity(progress);
            painter.drawText(QPointF(x, baseline + (1 - progress) * travel), next);
        }
        x += metrics.horizontalAdvance(next);
    }
}

} // namespace veltrane
