#include "VeltraneApp/design/ToastView.h"

#include <cmath>

#include <QFontMetricsF>

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "VeltraneApp/design/PlainTextLabel.h"
#include "VeltraneApp/design/SymbolIcons.h"

namespace veltrane {

namespace {

constexpr double kFontSize = 12;
constexpr double kSpacing = 8;
constexpr double kHorizontalPadding = 14;
constexpr double kVerticalPadding = 10;
constexpr double kShadowRadius = 10;
constexpr double kShadowOffset = 3;

} // namespace

ToastView::ToastView(const QString& message, const QString& symbol, ColorScheme scheme, ColorSchemeContrast contrast,
                     double scale, QWidget* parent)
    : QWidget(parent), symbol_(symbol), colors_{scheme, contrast} {
    // Clicks and hovering go to what lies beneath, the toast's own children included.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    stack_ = new WorkspaceHStack(Qt::AlignVCenter, kSpacing, scale, this);
    symbolImage_ = new SymbolImage(symbol, kFontSize, colors_.muted(), scale, this);
    symbolImage_->setAccessibleName(QString());
    messageLabel_ = plainTextLabel(this);
    messageLabel_->setText(message);
    messageLabel_->setWordWrap(true);
    setTextColor(messageLabel_, colors_.text());
    stack_->add(symbolImage_);
    stack_->add(messageLabel_, 1);
    // One element for assistive technology: the message (the symbol is decoration).
    setAccessibleName(message);
    applyWorkspaceTextScale(scale);
}

QString ToastView::message() const { return messageLabel_->text(); }

ToastView::Look ToastView::lookFor(ColorScheme scheme, ColorSchemeContrast contrast) {
    const Palette colors{scheme, contrast};
    return Look{colors.raised(), withOpacity(colors.text(), contrast == ColorSchemeContrast::increased ? 0.3 : 0.075),
                scheme == ColorScheme::dark ? 0.22 : 0.1};
}

void ToastView::applyWorkspaceTextScale(double scale) {
    scale_ = scale;
    stack_->applyWorkspaceTextScale(scale);
    const QMarginsF padding = workspacePadding(workspaceHorizontalEdges, kHorizontalPadding, scale) +
                              workspacePadding(workspaceVerticalEdges, kVerticalPadding, scale);
    // The shadow draws in a margin of the widget outside the capsule.
    stack_->setContentsMargins(qRound(padding.left() + kShadowMargin), qRound(padding.top() + kShadowMargin),
                               qRound(padding.right() + kShadowMargin), qRound(padding.bottom() + kShadowMargin));
    const QFont font = workspaceFont(kFontSize, WorkspaceFontWeight::medium, WorkspaceFontDesign::default_, scale);
    messageLabel_->setFont(font);
    symbolImage_->applyWorkspaceTextScale(scale);
    messageLabel_->setVisible(!messageLabel_->text().isEmpty());
    updateGeometry();
    update();
}

int ToastView::heightForWidth(int width) const { return stack_->heightForWidth(width); }

QSize ToastView::sizeHint() const {
    // The message on one line: a wrapping label's own hint is a narrower, several-line block, which
    // would break a short hint in a wide pane. A host narrower than this gives the toast its own width
    // and the height for it.
    const QMargins margins = stack_->contentsMargins();
    int width = margins.left() + margins.right();
    if (!symbolImage_->isHidden()) width += symbolImage_->sizeHint().width();
    if (!messageLabel_->isHidden()) {
        if (!symbolImage_->isHidden()) width += stack_->spacing();
        // The advance, not the ink's bounds (narrower by the bearings, so the last word wrapped), plus
        // the label's own margins and a pixel for the fractional widths of the drawn text.
        const int margins = 2 * messageLabel_->margin() + messageLabel_->contentsMargins().left() +
                            messageLabel_->contentsMargins().right();
        width += static_cast<int>(std::ceil(QFontMetricsF(messageLabel_->font()).horizontalAdvance(messageLabel_->text()))) + margins + 2;
    }
    return {width, heightForWidth(width)};
}

void ToastView::paintEvent(QPaintEvent*) {
    const Look look = lookFor(colors_.scheme, colors_.contrast);
    const QRectF capsule = QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A soft shadow: rings of falling opacity around the capsule, moved down by the offset.
    const QRectF shadow = capsule.translated(0, kShadowOffset);
    const int rings = 8;
    for (int ring = rings; ring >= 1; --ring) {
        const double spread = kShadowRadius * ring / rings;
        QColor color(Qt::black);
        color.setAlphaF(static_cast<float>(look.shadowOpacity / rings * (1.0 - (ring - 1.0) / rings)));
        QPainterPath path;
        path.addRoundedRect(shadow.adjusted(-spread, -spread, spread, spread), kCornerRadius + spread,
                            kCornerRadius + spread);
        painter.fillPath(path, color);
    }
    QPainterPath body;
    body.addRoundedRect(capsule, kCornerRadius, kCornerRadius);
    painter.fillPath(body, look.fill);
    // The border lies inside the capsule's edge.
    painter.setPen(QPen(look.border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(capsule.adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius - 0.5, kCornerRadius - 0.5);
}

} // namespace veltrane
