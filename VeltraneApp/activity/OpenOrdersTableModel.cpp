/*
 * Shows the account's open orders as table rows and keeps them in step with the published list,
 * redoing as few rows as it can. An incoming list goes down one of three paths: nothing but the
 * live cells when list and details are unchanged, a replay of the recorded steps when they fit the
 * shown rows, or else a full comparison by order id. Three vectors run in parallel, one entry per
 * row: the order, its optional display details and its cached cells, so whatever adds, drops or
 * moves a row must do so in all three. Cached cells hold texts made from the order and its
 * details; what hangs on the wallet gate is written over them separately.
 */
#include "VeltraneApp/activity/OpenOrdersTableModel.h"

#include <unordered_map>
#include <unordered_set>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/activity/ActivityTableLayout.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneApp/workspace/ActivityPieces.h"
#include "VeltraneApp/workspace/WalletOperationGate.h"
#include "VeltraneApp/workspace/WalletServices.h"
#include "VeltraneApp/workspace/WorkspacePresentationRouter.h"
#include "VeltraneCore/design/Format.h"
#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/design/OpenOrderReadout.h"
#include "VeltraneCore/design/PositionProtectionReadout.h"
#include "VeltraneCore/orders/OrderGuards.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/text/l10n/ActivityView.h"
#include "VeltraneCore/text/l10n/Common.h"

namespace veltrane {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

const QString kDash = QStringLiteral("\u2014");

} // namespace

// The order of these titles fixes the column numbers that makeRow fills by index, so a column
// added or moved here has to move there too. The columns are set before the first refresh, which
// already announces rows.
OpenOrdersTableModel::OpenOrdersTableModel(const ActivityContext& context, QObject* parent)
    : ActivityTableModel(parent), context_(context) {
    setColumns({
        {catalogText(L10n::Common::time()), 1.15},
        {catalogText(L10n::Common::market()), 1.15},
        {catalogText(L10n::Common::side()), 0.65},
        {catalogText(L10n::Common::type()), 1.2},
        {catalogText(L10n::Common::size()), 0.9},
        {catalogText(L10n::Common::originSize()), 0.9},
        {catalogText(L10n::Common::orderValue()), 1.15},
        {catalogText(L10n::Common::price()), 1.05},
        {catalogText(L10n::Common::reduceOnly()), 0.75},
        {catalogText(L10n::Common::triggerConditions()), 1.5},
        {catalogText(L10n::Common::tpSl()), 1.35},
        {catalogText(L10n::Common::cancelAll()), 1.5},
    });
    refresh();
}

// Takes the list and the details from the account service together, since a row's texts are made
// from both.
void OpenOrdersTableModel::refresh() {
    const AccountService& account = context_.pieces().services.account;
    apply(account.orders(), account.orderDisplayDetails());
}

// Brings the rows to `orders`, trying the cheapest path first. `applied_` holds off both shortcuts
// until a first list has gone in, because before that there is nothing shown to compare with.
void OpenOrdersTableModel::apply(const SharedList<OpenOrder>& orders, const Details& details) {
    // An order without an entry in the details is still shown; its row keeps an empty optional,
    // and makeRow then hands the readout a null pointer.
    const auto detailsOf = [&](const OpenOrder& order) -> std::optional<OpenOrderDisplayDetails> {
        const auto found = details.find(order.oid);
        if (found == details.end()) return std::nullopt;
        return found->second;
    };
    // The same published list with the same details: only the gate-following cells may have changed.
    if (applied_ && current_.sharesStorageWith(orders) && details == detailsSeen_) {
        liveCellsChanged();
        return;
    }
    // A list the stream changed an order or two at a time since the one shown: those steps are
    // followed, and the work is that of the orders that changed, not of all orders.
    if (applied_ && rows_.size() <= rows_orders_.size()) {
        // follow() returns false before it has touched a row, so falling through to the full
        // comparison starts from intact rows.
        if (const auto steps = orders.stepsSince(current_); steps && follow(*steps, details)) {
            // Stored only after follow() has run, because it compares the new details with the old
            // `detailsSeen_`.
            current_ = orders;
            detailsSeen_ = details;
            return;
        }
    }
    applied_ = true;
    detailsSeen_ = details;
    current_ = orders;
    const std::vector<OpenOrder>& next = *orders;

    std::unordered_map<std::int64_t, std::size_t> nextIndex;
    nextIndex.reserve(next.size());
    for (std::size_t i = 0; i < next.size(); ++i) nextIndex.emplace(next[i].oid, i);

    // 1. Rows whose order left, from the bottom up in runs.
    for (int row = recordCount() - 1; row >= 0;) {
        if (nextIndex.contains(rows_orders_[static_cast<std::size_t>(row)].oid)) {
            --row;
            continue;
        }
        // Widens the run upwards over neighbours that left too. With rows 0 to 5 and the orders of
        // rows 2 and 3 gone, `row` stops at 3, `first` becomes 2, one removal covers 2 to 3 and
        // the scan goes on at row 1. Working from the bottom means a removal never shifts a row
        // still to be looked at.
        int first = row;
        while (first > 0 && !nextIndex.contains(rows_orders_[static_cast<std::size_t>(first - 1)].oid)) --first;
        // Qt wants the removal announced before the data changes and closed after it. Its last row
        // is inclusive, while the erase calls below take an end one past it.
        beginRemoveRows({}, first, row);
        rows_orders_.erase(rows_orders_.begin() + first, rows_orders_.begin() + row + 1);
        rows_details_.erase(rows_details_.begin() + first, rows_details_.begin() + row + 1);
        rows_.erase(rows_.begin() + first, rows_.begin() + row + 1);
        endRemoveRows();
        row = first - 1;
    }

    // 2. The survivors must keep their order; new orders are inserted where they stand.
    std::unordered_set<std::int64_t> surviving;
    surviving.reserve(rows_orders_.size());
    for (const OpenOrder& order : rows_orders_) surviving.insert(order.oid);
    bool reordered = false;
    {
        std::size_t j = 0;
        // Walks the new list past its new orders and expects the survivors in row order. Rows 1, 3
        // against the new list 4, 1, 3 pass: 4 is skipped, then 1 and 3 match. Against 3, 1 the
        // first survivor met is 3 where row 0 holds 1, so the model is reset.
        for (const OpenOrder& order : next) {
            if (!surviving.contains(order.oid)) continue;
            // The size test comes first because an id standing twice in the new list can push `j`
            // past the last row: with the single row 1 and the new list 1, 1, the second 1 finds
            // `j` at 1 and leads to a reset.
            if (j >= rows_orders_.size() || rows_orders_[j].oid != order.oid) {
                reordered = true;
                break;
            }
            ++j;
        }
    }
    if (reordered || rows_.size() != rows_orders_.size()) {
        beginResetModel();
        rows_orders_.clear();
        rows_details_.clear();
        for (const OpenOrder& order : next) {
            rows_orders_.push_back(order);
            rows_details_.push_back(detailsOf(order));
        }
        // An empty slot means the row's cells have not been made from its present order and
        // details.
        rows_.assign(next.size(), std::nullopt);
        endResetModel();
        return;
    }

    // These span the changed rows for one signal at the end; rows 2 and 7 changed gives 2 to 7,
    // unchanged rows between included. Noted row numbers stay right because later inserts in this
    // pass land further down.
    int firstChanged = -1;
    int lastChanged = -1;
    for (std::size_t i = 0; i < next.size(); ++i) {
        const OpenOrder& order = next[i];
        std::optional<OpenOrderDisplayDetails> orderDetails = detailsOf(order);
        const int row = static_cast<int>(i);
        if (i < rows_orders_.size() && rows_orders_[i].oid == order.oid) {
            // The same order: its texts stay unless it or its details changed.
            if (!(rows_orders_[i] == order) || rows_details_[i] != orderDetails) {
                rows_[i].reset();
                rows_orders_[i] = order;
                rows_details_[i] = std::move(orderDetails);
                if (firstChanged < 0) firstChanged = row;
                lastChanged = row;
            }
            continue;
        }
        // The survivors are known to stand in the new order, so an id that differs from the row at
        // this place belongs to a new order. Inserting it here pushes the next survivor down to
        // where the loop will meet it.
        beginInsertRows({}, row, row);
        rows_orders_.insert(rows_orders_.begin() + row, order);
        rows_details_.insert(rows_details_.begin() + row, std::move(orderDetails));
        rows_.insert(rows_.begin() + row, std::nullopt);
        endInsertRows();
    }
    if (firstChanged >= 0) Q_EMIT dataChanged(index(firstChanged, 0), index(lastChanged, columnCount() - 1));
}

// Replays the steps on the rows, or returns false with nothing changed when a step does not fit.
bool OpenOrdersTableModel::follow(std::span<const SharedList<OpenOrder>::Step> steps, const Details& details) {
    using Kind = SharedList<OpenOrder>::Step::Kind;
    // Steps come from the list the rows were made from; one that does not fit them sends the list
    // through the full comparison instead, before anything is announced.
    {
        // Plays the steps on a row count alone. With 3 rows, an erase at 2 passes and leaves 2,
        // after which an insert at 2 still passes as an append, but an assign at 2 would be
        // refused.
        std::size_t count = rows_orders_.size();
        for (const auto& step : steps) {
            if (step.kind == Kind::insert ? step.index > count : step.index >= count) return false;
            if (step.kind != Kind::erase && !step.value) return false;
            if (step.kind == Kind::insert) ++count;
            if (step.kind == Kind::erase) --count;
        }
    }
    // Gives each order a cache slot before the steps index into them.
    rows_.resize(rows_orders_.size());
    const auto detailsOf = [&](const OpenOrder& order) -> std::optional<OpenOrderDisplayDetails> {
        const auto found = details.find(order.oid);
        if (found == details.end()) return std::nullopt;
        return found->second;
    };
    // A step's index counts in the list as the earlier steps left it, so the steps must run in
    // sequence, each announced on its own.
    for (const auto& step : steps) {
        const int row = static_cast<int>(step.index);
        const auto at = static_cast<std::ptrdiff_t>(step.index);
        switch (step.kind) {
        case Kind::assign: {
            std::optional<OpenOrderDisplayDetails> orderDetails = detailsOf(*step.value);
            // Equal order and details keep the cached cells and send no signal; this break leaves
            // the switch, not the loop.
            if (rows_orders_[step.index] == *step.value && rows_details_[step.index] == orderDetails) break;
            rows_orders_[step.index] = *step.value;
            rows_details_[step.index] = std::move(orderDetails);
            rows_[step.index].reset();
            Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
            break;
        }
        case Kind::insert:
            beginInsertRows({}, row, row);
            rows_orders_.insert(rows_orders_.begin() + at, *step.value);
            rows_details_.insert(rows_details_.begin() + at, detailsOf(*step.value));
            rows_.insert(rows_.begin() + at, std::nullopt);
            endInsertRows();
            break;
        case Kind::erase:
            beginRemoveRows({}, row, row);
            rows_orders_.erase(rows_orders_.begin() + at);
            rows_details_.erase(rows_details_.begin() + at);
            rows_.erase(rows_.begin() + at);
            endRemoveRows();
            break;
        }
    }
    // The steps' rows took the new details already; the details of other orders changed on their own
    // (a fetch of the REST list) and their rows are looked for in one pass.
    if (!details.sharesStorageWith(detailsSeen_)) {
        std::unordered_set<std::int64_t> changed;
        // Collects the ids whose details differ between the last applied set and this one, which
        // is why `detailsSeen_` must still hold the old set here.
        details.forEachDifference(detailsSeen_, [&](std::int64_t oid, const auto*, const auto*) { changed.insert(oid); });
        for (const auto& step : steps) {
            if (step.value) changed.erase(step.value->oid);
        }
        for (std::size_t i = 0; !changed.empty() && i < rows_orders_.size(); ++i) {
            if (!changed.contains(rows_orders_[i].oid)) continue;
            std::optional<OpenOrderDisplayDetails> orderDetails = detailsOf(rows_orders_[i]);
            if (rows_details_[i] == orderDetails) continue;
            rows_details_[i] = std::move(orderDetails);
            rows_[i].reset();
            const int row = static_cast<int>(i);
            Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
        }
    }
    return true;
}

bool OpenOrdersTableModel::actionsEnabled() const {
    return context_.pieces().walletGate.canStartWalletOperation();
}

// Picks the cancel tip: a busy gate is named first, then a connected wallet whose address equals
// the shown account's gets the order's own text, and anything else, a missing connection or
// address included, asks to connect the account.
QString OpenOrdersTableModel::cancellationHelp(const OpenOrder& order) const {
    if (!actionsEnabled()) return catalogText(L10n::ActivityView::waitBeforeCanceling());
    const auto& connection = context_.pieces().services.wallet.connection();
    const auto& address = context_.pieces().services.account.address();
    if (connection && address && connection->address() == *address) {
        return q(L10n::ActivityView::cancelOrder(std::to_string(order.oid)));
    }
    return catalogText(L10n::ActivityView::connectAccountToCancel());
}

QString OpenOrdersTableModel::emptyText() const { return catalogText(L10n::Common::noOpenOrders()); }

// Makes a row's cells from the order, its details and the current number style. The gate plays no
// part here, since these cells are cached and the gate can change without the order changing.
ActivityRow OpenOrdersTableModel::makeRow(int row) const {
    const OpenOrder& order = rows_orders_[static_cast<std::size_t>(row)];
    const auto& details = rows_details_[static_cast<std::size_t>(row)];
    const NumberFormattingStyle style = context_.style();
    const NumberDisplay display{style};
    const OpenOrderReadout readout(order, details ? &*details : nullptr, style);
    const Palette& colors = context_.colors();
    ActivityRow cells(12);

    ActivityCell& time = cells[0];
    time.fontSize = 10;
    time.minimumScale = 1;
    // A timestamp of zero or below counts as no time and shows a dash.
    if (order.timestamp >= 1) {
        time.text = ActivityTime::timeOfDay(order.timestamp);
        time.help = ActivityTime::fullInstant(order.timestamp);
    } else {
        time.text = kDash;
        time.help = kDash;
    }

    ActivityCell& market = cells[1];
    market.style = ActivityCell::Style::market;
    market.text = q(context_.names().name(order.coin));
    market.help = market.text;

    ActivityCell& side = cells[2];
    // Only the exact text "B" reads as buy; every other value is shown as sell.
    const bool buy = order.side == "B";
    side.text = catalogText(buy ? L10n::Common::buy() : L10n::Common::sell());
    side.color = buy ? colors.positive() : colors.negative();

    ActivityCell& type = cells[3];
    type.style = ActivityCell::Style::note;
    type.fontSize = 10;
    type.maxLines = 3;
    type.minimumScale = 0.85;
    // The order type can be absent, and the cell then says it is loading.
    type.text = order.orderType ? q(*order.orderType) : catalogText(L10n::Common::loading());
    type.help = order.orderType ? q(*order.orderType) : catalogText(L10n::Common::loadingOrderDetails());

    // Protection for a whole position shows words in both size columns in place of numbers.
    if (order.isEntirePositionProtection()) {
        for (int column : {4, 5}) {
            cells[static_cast<std::size_t>(column)].text = catalogText(L10n::Common::entire());
            cells[static_cast<std::size_t>(column)].detail = catalogText(L10n::Common::position());
        }
    } else {
        const std::optional<Decimal> size = ReviewDecimal::parseIfValid(order.sz);
        // A size text that does not parse gives a dash rather than a zero, which would read as a
        // real quantity.
        cells[4].text = size ? q(display.significant(*size, DigitRange{1, Decimal::precision})) : kDash;
        cells[5].text = readout.originalSize
                            ? q(display.significant(*readout.originalSize, DigitRange{1, Decimal::precision}))
                            : kDash;
    }

    cells[6].text = readout.orderValue ? q(display.money(*readout.orderValue, DigitRange{2, 2})) : kDash;
    cells[6].help = catalogText(L10n::ActivityView::orderValueAtTheRemainingQuantityAndOrderPrice());
    cells[7].text = q(Format::number(context_.numbers(), order.limitPx));
    cells[8].text = q(readout.reduceOnly);

    ActivityCell& trigger = cells[9];
    trigger.style = ActivityCell::Style::note;
    trigger.fontSize = 10;
    trigger.maxLines = 3;
    trigger.minimumScale = 0.8;
    trigger.text = q(readout.triggerCondition);
    trigger.help = trigger.text;

    ActivityCell& tpsl = cells[10];
    const PositionProtectionReadout protect(order);
    // Take-profit prices go in the main text and stop-loss prices in the detail, parted by the
    // slash.
    tpsl.text = q(PositionProtectionReadout::prices(protect.takeProfitPrices, style));
    tpsl.detail = q(PositionProtectionReadout::prices(protect.stopLossPrices, style));
    tpsl.separator = QStringLiteral("/");

    ActivityCell& cancel = cells[cancelColumn];
    cancel.style = ActivityCell::Style::buttons;
    cancel.buttons = {{catalogText(L10n::Common::cancel()), false}};
    cancel.text = cancel.buttons[0].title;
    return cells;
}

// Writes the gate-dependent parts over the cached cancel cell. It relies on makeRow having put
// exactly one button there.
void OpenOrdersTableModel::refreshCell(int row, int column, ActivityCell& cell) const {
    if (column != cancelColumn) return;
    const OpenOrder& order = rows_orders_[static_cast<std::size_t>(row)];
    cell.buttons[0].enabled = actionsEnabled();
    cell.help = cancellationHelp(order);
    cell.accessibleValue = cell.help;
}

void OpenOrdersTableModel::activate(int row, int column, int button) {
    if (row < 0 || row >= recordCount() || column != cancelColumn || button != 0) return;
    // The gate is asked again at the click, as it may have closed since the button was drawn
    // enabled.
    if (!actionsEnabled()) return;
    // A copy, so the request does not depend on a row that a newly applied list could move or
    // erase.
    const OpenOrder order = rows_orders_[static_cast<std::size_t>(row)];
    context_.pieces().router.requestOrderCancellation(order);
}

// Builds the row's menu; a row out of range gives an empty one. The actions hold the order by
// value and so act on the order the menu was opened for, even if the rows change meanwhile.
std::vector<ActivityMenuItem> OpenOrdersTableModel::menu(int row) const {
    if (row < 0 || row >= recordCount()) return {};
    const OpenOrder order = rows_orders_[static_cast<std::size_t>(row)];
    const bool enabled = actionsEnabled();
    ActivityCommands* commands = &context_.pieces().commands;
    ProtectionCommands* protection = &context_.pieces().protection;
    WorkspacePresentationRouter* router = &context_.pieces().router;
    std::vector<ActivityMenuItem> items;
    // Modifying needs an open gate and an order the guard finds a modification kind for.
    items.push_back({catalogText(L10n::Common::modifyOrder()),
                     enabled && OrderModificationGuard::kindFor(order).has_value(), false,
                     [commands, order] { commands->prepareModify(order); }});
    if (order.children && !order.children->empty()) {
        items.push_back({catalogText(L10n::ActivityView::modifyLinkedTpSl()), enabled, false,
                         [protection, order] { protection->prepareLinkedProtection(order); }});
        // A notice without an action, added only for an order that has linked children.
        items.push_back({catalogText(L10n::ActivityView::cancelingThisParentAlsoCancelsItsLinkedChildren()), false,
                         true, nullptr});
    }
    // Ends in the same router request as the cancel button.
    items.push_back({q(L10n::ActivityView::cancelOrder(std::to_string(order.oid))), enabled, false,
                     [router, order] { router->requestOrderCancellation(order); }});
    return items;
}

} // namespace veltrane
