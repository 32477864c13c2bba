/*
 * Moves one content widget between two homes: directly in the wrapper's layout when the scale is
 * exactly 1, or inside a scroll area of computed fixed size otherwise. The constructor, a new
 * container and a new scale all end in arrange(), which sets up the right form from the stored
 * values, and sizeHint() then reports the form in place. Without content there is no scroll area
 * and the hint is 0 x 0.
 */
#include "VeltraneApp/shell/WorkspacePresentationViewport.h"

#include <algorithm>
#include <cmath>

#include <QScrollArea>
#include <QVBoxLayout>

namespace veltrane {

// For 600 x 500 at scale 1.5 in a 1080 x 700 container, the width is min(900, 1032) = 900 and the
// height min(750, 604) = 604, so only the height meets the container's limit.
QSizeF WorkspacePresentationViewport::scrollSize(double width, double preferredHeight, double scale,
                                                 QSizeF container) {
    return {std::min(width * scale, std::max(container.width() - 48, 300.0)),
            std::min(preferredHeight * scale, std::max(container.height() - 96, 240.0))};
}

WorkspacePresentationViewport::WorkspacePresentationViewport(double width, double preferredHeight, QWidget* content,
                                                             double scale, QSizeF container, QWidget* parent)
    : QWidget(parent), width_(width), preferredHeight_(preferredHeight), content_(content), scale_(scale),
      container_(container) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content_) {
        content_->setParent(this);
        // Read before arrange(), whose setFixedWidth() overwrites both bounds.
        contentMinimumWidth_ = content_->minimumWidth();
        contentMaximumWidth_ = content_->maximumWidth();
    }
    arrange();
}

void WorkspacePresentationViewport::setContainer(QSizeF container) {
    if (container == container_) return;
    container_ = container;
    arrange();
}

void WorkspacePresentationViewport::applyWorkspaceTextScale(double scale) {
    if (scale == scale_) return;
    scale_ = scale;
    arrange();
}

QSize WorkspacePresentationViewport::sizeHint() const {
    if (scrollArea_) return scrollArea_->size();
    if (!content_) return {0, 0};
    // A widget's own hint ignores the bounds set on it: a panel of fixed width must report that
    // width, or the sheet cuts it at its natural one.
    return content_->sizeHint()
        .expandedTo(content_->minimumSizeHint())
        .expandedTo(content_->minimumSize())
        .boundedTo(content_->maximumSize());
}

void WorkspacePresentationViewport::arrange() {
    if (!content_) return;
    if (scale_ == 1) {
        // The content as it is, with the caller's own sizing.
        if (scrollArea_) {
            // The scroll area owns its widget, so deleting it without this step would delete the
            // content too.
            scrollArea_->takeWidget();
            delete scrollArea_;
            scrollArea_ = nullptr;
        }
        content_->setParent(this);
        content_->setMinimumWidth(contentMinimumWidth_);
        content_->setMaximumWidth(contentMaximumWidth_);
        layout()->addWidget(content_);
        // Reparenting hides a widget, so it has to be shown again.
        content_->show();
        updateGeometry();
        return;
    }
    const int contentWidth = static_cast<int>(std::lround(width_ * scale_));
    content_->setFixedWidth(contentWidth);
    // Going from 1.25 to 1.5 keeps the existing scroll area; only the content's width and the
    // area's size change.
    if (!scrollArea_) {
        layout()->removeWidget(content_);
        scrollArea_ = new QScrollArea(this);
        scrollArea_->setObjectName(QStringLiteral("presentationScrollArea"));
        scrollArea_->setFrameShape(QFrame::NoFrame);
        scrollArea_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // The content keeps its width and is never squeezed below its own height.
        scrollArea_->setWidgetResizable(true);
        scrollArea_->setWidget(content_);
        layout()->addWidget(scrollArea_);
    }
    const QSizeF size = scrollSize(width_, preferredHeight_, scale_, container_);
    scrollArea_->setFixedSize(static_cast<int>(std::lround(size.width())), static_cast<int>(std::lround(size.height())));
    updateGeometry();
}

} // namespace veltrane
