#include "design/OpenInterestStatusView.h"

#include <QLabel>

namespace veltrane {
namespace {

QLabel* plainLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void colour(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

} // namespace

OpenInterestStatusView::OpenInterestStatusView(bool atCap, bool expired, Palette palette, double scale,
                                               QWidget* parent)
    : QWidget(parent), palette_(palette), status_(OpenInterestStatus::make(atCap, expired)), title_(plainLabel(this)),
      value_(plainLabel(this)), detail_(plainLabel(this)) {
    colour(this, palette_.text());
    colour(title_, palette_.muted());
    colour(detail_, palette_.muted());
    detail_->setWordWrap(true);

    auto* stack = new WorkspaceVStack(Qt::Alignment(), 6, scale, this);
    auto* metric = new WorkspaceVStack(Qt::AlignLeft, 2, scale);
    metric->add(title_);
    metric->add(value_);
    stack->add(metric);
    stack->add(detail_);
    applyWorkspaceTextScale(scale);
    present();
}

void OpenInterestStatusView::setState(bool atCap, bool expired) {
    status_ = OpenInterestStatus::make(atCap, expired);
    present();
}

void OpenInterestStatusView::present() {
    title_->setText(QString::fromStdString(status_.title));
    value_->setText(QString::fromStdString(status_.value));
    colour(value_, status_.caution ? palette_.caution() : palette_.text());
    detail_->setText(QString::fromStdString(status_.detail));
}

void OpenInterestStatusView::applyWorkspaceTextScale(double scale) {
    title_->setFont(workspaceFont(10, WorkspaceFontWeight::medium, WorkspaceFontDesign::default_, scale));
    value_->setFont(workspaceFont(13, WorkspaceFontWeight::semibold, WorkspaceFontDesign::default_, scale));
    detail_->setFont(workspaceFont(10, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale));
}

} // namespace veltrane
