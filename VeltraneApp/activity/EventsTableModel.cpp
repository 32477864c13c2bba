/*
 * Mirrors the event engine's list in a one-column model. refresh compares the engine's events with
 * the held copy and resets the model only when they differ, and makeRow turns one held event into
 * a single cell. The constructor refreshes once; later events show up only after another refresh.
 */
#include "VeltraneApp/activity/EventsTableModel.h"

#include <chrono>

#include "VeltraneApp/activity/ActivityTableLayout.h"
#include "VeltraneApp/events/EventEngine.h"
#include "VeltraneApp/workspace/ActivityPieces.h"
#include "VeltraneCore/text/l10n/ActivityView.h"

namespace veltrane {

EventsTableModel::EventsTableModel(const ActivityContext& context, QObject* parent)
    : ActivityTableModel(parent), context_(context) {
    setColumns({{QString(), 1}});
    refresh();
}

void EventsTableModel::refresh() {
    const std::vector<WorkspaceEvent>& next = context_.pieces().events.events();
    if (next == events_) return;
    beginResetModel();
    events_ = next;
    // Emptied together with the swap, or a slot could keep the cell of the event that stood there
    // before.
    rows_.assign(events_.size(), std::nullopt);
    endResetModel();
}

QString EventsTableModel::emptyText() const { return catalogText(L10n::ActivityView::workspaceEventsAppearHere()); }

ActivityRow EventsTableModel::makeRow(int row) const {
    const WorkspaceEvent& event = events_[static_cast<std::size_t>(row)];
    ActivityRow cells(1);
    ActivityCell& cell = cells[0];
    cell.style = ActivityCell::Style::event;
    cell.text = QString::fromStdString(event.title);
    cell.detail = QString::fromStdString(event.detail);
    cell.help = *cell.detail;
    cell.dot = event.risk ? context_.colors().caution() : context_.colors().muted();
    // The time formatter gets whole milliseconds since the epoch; anything finer is cut off.
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(event.time.time_since_epoch()).count();
    cell.trailing = ActivityTime::timeWithSeconds(static_cast<std::int64_t>(milliseconds));
    return cells;
}

} // namespace veltrane
