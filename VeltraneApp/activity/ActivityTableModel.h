#pragma once

// The model behind every activity table: one row per published record, identified by the record's
// own key, with the row's cell texts made only when a row is first drawn and kept until its record,
// the catalog, the number format or the text scale changes. Cells whose enablement or help follows
// the workspace's gates are refreshed each time they are read. Tooltips and accessible texts are
// model roles; the cells' buttons and the row menu are activated through the model, so the view
// holds no widget per row. Main thread only.

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include <QAbstractTableModel>
#include <QColor>
#include <QString>

namespace veltrane {

struct ActivityCellButton {
    QString title;
    bool enabled = true;
    bool operator==(const ActivityCellButton&) const = default;
};

struct ActivityCell {
    enum class Style {
        value,    // text, optional detail beside or under it
        market,   // semibold name and an optional badge (a position's leverage), clickable
        note,     // small text of up to `maxLines` lines
        buttons,  // one or more table buttons
        event,    // a workspace event: dot, title, detail and time across the whole row
        asset,    // the USDC icon and name over the balance kind
    };
    Style style = Style::value;
    QString text;
    std::optional<QString> detail;
    QString separator = QStringLiteral(" ");
    // Colours every line; the palette's text colours when absent.
    std::optional<QColor> color;
    QString badge;
    QString help;
    QString accessibleValue;
    std::vector<ActivityCellButton> buttons;
    int maxLines = 1;
    double fontSize = 11;
    double minimumScale = 0.7;
    bool semibold = false;
    // Figures set in digits of one width, so times and amounts line up from row to row.
    bool monospacedDigits = false;
    // Event rows: the dot's colour and the time text.
    QColor dot;
    QString trailing;

    // The help text when none is set: the text, separator and detail joined.
    QString joined() const;
};

using ActivityRow = std::vector<ActivityCell>;

struct ActivityMenuItem {
    QString title;
    bool enabled = true;
    // A text that cannot be chosen.
    bool informational = false;
    std::function<void()> action;
};

class ActivityTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        DetailRole = Qt::UserRole + 1,
        SeparatorRole,
        ButtonsRole,         // QStringList of the cell's button titles
        ButtonsEnabledRole,  // QVariantList of bools
    };

    struct Column {
        QString title;
        double weight = 1;
    };

    explicit ActivityTableModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const std::vector<Column>& columns() const { return columns_; }
    std::vector<double> weights() const;
    // The cell as drawn; made (with its row) on first use.
    const ActivityCell& cell(int row, int column) const;
    // The message shown in place of rows.
    virtual QString emptyText() const = 0;
    // A press of the cell's button (`button` ≥ 0) or of the cell itself (-1).
    virtual void activate(int row, int column, int button);
    // The row's context menu; empty for none.
    virtual std::vector<ActivityMenuItem> menu(int row) const;

    // Rows whose texts are cached (for tests and the bench).
    int cachedRows() const;
    // Forgets every row text (catalog, number format or text scale changed).
    void invalidateTexts();

protected:
    virtual int recordCount() const = 0;
    virtual ActivityRow makeRow(int row) const = 0;
    // Refreshes the cells that follow the workspace's gates; the default changes nothing.
    virtual void refreshCell(int row, int column, ActivityCell& cell) const;
    virtual bool isLive(int column) const;

    void setColumns(std::vector<Column> columns);
    // The cache of each row, in record order; subclasses move entries when the records change. Rows
    // come and go at either end (new records on top, old ones falling off the bottom) in time that
    // follows the rows that moved, not all rows.
    mutable std::deque<std::optional<ActivityRow>> rows_;
    // Tells the views of the made rows whose gate-following cells changed.
    void liveCellsChanged();
    // Makes the rows already made again (their texts and live cells) and tells the views only of
    // those that changed: a frame that moved nothing a row shows draws nothing. Rows not made yet
    // are made when they are first read.
    void remakeMadeRows();

private:
    // Makes the made rows again (all texts when `texts`, else their live cells) and announces runs
    // of rows that changed.
    void refreshMadeRows(bool texts);

    std::vector<Column> columns_;
};

} // namespace veltrane
