#pragma once

// The models of the history tabs: the fill table (the live fills of the account stream, or the fills
// of the paged trade history) and the funding, order-history and account-log tables. Each model reads
// the shared list or cursor it shows in place, never a copy: a row is an index into it (for trade
// history, an index the cursor keeps of the records that carry a fill). When the list or
// cursor is swapped, the rows that kept their identity keep their cached texts: new records come in
// at the top, records gone drop out at the bottom, and only a reordering resets the table. Columns
// have fixed widths; cell texts are made only for drawn rows. Main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "VeltraneApp/activity/ActivityContext.h"
#include "VeltraneApp/activity/ActivityTableModel.h"
#include "VeltraneCore/account/AccountHistoryService.h"
#include "VeltraneCore/support/SharedList.h"
#include "VeltraneCore/venue/Fill.h"
#include "VeltraneCore/venue/Market.h"

namespace veltrane {

class HistoryTableModel : public ActivityTableModel {
    Q_OBJECT
public:
    // The columns' widths in points at 100 %: the first 85, the time column 160, the others 94.
    const std::vector<double>& widths() const { return widths_; }
    QString emptyText() const override { return empty_; }
    QVariant data(const QModelIndex& index, int role) const override;

protected:
    HistoryTableModel(const ActivityContext& context, std::vector<QString> titles, QObject* parent);

    int recordCount() const override { return count_; }

    // One line of text, cut at the column's end; no tooltip.
    ActivityCell textCell(const QString& text) const;
    // The record's time as the short journal time, the full instant as its tooltip.
    ActivityCell timeCell(std::int64_t milliseconds) const;
    // A text from outside, bounded, or "—" when missing.
    static QString outside(const std::optional<std::string_view>& text);
    // Drops the cached texts when the catalog changed since they were made.
    void followCatalog();
    void setEmpty(QString text) { empty_ = std::move(text); }

    // Moves from `oldCount` rows to `newCount`: when the old rows stand in the new order as one run
    // (`same(old, new)` tells an old row's identity at a new row), rows are inserted above and below
    // it and removed after it, each old row keeping its texts; otherwise the model is reset. `install`
    // makes the new source current; it is called once, before any new row is announced.
    void move(int oldCount, int newCount, const std::function<bool(int, int)>& same,
              const std::function<void()>& install);

    const ActivityContext& context_;

private:
    std::vector<double> widths_;
    QString empty_;
    int count_ = 0;
    SharedList<Market> catalog_;
    bool catalogSeen_ = false;
};

class HistoryFillTableModel : public HistoryTableModel {
    Q_OBJECT
public:
    enum class Source { recent, tradeHistory };

    HistoryFillTableModel(const ActivityContext& context, Source source, QObject* parent = nullptr);

    // Reads the account's fills or the trade-history state now.
    void refresh();
    void applyRecent(const SharedList<Fill>& fills);
    void applyHistory(const AccountHistoryReadState& state);

    Source source() const { return source_; }
    const Fill& fill(int row) const;
    // How often a trade-history cursor was swapped in (its fill index read once each time).
    std::size_t indexBuilds() const { return indexBuilds_; }

protected:
    ActivityRow makeRow(int row) const override;

private:
    Source source_;
    SharedList<Fill> recent_;
    bool recentSeen_ = false;
    std::shared_ptr<const AccountHistoryCursor> cursor_;
    std::size_t indexBuilds_ = 0;
};

class HistoryRecordTableModel : public HistoryTableModel {
    Q_OBJECT
public:
    // `funding`, `orders` or `ledger`.
    HistoryRecordTableModel(const ActivityContext& context, AccountHistoryKind kind, QObject* parent = nullptr);

    void refresh();
    void apply(const AccountHistoryReadState& state);

    AccountHistoryKind kind() const { return kind_; }
    const AccountHistoryRecord& record(int row) const;

protected:
    ActivityRow makeRow(int row) const override;

private:
    AccountHistoryKind kind_;
    std::shared_ptr<const AccountHistoryCursor> cursor_;
};

} // namespace veltrane
