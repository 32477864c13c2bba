/*
 * Implements a QLayout whose cells sit in weighted columns. Measuring (tallestCell) and placing
 * (setGeometry) both get their columns from columns(), which computes them anew from the spacing,
 * the weights and the current number of items, so adding or taking a cell needs no cache update
 * here. The order of the items is the order of the columns.
 */
#include "VeltraneApp/design/PositionTableRow.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace veltrane {

PositionTableRow::PositionTableRow(double spacing, std::vector<double> weights, QWidget* parent)
    : QLayout(parent), spacing_(spacing), weights_(std::move(weights)) {
    // The geometry code below never reads the margins, so margins set later would have no effect.
    setContentsMargins(0, 0, 0, 0);
}

PositionTableRow::~PositionTableRow() {
    // The layout owns its items, and QLayout's destructor does not delete them. takeAt returns
    // nullptr once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

PositionTableColumns PositionTableRow::columns(double width) const {
    return PositionTableColumns::compute(spacing_, weights_, width, static_cast<std::size_t>(items_.size()));
}

void PositionTableRow::addItem(QLayoutItem* item) { items_.append(item); }

int PositionTableRow::count() const { return static_cast<int>(items_.size()); }

QLayoutItem* PositionTableRow::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* PositionTableRow::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

QSize PositionTableRow::sizeHint() const {
    const double width = PositionTableColumns::rowWidth(std::nullopt);
    return QSize(static_cast<int>(std::lround(width)), tallestCell(width));
}

// Lets the row be squeezed to any width instead of forcing its table wider.
QSize PositionTableRow::minimumSize() const { return QSize(0, 0); }

Qt::Orientations PositionTableRow::expandingDirections() const { return Qt::Horizontal; }

bool PositionTableRow::hasHeightForWidth() const { return true; }

int PositionTableRow::heightForWidth(int width) const {
    return tallestCell(PositionTableColumns::rowWidth(static_cast<double>(width)));
}

int PositionTableRow::cellHeight(QLayoutItem* item, int width) {
    if (item->hasHeightForWidth()) {
        return item->heightForWidth(width);
    }
    return item->sizeHint().height();
}

int PositionTableRow::tallestCell(double width) const {
    const PositionTableColumns layout = columns(width);
    int tallest = 0;
    for (int i = 0; i < items_.size(); ++i) {
        // An empty item, such as a hidden widget, adds no height but still keeps its column, since
        // columns() counts it.
        if (items_.at(i)->isEmpty()) continue;
        tallest = std::max(tallest, cellHeight(items_.at(i), static_cast<int>(std::lround(layout.widths[i]))));
    }
    return tallest;
}

void PositionTableRow::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const PositionTableColumns layout = columns(rect.width());
    const double centre = rect.y() + rect.height() / 2.0;
    for (int i = 0; i < items_.size(); ++i) {
        // Edges are rounded, not widths, so rounding never accumulates along the row.
        const double start = rect.x() + layout.starts[i];
        const int left = static_cast<int>(std::lround(start));
        // With a start of 10.4 and a width of 20.4 the edges round to 10 and 31, giving 21 pixels
        // where rounding the width alone would give 20.
        const int width = static_cast<int>(std::lround(start + layout.widths[i])) - left;
        // A cell that grows vertically takes the whole height; others keep their own, centred.
        const bool grows = items_.at(i)->expandingDirections().testFlag(Qt::Vertical);
        // The limit keeps a cell that wants more height than the row has from spilling over its
        // neighbours.
        const int height = grows ? rect.height() : std::min(rect.height(), cellHeight(items_.at(i), width));
        const int top = static_cast<int>(std::lround(centre - height / 2.0));
        items_.at(i)->setGeometry(QRect(left, top, width, height));
    }
}

} // namespace veltrane
