/*
 * Draws the risk estimate of a perpetual order as paired figures, a small distance gauge and a
 * column of notes. The constructor builds the widgets without values, then setRisk stores the
 * figures, has orderRiskMetricsText decide the texts, and present copies both into the widgets.
 * Later updates go through setRisk too, so widgets are refilled, shown or hidden, not rebuilt. The
 * gauge stores a distance and derives its marker's place and colour from it when it paints.
 */
#include "VeltraneApp/ticket/OrderRiskMetrics.h"

#include <algorithm>
#include <cmath>

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "VeltraneApp/design/Metric.h"
#include "VeltraneApp/shell/AccessibleText.h"
#include "VeltraneCore/text/l10n/Common.h"

namespace veltrane {
namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

// A gauge's distance of 30 % or more sits at its left end.
constexpr double kGaugeSpan = 30;
// Below this distance the marker warns.
constexpr double kGaugeWarning = 5;
constexpr double kMarkerDiameter = 6;

} // namespace

// Maps the distance in percent linearly onto the track: 30 gives 0, 15 gives 0.5, 0 gives 1. The
// clamp holds larger and negative distances at the ends; NaN is tested first because clamp would
// pass it through.
double riskGaugeFraction(double distance) {
    if (std::isnan(distance)) return 1;
    return std::clamp(1 - distance / kGaugeSpan, 0.0, 1.0);
}

// NaN needs its own test, since it compares false with the limit and would otherwise get the buy
// colour.
QColor riskGaugeMarkerColor(double distance, ColorScheme scheme) {
    return distance < kGaugeWarning || std::isnan(distance) ? ticketSellColor(scheme) : ticketBuyColor(scheme);
}

// MARK: Gauge

OrderRiskGauge::OrderRiskGauge(const Palette& colors, double scale, QWidget* parent)
    : QWidget(parent), colors_(colors), scale_(scale) {
    setObjectName(QStringLiteral("riskGauge"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    applyWorkspaceTextScale(scale);
}

void OrderRiskGauge::setDistance(double distance) {
    distance_ = distance;
    update();
}

// The marker travels over the width less its own diameter, so it stays whole at both ends: at
// width 206 and diameter 6, a distance of 15 puts its left edge at 100. In a widget narrower than
// the marker the travel is negative, and the max holds it at 0.
QRectF OrderRiskGauge::markerRect() const {
    const double diameter = workspaceLength(kMarkerDiameter, scale_);
    const double x = std::max(0.0, (width() - diameter) * riskGaugeFraction(distance_));
    return {x, (height() - diameter) / 2, diameter, diameter};
}

void OrderRiskGauge::applyWorkspaceTextScale(double scale) {
    scale_ = scale;
    setFixedHeight(qRound(workspaceLength(kMarkerDiameter, scale)));
    update();
}

void OrderRiskGauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double track = workspaceLength(2, scale_);
    const QRectF trackRect(0, (height() - track) / 2, width(), track);
    const double hairline = colors_.contrast == ColorSchemeContrast::increased ? 0.3 : 0.075;
    QPainterPath capsule;
    capsule.addRoundedRect(trackRect, track / 2, track / 2);
    painter.fillPath(capsule, withOpacity(colors_.text(), hairline));
    painter.setPen(Qt::NoPen);
    painter.setBrush(markerColor());
    painter.drawEllipse(markerRect());
}

// MARK: Panel

OrderRiskMetrics::OrderRiskMetrics(const OrderRiskFigures& figures, const std::string& symbol,
                                   NumberFormattingStyle style, ColorScheme scheme, ColorSchemeContrast contrast,
                                   double scale, QWidget* parent)
    : QWidget(parent), colors_{scheme, contrast}, scale_(scale) {
    setObjectName(QStringLiteral("orderRiskMetrics"));
    fonts_.setScale(scale);
    auto* column = new WorkspaceVStack({}, 10, scale, this);
    column->add(ticketSeparator(colors_.text(), contrast, this));
    // The two pointers are taken by reference because this sets the members themselves. A row goes
    // below what the column already holds, so the order of the calls is the order on screen.
    const auto row = [&](Metric*& leading, const std::string& leadingTitle, Metric*& trailing,
                         const std::string& trailingTitle) {
        auto* line = new WorkspaceHStack(Qt::AlignVCenter, std::nullopt, scale);
        leading = new Metric(qt(leadingTitle), {}, std::nullopt, scheme, contrast, scale, this);
        trailing = new Metric(qt(trailingTitle), {}, std::nullopt, scheme, contrast, scale, this);
        line->add(leading);
        line->addStretch(1);
        line->add(trailing);
        column->add(line);
    };
    row(position_, L10n::Common::estPosition(), entry_, L10n::Common::estEntry());
    row(liquidation_, L10n::Common::estLiquidation(), distance_, L10n::Common::distance());
    gauge_ = new OrderRiskGauge(colors_, scale, this);
    column->add(gauge_);
    row(initial_, L10n::Common::estInitialMargin(), maintenance_, L10n::Common::estMaintenance());
    const auto note = [&](double size, const QColor& color) {
        QLabel* label = ticketLabel(fonts_, {}, size, WorkspaceFontWeight::regular, color, this);
        label->setWordWrap(true);
        column->add(label);
        return label;
    };
    below_ = note(11, ticketSellColor(scheme));
    shortfall_ = note(11, ticketCautionColor(scheme));
    noLiquidation_ = note(10, colors_.muted());
    assumptions_ = note(10, colors_.muted());
    isolated_ = note(10, ticketCautionColor(scheme));
    // Comes last because present uses the pointers set above.
    setRisk(figures, symbol, style);
}

void OrderRiskMetrics::setRisk(const OrderRiskFigures& figures, const std::string& symbol,
                               NumberFormattingStyle style) {
    figures_ = figures;
    text_ = orderRiskMetricsText(figures, symbol, style);
    present();
}

void OrderRiskMetrics::present() {
    position_->setValue(qt(text_.position));
    entry_->setValue(qt(text_.entry));
    liquidation_->setValue(qt(text_.liquidation));
    distance_->setValue(qt(text_.distance));
    // Without a liquidation price the gauge keeps its previous distance, which doesn't show
    // because the gauge is hidden then.
    if (const auto distance = figures_.liquidationDistance()) gauge_->setDistance(distance->toDouble());
    gauge_->setVisible(text_.gaugeName.has_value());
    setAccessibleNameIfChanged(gauge_, qt(text_.gaugeName.value_or(std::string())));
    initial_->titleLabel()->setText(qt(text_.marginTitle));
    initial_->setValue(qt(text_.initialMargin));
    maintenance_->setValue(qt(text_.maintenance));
    // An empty optional clears the text as well as hiding the label, so no stale warning stays in
    // it.
    const auto show = [](QLabel* label, const std::optional<std::string>& text) {
        label->setText(qt(text.value_or(std::string())));
        label->setVisible(text.has_value());
    };
    show(below_, text_.belowMaintenance);
    show(shortfall_, text_.shortfall);
    show(noLiquidation_, text_.noLiquidation);
    // A plain string converts to a filled optional, so this note stays visible even if its text is
    // empty.
    show(assumptions_, text_.assumptions);
    show(isolated_, text_.isolatedNote);
}

void OrderRiskMetrics::applyWorkspaceTextScale(double scale) {
    scale_ = scale;
    fonts_.apply(scale);
}

} // namespace veltrane
