// The application shell's shared pieces in the design gallery.

#include <QWidget>

#include "VeltraneApp/design/gallery/Gallery.h"
#include "VeltraneApp/shell/HoverHelpLabel.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"

namespace veltrane {
namespace {

const GalleryRegistration hoverHelp{
    "Shell", "HoverHelpLabel", [](ColorScheme, double scale) -> QWidget* {
        // Made without a parent: makeGalleryScene adds it to the host's stack.
        auto* label = new HoverHelpLabel(QStringLiteral("Maintenance margin"),
                                         QStringLiteral("The margin needed to keep positions open."));
        // The label gets its own medium 12 font in place of the regular 13 that makeGalleryScene
        // sets on the host.
        label->setFont(workspaceFont(12, WorkspaceFontWeight::medium, WorkspaceFontDesign::default_, scale));
        return label;
    }};

} // namespace
} // namespace veltrane
