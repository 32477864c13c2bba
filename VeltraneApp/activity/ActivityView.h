#pragma once

// The workspace's bottom activity panel: a row of tab buttons (Balances, Positions, Open orders and
// the three history tabs; the hidden tabs show only when the workspace selects them), a hairline and
// the selected tab's content: the positions, open-orders or balances table, the workspace events, the
// history area or, with no watched account, an empty state. The selected tab lives in the workspace;
// the panel keeps no state of its own beyond its views, and asks the history service to load when a
// history tab comes into view. Main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "VeltraneApp/activity/ActivityContext.h"
#include "VeltraneApp/platform/CoalescedRefresh.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneApp/workspace/WorkspaceTypes.h"
#include "VeltraneCore/account/AccountHistoryRecord.h"
#include "VeltraneCore/design/USDCBalanceReadout.h"

class QFrame;
class QLabel;
class QScrollArea;
class QStackedWidget;

namespace veltrane {

class ActivityTableView;
class BalancesTableModel;
class Clock;
class EmptyState;
class EventsTableModel;
class HistoryControls;
class HistoryFillTableModel;
class HistoryRecordTableModel;
class AccountHistoryService;
class OpenOrdersTableModel;
class PositionsTableModel;
class QuietButton;

class ActivityView : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    enum class Content { events, empty, positions, orders, balances, history };

    static constexpr double kBalancesMinimumWidth = 1050;
    static constexpr double kHistoryMinimumWidth = 650;

    // When the history area (its controls and five tables) is made: with the panel, or by
    // `buildHistoryParts` at a later turn of the loop, so that no single turn makes all of it.
    enum class HistoryParts { now, later };

    ActivityView(ActivityPieces pieces, NumberFormattingPreferences& numbers, std::shared_ptr<Clock> clock,
                 ColorScheme scheme, ColorSchemeContrast contrast, double scale, double contentInset,
                 QWidget* parent = nullptr, HistoryParts history = HistoryParts::now);
    ~ActivityView() override;

    // The history kind a tab shows, none for the others.
    static std::optional<AccountHistoryKind> historyKind(ActivityTab tab);
    // Which content the routing rule picks now.
    Content content() const;
    // The balances table's width for the room available (logical pixels).
    double balancesWidth(double available) const;

    // The balance action for a row.
    void send(const USDCBalanceReadout& row);
    void loadSelectedHistory(bool refresh);

    // Parts, for the window and the tests.
    QuietButton* tabButton(ActivityTab tab) const;
    QStackedWidget* stack() const { return stack_; }
    ActivityTableView* positionsTable() const { return positionsTable_; }
    ActivityTableView* ordersTable() const { return ordersTable_; }
    ActivityTableView* balancesTable() const { return balancesTable_; }
    ActivityTableView* eventsTable() const { return eventsTable_; }
    PositionsTableModel* positionsModel() const { return positions_; }
    OpenOrdersTableModel* ordersModel() const { return orders_; }
    BalancesTableModel* balancesModel() const { return balances_; }
    EventsTableModel* eventsModel() const { return events_; }
    // The history area: the controls above the paged tables and the table of each history tab.
    QWidget* historyPage() const { return historyPage_; }
    // Makes the history area when it was left for later (nothing when it is there), filled and shown
    // as a whole build shows it; until then a history tab shows nothing.
    void buildHistoryParts();
    HistoryControls* historyControls() const { return historyControls_; }
    ActivityTableView* historyTable(ActivityTab tab) const;
    HistoryFillTableModel* recentFillsModel() const { return recentFills_; }
    HistoryFillTableModel* tradeHistoryModel() const { return tradeHistory_; }
    HistoryRecordTableModel* historyModel(AccountHistoryKind kind) const;
    QLabel* staleNotice() const { return stale_; }
    EmptyState* emptyState() const { return empty_; }
    QScrollArea* balancesScroll() const { return balancesScroll_; }
    // The count shown after a tab's title; empty when none is shown.
    QString countText(ActivityTab tab) const;

    void applyWorkspaceTextScale(double scale) override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void build(bool withHistory);
    void refresh();
    void refreshTabs();
    void placeBalances();
    void pressTab(ActivityTab tab);
    void numbersChanged();
    void buildHistory();
    void applyHistoryScale(double scale);
    void refreshHistory();

    ActivityPieces pieces_;
    NumberFormattingPreferences& numbers_;
    std::shared_ptr<Clock> clock_;
    ActivityContext context_;
    double scale_;
    double inset_;
    std::uint64_t numbersSubscription_ = 0;
    std::optional<ActivityTab> shownActivity_;
    std::optional<std::optional<std::string>> shownAddress_;
    bool shownOnce_ = false;
    CoalescedRefresh refreshes_{this, [this] { refresh(); }};

    QScrollArea* tabScroll_ = nullptr;
    std::array<QuietButton*, 6> tabs_{};
    std::array<QLabel*, 6> counts_{};
    QFrame* separator_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    ActivityTableView* eventsTable_ = nullptr;
    EmptyState* empty_ = nullptr;
    QWidget* positionsPage_ = nullptr;
    QLabel* stale_ = nullptr;
    ActivityTableView* positionsTable_ = nullptr;
    QWidget* ordersPage_ = nullptr;
    ActivityTableView* ordersTable_ = nullptr;
    QScrollArea* balancesScroll_ = nullptr;
    QWidget* balancesHolder_ = nullptr;
    ActivityTableView* balancesTable_ = nullptr;
    QWidget* historyPage_ = nullptr;
    HistoryControls* historyControls_ = nullptr;
    QStackedWidget* historyTables_ = nullptr;
    std::array<ActivityTableView*, 5> historyViews_{};
    HistoryFillTableModel* recentFills_ = nullptr;
    HistoryFillTableModel* tradeHistory_ = nullptr;
    std::array<HistoryRecordTableModel*, 3> recordModels_{};
    std::weak_ptr<AccountHistoryService> history_;
    PositionsTableModel* positions_ = nullptr;
    OpenOrdersTableModel* orders_ = nullptr;
    BalancesTableModel* balances_ = nullptr;
    EventsTableModel* events_ = nullptr;
};

} // namespace veltrane
