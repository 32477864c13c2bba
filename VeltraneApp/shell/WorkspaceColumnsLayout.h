#pragma once

// The workspace window's three side-by-side columns: a sidebar on the left, the content in the middle
// and an inspector on the right. The two outer columns keep to their width limits (those of the
// columns' stored sizes) and can be collapsed, by the user dragging a divider past them or through
// their visibility flags; narrowing the window never collapses them: the content column gives up width
// first, down to its own minimum, and then down to its least (what its panes need beside each other,
// set by its owner). A window too narrow for the sidebar beside the content at its least and the shown
// inspector has no room for the sidebar: a shown sidebar is collapsed and the collapse reported, as a
// drag would be, so that its flag always says what is drawn; a flag asking for it there is answered
// the same way. The inspector keeps its own minimum to the end. The outer columns keep the widths the
// user (or the stored sizes) gave them: narrowed by a small window, they get them back as the window
// widens, before the content grows. A collapsed column's view is hidden, out of the keyboard's reach
// and of the accessibility tree.
//
// Visibility has one source of truth outside the layout (the workspace): a change of a flag comes in
// through setSidebarVisible / setInspectorVisible, and a collapse or expansion done by dragging goes out
// through the two signals, after the split has finished the change. Main thread only.

#include <QSplitter>
#include <QWidget>

#include "VeltraneApp/shell/WorkspaceTypography.h"

namespace veltrane {

// The columns' split: knows which outer column is collapsed (a collapsed column is 0 wide).
class WorkspaceSplitController : public QSplitter {
    Q_OBJECT
public:
    explicit WorkspaceSplitController(QWidget* parent = nullptr);

    bool sidebarCollapsed() const;
    bool inspectorCollapsed() const;
    bool anyCollapsed() const { return sidebarCollapsed() || inspectorCollapsed(); }

    // The narrowest the split lets itself be laid out: the inspector at its minimum (0 while it is
    // collapsed) and the dividers; the layout fits the other columns into what is left.
    void setNarrowestWidth(int width);
    QSize minimumSizeHint() const override;

protected:
    QSplitterHandle* createHandle() override;

private:
    int narrowest_ = -1;
};

class WorkspaceColumnsLayout : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    explicit WorkspaceColumnsLayout(double scale = 1, QWidget* parent = nullptr);
    ~WorkspaceColumnsLayout() override;

    // The columns' views. Each starts as an empty placeholder; setting one replaces (and deletes) the
    // previous view of that column, and the layout owns the new one.
    QWidget* sidebar() const;
    QWidget* content() const;
    QWidget* inspector() const;
    void setSidebar(QWidget* view);
    void setContent(QWidget* view);
    void setInspector(QWidget* view);

    // The flags as the layout last knew them. Setting one that disagrees with the split collapses or
    // expands that column at once; one that already agrees changes nothing.
    bool sidebarVisible() const { return sidebarVisible_; }
    bool inspectorVisible() const { return inspectorVisible_; }
    void setSidebarVisible(bool visible);
    void setInspectorVisible(bool visible);

    WorkspaceSplitController* splitController() const { return split_; }
    // Whether the sidebar fits at its minimum beside the content at its least and the shown inspector.
    bool sidebarHasRoom() const { return sidebarHasRoom_; }
    // The narrowest the content may be beside a shown sidebar (at most its minimum; the minimum when
    // never set).
    void setContentLeastWidth(int width);

    void applyWorkspaceTextScale(double scale) override;

Q_SIGNALS:
    // A drag collapsed or expanded a column: emitted with the new visibility when it differs from the
    // flag the layout knew.
    void sidebarVisibilityChanged(bool visible);
    void inspectorVisibilityChanged(bool visible);
    // The room for the sidebar came or went with the width.
    void sidebarRoomChanged(bool hasRoom);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Collapses or expands the columns whose flag disagrees with the split.
    void applyFlags();
    // Called after the split's sizes changed: schedules a report when a column's collapse changed.
    void collapseMayHaveChanged();
    void reportVisibility();
    // Fits the columns' minimums into a split `width` wide: collapses a sidebar without room, then
    // lowers the content's minimum to what is left.
    void fitWidth(int width);
    // After the split has taken a new width: the outer columns narrowed below their chosen widths get
    // them back from the content's width above its minimum, the inspector first.
    void giveBackWidths();
    // The outer columns' widths are chosen ones unless the window's width changed them.
    void recordChosenWidths();
    void showCollapsedViews();

    WorkspaceSplitController* split_;
    bool sidebarVisible_ = true;
    bool inspectorVisible_ = true;
    double scale_ = 1;
    // The outer columns' last widths while shown, given back when a collapsed column is shown again.
    double sidebarWidth_ = 0;
    double inspectorWidth_ = 0;
    bool reportedSidebarCollapsed_ = false;
    bool reportedInspectorCollapsed_ = false;
    bool sidebarHasRoom_ = true;
    int contentLeast_ = -1;
    // Set from a resize of the split until it has laid its columns out in the new width.
    bool windowResizing_ = false;
};

} // namespace veltrane
