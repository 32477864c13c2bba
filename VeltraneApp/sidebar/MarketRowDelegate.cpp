/*
 * Sizes and paints the entries of the sidebar list: market rows, the message and the drop zone.
 * The delegate holds nothing but a reference to the list and asks it for model, scale, colours,
 * fill and slide offset on each call. sizeHint() and paint() must agree on width, scale and gap,
 * since paint() finds the area to draw in by taking off the gap that sizeHint() added. After
 * drawing a market row, paint() reports to the view what was shown.
 */
#include "VeltraneApp/sidebar/MarketRowDelegate.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneApp/sidebar/SidebarListView.h"

namespace veltrane {

namespace {

constexpr double kMessageInset = 15;
constexpr double kZoneInset = 7;

QFont messageFont(double scale) {
    return workspaceFont(11, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale);
}
QFont zoneFont(double scale) { return workspaceFont(10, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale); }

// Wraps the text between the side insets and adds the same inset above and below: a width of 240
// at scale 1.25 has insets of 18.75, so lines break at 202.5. The 1e6 leaves the height in effect
// unbounded, and the floor of 1 keeps the rectangle valid when the list is narrower than its
// insets.
double messageHeight(const QString& text, double width, double scale) {
    const double inset = kMessageInset * scale;
    const QRectF bounds = QFontMetricsF(messageFont(scale))
                              .boundingRect(QRectF(0, 0, std::max(1.0, width - 2 * inset), 1e6),
                                            Qt::TextWordWrap | Qt::AlignLeft, text);
    return bounds.height() + 2 * inset;
}

} // namespace

MarketRowDelegate::MarketRowDelegate(SidebarListView& list) : QStyledItemDelegate(&list), list_(list) {}

QSize MarketRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const SidebarListModel& model = list_.entries();
    const double scale = list_.scale();
    // Until the viewport has a width, the option's is used. Width affects height here: it decides
    // whether a row's badges stack and where the message wraps.
    const double width = list_.viewport()->width() > 0 ? list_.viewport()->width() : option.rect.width();
    const bool last = index.row() == model.rowCount() - 1;
    // The last entry has no gap below it, so appending an entry changes the height of the one
    // before it.
    const double gap = last ? 0 : kEntryGap;
    double height = 0;
    switch (model.entry(index.row())) {
    case SidebarListModel::Entry::market:
        height = MarketRowSurface::geometry(*model.market(index.row()), width, scale).height;
        break;
    case SidebarListModel::Entry::message:
        height = messageHeight(*model.message(), width, scale);
        break;
    case SidebarListModel::Entry::dropZone:
        height = std::max(kDropZoneHeight * scale, QFontMetricsF(zoneFont(scale)).height());
        break;
    }
    // Rounding up keeps a fractional height from being cut off: 45.5 plus the gap of 2 becomes 48.
    return QSize(static_cast<int>(width), static_cast<int>(std::ceil(height + gap)));
}

void MarketRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const SidebarListModel& model = list_.entries();
    const double scale = list_.scale();
    const Palette colors{list_.scheme(), list_.contrast()};
    const bool last = index.row() == model.rowCount() - 1;
    QRectF rect(option.rect);
    if (!last) rect.setHeight(rect.height() - kEntryGap);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    switch (model.entry(index.row())) {
    case SidebarListModel::Entry::market: {
        const Market& market = *model.market(index.row());
        const MarketRowSurface surface = list_.surface(market);
        const MarketRowValues values = surface.values(list_.numbers());
        const double now = list_.now();
        const double slide = list_.slide(market.coin, now);
        const double fill = list_.fill(market.coin, surface.selected, surface.hovered, now);
        const bool focused = list_.keyboardFocused(index);
        // Shifts only the drawing: the plate and the focus ring follow the slide, while painted()
        // below receives the unshifted cell.
        rect.translate(0, slide);
        surface.paint(*painter, rect, values, fill, list_.scheme(), list_.contrast(), scale);
        list_.painted(market.coin, SidebarListView::RowLook::of(surface, values, focused, fill, slide), option.rect);
        if (focused) {
            // The keyboard's row: the toolkit's focus ring, 1 point inside the row.
            QColor ring = list_.palette().color(QPalette::Highlight);
            ring.setAlphaF(0.8F);
            painter->setPen(QPen(ring, 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(rect.adjusted(1, 1, -1, -1), 6, 6);
        }
        break;
    }
    case SidebarListModel::Entry::message: {
        const double inset = kMessageInset * scale;
        painter->setFont(messageFont(scale));
        painter->setPen(colors.muted());
        painter->drawText(rect.adjusted(inset, inset, -inset, -inset), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                          *model.message());
        break;
    }
    case SidebarListModel::Entry::dropZone: {
        const QRectF zone = rect.adjusted(kZoneInset * scale, 0, -kZoneInset * scale, 0);
        if (list_.dropZoneTargeted()) {
            QPainterPath plate;
            plate.addRoundedRect(zone, 6, 6);
            painter->fillPath(plate, withOpacity(colors.text(), 0.055));
        }
        painter->setFont(zoneFont(scale));
        painter->setPen(colors.muted());
        painter->drawText(zone, Qt::AlignCenter | Qt::TextSingleLine, index.data(Qt::DisplayRole).toString());
        break;
    }
    }
    painter->restore();
}

} // namespace veltrane
