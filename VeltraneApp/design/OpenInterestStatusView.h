#pragma once

// Inside the order confirmation: whether the order's perpetual market was at its open-interest cap
// when the preview was read, and whether that finding has expired (which wins over the cap).

#include "VeltraneApp/design/Metric.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneCore/design/OpenInterestStatus.h"

#include <QWidget>

class QLabel;

namespace veltrane {

class OpenInterestStatusView : public QWidget, public WorkspaceTextScaled {
public:
    OpenInterestStatusView(bool atCap, bool expired, Palette palette, double scale, QWidget* parent = nullptr);

    void setState(bool atCap, bool expired);

    const OpenInterestStatus& status() const { return status_; }
    // Not named metric(): that would hide QPaintDevice::metric().
    Metric* metricView() const { return metric_; }
    QLabel* titleLabel() const { return metric_->titleLabel(); }
    QLabel* valueLabel() const { return metric_->valueLabel(); }
    QLabel* detailLabel() const { return detail_; }

    void applyWorkspaceTextScale(double scale) override;

private:
    void present();

    Palette palette_;
    OpenInterestStatus status_;
    Metric* metric_;
    QLabel* detail_;
};

} // namespace veltrane
