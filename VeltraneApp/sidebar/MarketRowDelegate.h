#pragma once

// Paints the sidebar list's entries: market rows through MarketRowSurface (formatted only when
// painted), the empty-list text, and the "Drag to reorder" zone. Entries stand 2 points apart at
// every text size. Main thread only.

#include <QStyledItemDelegate>

namespace veltrane {

class SidebarListView;

class MarketRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The gap between entries, which does not grow with the text size.
    static constexpr double kEntryGap = 2;
    // The drop zone's least height, in points.
    static constexpr double kDropZoneHeight = 36;

    explicit MarketRowDelegate(SidebarListView& list);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    SidebarListView& list_;
};

} // namespace veltrane
