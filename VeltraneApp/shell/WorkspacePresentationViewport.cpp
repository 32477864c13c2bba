#include "shell/WorkspacePresentationViewport.h"

#include <algorithm>

namespace veltrane {

QSizeF WorkspacePresentationViewport::scrollSize(double width, double preferredHeight, double scale,
                                                 QSizeF container) {
    return {std::min(width * scale, std::max(container.width() - 48, 300.0)),
            std::min(preferredHeight * scale, std::max(container.height() - 96, 240.0))};
}

WorkspacePresentationViewport::WorkspacePresentationViewport(double width, double preferredHeight, QWidget* content,
                                                             double scale, QSizeF container, QWidget* parent)
    : QWidget(parent), width_(width), preferredHeight_(preferredHeight), content_(content), scale_(scale),
      container_(container) {
    if (content_) content_->setParent(this);
}
void WorkspacePresentationViewport::setContainer(QSizeF container) { container_ = container; }
void WorkspacePresentationViewport::applyWorkspaceTextScale(double scale) { scale_ = scale; }
QSize WorkspacePresentationViewport::sizeHint() const { return content_ ? content_->sizeHint() : QSize(); }
void WorkspacePresentationViewport::arrange() {}

} // namespace veltrane
