#pragma once

// The balances table's model: the watched account's USDC rows (perpetual, then spot or unified), keyed
// by the row's account kind, with the row button titled by the activity panel. Only the asset, total,
// available and USD value columns carry data; the others show "—". Main thread only.

#include <functional>
#include <vector>

#include "VeltraneApp/activity/ActivityContext.h"
#include "VeltraneApp/activity/ActivityTableModel.h"
#include "VeltraneCore/design/USDCBalanceReadout.h"

namespace veltrane {

class BalancesTableModel : public ActivityTableModel {
    Q_OBJECT
public:
    static constexpr int sendColumn = 5;
    // The nine weights the activity panel passes.
    static const std::vector<double>& defaultWeights();

    BalancesTableModel(const ActivityContext& context, std::vector<double> weights, QObject* parent = nullptr);

    void setRows(std::vector<USDCBalanceReadout> rows, QString sendTitle);
    const std::vector<USDCBalanceReadout>& rows() const { return records_; }
    const QString& sendTitle() const { return sendTitle_; }
    // Called with the row whose button was pressed.
    std::function<void(const USDCBalanceReadout&)> onSend;

    // A USDC amount: its significant digits and " USDC", or "—".
    static QString amount(const std::optional<Decimal>& value, NumberFormattingStyle style);

    QString emptyText() const override;
    void activate(int row, int column, int button) override;

protected:
    int recordCount() const override { return static_cast<int>(records_.size()); }
    ActivityRow makeRow(int row) const override;

private:
    const ActivityContext& context_;
    std::vector<USDCBalanceReadout> records_;
    QString sendTitle_;
};

} // namespace veltrane
