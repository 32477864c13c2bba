/*
 * Turns a workspace presentation that holds an inspection into an order inspection view, passing
 * on the scheme, contrast and scale of the content context it is shown in.
 */
#include "VeltraneApp/application/BookPresentations.h"

#include "VeltraneApp/book/L4OrderInspectionView.h"

namespace veltrane {

WorkspacePresentationView::ContentFactory bookPresentations(BookPresentationOptions options) {
    return [options](const WorkspacePresentationView::Workspaces& workspaces,
                     const WorkspacePresentation& presentation,
                     const WorkspacePresentationView::ContentContext& context) -> QWidget* {
        const auto* inspection = std::get_if<WorkspacePresentation::Inspection>(&presentation.value);
        // Any other kind of presentation gets null, which leaves it to the factories the window
        // chains with this one.
        if (inspection == nullptr) return nullptr;
        L4OrderInspectionView::Options made;
        made.environment.scheme = context.scheme;
        made.environment.contrast = context.contrast;
        made.environment.scale = context.scale;
        made.main = options.main;
        made.frames = options.frames;
        return new L4OrderInspectionView(workspaces.book, inspection->target, context.numbers, std::move(made));
    };
}

} // namespace veltrane
