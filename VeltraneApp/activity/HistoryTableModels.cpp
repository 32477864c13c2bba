/*
 * Keeps table rows in step with the account's fills and history cursors, and avoids a model reset
 * when the old rows are still there. refresh runs followCatalog so that names are current, then
 * compares the service's data with the held source and calls move with a row comparison and an
 * install step. move works out what was added or removed and sends the matching model signals, and
 * makeRow later formats single rows from the held source. count_ and rows_ have to agree with the
 * signals at each step.
 */
#include "VeltraneApp/activity/HistoryTableModels.h"

#include <algorithm>
#include <cmath>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/activity/ActivityTableLayout.h"
#include "VeltraneApp/marketdata/MarketDirectory.h"
#include "VeltraneApp/workspace/ActivityPieces.h"
#include "VeltraneApp/workspace/WalletServices.h"
#include "VeltraneCore/design/Format.h"
#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/text/l10n/ActivityView.h"
#include "VeltraneCore/text/l10n/Common.h"

namespace veltrane {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

const QString kDash = QStringLiteral("\u2014");

std::vector<double> widthsFor(std::size_t count) {
    return ActivityTableLayout::headerWidths(count, true, ActivityTableLayout::marketWidth, {}, 1);
}

// A text at a path of object keys; none when a key is missing or a value is not a text.
std::optional<std::string_view> textAt(const JSONValue& data, std::string_view first, std::string_view second = {}) {
    const JSONValue& outer = data[first];
    // An empty second key means the text sits at the first level: "status" alone reads
    // data["status"], while "delta" and "usdc" read data["delta"]["usdc"].
    if (second.empty()) return outer.string();
    return outer[second].string();
}

AccountHistoryReadState stateOf(const ActivityContext& context, AccountHistoryKind kind) {
    const auto& history = context.pieces().services.account.history();
    // A missing service gives a default state, so callers need no null test of their own.
    return history ? history->state(kind) : AccountHistoryReadState{};
}

} // namespace

// MARK: Common

HistoryTableModel::HistoryTableModel(const ActivityContext& context, std::vector<QString> titles, QObject* parent)
    : ActivityTableModel(parent), context_(context), widths_(widthsFor(titles.size())) {
    std::vector<Column> columns;
    columns.reserve(titles.size());
    for (QString& title : titles) columns.push_back({std::move(title), 1});
    setColumns(std::move(columns));
}

QVariant HistoryTableModel::data(const QModelIndex& index, int role) const {
    // Only the columns that name one have a tooltip.
    if (role == Qt::ToolTipRole) {
        if (!index.isValid() || index.row() >= recordCount() || index.column() >= columnCount()) return {};
        const QString& help = cell(index.row(), index.column()).help;
        // An empty help text becomes an invalid value, for which Qt views show no tooltip.
        return help.isEmpty() ? QVariant() : QVariant(help);
    }
    return ActivityTableModel::data(index, role);
}

ActivityCell HistoryTableModel::textCell(const QString& text) const {
    ActivityCell cell;
    cell.text = text;
    // Longer texts are cut at the column's end, never shrunk.
    cell.minimumScale = 1;
    // The row's figures (prices, sizes, fees, times) keep one digit width from row to row.
    cell.monospacedDigits = true;
    return cell;
}

ActivityCell HistoryTableModel::timeCell(std::int64_t milliseconds) const {
    ActivityCell cell = textCell(ActivityTime::journalTime(milliseconds));
    cell.help = ActivityTime::fullInstant(milliseconds);
    return cell;
}

QString HistoryTableModel::outside(const std::optional<std::string_view>& text) {
    // Only an absent text becomes the dash; a text that is present goes through OutsideText before
    // it is shown.
    if (!text) return kDash;
    return q(OutsideText::name(*text));
}

void HistoryTableModel::followCatalog() {
    const SharedList<Market>& markets = context_.pieces().marketDirectory.markets();
    // Shared storage means the same list, which spares comparing the markets one by one. The flag
    // lets the first call through to store a list in any case.
    if (catalogSeen_ && catalog_.sharesStorageWith(markets)) return;
    const bool had = catalogSeen_;
    catalog_ = markets;
    catalogSeen_ = true;
    // Cells already built may hold names from the former catalog. The first call comes from the
    // constructors, before any row is built, so there is nothing to drop then.
    if (had) invalidateTexts();
}

// Looks for the old rows as one unbroken block in the new list. From A B C to X A B C Y, first is
// 1 and kept is 3, so X is inserted above and Y below. From A B C to X A B, kept is min(3, 2) = 2,
// so C is removed and X inserted. The comparison may read the old source, so it is called only
// before install.
void HistoryTableModel::move(int oldCount, int newCount, const std::function<bool(int, int)>& same,
                             const std::function<void()>& install) {
    // Where the first old row stands now, and whether the old rows follow it in order.
    int first = -1;
    // With no old rows first stays -1, and the list is filled through a reset.
    if (oldCount > 0) {
        for (int row = 0; row < newCount; ++row) {
            if (same(0, row)) {
                first = row;
                break;
            }
        }
    }
    int kept = first < 0 ? 0 : std::min(oldCount, newCount - first);
    // Row 0 has already matched. One mismatch gives up the whole block: A B C to A C ends in a
    // reset, not in the removal of B.
    for (int j = 1; j < kept; ++j) {
        if (!same(j, first + j)) {
            first = -1;
            break;
        }
    }
    if (first < 0) {
        beginResetModel();
        install();
        count_ = newCount;
        rows_.assign(static_cast<std::size_t>(newCount), std::nullopt);
        endResetModel();
        return;
    }
    if (kept < oldCount) {
        // The tail goes first, while the old source is still installed. The rows that remain keep
        // their numbers, so they can still be read from it.
        beginRemoveRows({}, kept, oldCount - 1);
        count_ = kept;
        rows_.resize(static_cast<std::size_t>(kept));
        endRemoveRows();
    }
    // From here the old rows stand where the new source has them.
    rows_.resize(static_cast<std::size_t>(kept));
    if (first > 0) {
        beginInsertRows({}, 0, first - 1);
        // Old row 0 is row number first in the new source, so source, slots and count have to
        // change between the two signals. With first at 2, the cells built for row 0 move to slot
        // 2 and are used again.
        install();
        rows_.insert(rows_.begin(), static_cast<std::size_t>(first), std::nullopt);
        count_ = first + kept;
        endInsertRows();
    } else {
        // Nothing was added above, so the kept rows have the same numbers in both sources and the
        // swap needs no signal.
        install();
    }
    // These rows are already in the new source, but count_ leaves them out until they are
    // announced. With first 1, kept 3 and newCount 5, only row 4 is added.
    if (first + kept < newCount) {
        beginInsertRows({}, first + kept, newCount - 1);
        rows_.resize(static_cast<std::size_t>(newCount));
        count_ = newCount;
        endInsertRows();
    }
}

// MARK: Fills

HistoryFillTableModel::HistoryFillTableModel(const ActivityContext& context, Source source, QObject* parent)
    : HistoryTableModel(context,
                        {catalogText(L10n::Common::market()), catalogText(L10n::Common::side()),
                         catalogText(L10n::Common::price()), catalogText(L10n::Common::size()),
                         catalogText(L10n::Common::closedPnl()), catalogText(L10n::Common::fee()),
                         catalogText(L10n::Common::time())},
                        parent),
      source_(source) {
    // The recent list has this one empty text; for the history source applyHistory chooses it at
    // each refresh.
    if (source_ == Source::recent) setEmpty(catalogText(L10n::ActivityView::noRecentFillsReturned()));
    refresh();
}

void HistoryFillTableModel::refresh() {
    followCatalog();
    if (source_ == Source::recent) {
        applyRecent(context_.pieces().services.account.fills());
    } else {
        applyHistory(stateOf(context_, AccountHistoryKind::fills));
    }
}

void HistoryFillTableModel::applyRecent(const SharedList<Fill>& fills) {
    if (recentSeen_ && recent_.sharesStorageWith(fills)) return;
    recentSeen_ = true;
    // Holds on to the former list, which the comparison still reads and install overwrites in
    // recent_.
    const SharedList<Fill> previous = recent_;
    move(static_cast<int>(previous.size()), static_cast<int>(fills.size()),
         [&](int before, int now) {
             return previous[static_cast<std::size_t>(before)] == fills[static_cast<std::size_t>(now)];
         },
         [&] { recent_ = fills; });
}

void HistoryFillTableModel::applyHistory(const AccountHistoryReadState& state) {
    // Chosen before the cursor test, because a load can start or fail while the cursor stays the
    // same. Loading comes before an error left in the state.
    if (state.loading) {
        setEmpty(catalogText(L10n::Common::loadingTradeHistory()));
    } else if (state.error) {
        setEmpty(catalogText(L10n::ActivityView::tradeHistoryIsUnavailable()));
    } else {
        setEmpty(catalogText(L10n::ActivityView::noFillsReturnedForThisRange()));
    }
    // The same cursor object means the same rows. A null cursor on both sides also ends here.
    if (state.cursor == cursor_) return;

    // The cursor keeps where its fills stand; the old and new rows are compared along those two short
    // arrays, a record read only where a fill was read again.
    static const std::vector<AccountHistoryCursor::FillRecord> none;
    const std::vector<AccountHistoryCursor::FillRecord>& next = state.cursor ? state.cursor->fillRecords() : none;
    // Counts the refreshes that went on to compare rows; an unchanged cursor does not add to it.
    ++indexBuilds_;
    // Keeps the old cursor alive, since shown refers to its array and install replaces cursor_.
    const std::shared_ptr<const AccountHistoryCursor> previous = cursor_;
    const std::vector<AccountHistoryCursor::FillRecord>& shown = previous ? previous->fillRecords() : none;
    move(static_cast<int>(shown.size()), static_cast<int>(next.size()),
         [&](int before, int now) {
             const AccountHistoryCursor::FillRecord& was = shown[static_cast<std::size_t>(before)];
             const AccountHistoryCursor::FillRecord& is = next[static_cast<std::size_t>(now)];
             // A record carried into the merged cursor shares its fill; one read again compares by identity.
             if (was.fill == is.fill) return true;
             // position leads from an entry of the fill array to its full record, which holds the
             // time and id.
             const AccountHistoryRecord& a = previous->records()[was.position];
             const AccountHistoryRecord& b = state.cursor->records()[is.position];
             // The fill's own values are compared as well, so a fill that comes back with the same
             // time and id but other figures counts as a different row.
             return a.time == b.time && a.id == b.id && *a.fill == *b.fill;
         },
         [&] { cursor_ = state.cursor; });
}

// The row must be below the row count. The history branch relies on that for cursor_ too, since a
// model without a cursor has no rows.
const Fill& HistoryFillTableModel::fill(int row) const {
    if (source_ == Source::recent) return recent_[static_cast<std::size_t>(row)];
    return *cursor_->fillRecords()[static_cast<std::size_t>(row)].fill;
}

ActivityRow HistoryFillTableModel::makeRow(int row) const {
    const Fill& f = fill(row);
    const NumberFormattingPreferences& numbers = context_.numbers();
    ActivityRow cells;
    cells.reserve(7);
    cells.push_back(textCell(q(OutsideText::name(context_.names().name(f.coin)))));
    ActivityCell side = textCell(q(OutsideText::name(f.directionLabel())));
    side.help = side.text;
    cells.push_back(std::move(side));
    cells.push_back(textCell(q(Format::number(numbers, f.px))));
    cells.push_back(textCell(q(Format::number(numbers, f.sz))));
    cells.push_back(textCell(q(Format::number(numbers, f.closedPnl))));
    QString feeText = q(Format::fee(numbers, f.fee));
    // The tooltip gives the fee as received, beside the formatted figure in the cell. Without a
    // token the cell shows the number alone, while the tooltip says that the asset was not
    // supplied.
    const std::string received = OutsideText::name(f.fee);
    std::string token;
    if (f.feeToken) {
        token = OutsideText::name(*f.feeToken);
        feeText += QLatin1Char(' ') + q(token);
    }
    ActivityCell fee = textCell(feeText);
    fee.help = q(L10n::ActivityView::fee(received, f.feeToken ? token : L10n::Common::assetNotSupplied()));
    cells.push_back(std::move(fee));
    cells.push_back(timeCell(f.time));
    return cells;
}

// MARK: Funding, order history, account log

namespace {

// Number and order have to match the cells that makeRow pushes for the same kind: four for
// funding, five for orders and three for the rest.
std::vector<QString> titlesOf(AccountHistoryKind kind) {
    switch (kind) {
    case AccountHistoryKind::funding:
        return {catalogText(L10n::Common::market()), catalogText(L10n::Common::rate()),
                catalogText(L10n::Common::amount()), catalogText(L10n::Common::time())};
    case AccountHistoryKind::orders:
        return {catalogText(L10n::Common::market()), catalogText(L10n::Common::status()),
                catalogText(L10n::Common::price()), catalogText(L10n::Common::size()),
                catalogText(L10n::Common::time())};
    default:
        return {catalogText(L10n::Common::event()), catalogText(L10n::Common::amount()),
                catalogText(L10n::Common::time())};
    }
}

// Holds references and no copies, so each string has to live on after emptyTextsOf returns.
struct EmptyTexts {
    const std::string& loading;
    const std::string& unavailable;
    const std::string& none;
};

EmptyTexts emptyTextsOf(AccountHistoryKind kind) {
    switch (kind) {
    case AccountHistoryKind::funding:
        return {L10n::Common::loadingFundingHistory(), L10n::ActivityView::fundingHistoryIsUnavailable(),
                L10n::ActivityView::noFundingRecordsReturnedForThisRange()};
    case AccountHistoryKind::orders:
        return {L10n::Common::loadingOrderHistory(), L10n::ActivityView::orderHistoryIsUnavailable(),
                L10n::ActivityView::noHistoricalOrdersReturnedForThisRange()};
    default:
        return {L10n::Common::loadingAccountLog(), L10n::ActivityView::accountLogIsUnavailable(),
                L10n::ActivityView::noAccountRecordsReturnedForThisRange()};
    }
}

} // namespace

HistoryRecordTableModel::HistoryRecordTableModel(const ActivityContext& context, AccountHistoryKind kind,
                                                 QObject* parent)
    : HistoryTableModel(context, titlesOf(kind), parent), kind_(kind) {
    refresh();
}

void HistoryRecordTableModel::refresh() {
    followCatalog();
    apply(stateOf(context_, kind_));
}

void HistoryRecordTableModel::apply(const AccountHistoryReadState& state) {
    const EmptyTexts texts = emptyTextsOf(kind_);
    // Set even when the cursor is unchanged, because the loading and error states change on their
    // own.
    setEmpty(catalogText(state.loading ? texts.loading : (state.error ? texts.unavailable : texts.none)));
    if (state.cursor == cursor_) return;
    const std::shared_ptr<const AccountHistoryCursor> previous = cursor_;
    const int oldCount = previous ? static_cast<int>(previous->records().size()) : 0;
    const int newCount = state.cursor ? static_cast<int>(state.cursor->records().size()) : 0;
    move(oldCount, newCount,
         [&](int before, int now) {
             const AccountHistoryRecord& a = previous->records()[static_cast<std::size_t>(before)];
             const AccountHistoryRecord& b = state.cursor->records()[static_cast<std::size_t>(now)];
             // Time and id alone decide whether two rows are the same; the record's data is not
             // compared.
             return a.time == b.time && a.id == b.id;
         },
         [&] { cursor_ = state.cursor; });
}

const AccountHistoryRecord& HistoryRecordTableModel::record(int row) const {
    return cursor_->records()[static_cast<std::size_t>(row)];
}

ActivityRow HistoryRecordTableModel::makeRow(int row) const {
    const AccountHistoryRecord& entry = record(row);
    const JSONValue& data = entry.data;
    const NumberFormattingPreferences& numbers = context_.numbers();
    const auto market = [&](std::string_view object) {
        const std::optional<std::string_view> coin = textAt(data, object, "coin");
        // The lookup gets its own string made from the view. Without a coin the cell shows the
        // dash.
        return coin ? q(OutsideText::name(context_.names().name(std::string(*coin)))) : kDash;
    };
    ActivityRow cells;
    switch (kind_) {
    case AccountHistoryKind::funding: {
        cells.push_back(textCell(market("delta")));
        QString rate = kDash;
        if (const std::optional<double> value = data["delta"]["fundingRate"].double_()) {
            // The rate arrives as a fraction: 0.0001 becomes 0.01 percent.
            const double percent = *value * 100;
            // A very large rate can overflow to infinity when multiplied; the dash then stays.
            if (std::isfinite(percent)) {
                rate = q(NumberDisplay{context_.style()}.number(percent, DigitRange{4, 4})) + QLatin1Char('%');
            }
        }
        cells.push_back(textCell(rate));
        cells.push_back(textCell(q(Format::number(numbers, textAt(data, "delta", "usdc")))));
        break;
    }
    case AccountHistoryKind::orders:
        cells.push_back(textCell(market("order")));
        cells.push_back(textCell(outside(textAt(data, "status"))));
        cells.push_back(textCell(q(Format::number(numbers, textAt(data, "order", "limitPx")))));
        cells.push_back(textCell(q(Format::number(numbers, textAt(data, "order", "origSz")))));
        break;
    default: {
        cells.push_back(textCell(outside(textAt(data, "delta", "type"))));
        std::optional<std::string_view> amount = textAt(data, "delta", "usdc");
        // "usdc" wins when both keys hold a text, and "amount" is read only without it. If neither
        // does, the formatter receives an empty value.
        if (!amount) amount = textAt(data, "delta", "amount");
        cells.push_back(textCell(q(Format::number(numbers, amount))));
        break;
    }
    }
    // Time is the last column for each kind, so it is added once, after the switch.
    cells.push_back(timeCell(entry.time));
    return cells;
}

} // namespace veltrane
