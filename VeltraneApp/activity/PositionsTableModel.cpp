/*
 * Builds the rows of the positions table from the account's positions, the display marks, the
 * funding amounts and the open orders. refresh takes in new data and either resets the table or
 * has the rows already made built again through makeRow, which draws on readout and protection.
 * Cell texts are thus as old as the last remake, while the close buttons are decided by
 * refreshCell. activate and menu hand the user's choice to the workspace's commands.
 */
#include "VeltraneApp/activity/PositionsTableModel.h"

#include <set>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/design/Format.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneApp/marketdata/MarketDirectory.h"
#include "VeltraneCore/orders/OrderGuards.h"
#include "VeltraneCore/orders/OrderVocabulary.h"
#include "VeltraneCore/orders/ProtectionReceipt.h"
#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/text/l10n/ActivityView.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/Labels.h"
#include "VeltraneCore/text/l10n/OrderEntryView.h"
#include "VeltraneApp/ticket/OrderTicket.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneApp/workspace/ActivityPieces.h"
#include "VeltraneApp/workspace/WalletOperationGate.h"
#include "VeltraneApp/workspace/WalletServices.h"
#include "VeltraneApp/workspace/WorkspacePresentationRouter.h"

namespace veltrane {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

const QString kDash = QStringLiteral("\u2014");

} // namespace

PositionsTableModel::PositionsTableModel(const ActivityContext& context, QObject* parent)
    : ActivityTableModel(parent), context_(context) {
    // The order here fixes the column numbers used elsewhere: makeRow fills ten cells by these
    // indexes, closeColumn (8) must stay on the close-all entry, and activate treats column 0 as
    // the market.
    setColumns({
        {catalogText(L10n::Common::market()), 1.25},
        {catalogText(L10n::Common::size()), 0.95},
        {catalogText(L10n::Common::entry()), 0.95},
        {catalogText(L10n::Common::mark()), 0.95},
        {catalogText(L10n::Common::pnlRoe()), 1.45},
        {catalogText(L10n::Common::liqPrice()), 1.05},
        {catalogText(L10n::Common::margin()), 1.3},
        {catalogText(L10n::Common::funding()), 1.1},
        {catalogText(L10n::Common::closeAll()), 1.6},
        {catalogText(L10n::Common::tpSl()), 1.35},
    });
    refresh();
}

// Works in two passes, because a child may stand before its parent in the list: the first collects
// the child ids, the second groups what remains. With entry order 10 holding child 11 and both
// listed, 10 goes into its coin's group and 11 is left out. Orders keep their list order within a
// group.
std::unordered_map<std::string, std::vector<OpenOrder>> PositionsTableModel::groupOrders(
    const std::vector<OpenOrder>& orders) {
    // The readout leaves out the children of an entry order that is not reduce-only, whatever their
    // coin; taking them out here keeps each coin's group equal to the readout over all orders.
    std::set<std::int64_t> childIDs;
    for (const OpenOrder& order : orders) {
        if (order.reduceOnly == true || !order.children || order.children->empty()) continue;
        // children is called before the loop inserts anything, so an order whose children cannot
        // be read adds no ids, and the remaining orders are still gone through.
        try {
            for (const OpenOrder& child : ProtectionOrders::children(order)) childIDs.insert(child.oid);
        } catch (const Error&) {
        }
    }
    std::unordered_map<std::string, std::vector<OpenOrder>> grouped;
    for (const OpenOrder& order : orders) {
        if (childIDs.contains(order.oid)) continue;
        grouped[order.coin].push_back(order);
    }
    return grouped;
}

// Brings the order index and the names up to date before any row is rebuilt, since makeRow reads
// both. A changed set of coins resets the model; otherwise the positions are swapped in and the
// made rows rebuilt.
void PositionsTableModel::refresh() {
    const AccountService& account = context_.pieces().services.account;
    std::vector<Position> next = account.positions();
    const SharedList<OpenOrder>& orders = account.orders();
    // Shared storage stands for an unchanged list, which spares comparing or regrouping the orders
    // on frequent refreshes. grouped_ forces the first grouping, when groupedFrom_ has not yet
    // been taken from the account.
    const bool ordersChanged = !grouped_ || !groupedFrom_.sharesStorageWith(orders);
    if (ordersChanged) {
        ordersByCoin_ = groupOrders(*orders);
        groupedFrom_ = orders;
        grouped_ = true;
    }
    const bool namesChanged = context_.refreshNames();
    // Coins are compared place by place, so the same coins in another order also reset the table.
    // The size test must come first: std::equal with three iterators reads as many elements of
    // positions_ as next has.
    if (next.size() != positions_.size() || !std::equal(next.begin(), next.end(), positions_.begin(),
                                                        [](const Position& a, const Position& b) {
                                                            return a.coin == b.coin;
                                                        })) {
        // positions_ and rows_ must change together between the begin and end calls, as Qt's views
        // may ask for the row count and data as soon as the reset ends. rows_ gets one empty slot
        // per position, to be filled when a row is needed.
        beginResetModel();
        positions_ = std::move(next);
        rows_.assign(positions_.size(), std::nullopt);
        endResetModel();
        return;
    }
    // Same rows: marks and freshness move every frame, so the rows already made (the ones read or
    // drawn) are made again, and only those whose texts changed are drawn again.
    positions_ = std::move(next);
    (void)namesChanged;
    remakeMadeRows();
}

// Needs both an account state and fresh position data; before a state exists the answer is false.
bool PositionsTableModel::accountFresh() const {
    const AccountService& account = context_.pieces().services.account;
    return account.state().has_value() && account.positionDataFresh();
}

bool PositionsTableModel::staleNotice() const { return !accountFresh() && !positions_.empty(); }

// Joins a position with its coin's display mark. A coin without a mark passes nullopt rather than
// zero, so that it can't be taken for a price. The row is not checked here: it must be from 0 to
// below recordCount().
PositionReadout PositionsTableModel::readout(int row) const {
    const Position& position = positions_[static_cast<std::size_t>(row)];
    const auto& marks = context_.pieces().marketDirectory.displayMarks();
    const auto mark = marks.find(position.coin);
    return PositionReadout(position, mark == marks.end() ? std::nullopt : std::optional<double>(mark->second),
                           accountFresh());
}

// Uses the index built by the last refresh, so orders that arrived later do not count yet. A coin
// with no group is read against an empty order list. The row must be in range, as for readout.
PositionProtectionReadout PositionsTableModel::protection(int row) const {
    const Position& position = positions_[static_cast<std::size_t>(row)];
    const auto group = ordersByCoin_.find(position.coin);
    if (group == ordersByCoin_.end()) return PositionProtectionReadout(position, {});
    return PositionProtectionReadout(position, group->second);
}

QString PositionsTableModel::emptyText() const { return catalogText(L10n::Common::noOpenPositions()); }

QColor PositionsTableModel::sideColor(const PositionReadout& readout) const {
    switch (readout.side) {
    case PositionReadout::Side::long_:
        return context_.colors().positive();
    case PositionReadout::Side::short_:
        return context_.colors().negative();
    case PositionReadout::Side::unavailable:
        break;
    }
    return context_.colors().muted();
}

// Stale account data mutes the colour even when a profit or loss is known; a missing or zero
// amount is muted too.
QColor PositionsTableModel::pnlColor(const PositionReadout& readout) const {
    if (!readout.accountFresh || !readout.pnl || readout.pnl->isZero()) return context_.colors().muted();
    return readout.pnl->sign() > 0 ? context_.colors().positive() : context_.colors().negative();
}

// Unlike pnlColor this does not look at freshness: the sign of the amount alone decides, with
// missing and zero muted.
QColor PositionsTableModel::fundingColor(const std::optional<Decimal>& amount) const {
    if (!amount || amount->isZero()) return context_.colors().muted();
    return amount->sign() > 0 ? context_.colors().positive() : context_.colors().negative();
}

// The sign is put in front by hand and the number formatted without it, so that a loss shows the
// true minus sign U+2212. For -12.5 the formatter receives 12.5. Zero gets no sign, and a missing
// return gives the dash without a percent sign.
QString PositionsTableModel::roe(const PositionReadout& readout, NumberFormattingStyle style) {
    if (!readout.returnPercent) return kDash;
    const Decimal& r = *readout.returnPercent;
    const QString sign = r.sign() > 0 ? QStringLiteral("+") : (r.sign() < 0 ? QStringLiteral("\u2212") : QString());
    return sign + q(NumberDisplay{style}.decimal(r.sign() < 0 ? -r : r, DigitRange{2, 2})) + QStringLiteral("%");
}

// Makes all ten cells of a row from the current positions, marks, funding and order index. Values
// that are absent become a dash or a catalog text, never a zero. The row must be in range.
ActivityRow PositionsTableModel::makeRow(int row) const {
    const Position& position = positions_[static_cast<std::size_t>(row)];
    const PositionReadout r = readout(row);
    const NumberFormattingStyle style = context_.style();
    const NumberDisplay display{style};
    const NumberFormattingPreferences& numbers = context_.numbers();
    const QColor side = sideColor(r);
    ActivityRow cells(10);

    ActivityCell& market = cells[0];
    market.style = ActivityCell::Style::market;
    market.text = q(position.coin);
    // A leverage of 5 gives the badge "5X"; without a leverage the cell has no badge.
    if (r.leverage) market.badge = QString::number(*r.leverage) + QStringLiteral("X");
    market.color = side;
    market.help = market.text;
    // The cell shows the direction by colour alone, so it is spelled out here for screen readers.
    market.accessibleValue = catalogText(r.side == PositionReadout::Side::long_
                                             ? L10n::Common::longPosition()
                                             : (r.side == PositionReadout::Side::short_ ? L10n::Common::shortPosition()
                                                                                       : L10n::Common::directionUnavailable()));

    ActivityCell& size = cells[1];
    size.color = side;
    if (r.size) {
        // A short is shown with its size negated: a readout size of 2 is displayed as minus 2. The
        // side colour marks the direction as well.
        const Decimal shown = r.side == PositionReadout::Side::short_ ? -*r.size : *r.size;
        size.text = q(display.significant(shown, DigitRange{1, Decimal::precision}));
        size.detail = q(context_.names().sizeUnit(position.coin));
    } else {
        size.text = kDash;
    }

    cells[2].text = r.entry ? q(display.price(r.entry->toDouble())) : kDash;
    cells[3].text = r.mark ? q(display.price(*r.mark)) : kDash;

    ActivityCell& pnl = cells[4];
    pnl.text = q(Format::signedMoney(numbers, r.pnl));
    // roe supplies its own dash, so a missing return appears as a dash in brackets.
    pnl.detail = QStringLiteral("(") + roe(r, style) + QStringLiteral(")");
    pnl.color = pnlColor(r);

    // A missing liquidation price gets the catalog's own text, not the dash used for a missing
    // entry or mark.
    cells[5].text = r.liquidation ? q(display.price(r.liquidation->toDouble())) : catalogText(L10n::Common::na());

    ActivityCell& margin = cells[6];
    margin.text = r.margin ? q(display.money(*r.margin, DigitRange{2, 2})) : kDash;
    if (r.marginMode) {
        margin.detail = QStringLiteral("(") +
                        catalogText(*r.marginMode == PositionReadout::MarginMode::isolated
                                        ? L10n::Labels::positionReadoutMarginModeIsolated()
                                        : L10n::Labels::positionReadoutMarginModeCross()) +
                        QStringLiteral(")");
    }

    ActivityCell& funding = cells[7];
    const auto& fundingMap = context_.pieces().services.account.positionFunding();
    const auto entry = fundingMap.find(position.coin);
    // A coin absent from the map stays nullopt, which keeps "not known" apart from a known zero in
    // the text formatting, though both are coloured muted.
    const std::optional<Decimal> amount =
        entry == fundingMap.end() ? std::nullopt : std::optional<Decimal>(entry->second);
    funding.text = q(Format::signedMoney(numbers, amount));
    funding.color = fundingColor(amount);
    funding.help = catalogText(L10n::ActivityView::netFundingSinceThisPositionOpenedPositiveReceivedNegativePaid());

    ActivityCell& close = cells[closeColumn];
    close.style = ActivityCell::Style::buttons;
    // Both buttons start disabled, and refreshCell sets their real state. Their order matters:
    // activate reads button 0 as a market close and button 1 as a limit close.
    close.buttons = {{catalogText(L10n::Common::market()), false}, {catalogText(L10n::Common::limit()), false}};
    close.text = close.buttons[0].title + QStringLiteral(" ") + close.buttons[1].title;
    close.help = q(L10n::OrderEntryView::prepareAMarketOrLimitCloseForTheEntirePosition(position.coin));

    ActivityCell& tpsl = cells[9];
    const PositionProtectionReadout protect = protection(row);
    tpsl.text = q(PositionProtectionReadout::prices(protect.takeProfitPrices, style));
    tpsl.detail = q(PositionProtectionReadout::prices(protect.stopLossPrices, style));
    tpsl.separator = QStringLiteral("/");
    // Reads the detail through its optional, so this line has to come after tpsl.detail is set.
    tpsl.help = catalogText(L10n::Common::tpSl2()) + tpsl.text + QStringLiteral("/") + *tpsl.detail;
    return cells;
}

// refreshCell and activate both ask this one rule, so a button's look and its effect follow the
// same conditions.
bool PositionsTableModel::closeEnabled(const Position& position) const {
    const ActivityPieces& pieces = context_.pieces();
    return OrderTicket::positionCloseEnabled(pieces.walletGate, pieces.services.account, pieces.marketDirectory,
                                             position);
}

void PositionsTableModel::refreshCell(int row, int column, ActivityCell& cell) const {
    if (column != closeColumn) return;
    const bool enabled = closeEnabled(positions_[static_cast<std::size_t>(row)]);
    for (ActivityCellButton& button : cell.buttons) button.enabled = enabled;
}

void PositionsTableModel::activate(int row, int column, int button) {
    if (row < 0 || row >= recordCount()) return;
    // A copy, because a command may lead to a refresh that replaces positions_ while the position
    // is still in use. The market below is copied for a like reason.
    const Position position = positions_[static_cast<std::size_t>(row)];
    ActivityCommands& commands = context_.pieces().commands;
    if (column == 0) {
        if (const Market* market = context_.names().market(position.coin)) {
            const Market chosen = *market;
            commands.select(chosen);
        }
        return;
    }
    if (column == closeColumn && (button == 0 || button == 1)) {
        // Asked again at the click, since the gates may have changed after the button was last
        // painted.
        if (!closeEnabled(position)) return;
        // The amount of 1 stands for the entire position, as the cell's help text promises.
        commands.preparePosition(position, PositionIntentPurpose::close, Decimal(1),
                                 button == 0 ? OrderKind::market : OrderKind::limit);
    }
}

std::vector<ActivityMenuItem> PositionsTableModel::menu(int row) const {
    if (row < 0 || row >= recordCount()) return {};
    const Position position = positions_[static_cast<std::size_t>(row)];
    const ActivityPieces& pieces = context_.pieces();
    // The actions run after this method has returned, so they capture pointers to the command
    // objects and their own copy of the position, not the local references. Whether an entry is
    // enabled is settled when the menu is built.
    ActivityCommands* commands = &pieces.commands;
    ProtectionCommands* protection = &pieces.protection;
    const bool enabled = pieces.walletGate.canStartWalletOperation();
    // The whole position's take-profit and stop-loss: a new pair or its existing orders.
    std::vector<ActivityMenuItem> items{{catalogText(L10n::Common::tpSl()),
                                         enabled && pieces.walletGate.canExecuteProtection(), false,
                                         [protection, position] { protection->preparePositionProtection(position); }}};
    // Only the account's own wallet signs its orders: a watched account's menu says so beside the entry.
    const auto& connection = pieces.services.wallet.connection();
    const auto& address = pieces.services.account.address();
    // A missing connection or a missing account address counts as a mismatch too. The added entry
    // is disabled and has no action; it only informs.
    if (!connection || !address || connection->address() != *address) {
        items.push_back({catalogText(L10n::ActivityView::connectAccountToProtect()), false, true, nullptr});
    }
    // Margin can be moved only into or out of an isolated position.
    if (position.leverage.type == "isolated") {
        items.push_back({catalogText(L10n::Common::isolatedMargin()), enabled, false,
                         [commands, position] { commands->prepareIsolatedMargin(position); }});
    }
    return items;
}

} // namespace veltrane
