#pragma once

// How every view states its sizes. Font sizes, paddings, frame bounds, stack spacings and letter
// tracking are written in points as they look at 100 % text size and pass through these helpers with
// the workspace text scale (1, 1.25, 1.5 or 2). Corner radii, line widths and opacities are not scaled.
//
// Where the scale comes from. Qt has no environment values, so the scale is handed down explicitly:
//  - A view takes the scale in its constructor and applies it at once (the gallery and the tests build
//    views at a given scale that way).
//  - A window (or any subtree) carries its scale as the dynamic property "workspaceTextScale" of a
//    widget; workspaceTextScale(widget) reads it from the nearest widget up the parent chain that has
//    it, 1 when none does. Views that compute sizes while painting read it there.
//  - To change it, setWorkspaceTextScale(root, scale) stores the property on `root` and calls
//    applyWorkspaceTextScale(scale) on `root` and on every descendant object (widgets and layouts)
//    that implements WorkspaceTextScaled, parents before children. A view implements it by running its
//    helpers again with the new scale (and update() when it paints itself), so fonts, paddings,
//    frames and spacings change together in one pass. The stacks below do this on their own.
//
// Points are logical pixels. Every length is computed exactly (13 points at 125 % is 16.25, never
// rounded); fonts keep the fraction. Qt's layouts and size constraints take whole logical pixels, so the
// apply helpers round only there, and painters use the exact values.

#include <optional>

#include <QBoxLayout>
#include <QFlags>
#include <QFont>
#include <QMarginsF>

class QLayout;
class QWidget;

namespace veltrane {

// A widget or layout whose sizes depend on the text scale.
class WorkspaceTextScaled {
public:
    virtual void applyWorkspaceTextScale(double scale) = 0;

protected:
    ~WorkspaceTextScaled() = default;
};

// The name of the dynamic property that carries a subtree's scale.
inline constexpr char workspaceTextScaleProperty[] = "workspaceTextScale";

// The scale of the nearest widget up from `widget` (itself included) that carries one; 1 otherwise.
double workspaceTextScale(const QWidget* widget);
// Stores `scale` on `root` and re-applies it throughout the subtree (see above).
void setWorkspaceTextScale(QWidget* root, double scale);

// A length in points at 100 % at the given scale: a plain product.
constexpr double workspaceLength(double points, double scale) { return points * scale; }

// Fonts.
enum class WorkspaceFontWeight { light, regular, medium, semibold, bold };
enum class WorkspaceFontDesign { default_, monospaced };

// The families asked for by name: text, and figures (fixed pitch), from fonts-dejavu-core.
inline constexpr char kWorkspaceTextFamily[] = "DejaVu Sans";
inline constexpr char kWorkspaceFiguresFamily[] = "DejaVu Sans Mono";

// The text family (or the fixed-pitch figures family) of `size` x `scale` logical pixels in the weight;
// the system font (or the system's fixed-pitch font) where that family is not installed.
QFont workspaceFont(double size, WorkspaceFontWeight weight, WorkspaceFontDesign design, double scale);
// The application's default font takes the text family, keeping the desktop's size (a QGuiApplication
// must exist).
void applyWorkspaceApplicationFont();
// The size of a font made by workspaceFont, in logical pixels (e.g. 16.25 for 13 points at 125 %).
double workspaceFontPixelSize(const QFont& font);
// Letter tracking of `tracking` x `scale` logical pixels added between characters.
void applyWorkspaceTracking(QFont& font, double tracking, double scale);
// Sets the widget's font (inherited by its children that set none of their own).
void applyWorkspaceFont(QWidget* widget, double size, WorkspaceFontWeight weight, WorkspaceFontDesign design,
                        double scale);

// Padding.
enum class WorkspaceEdge { top = 1, leading = 2, bottom = 4, trailing = 8 };
Q_DECLARE_FLAGS(WorkspaceEdges, WorkspaceEdge)
Q_DECLARE_OPERATORS_FOR_FLAGS(WorkspaceEdges)
inline constexpr WorkspaceEdges workspaceHorizontalEdges{WorkspaceEdge::leading, WorkspaceEdge::trailing};
inline constexpr WorkspaceEdges workspaceVerticalEdges{WorkspaceEdge::top, WorkspaceEdge::bottom};
inline constexpr WorkspaceEdges workspaceAllEdges{WorkspaceEdge::top, WorkspaceEdge::leading, WorkspaceEdge::bottom,
                                                  WorkspaceEdge::trailing};

// The padding used where none is given: this toolkit's default, 16 points, scaled like any other.
inline constexpr double workspaceDefaultPadding = 16;

// The insets for `edges`: `length` x `scale` on each selected edge (the default padding when no
// length is given), 0 on the others. Left is leading (the workspace is laid out left to right).
QMarginsF workspacePadding(WorkspaceEdges edges, std::optional<double> length, double scale);
// Sets the selected edges of the layout's contents margins; the other edges keep theirs.
void applyWorkspacePadding(QLayout* layout, WorkspaceEdges edges, std::optional<double> length, double scale);

// Frames: each present bound x scale; absent bounds stay unconstrained and an infinite maximum stays
// infinite. Qt has no ideal size to set from outside: a view that needs one returns the scaled
// ideal from its sizeHint().
struct WorkspaceFrame {
    std::optional<double> minWidth;
    std::optional<double> idealWidth;
    std::optional<double> maxWidth;
    std::optional<double> minHeight;
    std::optional<double> idealHeight;
    std::optional<double> maxHeight;

    // Minimum = ideal = maximum on each axis that is given.
    static WorkspaceFrame fixed(std::optional<double> width, std::optional<double> height);

    bool operator==(const WorkspaceFrame&) const = default;
};
WorkspaceFrame scaled(const WorkspaceFrame& frame, double scale);
// Sets the widget's minimum and maximum sizes from the scaled bounds (infinity: no maximum).
void applyWorkspaceFrame(QWidget* widget, const WorkspaceFrame& frame, double scale);

// Stacks: a box layout with no margins of its own whose explicit spacing is scaled (0 stays 0); with
// no spacing given, the style's default spacing is used unscaled. Widgets added with add() are
// placed by the stack's alignment (a horizontal one for WorkspaceVStack, a vertical one for
// WorkspaceHStack; an empty alignment lets them fill the stack's width or height).
template <class Box>
class WorkspaceStack : public Box, public WorkspaceTextScaled {
public:
    WorkspaceStack(Qt::Alignment alignment, std::optional<double> spacing, double scale, QWidget* parent = nullptr)
        : Box(parent), alignment_(alignment), spacing_(spacing) {
        this->setContentsMargins(0, 0, 0, 0);
        applyWorkspaceTextScale(scale);
    }

    void add(QWidget* widget, int stretch = 0) { this->addWidget(widget, stretch, alignment_); }
    void add(QLayout* layout, int stretch = 0) { this->addLayout(layout, stretch); }

    std::optional<double> spacingPoints() const { return spacing_; }
    // Another spacing in points, at the text scale `scale`.
    void setSpacingPoints(double points, double scale) {
        spacing_ = points;
        applyWorkspaceTextScale(scale);
    }

    void applyWorkspaceTextScale(double scale) override {
        if (spacing_) this->setSpacing(qRound(workspaceLength(*spacing_, scale)));
    }

private:
    Qt::Alignment alignment_;
    std::optional<double> spacing_;
};

using WorkspaceVStack = WorkspaceStack<QVBoxLayout>;
using WorkspaceHStack = WorkspaceStack<QHBoxLayout>;

} // namespace veltrane
