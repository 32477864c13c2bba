#pragma once

// The workspace-events list's model: the event engine's events, newest first, one line each (a dot,
// the title, the detail and the time of day), keyed by the event's id. It does not depend on a watched
// account. Main thread only.

#include <vector>

#include "VeltraneApp/activity/ActivityContext.h"
#include "VeltraneApp/activity/ActivityTableModel.h"
#include "VeltraneApp/events/WorkspaceEvent.h"

namespace veltrane {

class EventsTableModel : public ActivityTableModel {
    Q_OBJECT
public:
    explicit EventsTableModel(const ActivityContext& context, QObject* parent = nullptr);

    void refresh();
    const std::vector<WorkspaceEvent>& events() const { return events_; }
    QString emptyText() const override;

protected:
    int recordCount() const override { return static_cast<int>(events_.size()); }
    ActivityRow makeRow(int row) const override;

private:
    const ActivityContext& context_;
    std::vector<WorkspaceEvent> events_;
};

} // namespace veltrane
