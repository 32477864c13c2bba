#pragma once

// The row container of the account tables: each cell is one column, and the columns' widths follow
// fixed relative weights, so the header row and every data row of a table line up without measuring
// each other. The positions, open-orders and balances tables give all their rows one list of weights.
// The spacing is taken as given (the table passes it already scaled); it is the preferred gap between
// neighbouring columns and shrinks on a row too narrow for it.

#include "VeltraneCore/design/PositionTableColumns.h"

#include <QLayout>
#include <QList>

#include <vector>

namespace veltrane {

class PositionTableRow : public QLayout {
public:
    PositionTableRow(double spacing, std::vector<double> weights, QWidget* parent = nullptr);
    ~PositionTableRow() override;

    // The columns of a row of the given width holding this row's cells.
    PositionTableColumns columns(double width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    // Width: the default row width (nothing is offered to a size hint); height: the tallest cell at
    // its column width.
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    // Each cell at its column: leading edge at the column's start, vertically centred in the row,
    // offered its column width and the full height.
    void setGeometry(const QRect& rect) override;

private:
    int tallestCell(double width) const;
    static int cellHeight(QLayoutItem* item, int width);

    double spacing_;
    std::vector<double> weights_;
    QList<QLayoutItem*> items_;
};

} // namespace veltrane
