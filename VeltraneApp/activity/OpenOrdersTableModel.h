#pragma once

// The open-orders table's model: one row per resting order of the watched account, in the account
// service's order, keyed by order id. A new list from the stream is applied as removals and insertions
// of the rows that changed, so the view keeps its place and every other row keeps its texts; a list the
// stream changed one order at a time is followed through those changes alone, and details through
// the entries that changed. The cancel cell and the row menu follow the workspace's gates and the
// connected wallet at every paint. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "VeltraneApp/activity/ActivityContext.h"
#include "VeltraneApp/activity/ActivityTableModel.h"
#include "VeltraneCore/account/SharedOrderMap.h"
#include "VeltraneCore/design/OpenOrderDisplayDetails.h"
#include "VeltraneCore/support/SharedList.h"
#include "VeltraneCore/venue/OpenOrder.h"

namespace veltrane {

class OpenOrdersTableModel : public ActivityTableModel {
    Q_OBJECT
public:
    static constexpr int cancelColumn = 11;
    // The account service's details by order id.
    using Details = SharedOrderMap<OpenOrderDisplayDetails>;

    OpenOrdersTableModel(const ActivityContext& context, QObject* parent = nullptr);

    // Applies the account service's orders and details.
    void refresh();
    // Applies a list directly (the bench and the tests' own lists); `details` by order id.
    void apply(const SharedList<OpenOrder>& orders, const Details& details);

    const OpenOrder& order(int row) const { return rows_orders_[static_cast<std::size_t>(row)]; }
    // The cancel button's help text for an order.
    QString cancellationHelp(const OpenOrder& order) const;
    // Whether a wallet request may start and nothing is presented.
    bool actionsEnabled() const;

    QString emptyText() const override;
    void activate(int row, int column, int button) override;
    std::vector<ActivityMenuItem> menu(int row) const override;

protected:
    int recordCount() const override { return static_cast<int>(rows_orders_.size()); }
    ActivityRow makeRow(int row) const override;
    void refreshCell(int row, int column, ActivityCell& cell) const override;
    bool isLive(int column) const override { return column == cancelColumn; }

private:
    // Follows the steps that led from the shown list to the next one, and the details that changed
    // since the shown ones; false, with nothing changed, when the steps do not fit the rows.
    bool follow(std::span<const SharedList<OpenOrder>::Step> steps, const Details& details);

    const ActivityContext& context_;
    SharedList<OpenOrder> current_;
    // Each row's own copy, so that a row never outlives the list it came from.
    std::vector<OpenOrder> rows_orders_;
    std::vector<std::optional<OpenOrderDisplayDetails>> rows_details_;
    Details detailsSeen_;
    bool applied_ = false;
};

} // namespace veltrane
