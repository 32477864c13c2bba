#pragma once

// Binds the workspace's presentation to one sheet over the window's content. While the workspace
// presents something the sheet shows a WorkspacePresentationView for it; a presentation with another
// identity replaces the view (fresh state), the same one keeps it; none closes the sheet. Presenting
// is always done by changing the workspace, and closing by the user (Escape, a click beside the sheet)
// goes back to the workspace through the view's dismiss(), which the workspace may refuse. The window
// hands over the size it measured for its content (the room a sheet may take) and the action that
// opens a window by identifier. Main thread only.

#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QSizeF>

#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneApp/window/WorkspacePresentationView.h"
#include "VeltraneApp/workspace/WorkspacePresentation.h"

class QWidget;

namespace veltrane {

class NumberFormattingPreferences;
class SheetOverlay;
class Workspace;

class WorkspaceSheetHost : public QObject {
    Q_OBJECT

public:
    // Sheets cover `host` (the window's content), which also owns this object.
    WorkspaceSheetHost(Workspace& workspace, QWidget* host, ColorScheme scheme,
                       ColorSchemeContrast contrast = ColorSchemeContrast::standard, double scale = 1);
    ~WorkspaceSheetHost() override;

    void setOpenWindow(WorkspacePresentationView::OpenWindow openWindow);
    // Makes the views of the presentations the layers above provide; views made from now on use it.
    void setContentFactory(WorkspacePresentationView::ContentFactory factory) { factory_ = std::move(factory); }
    // The number style the panels format with (must outlive the host); views made from now on use it.
    void setNumberPreferences(const NumberFormattingPreferences* numbers) { numbers_ = numbers; }
    // Carried to the presented view now and to each one presented later.
    void setReduceMotion(bool reduceMotion);
    // The window content's last measured size with both sides above 0; other sizes are ignored.
    void setContainerSize(QSizeF size);
    QSizeF containerSize() const { return containerSize_; }
    void setTextScale(double scale);

    // The sheet and its view while something is presented; null otherwise.
    SheetOverlay* sheet() const { return sheet_; }
    WorkspacePresentationView* presentationView() const { return view_; }

    // Follows the workspace's presentation now (also done on each of its changes).
    void sync();

private:
    Workspace& workspace_;
    QPointer<QWidget> host_;
    ColorScheme scheme_;
    ColorSchemeContrast contrast_;
    double scale_;
    bool reduceMotion_ = false;
    QSizeF containerSize_{1080, 700};
    WorkspacePresentationView::OpenWindow openWindow_;
    WorkspacePresentationView::ContentFactory factory_;
    const NumberFormattingPreferences* numbers_ = nullptr;
    QPointer<SheetOverlay> sheet_;
    QPointer<WorkspacePresentationView> view_;
    std::optional<WorkspacePresentation::ID> shownID_;
};

} // namespace veltrane
