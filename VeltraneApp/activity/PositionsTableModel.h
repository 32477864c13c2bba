#pragma once

// The positions table's model: one row per open position of the watched account, in the venue's
// order, keyed by coin. Each row's take-profit and stop-loss prices come from the open orders grouped
// by coin once per published order list (the same prices the readout finds over all orders), and the
// market names and size units from the catalog's coin index. The close cell follows the workspace's
// gates at every paint. Main thread only.

#include <string>
#include <unordered_map>
#include <vector>

#include <QColor>

#include "VeltraneApp/activity/ActivityContext.h"
#include "VeltraneApp/activity/ActivityTableModel.h"
#include "VeltraneCore/design/PositionProtectionReadout.h"
#include "VeltraneCore/design/PositionReadout.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/SharedList.h"
#include "VeltraneCore/venue/OpenOrder.h"
#include "VeltraneCore/venue/Position.h"

namespace veltrane {

class PositionsTableModel : public ActivityTableModel {
    Q_OBJECT
public:
    static constexpr int closeColumn = 8;

    PositionsTableModel(const ActivityContext& context, QObject* parent = nullptr);

    // Reads the services again: new rows reset the table, unchanged ones keep their texts.
    void refresh();
    // The coin → orders index of a list: every order that may protect a position, grouped by coin,
    // leaving out the children of entry orders that are not reduce-only (they protect a future position).
    static std::unordered_map<std::string, std::vector<OpenOrder>> groupOrders(const std::vector<OpenOrder>& orders);

    const std::vector<Position>& positions() const { return positions_; }
    // The stale notice is shown: positions on screen while the account data is not fresh.
    bool staleNotice() const;
    bool accountFresh() const;
    PositionReadout readout(int row) const;
    PositionProtectionReadout protection(int row) const;

    QString emptyText() const override;
    void activate(int row, int column, int button) override;
    // "TP/SL" for every row, which opens the protection panel on the whole position, and "Isolated
    // margin" for an isolated position's row, which opens the margin panel for it.
    std::vector<ActivityMenuItem> menu(int row) const override;

    // The colours of the table's rules, for the palette in use.
    QColor sideColor(const PositionReadout& readout) const;
    QColor pnlColor(const PositionReadout& readout) const;
    QColor fundingColor(const std::optional<Decimal>& amount) const;
    static QString roe(const PositionReadout& readout, NumberFormattingStyle style);

protected:
    int recordCount() const override { return static_cast<int>(positions_.size()); }
    ActivityRow makeRow(int row) const override;
    void refreshCell(int row, int column, ActivityCell& cell) const override;
    bool isLive(int column) const override { return column == closeColumn; }

private:
    // The close cell's buttons: the ticket's rule over what the activity area's workspace answers.
    bool closeEnabled(const Position& position) const;

    const ActivityContext& context_;
    std::vector<Position> positions_;
    SharedList<OpenOrder> groupedFrom_;
    bool grouped_ = false;
    std::unordered_map<std::string, std::vector<OpenOrder>> ordersByCoin_;
};

} // namespace veltrane
