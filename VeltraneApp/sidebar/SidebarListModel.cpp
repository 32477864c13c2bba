/*
 * Keeps the list's rows in a fixed order, markets first, then an optional message, then an
 * optional drop zone, and tells the view what changed. setEntries() compares new rows with old
 * ones and either announces runs of changed markets or resets the model. The lookups derive a
 * row's kind from the number of markets and the two trailing entries, so no row table has to be
 * kept in step. View state sits beside the rows under its coin and therefore survives a reorder.
 */
#include "VeltraneApp/sidebar/SidebarListModel.h"

#include <unordered_set>

#include "VeltraneCore/text/l10n/Common.h"

namespace veltrane {

SidebarListModel::SidebarListModel(QObject* parent) : QAbstractListModel(parent) {}

bool SidebarListModel::setEntries(std::vector<Market> markets, std::optional<QString> message, bool dropZone) {
    // Order counts: the same coins in another order are different rows. The size test comes first
    // because this form of std::equal reads as many elements from the second range as the first
    // one has.
    const bool sameRows = markets.size() == markets_.size() && message == message_ && dropZone == dropZone_ &&
                          std::equal(markets.begin(), markets.end(), markets_.begin(),
                                     [](const Market& a, const Market& b) { return a.coin == b.coin; });
    if (sameRows) {
        // Runs of changed markets are announced together; an unchanged row is not drawn again.
        int first = -1;
        // Runs one step past the last row so that a run reaching the end is announced too. With 5
        // markets of which 1, 2 and 4 changed, row 3 announces 1 to 2 and the extra step 5
        // announces 4 to 4.
        for (int row = 0; row <= static_cast<int>(markets.size()); ++row) {
            const bool changed = row < static_cast<int>(markets.size()) &&
                                 !(markets[static_cast<std::size_t>(row)] == markets_[static_cast<std::size_t>(row)]);
            if (changed) {
                markets_[static_cast<std::size_t>(row)] = std::move(markets[static_cast<std::size_t>(row)]);
                if (first < 0) first = row;
            } else if (first >= 0) {
                Q_EMIT dataChanged(index(first), index(row - 1));
                first = -1;
            }
        }
        return false;
    }
    beginResetModel();
    markets_ = std::move(markets);
    message_ = std::move(message);
    dropZone_ = dropZone;
    // The views point into the coins of markets_, so markets_ must not change until the states
    // have been filtered.
    std::unordered_set<std::string_view> listed;
    for (const Market& market : markets_) listed.insert(market.coin);
    std::erase_if(states_, [&](const auto& entry) { return !listed.contains(entry.first); });
    endResetModel();
    return true;
}

int SidebarListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return static_cast<int>(markets_.size()) + (message_ ? 1 : 0) + (dropZone_ ? 1 : 0);
}

// Expects a row below rowCount(). With 3 markets, a message and a drop zone, row 3 is the message
// and row 4 the zone; without the message, row 3 is the zone.
SidebarListModel::Entry SidebarListModel::entry(int row) const {
    if (row < static_cast<int>(markets_.size())) return Entry::market;
    if (message_ && row == static_cast<int>(markets_.size())) return Entry::message;
    return Entry::dropZone;
}

// Null for the trailing rows and for numbers out of range, which callers use to tell market rows
// from the rest. The pointer holds until the next setEntries().
const Market* SidebarListModel::market(int row) const {
    if (row < 0 || row >= static_cast<int>(markets_.size())) return nullptr;
    return &markets_[static_cast<std::size_t>(row)];
}

int SidebarListModel::rowOf(const std::string& coin) const {
    for (std::size_t i = 0; i < markets_.size(); ++i) {
        if (markets_[i].coin == coin) return static_cast<int>(i);
    }
    return -1;
}

int SidebarListModel::dropZoneRow() const { return dropZone_ ? rowCount() - 1 : -1; }

// Unlike state(), this adds no entry for an unknown coin, so reading a row's look leaves states_
// as it is.
const SidebarListModel::RowState* SidebarListModel::findState(const std::string& coin) const {
    const auto found = states_.find(coin);
    return found == states_.end() ? nullptr : &found->second;
}

QVariant SidebarListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const int row = index.row();
    switch (entry(row)) {
    case Entry::market:
        if (role == Qt::AccessibleTextRole && describe) return describe(*market(row));
        if (role == Qt::DisplayRole) return QString::fromStdString(market(row)->symbol);
        break;
    case Entry::message:
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return *message_;
        break;
    case Entry::dropZone:
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return QString::fromStdString(L10n::Common::dragToReorder());
        break;
    }
    return {};
}

} // namespace veltrane
