#pragma once

// Screen-reader elements for a widget that paints its own rows: the widget lists its cells (a label,
// a role, a rectangle, whether it is enabled and whether it can be pressed) and screen readers see
// one child element per cell, with a press action on those that take one. The elements read the
// widget's current cells at every question, so they never describe an older drawing; one that no
// longer exists reports itself invalid.

#include <QAccessible>
#include <QRect>
#include <QString>

class QWidget;

namespace veltrane {

class AccessibleCells {
public:
    virtual ~AccessibleCells() = default;

    struct Cell {
        QString label;
        QAccessible::Role role = QAccessible::StaticText;
        QRect rect;  // in the widget's coordinates
        bool enabled = true;
        bool pressable = false;
        QString toolTip;
    };

    virtual int accessibleCellCount() const = 0;
    virtual Cell accessibleCell(int index) const = 0;
    virtual void pressAccessibleCell(int index) = 0;
    // The cell the keyboard is on while the widget has the focus, or -1.
    virtual int accessibleFocusedCell() const { return -1; }
};

// Installs (once) the factory that gives every widget implementing AccessibleCells an interface with
// those children.
void installAccessibleCells();

} // namespace veltrane
