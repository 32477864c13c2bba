/*
 * Every question about the layout is answered by measuring the text afresh, and no result is
 * stored. stackedAt() compares the joined text at full size with a width; the line texts, the
 * fitted fonts, heightForWidth() and paintEvent() all follow from that one test, so the height
 * reported for a width matches the form painted at it. scale_ feeds every font and the line gap,
 * so a change to it has to go through applyWorkspaceTextScale().
 */
#include "VeltraneApp/design/PositionTableValue.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace veltrane {

PositionTableValue::PositionTableValue(QString text, std::optional<QString> detail, QString separator,
                                       std::optional<QColor> color, Palette palette, double scale, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), detail_(std::move(detail)), separator_(std::move(separator)),
      color_(std::move(color)), palette_(palette) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // A tooltip guesses whether its string is rich text; converting it first keeps characters such
    // as < literal and lets long values wrap.
    setToolTip(Qt::convertFromPlainText(fullText(), Qt::WhiteSpaceNormal));
    setAccessibleName(fullText());
    applyWorkspaceTextScale(scale);
}

QString PositionTableValue::fullText() const { return detail_ ? text_ + separator_ + *detail_ : text_; }

QFont PositionTableValue::font(double size) const {
    return workspaceFont(size, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale_);
}

double PositionTableValue::joinedWidth() const {
    return QFontMetricsF(font(primarySize)).horizontalAdvance(fullText());
}

bool PositionTableValue::stackedAt(int width) const { return detail_ && joinedWidth() > width; }

QString PositionTableValue::primaryLine() const {
    if (!stacked()) return detail_ ? fullText() : text_;
    // A slash stays on the upper line, so "5" and "10" stack as "5/" over "10"; any other
    // separator appears on neither line.
    return separator_ == QStringLiteral("/") ? text_ + QStringLiteral("/") : text_;
}

QString PositionTableValue::secondaryLine() const { return stacked() ? *detail_ : QString(); }

QColor PositionTableValue::primaryColor() const { return color_.value_or(palette_.text()); }

QColor PositionTableValue::secondaryColor() const { return color_.value_or(palette_.muted()); }

QFont PositionTableValue::fitted(const QString& line, double size, double width) const {
    const double natural = QFontMetricsF(font(size)).horizontalAdvance(line);
    if (natural <= width || natural <= 0) return font(size);
    // For a natural width of 100, a width of 80 turns size 11 into 8.8; a width of 50 stops at the
    // 0.7 floor, giving 7.7, and paintEvent() elides what still overflows.
    const double factor = std::max(minimumScale, width / natural);
    return font(size * factor);
}

QFont PositionTableValue::primaryFont() const {
    // The joined line is only ever shown at its ideal size: it is chosen only when it fits.
    return fitted(primaryLine(), primarySize, width());
}

void PositionTableValue::applyWorkspaceTextScale(double scale) {
    scale_ = scale;
    // font() reads scale_, so the assignment comes first.
    setFont(font(primarySize));
    updateGeometry();
    update();
}

QSize PositionTableValue::sizeHint() const {
    const double width = detail_ ? joinedWidth() : QFontMetricsF(font(primarySize)).horizontalAdvance(text_);
    // Rounding up keeps the hint on one line: 84.3 becomes 85, and 84.3 > 85 is false.
    return QSize(static_cast<int>(std::ceil(width)), heightForWidth(static_cast<int>(std::ceil(width))));
}

// At width 0 a non-empty value with a detail counts as stacked, so the minimum height has room for
// both lines.
QSize PositionTableValue::minimumSizeHint() const { return QSize(0, heightForWidth(0)); }

int PositionTableValue::heightForWidth(int width) const {
    const double primary = QFontMetricsF(font(primarySize)).height();
    if (!stackedAt(width)) return static_cast<int>(std::ceil(primary));
    const double secondary = QFontMetricsF(font(secondarySize)).height();
    return static_cast<int>(std::ceil(primary + workspaceLength(lineSpacing, scale_) + secondary));
}

void PositionTableValue::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double width = this->width();
    const auto drawLine = [&](const QString& line, const QFont& lineFont, const QColor& color, double top) {
        const QFontMetricsF metrics(lineFont);
        painter.setFont(lineFont);
        painter.setPen(color);
        // drawText() places the baseline, so the ascent is added to the line's top.
        painter.drawText(QPointF(0, top + metrics.ascent()), metrics.elidedText(line, Qt::ElideRight, width));
        return metrics.height();
    };
    const bool twoLines = stacked();
    const QFont primaryFont = this->primaryFont();
    const double primaryHeight = QFontMetricsF(primaryFont).height();
    const double secondaryHeight = twoLines ? QFontMetricsF(font(secondarySize)).height() : 0;
    const double contentHeight =
        twoLines ? primaryHeight + workspaceLength(lineSpacing, scale_) + secondaryHeight : primaryHeight;
    // Centred with the primary line's fitted height, which may be less than heightForWidth()
    // allowed for.
    double top = (height() - contentHeight) / 2;
    top += drawLine(primaryLine(), primaryFont, primaryColor(), top);
    if (twoLines) {
        top += workspaceLength(lineSpacing, scale_);
        drawLine(secondaryLine(), fitted(secondaryLine(), secondarySize, width), secondaryColor(), top);
    }
}

} // namespace veltrane
