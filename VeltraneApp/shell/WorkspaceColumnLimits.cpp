/*
 * Picks the limits out of the columns role's pane list by position: sidebar, content, then
 * inspector.
 */
#include "VeltraneApp/shell/WorkspaceColumnLimits.h"

#include "VeltraneApp/shell/SplitLayoutSizing.h"

namespace veltrane {

WorkspaceColumnLimits workspaceColumnLimits(double textScale) {
    const auto columns = panes(WorkspaceSplitRole::columns, textScale);
    return {columns[0].minimum, columns[0].maximum, columns[1].minimum, columns[2].minimum, columns[2].maximum};
}

} // namespace veltrane
