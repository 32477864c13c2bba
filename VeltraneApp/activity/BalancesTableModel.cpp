/*
 * Turns a list of USDC balance readouts into a nine-column table, one row per readout. setRows
 * swaps the whole list inside a model reset and empties the row slots, and makeRow builds a row's
 * cells from records_, sendTitle_ and the current number style. A button press comes back through
 * activate, which hands the row's record to onSend. The title list, the cell indexes in makeRow
 * and sendColumn describe one column order and have to change together.
 */
#include "VeltraneApp/activity/BalancesTableModel.h"

#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/text/l10n/ActivityView.h"
#include "VeltraneCore/text/l10n/BalanceTable.h"
#include "VeltraneCore/text/l10n/Common.h"

namespace veltrane {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

const QString kDash = QStringLiteral("\u2014");

} // namespace

const std::vector<double>& BalancesTableModel::defaultWeights() {
    static const std::vector<double> weights{1.3, 1.5, 1.5, 1.2, 1.3, 0.85, 1.7, 0.8, 0.85};
    return weights;
}

BalancesTableModel::BalancesTableModel(const ActivityContext& context, std::vector<double> weights, QObject* parent)
    : ActivityTableModel(parent), context_(context) {
    // The order fixes the column numbers: the send title stands sixth, at index 5, which is
    // sendColumn.
    const std::vector<QString> titles{
        catalogText(L10n::Common::asset()),           catalogText(L10n::BalanceTable::totalBalance()),
        catalogText(L10n::BalanceTable::availableBalance()), catalogText(L10n::BalanceTable::usdcValue()),
        catalogText(L10n::Common::pnlRoe()),          catalogText(L10n::Common::send()),
        catalogText(L10n::BalanceTable::transfer()),  catalogText(L10n::BalanceTable::repay()),
        catalogText(L10n::BalanceTable::contract()),
    };
    std::vector<Column> columns;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        // A short weight list is filled up with 1.0 and surplus weights are ignored, so three
        // weights leave columns 3 to 8 at 1.0.
        columns.push_back({titles[i], i < weights.size() ? weights[i] : 1.0});
    }
    setColumns(std::move(columns));
}

void BalancesTableModel::setRows(std::vector<USDCBalanceReadout> rows, QString sendTitle) {
    // Equal input must not reset the model, because a reset makes attached views drop their
    // selection. The title is compared too, since makeRow copies it into the cells.
    if (rows == records_ && sendTitle == sendTitle_) return;
    beginResetModel();
    records_ = std::move(rows);
    sendTitle_ = std::move(sendTitle);
    // One empty slot per record, so that no row keeps cells made from the former records or title.
    // It has to happen before the reset ends, when views read again.
    rows_.assign(records_.size(), std::nullopt);
    endResetModel();
}

QString BalancesTableModel::amount(const std::optional<Decimal>& value, NumberFormattingStyle style) {
    // A missing value and a NaN both give the bare dash, without the unit.
    if (!value || value->isNaN()) return kDash;
    return q(NumberDisplay{style}.significant(*value, DigitRange{1, Decimal::precision})) + QStringLiteral(" USDC");
}

QString BalancesTableModel::emptyText() const { return catalogText(L10n::Common::noUsdcBalance()); }

ActivityRow BalancesTableModel::makeRow(int row) const {
    const USDCBalanceReadout& record = records_[static_cast<std::size_t>(row)];
    const NumberFormattingStyle style = context_.style();
    // Columns 4, 6, 7 and 8 are not touched again below, so this dash is what they show.
    ActivityRow cells(9);
    for (ActivityCell& cell : cells) {
        cell.text = kDash;
        cell.minimumScale = 0.75;
        cell.help = kDash;
    }
    ActivityCell& asset = cells[0];
    asset.style = ActivityCell::Style::asset;
    asset.text = QStringLiteral("USDC");
    switch (record.account) {
    case USDCBalanceReadout::Account::perp:
        asset.detail = catalogText(L10n::Common::perp());
        asset.help = *asset.detail;
        break;
    case USDCBalanceReadout::Account::spot:
        asset.detail = catalogText(L10n::Common::spot());
        asset.help = *asset.detail;
        break;
    case USDCBalanceReadout::Account::unified:
        // Only the tooltip is set here; the unified row gets no detail line.
        asset.help = catalogText(L10n::ActivityView::unified());
        break;
    }
    cells[1].text = amount(record.total, style);
    cells[2].text = amount(record.available, style);
    cells[3].text = record.total ? q(NumberDisplay{style}.money(record.total->toDouble())) : kDash;
    // Runs after the three texts are set, as each tooltip repeats its cell's text.
    for (int column : {1, 2, 3}) cells[static_cast<std::size_t>(column)].help = cells[static_cast<std::size_t>(column)].text;
    ActivityCell& send = cells[sendColumn];
    send.style = ActivityCell::Style::buttons;
    send.buttons = {{sendTitle_, true}};
    send.text = sendTitle_;
    send.help = sendTitle_;
    return cells;
}

void BalancesTableModel::activate(int row, int column, int button) {
    if (row < 0 || row >= recordCount() || column != sendColumn || button != 0 || !onSend) return;
    // A copy, because the handler may call setRows and replace records_ while it still uses the
    // record.
    const USDCBalanceReadout record = records_[static_cast<std::size_t>(row)];
    onSend(record);
}

} // namespace veltrane
