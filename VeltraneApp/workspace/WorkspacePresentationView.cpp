/*
 * Holds what the widget for one modal presentation is given, and answers its fixed width and its
 * background for the colour scheme.
 */
#include "workspace/WorkspacePresentationView.h"

#include "workspace/Workspace.h"

namespace veltrane {

// The argument is ignored, so switching between presentations does not change the width.
double WorkspacePresentationView::width(const WorkspacePresentation&) { return 570; }
bool WorkspacePresentationView::fixesWidth(const WorkspacePresentation&) { return true; }
QColor WorkspacePresentationView::background(ColorScheme scheme) {
    // The dark fractions come to about 32, 34 and 36 out of 255; any other scheme gets white.
    return scheme == ColorScheme::dark ? QColor::fromRgbF(0.125f, 0.133f, 0.141f) : QColor(Qt::white);
}

// The presentation is taken by value and moved in, while the text scale and container size are not
// kept.
WorkspacePresentationView::WorkspacePresentationView(Workspace& workspace, WorkspacePresentation presentation,
                                                     OpenWindow openWindow, ColorScheme scheme,
                                                     ColorSchemeContrast contrast, double, QSizeF, QWidget* parent)
    : QWidget(parent), workspace_(workspace), presentation_(std::move(presentation)),
      openWindow_(std::move(openWindow)), scheme_(scheme), contrast_(contrast) {}
WorkspacePresentationView::~WorkspacePresentationView() = default;
void WorkspacePresentationView::dismiss() {}
void WorkspacePresentationView::setContainerSize(QSizeF) {}
void WorkspacePresentationView::applyWorkspaceTextScale(double) {}
void WorkspacePresentationView::paintEvent(QPaintEvent*) {}
QWidget* WorkspacePresentationView::makeContent() { return nullptr; }

} // namespace veltrane
