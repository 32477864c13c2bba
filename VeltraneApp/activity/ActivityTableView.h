#pragma once

// The view of an activity table: a QTableView of uniform rows whose cells a painting delegate draws
// from the model (values, market names, notes, table buttons, event lines), so only the visible rows
// are ever drawn and no widget exists per row or cell. Columns share the row by the model's weights
// (the gap between them left empty); the header draws the titles muted; an empty table shows the
// model's message under its header. A cell's buttons are pressed with the mouse, on the current cell
// with Space or Enter, or through a screen reader (ActivityTableAccessible: each one an accessible push
// button); a right click opens the row's menu. Main thread only.

#include <optional>
#include <vector>

#include <QHeaderView>
#include <QPointer>
#include <QRectF>
#include <QStyledItemDelegate>
#include <QTableView>

#include "VeltraneApp/activity/ActivityTableModel.h"
#include "VeltraneApp/design/Palette.h"

class QMenu;

namespace veltrane {

class ActivityTableView;

class ActivityCellDelegate : public QStyledItemDelegate {
public:
    explicit ActivityCellDelegate(ActivityTableView* view);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    ActivityTableView* view_;
};

class ActivityHeaderView : public QHeaderView {
public:
    explicit ActivityHeaderView(ActivityTableView* view);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    ActivityTableView* view_;
};

class ActivityTableView : public QTableView {
    Q_OBJECT
public:
    struct Metrics {
        double spacing = 4;         // between columns, points
        bool scaleSpacing = true;   // the balances table keeps 12 at every text size
        double rowHeight = 44;
        double headerHeight = 32;
        int headerLines = 1;
        double headerMinimumScale = 0.85;
        bool divider = false;       // a hairline under each row
        bool showHeader = true;
        double contentInset = 0;    // event rows' horizontal padding, points
        // Columns of these widths (points, scaled) in place of the model's weights, without gaps; a
        // row wider than the view then scrolls sideways.
        std::vector<double> fixedWidths;
        // With fixed widths: the content (header, rows and the empty message) is at least this wide
        // (points, scaled) and otherwise as wide as the view; a narrower view scrolls sideways over it.
        double minimumContentWidth = 0;
    };

    ActivityTableView(ActivityTableModel* model, Metrics metrics, Palette palette, double scale,
                      QWidget* parent = nullptr);

    ActivityTableModel* tableModel() const { return model_; }
    const Metrics& metrics() const { return metrics_; }
    const Palette& colors() const { return palette_; }
    double scale() const { return scale_; }
    void setColors(Palette palette);
    void setScale(double scale);
    // The gap between columns at the current scale.
    double gap() const;

    // The drawn area of a cell: its column without the gap after it.
    QRectF cellRect(int row, int column) const;
    // Where the cell's buttons are drawn inside `cellRect`.
    static std::vector<QRectF> buttonRects(const ActivityCell& cell, const QRectF& cellRect, double scale);
    // The height that shows the header and every row (or the empty message).
    int contentHeight() const;
    // The width the content takes: the view's, the columns' or the minimum content width, whichever
    // is largest (logical pixels).
    int contentWidth() const;
    // Presses the cell's button as a click on it does: only while the table takes input and the
    // button's gate is open. False when nothing was pressed.
    bool pressButton(int row, int column, int button);
    // The row's menu as a popup would show it (not shown); null without items.
    QMenu* makeMenu(int row, QWidget* parent) const;

    // Painting helpers shared by the delegate and the header.
    static QFont font(double size, bool semibold, bool medium, double scale);
    // The full-size font of a value cell's text: the figures' font when the cell asks for digits of
    // one width.
    static QFont cellFont(const ActivityCell& cell, double scale);
    // The font of `size` shrunk (down to `minimumScale`) until `text` fits `width`.
    static QFont fitted(const QString& text, double size, bool semibold, double width, double minimumScale,
                        double scale);
    // `full` shrunk (down to `minimumScale` of `size`) until `text` fits `width`.
    static QFont fitted(QFont full, const QString& text, double size, double width, double minimumScale, double scale);

    // Draws the empty-list message again when the one the model states now differs from the one
    // drawn; the rows announce their own changes.
    void followEmptyText();

protected:
    void updateGeometries() override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void layoutColumns();
    void applyMetrics();
    bool pressAt(const QModelIndex& index, const QPointF& point);

    ActivityTableModel* model_;
    // The empty-list message known to be drawn whole; none while rows show or when not known.
    std::optional<QString> shownEmptyText_;
    Metrics metrics_;
    Palette palette_;
    double scale_;
    double gap_ = 0;
};

} // namespace veltrane
