#include "VeltraneApp/shell/WorkspaceTextViewport.h"

#include <QScrollArea>
#include <QtMath>
#include <QVBoxLayout>

namespace veltrane {

WorkspaceTextViewport::WorkspaceTextViewport(QWidget* content, QSizeF minimum, bool expandsHeight, double scale,
                                             QWidget* parent)
    : QWidget(parent), content_(content), minimum_(minimum), expandsHeight_(expandsHeight) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    content_->setParent(this);
    layout->addWidget(content_);
    applyWorkspaceTextScale(scale);
}

void WorkspaceTextViewport::applyWorkspaceTextScale(double scale) {
    const bool plain = scale == 1;
    if (plain) {
        content_->setMinimumSize(0, 0);
        if (scroll_ != nullptr) {
            scroll_->takeWidget();
            layout()->addWidget(content_);
            content_->show();
            // Deleted later: the scale is being applied to a list of objects that still holds it.
            layout()->removeWidget(scroll_);
            scroll_->hide();
            scroll_->deleteLater();
            scroll_ = nullptr;
        }
        return;
    }
    // The scroll view lets the content grow with the viewport (never below the scaled minimum): the
    // content is max(viewport, minimum × scale) on each axis that scrolls, the viewport's on the other.
    const int width = qCeil(workspaceLength(minimum_.width(), scale));
    const int height = expandsHeight_ ? qCeil(workspaceLength(minimum_.height(), scale)) : 0;
    content_->setMinimumSize(width, height);
    if (scroll_ == nullptr) {
        scroll_ = new QScrollArea(this);
        scroll_->setObjectName(QStringLiteral("textViewportScroll"));
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setWidgetResizable(true);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll_->setVerticalScrollBarPolicy(expandsHeight_ ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        layout()->removeWidget(content_);
        scroll_->setWidget(content_);
        layout()->addWidget(scroll_);
    }
}

} // namespace veltrane
