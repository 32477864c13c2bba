/*
 * Shows an OpenInterestStatus as a metric with a wrapped line of detail under it. The constructor
 * and setState() both derive status_ from the two flags and then call present(), which copies its
 * texts and colour into the labels. The palette stays as given at construction.
 */
#include "VeltraneApp/design/OpenInterestStatusView.h"

#include "VeltraneApp/design/PlainTextLabel.h"

#include <QLabel>

namespace veltrane {

// The metric's initialiser reads status_.title, so status_ has to stay declared before metric_.
// The value starts empty and present() fills it in at the end.
OpenInterestStatusView::OpenInterestStatusView(bool atCap, bool expired, Palette palette, double scale,
                                               QWidget* parent)
    : QWidget(parent), palette_(palette), status_(OpenInterestStatus::make(atCap, expired)),
      metric_(new Metric(QString::fromStdString(status_.title), QString(), std::nullopt, palette.scheme,
                         palette.contrast, scale, this)),
      detail_(plainTextLabel(this)) {
    setTextColor(this, palette_.text());
    setTextColor(detail_, palette_.muted());
    detail_->setWordWrap(true);

    auto* stack = new WorkspaceVStack(Qt::Alignment(), 6, scale, this);
    stack->add(metric_);
    stack->add(detail_);
    applyWorkspaceTextScale(scale);
    present();
}

void OpenInterestStatusView::setState(bool atCap, bool expired) {
    status_ = OpenInterestStatus::make(atCap, expired);
    present();
}

void OpenInterestStatusView::present() {
    metric_->titleLabel()->setText(QString::fromStdString(status_.title));
    metric_->setValue(QString::fromStdString(status_.value));
    // Without a colour of its own the metric draws the value in `text`.
    metric_->setColor(status_.caution ? std::optional<QColor>(palette_.caution()) : std::nullopt);
    detail_->setText(QString::fromStdString(status_.detail));
}

void OpenInterestStatusView::applyWorkspaceTextScale(double scale) {
    // The metric sets its own two fonts, so the new scale has to be handed on to it.
    metric_->applyWorkspaceTextScale(scale);
    detail_->setFont(workspaceFont(10, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale));
}

} // namespace veltrane
