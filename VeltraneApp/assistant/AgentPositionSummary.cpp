/*
 * Builds and updates the card for one position readout. The constructor creates the child widgets
 * without figures and finishes with setReadout(), so the first display and later updates take the
 * same path. setReadout() stores the readout, then writes the texts and asks the colour methods,
 * which judge the stored copy. Figures that are missing or not a number appear as the unavailable
 * figure. The profit and loss label picks its font while painting, from the width it has at that
 * moment.
 */
#include "VeltraneApp/assistant/AgentPositionSummary.h"

#include <cmath>
#include <string>

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QStringList>
#include <QtMath>

#include "VeltraneApp/design/CoinIcon.h"
#include "VeltraneApp/design/Metric.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/design/PlainTextLabel.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneCore/design/Format.h"
#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/text/l10n/Common.h"

namespace veltrane {

namespace {

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString unavailable() { return fromUtf8(std::string(kUnavailableFigure)); }

} // namespace

// MARK: FittedFigureLabel

FittedFigureLabel::FittedFigureLabel(QFont font, double minimumScale, QWidget* parent)
    : QWidget(parent), font_(std::move(font)), minimumScale_(minimumScale) {
    // Takes whatever width the layout gives but keeps the height from sizeHint(), which is
    // measured at full size, so the card does not change height when the figure shrinks.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The text is painted by hand, so it is also set as the accessible name. The size hint depends on
// it, hence updateGeometry() besides the repaint; an unchanged text costs neither.
void FittedFigureLabel::setText(const QString& text) {
    if (text_ == text) return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void FittedFigureLabel::setColor(const QColor& color) {
    if (color_ == color) return;
    color_ = color;
    update();
}

// Scales the font by available over natural width, but not below the least scale. With a natural
// width of 200 and a least scale of 0.7, a width of 160 gives 0.8, while a width of 100 would give
// 0.5 and is held at 0.7. An empty text has no natural width and returns early, before the
// division.
QFont FittedFigureLabel::shownFont() const {
    const double natural = QFontMetricsF(font_).horizontalAdvance(text_);
    if (natural <= width() || natural <= 0) return font_;
    const double factor = std::max(minimumScale_, static_cast<double>(width()) / natural);
    QFont shrunk = font_;
    shrunk.setPointSizeF(font_.pointSizeF() * factor);
    // Absolute spacing does not follow the point size, so it is scaled by the same factor to keep
    // the proportions of the full-size figure.
    shrunk.setLetterSpacing(QFont::AbsoluteSpacing, font_.letterSpacing() * factor);
    return shrunk;
}

// Measured with the shrunk font: a text that fits comes back whole, and the ellipsis appears when
// the least scale still leaves it too wide.
QString FittedFigureLabel::shownText() const {
    return QFontMetricsF(shownFont()).elidedText(text_, Qt::ElideRight, width());
}

// Uses the full-size font, not shownFont(): a hint taken from the shrunk text would depend on the
// width it is meant to request.
QSize FittedFigureLabel::sizeHint() const {
    const QFontMetricsF metrics(font_);
    return QSize(qCeil(metrics.horizontalAdvance(text_)), qCeil(metrics.height()));
}

// A minimum width of zero lets the layout squeeze the label below its natural width, which is what
// brings the shrinking into play.
QSize FittedFigureLabel::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

// Font and text are worked out on each paint, so a new width needs no resize handler and no cached
// font to invalidate.
void FittedFigureLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(shownFont());
    painter.setPen(color_);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

// MARK: AgentPositionSummary

QColor AgentPositionSummary::gainColor(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QColor::fromRgbF(0.51f, 0.73f, 0.64f) : QColor::fromRgbF(0.17f, 0.45f, 0.34f);
}

QColor AgentPositionSummary::lossColor(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QColor::fromRgbF(0.80f, 0.52f, 0.49f) : QColor::fromRgbF(0.66f, 0.28f, 0.24f);
}

QString AgentPositionSummary::sideText(const PositionReadout& readout) {
    QString side;
    switch (readout.side) {
    case PositionReadout::Side::long_: side = fromUtf8(L10n::Common::long_()); break;
    case PositionReadout::Side::short_: side = fromUtf8(L10n::Common::short_()); break;
    case PositionReadout::Side::unavailable: side = unavailable(); break;
    }
    // Leverage is appended whatever the side is, so an unavailable side with a leverage of 5 reads
    // as the unavailable figure followed by "5×".
    if (readout.leverage) side += QStringLiteral(" ") + QString::number(*readout.leverage) + QChar(0x00D7);
    return side;
}

QString AgentPositionSummary::distanceText(const PositionReadout& readout, const NumberFormattingPreferences& numbers) {
    const auto* distance = std::get_if<PositionReadout::Distance>(&readout.risk);
    // Risk is a variant, and a percentage exists just in its distance alternative. Any other
    // alternative, like an infinite or NaN percentage, ends as the unavailable figure; 12.34 is
    // shown as 12.3%.
    if (distance == nullptr || !std::isfinite(distance->percent)) return unavailable();
    return fromUtf8(NumberDisplay{numbers.selection()}.number(distance->percent, DigitRange{1, 1})) +
           QStringLiteral("%");
}

QColor AgentPositionSummary::pnlColor() const {
    // Gain and loss colours need a fresh account and a real, nonzero figure. A profit of 50 from
    // an account that is not fresh is still printed, but muted, and so is an exact zero. NaN is
    // ruled out before the sign is read.
    if (readout_.accountFresh && readout_.pnl && !readout_.pnl->isNaN() && readout_.pnl->sign() != 0) {
        return readout_.pnl->sign() > 0 ? gainColor(scheme_) : lossColor(scheme_);
    }
    return Palette{scheme_, contrast_}.muted();
}

QColor AgentPositionSummary::distanceColor() const {
    const auto* distance = std::get_if<PositionReadout::Distance>(&readout_.risk);
    // The comparison is strict: a distance exactly at the threshold stays muted. So does NaN,
    // which compares as not less.
    if (distance != nullptr && distance->percent < PositionReadout::highRiskDistance) return lossColor(scheme_);
    return Palette{scheme_, contrast_}.muted();
}

// The number preferences are kept by reference and read again in setReadout(), so they must stay
// alive as long as readouts are set. A changed number style shows with the next readout.
AgentPositionSummary::AgentPositionSummary(const PositionReadout& readout, const NumberFormattingPreferences& numbers,
                                           ColorScheme scheme, ColorSchemeContrast contrast, double scale,
                                           QWidget* parent)
    : QWidget(parent), readout_(readout), numbers_(numbers), scheme_(scheme), contrast_(contrast) {
    setObjectName(QStringLiteral("agentPositionSummary"));
    const Palette colors{scheme, contrast};
    auto* root = new WorkspaceVStack(Qt::AlignLeft, 12, scale, this);

    auto* header = new WorkspaceHStack(Qt::AlignVCenter, std::nullopt, scale);
    icon_ = new CoinIcon(fromUtf8(readout.coin), 20, scale);
    header->add(icon_);
    title_ = plainTextLabel(nullptr);
    applyWorkspaceFont(title_, 13, WorkspaceFontWeight::semibold, WorkspaceFontDesign::default_, scale);
    setTextColor(title_, colors.text());
    header->add(title_);
    // The fixed gap keeps coin and side apart when the card is so narrow that the stretch after it
    // has collapsed.
    header->addSpacing(qRound(workspaceLength(8, scale)));
    header->addStretch(1);
    side_ = plainTextLabel(nullptr);
    applyWorkspaceFont(side_, 10, WorkspaceFontWeight::medium, WorkspaceFontDesign::default_, scale);
    setTextColor(side_, colors.muted());
    header->add(side_);
    root->add(header);

    // Digits of equal width keep the figure from shifting sideways as its value changes.
    QFont figure = monospacedDigitFont(26, WorkspaceFontWeight::medium, scale);
    applyWorkspaceTracking(figure, -0.8, scale);
    pnl_ = new FittedFigureLabel(figure, 0.7);
    root->addWidget(pnl_);

    auto* figures = new WorkspaceHStack(Qt::AlignTop, 22, scale);
    position_ = new Metric(fromUtf8(L10n::Common::position2()), QString(), std::nullopt, scheme, contrast, scale);
    size_ = new Metric(fromUtf8(L10n::Common::size()), QString(), std::nullopt, scheme, contrast, scale);
    distance_ = new Metric(fromUtf8(L10n::Common::liqDistance()), QString(), std::nullopt, scheme, contrast, scale);
    figures->add(position_);
    figures->add(size_);
    figures->add(distance_);
    figures->addStretch(1);
    root->add(figures);

    // Has to come last, since setReadout() uses the icon, labels and metrics created above without
    // checking for null.
    setReadout(readout);
}

// The member is replaced first because pnlColor() and distanceColor() read it, not the parameter.
// The accessible name is put together at the end from the texts the children then show, so a new
// figure must be set before that point.
void AgentPositionSummary::setReadout(const PositionReadout& readout) {
    readout_ = readout;
    const NumberDisplay display{numbers_.selection()};
    if (icon_->symbol() != fromUtf8(readout.coin)) icon_->setSymbol(fromUtf8(readout.coin));
    title_->setText(fromUtf8(readout.coin) + QStringLiteral("-USDC"));
    side_->setText(sideText(readout));
    pnl_->setText(fromUtf8(Format::signedMoney(numbers_, readout.pnl)));
    pnl_->setColor(pnlColor());
    // Absent and NaN are both checked here, before the value is dereferenced for formatting. The
    // notional is held to two decimals, while the size keeps up to 38 significant digits so that
    // small quantities are not rounded away.
    position_->setValue(readout.notional && !readout.notional->isNaN()
                            ? fromUtf8(display.money(*readout.notional, DigitRange{2, 2}))
                            : unavailable());
    size_->setValue(readout.size && !readout.size->isNaN() ? fromUtf8(display.significant(*readout.size, DigitRange{1, 38}))
                                                           : unavailable());
    distance_->setValue(distanceText(readout, numbers_));
    distance_->setColor(distanceColor());
    // Read out as one element.
    setAccessibleName(QStringList{title_->text(), side_->text(), pnl_->text(),
                                  position_->titleLabel()->text() + QStringLiteral(" ") + position_->valueLabel()->text(),
                                  size_->titleLabel()->text() + QStringLiteral(" ") + size_->valueLabel()->text(),
                                  distance_->titleLabel()->text() + QStringLiteral(" ") + distance_->valueLabel()->text()}
                          .join(QStringLiteral(", ")));
}

} // namespace veltrane
