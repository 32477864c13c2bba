/*
 * Stores the host widget, colours, text scale and container size for sheets, along with the
 * callback that opens a window.
 */
#include "workspace/WorkspaceSheetHost.h"

#include "shell/SheetOverlay.h"
#include "workspace/Workspace.h"

namespace veltrane {

// The host is the Qt parent, so deleting that widget deletes this object too.
WorkspaceSheetHost::WorkspaceSheetHost(Workspace& workspace, QWidget* host, ColorScheme scheme,
                                       ColorSchemeContrast contrast, double scale)
    : QObject(host), workspace_(workspace), host_(host), scheme_(scheme), contrast_(contrast), scale_(scale) {}
WorkspaceSheetHost::~WorkspaceSheetHost() = default;
void WorkspaceSheetHost::setOpenWindow(WorkspacePresentationView::OpenWindow openWindow) {
    openWindow_ = std::move(openWindow);
}
void WorkspaceSheetHost::setContainerSize(QSizeF size) {
    // A zero or negative side is ignored: after 800 by 600, a call with 0 by 600 changes nothing.
    if (size.width() > 0 && size.height() > 0) containerSize_ = size;
}
void WorkspaceSheetHost::setTextScale(double scale) { scale_ = scale; }
void WorkspaceSheetHost::sync() {}

} // namespace veltrane
