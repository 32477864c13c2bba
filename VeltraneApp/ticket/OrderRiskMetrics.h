#pragma once

// What a perpetual order would do to the account if it filled: the resulting position and entry, the
// estimated liquidation price and its distance from the fill price (a figure and a small gauge), the
// margins, warnings when the scenario is at or below maintenance, short of margin or without a
// positive liquidation price, and the assumptions behind it. Read-only; shown in the order
// confirmation and in the protection preview. The texts are decided by a plain function so that both
// hosts (and the tests) read the same decisions; the gauge paints itself. Main thread only.

#include <string>

#include <QWidget>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneApp/ticket/OrderRiskFigures.h"
#include "VeltraneApp/ticket/TicketParts.h"

class QLabel;

namespace veltrane {

class Metric;

// Where the gauge's marker sits, from 0 (left end, 30 % or more away) to 1 (right end, at or past
// liquidation); the marker is in the sell colour below 5 % and in the buy colour from 5 % on.
double riskGaugeFraction(double distance);
QColor riskGaugeMarkerColor(double distance, ColorScheme scheme);

// The track and the marker of the liquidation distance.
class OrderRiskGauge : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    OrderRiskGauge(const Palette& colors, double scale, QWidget* parent = nullptr);

    void setDistance(double distance);
    double distance() const { return distance_; }
    // The marker's rectangle in the widget at its current width.
    QRectF markerRect() const;
    QColor markerColor() const { return riskGaugeMarkerColor(distance_, colors_.scheme); }
    void applyWorkspaceTextScale(double scale) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Palette colors_;
    double scale_;
    double distance_ = 0;
};

class OrderRiskMetrics : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    OrderRiskMetrics(const OrderRiskFigures& figures, const std::string& symbol, NumberFormattingStyle style,
                     ColorScheme scheme, ColorSchemeContrast contrast, double scale, QWidget* parent = nullptr);

    void setRisk(const OrderRiskFigures& figures, const std::string& symbol, NumberFormattingStyle style);
    const OrderRiskMetricsText& text() const { return text_; }
    const OrderRiskFigures& figures() const { return figures_; }

    Metric* positionMetric() const { return position_; }
    Metric* entryMetric() const { return entry_; }
    Metric* liquidationMetric() const { return liquidation_; }
    Metric* distanceMetric() const { return distance_; }
    Metric* initialMarginMetric() const { return initial_; }
    Metric* maintenanceMetric() const { return maintenance_; }
    OrderRiskGauge* gauge() const { return gauge_; }
    QLabel* belowMaintenanceLabel() const { return below_; }
    QLabel* shortfallLabel() const { return shortfall_; }
    QLabel* noLiquidationLabel() const { return noLiquidation_; }
    QLabel* assumptionsLabel() const { return assumptions_; }
    QLabel* isolatedLabel() const { return isolated_; }

    void applyWorkspaceTextScale(double scale) override;

private:
    void present();

    Palette colors_;
    double scale_;
    OrderRiskFigures figures_;
    OrderRiskMetricsText text_;
    ScaledFonts fonts_;
    Metric* position_;
    Metric* entry_;
    Metric* liquidation_;
    Metric* distance_;
    OrderRiskGauge* gauge_;
    Metric* initial_;
    Metric* maintenance_;
    QLabel* below_;
    QLabel* shortfall_;
    QLabel* noLiquidation_;
    QLabel* assumptions_;
    QLabel* isolated_;
};

} // namespace veltrane
