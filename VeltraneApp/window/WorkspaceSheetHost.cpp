/*
 * Every change of the workspace runs sync(), which compares the id of its presentation with the
 * last one shown and then keeps the sheet, closes it, or builds a new view and overlay from the
 * settings held at that moment. The setters store their value for views made later; the container
 * size, text scale and reduced motion also go straight to a view already on show.
 */
#include "VeltraneApp/window/WorkspaceSheetHost.h"
#include "VeltraneApp/workspace/WorkspacePresentationRouter.h"

#include <QWidget>

#include "VeltraneApp/shell/SheetOverlay.h"
#include "VeltraneApp/workspace/Workspace.h"

namespace veltrane {

WorkspaceSheetHost::WorkspaceSheetHost(Workspace& workspace, QWidget* host, ColorScheme scheme,
                                       ColorSchemeContrast contrast, double scale)
    : QObject(host), workspace_(workspace), host_(host), scheme_(scheme), contrast_(contrast), scale_(scale) {
    // The first sheet may come from a click.
    SheetOverlay::followClicks();
    connect(&workspace_, &ChangeNotifier::changed, this, &WorkspaceSheetHost::sync);
    sync();
}

WorkspaceSheetHost::~WorkspaceSheetHost() {
    // sheet_ is a QPointer and reads null once something else has destroyed the sheet, so it is
    // not deleted twice.
    if (sheet_) delete sheet_;
}

void WorkspaceSheetHost::setOpenWindow(WorkspacePresentationView::OpenWindow openWindow) {
    openWindow_ = std::move(openWindow);
}

void WorkspaceSheetHost::setContainerSize(QSizeF size) {
    // A size reported while the window is being made (zero on a side) says nothing.
    if (!(size.width() > 0 && size.height() > 0) || size == containerSize_) return;
    containerSize_ = size;
    if (view_) view_->setContainerSize(size);
}

void WorkspaceSheetHost::setTextScale(double scale) {
    if (scale == scale_) return;
    scale_ = scale;
    if (view_) setWorkspaceTextScale(view_, scale);
}

void WorkspaceSheetHost::sync() {
    if (!host_) return;
    const auto presentation = workspace_.router().presentation();
    const std::optional<WorkspacePresentation::ID> id =
        presentation ? std::optional(presentation->id()) : std::nullopt;
    // A matching id is not enough: if the sheet has been destroyed meanwhile, the same
    // presentation gets a new one.
    if (id && id == shownID_ && sheet_) return;  // the same presentation keeps its view and its state
    shownID_ = id;
    if (sheet_) {
        sheet_->close();
        // The change may come from the sheet's own event handler, so deletion waits for the event
        // loop. Until then a QPointer would still be set, hence the explicit nulls.
        sheet_->deleteLater();
        sheet_ = nullptr;
        view_ = nullptr;
    }
    if (!presentation) return;
    // The view opens windows through the action the host holds at that moment.
    auto openWindow = [host = QPointer<WorkspaceSheetHost>(this)](const QString& id) {
        if (host && host->openWindow_) host->openWindow_(id);
    };
    view_ = new WorkspacePresentationView(workspace_, *presentation, std::move(openWindow), scheme_, contrast_,
                                          scale_, containerSize_, nullptr, numbers_, factory_);
    view_->setReduceMotion(reduceMotion_);
    sheet_ = new SheetOverlay(host_, view_);
    sheet_->setObjectName(QStringLiteral("workspaceSheet"));
    sheet_->present();
}

void WorkspaceSheetHost::setReduceMotion(bool reduceMotion) {
    reduceMotion_ = reduceMotion;
    if (view_ != nullptr) view_->setReduceMotion(reduceMotion);
}

} // namespace veltrane
