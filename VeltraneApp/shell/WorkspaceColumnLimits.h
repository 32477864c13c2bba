#pragma once

// The widths the workspace window's three columns may take at a text scale: the same limits the
// columns' stored sizes are fitted to, so a restored layout is one the columns accept.

namespace veltrane {

struct WorkspaceColumnLimits {
    double sidebarMinimum = 0;
    double sidebarMaximum = 0;
    double contentMinimum = 0; // the content has no maximum
    double inspectorMinimum = 0;
    double inspectorMaximum = 0;

    bool operator==(const WorkspaceColumnLimits&) const = default;
};

// 180–285, at least 581, 285–380 points, multiplied by the text scale.
WorkspaceColumnLimits workspaceColumnLimits(double textScale);

} // namespace veltrane
