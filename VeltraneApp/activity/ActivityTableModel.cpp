/*
 * Serves cell texts, roles and header titles to the table view from a cache of rows that is filled
 * on demand. Every read goes through cell(), which makes the missing row with the subclass's
 * makeRow and then refreshes the cell if its column is live. Changes arrive by two ways:
 * invalidateTexts drops all rows and announces the whole table, while refreshMadeRows compares the
 * made rows with fresh ones and announces only the differing runs. The cache is mutable because
 * const reads fill it.
 */
#include "VeltraneApp/activity/ActivityTableModel.h"

#include <algorithm>

#include <QStringList>
#include <QVariantList>

namespace veltrane {

QString ActivityCell::joined() const {
    if (!detail) return text;
    return text + separator + *detail;
}

ActivityTableModel::ActivityTableModel(QObject* parent) : QAbstractTableModel(parent) {}

int ActivityTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : recordCount(); }

int ActivityTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

std::vector<double> ActivityTableModel::weights() const {
    std::vector<double> weights;
    weights.reserve(columns_.size());
    for (const Column& column : columns_) weights.push_back(column.weight);
    return weights;
}

// Row and column must be in range, since only data() checks them. The reference points into the
// cache, so it must not be kept across a change of records, a remake or a reset.
const ActivityCell& ActivityTableModel::cell(int row, int column) const {
    // Resizing adds or drops entries at the end only. A subclass whose records change elsewhere
    // has to move its entries itself, or a cached row would answer for the wrong record.
    if (rows_.size() != static_cast<std::size_t>(recordCount())) rows_.resize(static_cast<std::size_t>(recordCount()));
    std::optional<ActivityRow>& cached = rows_[static_cast<std::size_t>(row)];
    if (!cached) cached = makeRow(row);
    ActivityCell& cell = (*cached)[static_cast<std::size_t>(column)];
    if (isLive(column)) refreshCell(row, column, cell);
    return cell;
}

QVariant ActivityTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= recordCount() || index.column() >= columnCount()) return {};
    const ActivityCell& c = cell(index.row(), index.column());
    switch (role) {
    case Qt::DisplayRole:
        return c.text;
    case Qt::ToolTipRole:
        return c.help.isEmpty() ? c.joined() : c.help;
    case Qt::AccessibleTextRole:
        return c.joined();
    case Qt::AccessibleDescriptionRole:
        return c.accessibleValue.isEmpty() ? c.help : c.accessibleValue;
    case Qt::ForegroundRole:
        return c.color ? QVariant(*c.color) : QVariant();
    case DetailRole:
        return c.detail ? QVariant(*c.detail) : QVariant();
    case SeparatorRole:
        return c.separator;
    case ButtonsRole: {
        QStringList titles;
        for (const ActivityCellButton& button : c.buttons) titles << button.title;
        return titles;
    }
    case ButtonsEnabledRole: {
        QVariantList enabled;
        for (const ActivityCellButton& button : c.buttons) enabled << button.enabled;
        return enabled;
    }
    default:
        return {};
    }
}

QVariant ActivityTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return columns_[static_cast<std::size_t>(section)].title;
    return {};
}

void ActivityTableModel::activate(int, int, int) {}

std::vector<ActivityMenuItem> ActivityTableModel::menu(int) const { return {}; }

int ActivityTableModel::cachedRows() const {
    int count = 0;
    for (const auto& row : rows_) count += row ? 1 : 0;
    return count;
}

void ActivityTableModel::invalidateTexts() {
    for (auto& row : rows_) row.reset();
    // The rows are forgotten before the signal, so a view that reads during it gets new texts. An
    // empty table has no valid corner indexes and sends nothing.
    if (recordCount() > 0) Q_EMIT dataChanged(index(0, 0), index(recordCount() - 1, columnCount() - 1));
}

void ActivityTableModel::refreshCell(int, int, ActivityCell&) const {}

bool ActivityTableModel::isLive(int) const { return false; }

void ActivityTableModel::setColumns(std::vector<Column> columns) {
    // The cached rows hold one cell per old column, so they are cleared inside the reset, before
    // any view can read them against the new columns.
    beginResetModel();
    columns_ = std::move(columns);
    rows_.clear();
    endResetModel();
}

namespace {

// Whether two cells draw and read alike (a button's action is not compared: it follows its row).
bool sameCell(const ActivityCell& a, const ActivityCell& b) {
    if (a.buttons.size() != b.buttons.size()) return false;
    for (std::size_t i = 0; i < a.buttons.size(); ++i) {
        if (a.buttons[i].title != b.buttons[i].title || a.buttons[i].enabled != b.buttons[i].enabled) return false;
    }
    return a.style == b.style && a.text == b.text && a.detail == b.detail && a.separator == b.separator &&
           a.color == b.color && a.badge == b.badge && a.help == b.help && a.accessibleValue == b.accessibleValue &&
           a.maxLines == b.maxLines && a.fontSize == b.fontSize && a.minimumScale == b.minimumScale &&
           a.semibold == b.semibold && a.monospacedDigits == b.monospacedDigits && a.dot == b.dot &&
           a.trailing == b.trailing;
}

bool sameRow(const ActivityRow& a, const ActivityRow& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameCell);
}

} // namespace

void ActivityTableModel::liveCellsChanged() { refreshMadeRows(false); }

void ActivityTableModel::remakeMadeRows() { refreshMadeRows(true); }

// Works on a copy of each made row and stores it only if it differs, so the old cells stay
// available for the comparison. Rows not made yet are skipped and end a run, as unchanged rows do.
void ActivityTableModel::refreshMadeRows(bool texts) {
    const int count = recordCount();
    if (rows_.size() != static_cast<std::size_t>(count)) rows_.resize(static_cast<std::size_t>(count));
    const int columns = columnCount();
    int first = -1;
    // Goes one step past the last row so that a run reaching the end is announced too. With six
    // rows of which 1, 2 and 5 changed, row 3 sends 1 to 2 and the extra step 6 sends 5 to 5.
    for (int row = 0; row <= count; ++row) {
        bool changed = false;
        if (row < count) {
            std::optional<ActivityRow>& cached = rows_[static_cast<std::size_t>(row)];
            if (cached) {
                ActivityRow next = texts ? makeRow(row) : *cached;
                for (int column = 0; column < columns && column < static_cast<int>(next.size()); ++column) {
                    if (isLive(column)) refreshCell(row, column, next[static_cast<std::size_t>(column)]);
                }
                changed = !sameRow(next, *cached);
                if (changed) cached = std::move(next);
            }
        }
        if (changed) {
            if (first < 0) first = row;
        } else if (first >= 0) {
            Q_EMIT dataChanged(index(first, 0), index(row - 1, columns - 1));
            first = -1;
        }
    }
}

} // namespace veltrane
