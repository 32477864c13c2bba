#pragma once

// The content of the workspace's one sheet for one presentation: the panel of an overlay, the order
// confirmation, the leverage editor, the order inspection or the cancel confirmation, sized for the
// presentation (650 points wide for the market palette, 480 for funding, 570 for every other panel;
// the confirmations 450, the leverage editor 380 and the inspection 620 size themselves to those
// widths), at most 650 high, in the presentation viewport, with the 13-point base font, the sheet's
// background and the palette's text colour. Escape and a click beside the sheet both run dismiss(),
// which asks the workspace to close this presentation; a closed order review that came from the
// quick-execution window brings that window forward again. The view keeps no state of its own:
// another presentation gets a new view. Main thread only.

#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include <QColor>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include "VeltraneApp/book/BookPieces.h"
#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneApp/workspace/ActivityPieces.h"
#include "VeltraneApp/workspace/FundingPieces.h"
#include "VeltraneApp/workspace/MarginPieces.h"
#include "VeltraneApp/workspace/ProtectionPieces.h"
#include "VeltraneApp/workspace/TicketPieces.h"
#include "VeltraneApp/workspace/WorkspacePresentation.h"

namespace veltrane {

struct AgentPieces;
class NumberFormattingPreferences;
class SheetBackdropDismissView;
class Workspace;
class WorkspacePresentationViewport;

class WorkspacePresentationView : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT

public:
    // Opens (or brings forward) the window with the identifier ("execution").
    using OpenWindow = std::function<void(const QString& id)>;
    // What a view made for a presentation is given by the view that hosts it.
    struct ContentContext {
        ColorScheme scheme;
        ColorSchemeContrast contrast;
        double scale;
        const NumberFormattingPreferences& numbers;
        OpenWindow openWindow;
    };
    // The one workspace as each layer's presentations see it: a view takes the pieces it is made with;
    // only the composition (application/ and workspace/) takes the whole.
    struct Workspaces {
        Workspace& whole;
        BookPieces book;
        TicketPieces ticket;
        ActivityPieces activity;
        FundingPieces funding;
        MarginPieces margin;
        ProtectionPieces protection;

        // The member of type `View`, for code written over any of them.
        template <class View>
        decltype(auto) of() const {
            if constexpr (std::is_same_v<View, Workspace>) return (whole);
            else if constexpr (std::is_same_v<View, BookPieces>) return (book);
            else if constexpr (std::is_same_v<View, ActivityPieces>) return (activity);
            else if constexpr (std::is_same_v<View, FundingPieces>) return (funding);
            else if constexpr (std::is_same_v<View, MarginPieces>) return (margin);
            else {
                static_assert(std::is_same_v<View, ProtectionPieces>);
                return (protection);
            }
        }
    };
    // Makes the view of a presentation whose view comes from a layer above the workspace (the order
    // ticket's confirmations); null for a presentation it does not make.
    using ContentFactory =
        std::function<QWidget*(const Workspaces&, const WorkspacePresentation&, const ContentContext&)>;
    // The factories in order: the view of the first that makes one.
    static ContentFactory firstOf(std::vector<ContentFactory> factories);

    // The presentation's width W in points at 100 %.
    static double width(const WorkspacePresentation& presentation);
    // Whether the view fixes the content's width at W (panels only; the others size themselves).
    static bool fixesWidth(const WorkspacePresentation& presentation);
    static constexpr double kMaximumHeight = 650;
    // The sheet's background: sRGB 0.125, 0.133, 0.141 in the dark scheme, white in the light one.
    static QColor background(ColorScheme scheme);

    WorkspacePresentationView(Workspace& workspace, WorkspacePresentation presentation, OpenWindow openWindow,
                              ColorScheme scheme, ColorSchemeContrast contrast, double scale,
                              QSizeF container = QSizeF(1080, 700), QWidget* parent = nullptr,
                              const NumberFormattingPreferences* numbers = nullptr, ContentFactory factory = {});
    ~WorkspacePresentationView() override;

    const WorkspacePresentation& presentation() const { return presentation_; }
    // The hosted view of the presentation (an empty slot of its size until its view exists).
    QWidget* content() const { return content_; }
    WorkspacePresentationViewport* viewport() const { return viewport_; }
    SheetBackdropDismissView* backdropDismiss() const { return backdrop_; }

    // Asks the workspace to close this presentation (refused while it is busy or no longer shown);
    // brings the quick-execution window forward when the closed order review came from it.
    void dismiss();

    void setContainerSize(QSizeF container);
    // The desktop's request for less motion, handed to the hosted view.
    void setReduceMotion(bool reduceMotion);
    void applyWorkspaceTextScale(double scale) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makeContent();

    Workspace& workspace_;
    WorkspacePresentation presentation_;
    OpenWindow openWindow_;
    ContentFactory factory_;
    ColorScheme scheme_;
    ColorSchemeContrast contrast_;
    double scale_ = 1;
    // The number style of the panels' figures: the application's, or one read from the workspace's store.
    std::unique_ptr<NumberFormattingPreferences> ownNumbers_;
    const NumberFormattingPreferences* numbers_ = nullptr;
    QWidget* content_ = nullptr;
    WorkspacePresentationViewport* viewport_ = nullptr;
    SheetBackdropDismissView* backdrop_ = nullptr;
};

// What the assistant panel of the agent overlay is made with, out of the workspace.
AgentPieces agentPieces(Workspace& workspace);

} // namespace veltrane
