// The history tables over the real history service on the loopback venue: the fill table (side,
// numbers, fee and its tooltip, market names, times) of the trade history and of the live fills, the
// funding, order-history and account-log tables (rates as percentages, amounts, statuses verbatim,
// the order of equal times), each table's loading, unavailable and empty texts, the Fills tab without
// controls or loads, and rows that keep their identity (and their texts) when the list or cursor is
// swapped.

#include <string>
#include <vector>

#include <QAccessible>
#include <QSignalSpy>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include "VeltraneApp/activity/ActivityTableLayout.h"
#include "tests/app/HistoryFixture.h"

namespace veltrane {
namespace {

using test::HistoryRig;
using test::tooltip;
using Kind = AccountHistoryKind;

using test::kHistoryStart;
// Expected wherever a value is missing or does not parse as a number: a size of "x", a closed PnL
// of "", a rate of "abc".
const QString kDash = QStringLiteral("\u2014");

// Reads through cell(), which also builds the row's cached texts, so a test that counts
// cachedRows() must not call this first. The last element is the time, which callers split off and
// check on its own.
std::vector<QString> rowTexts(const ActivityTableModel* model, int row) {
    std::vector<QString> texts;
    for (int column = 0; column < model->columnCount(); ++column) texts.push_back(model->cell(row, column).text);
    return texts;
}

std::vector<QString> titles(const ActivityTableModel* model) {
    std::vector<QString> out;
    for (int column = 0; column < model->columnCount(); ++column) {
        out.push_back(model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
    }
    return out;
}

// Each case becomes one venue fill, and what the table makes of it is compared cell by cell. The
// market name comes from the catalog entry, since the venue's records name only the coin.
TEST(HistoryFillTable, OneTableOfTradeHistoryFills) {
    HistoryRig r;
    r.catalog({test::perpMarket("BTC", "BTC-USD", 0)});
    struct Case {
        std::string extra;
        std::string side;
        std::vector<QString> cells;  // Market, Side, Price, Size, Closed PnL, Fee
        QString sideTip;
        QString feeTip;
    };
    // The fee cell rounds down to two decimals, not towards zero: 0.019 gives 0.01 and -0.011
    // gives -0.02, while the tooltip keeps the venue's own text. A "dir" replaces Buy or Sell only
    // if something is left after trimming. The \n stands in a raw string, so it reaches the JSON
    // parser as an escape and becomes a line break there. Without a feeToken the amount has no
    // unit, and the tooltip says so.
    const std::vector<Case> cases{
        {R"("fee":"0.019","feeToken":"USDC")", "B",
         {"BTC-USD", "Buy", "64,250.5", "0.25", "12.5", "0.01 USDC"}, "Buy", "Fee: 0.019 USDC"},
        {R"("dir":"  \n ","fee":"0.019","feeToken":"USDC")", "B",
         {"BTC-USD", "Buy", "64,250.5", "0.25", "12.5", "0.01 USDC"}, "Buy", "Fee: 0.019 USDC"},
        {R"("dir":" ","fee":"-0.011","feeToken":"USDC")", "A",
         {"BTC-USD", "Sell", "64,250.5", "0.25", "12.5", "-0.02 USDC"}, "Sell", "Fee: -0.011 USDC"},
        {R"("dir":"  Close Long\n","fee":"1")", "B",
         {"BTC-USD", "Close Long", "64,250.5", "0.25", "12.5", "1.00"}, "Close Long", "Fee: 1 (asset not supplied)"},
        {R"("fee":"n/a")", "A", {"BTC-USD", "Sell", "64,250.5", "0.25", "12.5", kDash}, "Sell",
         "Fee: n/a (asset not supplied)"},
    };
    // Times one step apart make the expected order depend on time alone. With five cases, case 0
    // is the oldest and lands in row 4, case 4 in row 0.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::int64_t time = kHistoryStart + static_cast<std::int64_t>(i);
        r.venue.records["userFillsByTime"].push_back(
            {time, test::fillAt(time, static_cast<std::int64_t>(i), cases[i].extra, cases[i].side)});
    }
    r.watch();
    ASSERT_TRUE(r.show(ActivityTab::trades));
    // The history page is shared with the live Fills tab, which shows it with the controls hidden;
    // here they must be visible.
    EXPECT_EQ(r.view->stack()->currentWidget(), r.view->historyPage());
    EXPECT_FALSE(r.controls()->isHidden());
    HistoryFillTableModel* model = r.view->tradeHistoryModel();
    EXPECT_EQ(titles(model), (std::vector<QString>{"Market", "Side", "Price", "Size", "Closed PnL", "Fee", "Time"}));
    // Widths as the model gives them, one for each title above; the view's real column widths are
    // compared with the first and last of them at the end of the test.
    EXPECT_EQ(model->widths(), (std::vector<double>{85, 94, 94, 94, 94, 94, 160}));
    ASSERT_EQ(model->rowCount(), static_cast<int>(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Newest first.
        const int row = static_cast<int>(cases.size() - 1 - i);
        const Case& c = cases[i];
        SCOPED_TRACE(row);
        std::vector<QString> cells = rowTexts(model, row);
        // The case table leaves the time out, so it is taken off before the comparison and checked
        // against ActivityTime below: the short journal form in the cell, the full instant in the
        // tooltip.
        const QString time = cells.back();
        cells.pop_back();
        EXPECT_EQ(cells, c.cells);
        EXPECT_EQ(tooltip(model, row, 1), c.sideTip);
        EXPECT_EQ(tooltip(model, row, 5), c.feeTip);
        // Price stands for the columns that have nothing to add: no tooltip text is expected
        // there, unlike side, fee and time.
        EXPECT_EQ(tooltip(model, row, 2), QString());
        const std::int64_t at = kHistoryStart + static_cast<std::int64_t>(i);
        EXPECT_EQ(time, ActivityTime::journalTime(at));
        EXPECT_EQ(tooltip(model, row, 6), ActivityTime::fullInstant(at));
        // The cells carry no colour of their own, neither for buy or sell nor for a positive PnL.
        for (int column = 0; column < model->columnCount(); ++column) EXPECT_FALSE(model->cell(row, column).color);
    }
    ActivityTableView* table = r.view->historyTable(ActivityTab::trades);
    EXPECT_EQ(table->rowHeight(0), 35);
    EXPECT_EQ(table->columnWidth(0), 85);
    EXPECT_EQ(table->columnWidth(6), 160);
}

// A screen reader reads a trade-history row as exactly its seven columns, each cell under its column's
// header, with nothing unnamed before or after them.
TEST(HistoryFillTable, AScreenReaderReadsATradeRowAsExactlyItsColumns) {
    HistoryRig r;
    r.catalog({test::perpMarket("BTC", "BTC-USD", 0)});
    for (std::int64_t i = 0; i < 3; ++i) {
        r.venue.records["userFillsByTime"].push_back(
            {kHistoryStart + i, test::fillAt(kHistoryStart + i, i, R"("fee":"0.019","feeToken":"USDC")", "B")});
    }
    r.watch();
    ASSERT_TRUE(r.show(ActivityTab::trades));
    HistoryFillTableModel* model = r.view->tradeHistoryModel();
    ActivityTableView* table = r.view->historyTable(ActivityTab::trades);
    ASSERT_EQ(model->rowCount(), 3);
    const int columns = model->columnCount();
    ASSERT_EQ(columns, 7);
    // Qt keeps the interface in its own cache and owns it, so the test must not delete it.
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(table);
    ASSERT_NE(element, nullptr);
    // The children form one flat list, with the header row counted as a row: (3 + 1) * 7 = 28. A
    // corner element or a row header would make the count larger.
    ASSERT_EQ(element->childCount(), (model->rowCount() + 1) * columns);
    ASSERT_EQ(element->tableInterface()->columnCount(), columns);
    // The headers first, each named by its column.
    for (int column = 0; column < columns; ++column) {
        QAccessibleInterface* header = element->child(column);
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->role(), QAccessible::ColumnHeader);
        EXPECT_EQ(header->text(QAccessible::Name), model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
    }
    // Then each row: its cells and nothing else, every one named.
    for (int row = 0; row < model->rowCount(); ++row) {
        SCOPED_TRACE(row);
        for (int column = 0; column < columns; ++column) {
            // Skips the header row and then counts row by row: row 1, column 2 is child 2 * 7 + 2
            // = 16. The indexOfChild check below is the same sum in the other direction.
            QAccessibleInterface* cell = element->child((row + 1) * columns + column);
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->role(), QAccessible::Cell);
            // Compares pointers: both ways to a cell must lead to the same interface object, not
            // to two that merely read alike.
            EXPECT_EQ(cell, element->tableInterface()->cellAt(row, column));
            EXPECT_EQ(cell->text(QAccessible::Name), model->cell(row, column).text);
            // Needed beside the check above, which would also pass if the model's text and the
            // name were both empty.
            EXPECT_FALSE(cell->text(QAccessible::Name).isEmpty());
            EXPECT_EQ(element->indexOfChild(cell), (row + 1) * columns + column);
            QAccessibleTableCellInterface* place = cell->tableCellInterface();
            ASSERT_NE(place, nullptr);
            EXPECT_TRUE(place->rowHeaderCells().isEmpty());
            ASSERT_EQ(place->columnHeaderCells().size(), 1);
            EXPECT_EQ(place->columnHeaderCells().front(), element->child(column));
        }
    }
}

// The fill goes straight into the model, without a venue or a catalog. Only "B" reads as a buy, so
// the side "X" becomes Sell, and the coin keeps its raw name because no market matches it.
TEST(HistoryFillTable, LiveFillsOfAnyOtherSideAreSellsAndACoinOutsideTheCatalogShowsItself) {
    HistoryRig r;
    Fill fill;
    fill.coin = "dex:XYZ";
    fill.px = "1.5";
    fill.sz = "x";
    fill.side = "X";
    fill.time = kHistoryStart;
    fill.tid = 1;
    fill.fee = "0.019";
    fill.closedPnl = "";
    HistoryFillTableModel* model = r.view->recentFillsModel();
    model->applyRecent(SharedList<Fill>({fill}));
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(rowTexts(model, 0)[0], QStringLiteral("dex:XYZ"));
    EXPECT_EQ(rowTexts(model, 0)[1], QStringLiteral("Sell"));
    EXPECT_EQ(rowTexts(model, 0)[3], kDash);
    EXPECT_EQ(rowTexts(model, 0)[4], kDash);
}

TEST(HistoryFillTable, TradeHistoryEmptyTextsWithLoadingBeforeErrorAndRecordsWithoutAFillSkipped) {
    HistoryRig r;
    HistoryFillTableModel* model = r.view->tradeHistoryModel();
    struct Case {
        bool loading;
        std::optional<std::string> error;
        QString text;
    };
    // The first case has both flags set and must still say that it is loading; the error text
    // shows only once loading is over.
    const std::vector<Case> cases{
        {true, "down", QStringLiteral("Loading trade history\u2026")},
        {true, std::nullopt, QStringLiteral("Loading trade history\u2026")},
        {false, "down", QStringLiteral("Trade history is unavailable")},
        {false, std::nullopt, QStringLiteral("No fills returned for this range")},
    };
    for (const Case& c : cases) {
        AccountHistoryReadState state;
        state.loading = c.loading;
        state.error = c.error;
        model->applyHistory(state);
        EXPECT_EQ(model->emptyText(), c.text);
    }
    // A cursor whose records carry no fill gives no rows and no gaps.
    auto cursor = std::make_shared<AccountHistoryCursor>(Kind::ledger, AccountHistoryWindow(0, kHistoryStart + 10), 100);
    // append() takes a page, hence the brackets that make the single record an array. Its time
    // lies inside the cursor's window, so the zero rows below come from the record having no fill,
    // not from its being out of range.
    cursor->append(JSONValue::parse("[" + test::ledgerAt(kHistoryStart, R"({"type":"deposit","usdc":"5"})") + "]"));
    AccountHistoryReadState state;
    state.cursor = cursor;
    model->applyHistory(state);
    EXPECT_EQ(model->rowCount(), 0);
}

TEST(HistoryFillTable, TheFillsTabShowsTheLiveFillsWithoutControlsOrLoads) {
    HistoryRig r;
    r.watch();
    // Sets the tab directly, then turns the events and the venue's loop, so that a load started by
    // mistake has its chance to reach the venue before the count is read. Without these turns the
    // zero at the end would prove little.
    r.w().panels().setActivity(ActivityTab::fills);
    r.settle();
    r.v.f.loop.poll();
    r.settle();
    EXPECT_EQ(r.view->stack()->currentWidget(), r.view->historyPage());
    EXPECT_TRUE(r.controls()->isHidden());
    EXPECT_EQ(r.view->historyTable(ActivityTab::fills)->isVisible(), true);
    EXPECT_EQ(r.view->recentFillsModel()->rowCount(), 0);
    EXPECT_EQ(r.view->recentFillsModel()->emptyText(), QStringLiteral("No recent fills returned"));
    EXPECT_EQ(r.venue.count(), 0u);
}

// MARK: Funding, order history, account log

TEST(HistoryRecordTables, OneTableOfEachKindReadingTheVenuesEntries) {
    HistoryRig r;
    r.catalog({test::perpMarket("ETH", "ETH-USD", 1), test::perpMarket("BTC", "BTC-USD", 0)});
    // The rate comes once as a JSON string and once as a bare number, and both must read 0.0100%
    // (0.0001 * 100, with four decimals). The last entry has no rate and an amount that is not a
    // number, so both cells show the dash.
    r.venue.records["userFunding"] = {
        {kHistoryStart, test::fundingAt(kHistoryStart, R"("0.0001")")},
        {kHistoryStart + 1, test::fundingAt(kHistoryStart + 1, "0.0001")},
        {kHistoryStart + 2, test::fundingAt(kHistoryStart + 2, R"("abc")")},
        {kHistoryStart + 3, R"({"time":)" + std::to_string(kHistoryStart + 3) + R"(,"delta":{"type":"funding","coin":"SOL","usdc":"x"}})"},
    };
    // The second order has neither price nor size, and its coin is not in the catalog: the row
    // must still appear, with dashes and the raw coin. Its time comes from the statusTimestamp
    // beside the order.
    r.venue.records["historicalOrders"] = {
        {kHistoryStart, test::orderAt(1, kHistoryStart, "canceled")},
        {kHistoryStart + 1, R"({"order":{"oid":2,"coin":"ZZZ"},"status":"filled","statusTimestamp":)" + std::to_string(kHistoryStart + 1) + "}"},
    };
    // The amount cell prefers "usdc" but takes it only as a string: the deposit shows 100.5 and
    // not 7, while the send, whose usdc is the bare number 12, falls back to its "amount" of 3.
    // With neither field the cell shows the dash.
    r.venue.records["userNonFundingLedgerUpdates"] = {
        {kHistoryStart, test::ledgerAt(kHistoryStart, R"({"type":"deposit","usdc":"100.5","amount":"7"})")},
        {kHistoryStart + 1, test::ledgerAt(kHistoryStart + 1, R"({"type":"spotTransfer","token":"USDC","amount":"7"})")},
        {kHistoryStart + 2, test::ledgerAt(kHistoryStart + 2, R"({"type":"send","usdc":12,"amount":"3"})")},
        {kHistoryStart + 3, test::ledgerAt(kHistoryStart + 3, R"({"type":"vaultCreate"})")},
    };
    r.watch();
    struct Case {
        ActivityTab tab;
        Kind kind;
        std::vector<QString> titles;
        std::vector<std::vector<QString>> rows;  // newest first, without the time
    };
    const std::vector<Case> cases{
        {ActivityTab::funding, Kind::funding, {"Market", "Rate", "Amount", "Time"},
         {{"SOL", kDash, kDash}, {"ETH-USD", kDash, "-1.25"}, {"ETH-USD", "0.0100%", "-1.25"},
          {"ETH-USD", "0.0100%", "-1.25"}}},
        {ActivityTab::history, Kind::orders, {"Market", "Status", "Price", "Size", "Time"},
         {{"ZZZ", "filled", kDash, kDash}, {"BTC-USD", "canceled", "64,000", "0.5"}}},
        {ActivityTab::log, Kind::ledger, {"Event", "Amount", "Time"},
         {{"vaultCreate", kDash}, {"send", "3"}, {"spotTransfer", "7"}, {"deposit", "100.5"}}},
    };
    // The three tabs are shown one after another on the same rig, so this also checks that the
    // controls follow the tab to its kind.
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.tab));
        ASSERT_TRUE(r.show(c.tab));
        HistoryRecordTableModel* model = r.view->historyModel(c.kind);
        EXPECT_EQ(r.controls()->kind(), c.kind);
        EXPECT_EQ(titles(model), c.titles);
        ASSERT_EQ(model->rowCount(), static_cast<int>(c.rows.size()));
        for (int row = 0; row < model->rowCount(); ++row) {
            std::vector<QString> cells = rowTexts(model, row);
            // Compared with the row's own record, so this proves the format and not the order; the
            // order is proved by the remaining cells.
            EXPECT_EQ(cells.back(), ActivityTime::journalTime(model->record(row).time));
            cells.pop_back();
            EXPECT_EQ(cells, c.rows[static_cast<std::size_t>(row)]) << row;
        }
    }
}

// Rows run from newest to oldest, but records of the same time run by ascending id. Three records
// share a time here, and the fourth, one step later, must come first.
TEST(HistoryRecordTables, EqualTimesKeepTheOrderOfTheirRecordIds) {
    HistoryRig r;
    r.venue.records["userFunding"] = {
        {kHistoryStart, test::fundingAt(kHistoryStart, R"("0.0001")", "SOL")},
        {kHistoryStart, test::fundingAt(kHistoryStart, R"("0.0001")", "BTC")},
        {kHistoryStart, test::fundingAt(kHistoryStart, R"("0.0001")", "ETH")},
        {kHistoryStart + 1, test::fundingAt(kHistoryStart + 1, R"("0.0001")", "ETH")},
    };
    r.watch();
    ASSERT_TRUE(r.show(ActivityTab::funding));
    HistoryRecordTableModel* model = r.view->historyModel(Kind::funding);
    ASSERT_EQ(model->rowCount(), 4);
    EXPECT_EQ(model->record(0).time, kHistoryStart + 1);
    // Starts at 2 so that each comparison stays among the equal times: rows 1 and 2, then 2 and 3.
    // Row 0 has another time, so its id says nothing about the order.
    for (int row = 2; row < 4; ++row) {
        EXPECT_EQ(model->record(row).time, kHistoryStart);
        EXPECT_LT(model->record(row - 1).id, model->record(row).id);
    }
}

TEST(HistoryRecordTables, EachTablesLoadingUnavailableAndEmptyTexts) {
    HistoryRig r;
    struct Case {
        Kind kind;
        QString loading, unavailable, none;
    };
    const std::vector<Case> cases{
        {Kind::funding, "Loading funding history\u2026", "Funding history is unavailable",
         "No funding records returned for this range"},
        {Kind::orders, "Loading order history\u2026", "Order history is unavailable",
         "No historical orders returned for this range"},
        {Kind::ledger, "Loading account log\u2026", "Account log is unavailable", "No account records returned for this range"},
    };
    // One state is stripped step by step: loading with an error, the error alone, then neither.
    // That fixes the precedence of the texts, and no cursor is set, so the tables stay without
    // rows.
    for (const Case& c : cases) {
        HistoryRecordTableModel* model = r.view->historyModel(c.kind);
        AccountHistoryReadState state;
        state.loading = true;
        state.error = "down";
        model->apply(state);
        EXPECT_EQ(model->emptyText(), c.loading);
        state.loading = false;
        model->apply(state);
        EXPECT_EQ(model->emptyText(), c.unavailable);
        state.error.reset();
        model->apply(state);
        EXPECT_EQ(model->emptyText(), c.none);
    }
}

// MARK: Row identity

TEST(HistoryRows, ANewLiveFillIsInsertedAboveTheRowsWhichKeepTheirTexts) {
    HistoryRig r;
    // Decodes the same JSON the loopback venue would send, so the live fills have the fields of
    // real records. The tid is what the checks below tell the rows apart by.
    const auto fillAt = [](std::int64_t time, std::int64_t tid) {
        return JSONValue::parse(test::fillAt(time, tid)).decode<Fill>();
    };
    std::vector<Fill> fills{fillAt(kHistoryStart + 2, 2), fillAt(kHistoryStart + 1, 1), fillAt(kHistoryStart, 0)};
    HistoryFillTableModel* model = r.view->recentFillsModel();
    model->applyRecent(SharedList<Fill>(fills));
    // Asking for a single cell caches its whole row, so three calls give three cached rows.
    for (int row = 0; row < 3; ++row) model->cell(row, 0);
    ASSERT_EQ(model->cachedRows(), 3);
    // The spies are made after the first list is in, so that they count only the signals of the
    // swaps that follow.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    // The list goes from tids 2, 1, 0 to 3, 2, 1, as when a list of fixed length takes in a new
    // fill and drops its oldest.
    fills.insert(fills.begin(), fillAt(kHistoryStart + 3, 3));
    fills.pop_back();
    model->applyRecent(SharedList<Fill>(fills));
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 0);
    ASSERT_EQ(removed.count(), 1);
    // Row 2 is the place of tid 0 in the old list, so the removal must be signalled before the
    // insertion; after it, the same row would be number 3.
    EXPECT_EQ(removed[0][1].toInt(), 2);
    EXPECT_EQ(model->rowCount(), 3);
    // The texts of tids 2 and 1 moved along with their rows, tid 0's went with its row, and tid 3
    // has not been drawn yet.
    EXPECT_EQ(model->cachedRows(), 2);
    EXPECT_EQ(model->fill(0).tid, 3);
    EXPECT_EQ(model->fill(2).tid, 1);
    // A reordering of the kept rows resets.
    std::swap(fills[0], fills[1]);
    // The order is now 2, 3, 1 with the same fills, which insertions and removals at the ends
    // cannot express, so the model resets once.
    model->applyRecent(SharedList<Fill>(fills));
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model->fill(0).tid, 2);
    EXPECT_EQ(model->fill(1).tid, 3);
}

TEST(HistoryRows, LoadMoreInsertsTheNewerTradesAboveAndBuildsTheIndexOncePerSwap) {
    HistoryRig r;
    r.venue.pageSize = 2;
    for (int i = 0; i < 12; ++i) r.venue.records["userFillsByTime"].push_back({kHistoryStart + i, test::fillAt(kHistoryStart + i, i)});
    r.watch();
    ASSERT_TRUE(r.show(ActivityTab::trades));
    HistoryFillTableModel* model = r.view->tradeHistoryModel();
    // The load reads from the oldest fill on: these are tids 0 to 4, and the next load brings 5 to
    // 8 above them, which leaves tid 0 in row 8.
    ASSERT_EQ(model->rowCount(), 5);
    for (int row = 0; row < 5; ++row) model->cell(row, 0);
    const std::size_t builds = model->indexBuilds();
    // A refresh without a new cursor must reuse the index.
    model->refresh();
    EXPECT_EQ(model->indexBuilds(), builds);
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    r.click(r.controls()->pagingButton());
    ASSERT_TRUE(r.idle(Kind::fills));
    EXPECT_EQ(model->rowCount(), 9);
    // The four newer trades came in above; the five rows already drawn were neither reset nor moved.
    EXPECT_EQ(resets.count(), 0);
    ASSERT_GE(inserted.count(), 1);
    int added = 0;
    // The new rows may arrive in several insertions, each of which must start at row 0. The
    // signal's range includes its last row, so 0 to 1 counts as two rows, hence the + 1.
    for (const auto& signal : inserted) {
        EXPECT_EQ(signal[1].toInt(), 0);
        added += signal[2].toInt() - signal[1].toInt() + 1;
    }
    EXPECT_EQ(added, 4);
    // An upper limit and not an exact count, so the test does not depend on how many swaps one
    // load makes.
    EXPECT_LE(model->indexBuilds() - builds, 4u);
    EXPECT_EQ(model->fill(0).tid, 8);
    EXPECT_EQ(model->fill(8).tid, 0);
}

} // namespace
} // namespace veltrane
