// The activity panel over a real workspace on the loopback venue: its six tab buttons and their counts,
// the routing of the selected tab (hidden tabs, no account, events), the history loads it asks of the
// real history service (counted at the loopback venue), the balances' width and the balance action,
// and the time texts of the history tables.

#include <mutex>
#include <string>
#include <vector>

#include <QAccessible>
#include <QDateTime>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimeZone>

#include <gtest/gtest.h>

#include "VeltraneApp/activity/ActivityTableLayout.h"
#include "VeltraneApp/activity/BalancesTableModel.h"
#include "VeltraneApp/design/EmptyState.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/design/SymbolIcons.h"
#include "VeltraneApp/workspace/services/WorkspaceFunding.h"
#include "tests/app/ActivityFixture.h"
#include "tests/app/PaintLog.h"

namespace veltrane {
namespace {

using test::ActivityRig;

// The history requests the loopback venue received.
struct HistoryRequests {
    // Guards `bodies`: the venue's handler appends to it while a test reads it, so a reader takes
    // the lock too, as the test that looks at `bodies[0]` does.
    std::mutex lock;
    std::vector<JSONValue> bodies;

    // Puts a recording handler in place of the venue's own. The four history request types are
    // stored and answered here; other requests go on to the fixture's `answer`, so the rest of the
    // workspace still gets its usual replies. Install it before the account is watched, or an
    // early history request would go uncounted.
    void install(test::WorkspaceFixture& f) {
        f.venue.setHandler([this, &f](const test::HTTPTestRequest& request) {
            const JSONValue body = JSONValue::parse(request.body);
            // A body without a string `type` gives the empty string, which matches none of the
            // four types and so falls through to the fixture.
            const std::string type(body["type"].string().value_or(""));
            if (type == "userFillsByTime" || type == "userFunding" || type == "historicalOrders" ||
                type == "userNonFundingLedgerUpdates") {
                // Taken only on the recording branch, so the fixture's `answer` runs without this
                // lock held.
                std::lock_guard guard(lock);
                bodies.push_back(body);
                // An empty list ends the load with no entries. What matters to the tests is which
                // requests were made, not the rows they bring.
                return test::HTTPTestReply::json("[]");
            }
            return f.answer(request);
        });
    }
    // Copies the types out under the lock, in order of arrival. Comparing the whole sequence shows
    // the kinds, their order and that no extra request slipped in.
    std::vector<std::string> types() {
        std::lock_guard guard(lock);
        std::vector<std::string> out;
        for (const JSONValue& body : bodies) out.emplace_back(body["type"].string().value_or(""));
        return out;
    }
    // Polled from the `runUntil` conditions. It takes the lock itself, and `std::mutex` is not
    // recursive, so it must not be called while the caller holds `lock`.
    std::size_t count() {
        std::lock_guard guard(lock);
        return bodies.size();
    }
};

TEST(ActivityPanel, SixTabButtonsInOrderAndAHiddenTabWithNoneSelected) {
    ActivityRig r;
    // Matched by position with `kVisibleActivityTabs`: a tab added or moved there needs the same
    // change here.
    const std::vector<QString> expected{"Balances",      "Positions",       "Open orders",
                                        "Trade history", "Funding history", "Order history"};
    for (std::size_t i = 0; i < kVisibleActivityTabs.size(); ++i) {
        EXPECT_EQ(r.view->tabButton(kVisibleActivityTabs[i])->accessibleName(), expected[i]);
    }
    // The three tabs without a button can still be the selected tab; asking for their button gives
    // null.
    EXPECT_EQ(r.view->tabButton(ActivityTab::fills), nullptr);
    EXPECT_EQ(r.view->tabButton(ActivityTab::log), nullptr);
    EXPECT_EQ(r.view->tabButton(ActivityTab::agent), nullptr);

    // With an account watched the log is routed to its history table; without one it would show
    // the empty state instead.
    r.watch();
    r.w().panels().setActivity(ActivityTab::log);
    r.settle();
    EXPECT_EQ(r.view->content(), ActivityView::Content::history);
    // The selection must not stay on the button that was selected before, since the log has no
    // button to take it over.
    for (ActivityTab tab : kVisibleActivityTabs) EXPECT_FALSE(r.view->tabButton(tab)->selected());
    r.w().panels().setActivity(ActivityTab::agent);
    r.settle();
    EXPECT_EQ(r.view->stack()->currentWidget(), r.view->eventsTable());
    r.w().panels().setActivity(ActivityTab::orders);
    r.settle();
    EXPECT_TRUE(r.view->tabButton(ActivityTab::orders)->selected());
    // The orders table sits inside a page of the stack, so the current widget is its parent. The
    // events table above is itself the page.
    EXPECT_EQ(r.view->stack()->currentWidget(), r.view->ordersTable()->parentWidget());
}

// A screen reader that Tabs into a table says which one it is: each is named by its tab.
TEST(ActivityPanel, EveryTableIsNamedByItsTabToAScreenReader) {
    ActivityRig r;
    // A missing interface becomes a text that no tab is called, so the comparison fails with a
    // readable message instead of a null dereference.
    const auto name = [](QWidget* table) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(table);
        return accessible != nullptr ? accessible->text(QAccessible::Name) : QStringLiteral("(no interface)");
    };
    EXPECT_EQ(name(r.view->balancesTable()), QStringLiteral("Balances"));
    EXPECT_EQ(name(r.view->positionsTable()), QStringLiteral("Positions"));
    EXPECT_EQ(name(r.view->ordersTable()), QStringLiteral("Open orders"));
    EXPECT_EQ(name(r.view->eventsTable()), QString::fromStdString(title(ActivityTab::agent)));
    // The expected name above comes from `title` itself, so two empty strings would agree; this
    // rules that out.
    EXPECT_FALSE(name(r.view->eventsTable()).isEmpty());
    for (ActivityTab tab : {ActivityTab::trades, ActivityTab::funding, ActivityTab::history}) {
        ASSERT_NE(r.view->historyTable(tab), nullptr) << rawValue(tab);
        EXPECT_EQ(name(r.view->historyTable(tab)), QString::fromStdString(title(tab))) << rawValue(tab);
    }
    // A literal beside the loop's comparison with `title`, so that a wrong title shared by both
    // sides does not pass.
    EXPECT_EQ(name(r.view->historyTable(ActivityTab::trades)), QStringLiteral("Trade history"));
}

TEST(ActivityPanel, CountsOnlyOnThreeTabsAndOnlyAboveZero) {
    ActivityRig r;
    r.watch();
    r.settle();
    // With an account but no orders, positions or state a count is an empty text, not "(0)".
    for (ActivityTab tab : kVisibleActivityTabs) EXPECT_EQ(r.view->countText(tab), QString()) << rawValue(tab);

    r.watch({test::limitOrder("BTC", 1), test::limitOrder("BTC", 2), test::limitOrder("ETH", 3)});
    // The state alone brings one balance row, the perp account's, although no spot balances were
    // set; that is the "(1)" expected on Balances.
    AccountServiceTestAccess::setState(r.account(), test::stateWith({test::position("BTC", "1")}), true);
    r.settle();
    EXPECT_EQ(r.view->countText(ActivityTab::balances), QStringLiteral("(1)"));
    EXPECT_EQ(r.view->countText(ActivityTab::positions), QStringLiteral("(1)"));
    EXPECT_EQ(r.view->countText(ActivityTab::orders), QStringLiteral("(3)"));
    // History tabs never show a count here, whatever the account holds.
    for (ActivityTab tab : {ActivityTab::trades, ActivityTab::funding, ActivityTab::history}) {
        EXPECT_EQ(r.view->countText(tab), QString()) << rawValue(tab);
    }
}

// The history tabs are left out: while a history loads its busy bar animates by itself. The log, a
// history too, is counted once its load has ended, since a reply landing during the count would hide
// the bar and draw.
TEST(ActivityPanel, TheSameInputsAgainNeitherDrawNorLayOutOnTheAccountsTabs) {
    ActivityRig r;
    r.watch({test::limitOrder("BTC", 1), test::limitOrder("ETH", 2)});
    AccountServiceTestAccess::setState(r.account(), test::stateWith({test::position("BTC", "1")}), true);
    r.settle();
    for (ActivityTab tab : {ActivityTab::balances, ActivityTab::positions, ActivityTab::orders, ActivityTab::log}) {
        SCOPED_TRACE(std::string(rawValue(tab)));
        r.w().panels().setActivity(tab);
        r.settle();
        // Stops here if the tab's load is still running, because its reply would paint during the
        // measured part and be blamed on the data frames.
        ASSERT_TRUE(r.historyLoaded(tab));
        // Drains the paints left over from the tab switch before the log starts, so that what it
        // records comes from the frames below.
        test::PaintLog::settle();
        test::PaintLog log(r.view.get());
        // Every data frame (a trade, a book, a market the account does not hold) refreshes the panel.
        for (const char* mark : {"7", "8"}) {
            // The two marks differ, so the second frame is a real change of data as well, not a
            // repeat that could be dropped on the way. Neither touches a coin the account holds.
            AssetContext context;
            context.markPx = mark;
            MarketDataServiceTestAccess::setContexts(r.w().market(), {{"XYZ", context}});
            r.settle();
        }
        test::PaintLog::settle();
        EXPECT_TRUE(log.painted.empty()) << log.names().toStdString();
        EXPECT_EQ(log.layoutRequests, 0);
    }

    // A new mark of the held coin draws the position's row again.
    r.w().panels().setActivity(ActivityTab::positions);
    r.settle();
    test::PaintLog::settle();
    test::PaintLog log(r.view.get());
    // BTC is the position in row 0. This is also the counter-check of the loop above: the log does
    // see a paint when a shown value changes.
    MarketDataServiceTestAccess::setDisplayMarks(r.w().market(), {{"BTC", 123.0}});
    r.settle();
    test::PaintLog::settle();
    QWidget* positions = r.view->positionsTable()->viewport();
    // Asks only that the painted region meets the row's first cell; more than that row may be
    // painted.
    EXPECT_TRUE(log.region(positions).intersects(r.view->positionsTable()->cellRect(0, 0).toRect()));
}

TEST(ActivityPanel, NoAccountShowsTheEmptyStateOnEveryTabButAgentActivity) {
    // No `watch()` here, so the workspace has no account for the whole test. The loop takes the
    // hidden tabs too.
    ActivityRig r;
    for (ActivityTab tab : kAllActivityTabs) {
        r.w().panels().setActivity(tab);
        r.settle();
        if (tab == ActivityTab::agent) {
            // Workspace events do not belong to an account, so their table shows even though it is
            // empty.
            EXPECT_EQ(r.view->content(), ActivityView::Content::events);
            EXPECT_EQ(r.view->stack()->currentWidget(), r.view->eventsTable());
        } else {
            EXPECT_EQ(r.view->content(), ActivityView::Content::empty) << rawValue(tab);
            EXPECT_EQ(r.view->stack()->currentWidget(), r.view->emptyState());
            EXPECT_EQ(r.view->emptyState()->visibleTitle()->text(), QStringLiteral("A clear view of your account"));
        }
    }
    // The empty state's "tray" is a drawing of our own, the same on every desktop (not the plain ring a
    // desktop without that icon would get).
    EXPECT_TRUE(SymbolIcons::contains(QStringLiteral("tray")));
}

TEST(ActivityPanel, SwitchingToTradeHistoryLoadsOnceUpToNowAndPressingTheSelectedTabReloads) {
    ActivityRig r;
    HistoryRequests requests;
    requests.install(r.v.f);
    r.watch();
    // Starts from a tab without a history, so that the click on Trade history is a real switch and
    // not a press of the selected tab.
    r.w().panels().setActivity(ActivityTab::positions);
    r.settle();

    QTest::mouseClick(r.view->tabButton(ActivityTab::trades), Qt::LeftButton);
    r.settle();
    // Two waits, in this order: first the request has arrived, then the load has ended. Waiting
    // for `loading` to be false alone could pass before the load had begun.
    ASSERT_TRUE(r.v.f.runUntil([&] { return requests.count() >= 1; }));
    ASSERT_TRUE(r.v.f.runUntil([&] { return !r.account().history()->state(AccountHistoryKind::fills).loading; }));
    r.settle();
    ASSERT_EQ(requests.types(), std::vector<std::string>{"userFillsByTime"});
    {
        // The lock lives only in this block, because the `count()` calls further down take it
        // again.
        std::lock_guard guard(requests.lock);
        // Compared exactly with the fixture's clock: the load ends at the time that clock gives,
        // not at the machine's, and starts from zero.
        EXPECT_EQ(requests.bodies[0]["endTime"].int64(), r.v.f.clock->wallMilliseconds());
        EXPECT_EQ(requests.bodies[0]["startTime"].int64(), 0);
    }

    QTest::mouseClick(r.view->tabButton(ActivityTab::positions), Qt::LeftButton);
    r.settle();
    // Gives a request that leaving the tab might wrongly have sent the chance to arrive before the
    // count is checked.
    r.v.f.loop.poll();
    EXPECT_EQ(requests.count(), 1u);

    QTest::mouseClick(r.view->tabButton(ActivityTab::funding), Qt::LeftButton);
    r.settle();
    ASSERT_TRUE(r.v.f.runUntil([&] { return requests.count() >= 2; }));
    ASSERT_TRUE(r.v.f.runUntil([&] { return !r.account().history()->state(AccountHistoryKind::funding).loading; }));
    // The tab is already selected, so this press is the reload: `userFunding` is requested a
    // second time, which makes three requests in all.
    QTest::mouseClick(r.view->tabButton(ActivityTab::funding), Qt::LeftButton);
    r.settle();
    ASSERT_TRUE(r.v.f.runUntil([&] { return requests.count() >= 3; }));
    ASSERT_TRUE(r.v.f.runUntil([&] { return !r.account().history()->state(AccountHistoryKind::funding).loading; }));
    EXPECT_EQ(requests.types(), (std::vector<std::string>{"userFillsByTime", "userFunding", "userFunding"}));
}

TEST(ActivityPanel, BalancesTakeTheWiderOfTheMinimumAndTheRoomAndScrollWhenNarrower) {
    for (double scale : {1.0, 2.0}) {
        ActivityRig r(ColorScheme::light, scale, 1000);
        // At scale 1 a room of 800 leaves 800 - 44 = 756, below the minimum, so 1050 wins; 3000
        // leaves 2956, which wins over 1050. At scale 2 the minimum is 2100 and the margins take
        // 88, giving 2100 and 2912.
        EXPECT_DOUBLE_EQ(r.view->balancesWidth(800), 1050 * scale);
        EXPECT_DOUBLE_EQ(r.view->balancesWidth(3000), 3000 - 2 * 22 * scale);
        r.watch();
        AccountServiceTestAccess::setState(r.account(), test::stateWith({}), true);
        r.w().panels().setActivity(ActivityTab::balances);
        r.settle();
        ASSERT_EQ(r.view->stack()->currentWidget(), r.view->balancesScroll());
        EXPECT_EQ(r.view->balancesTable()->width(), static_cast<int>(std::lround(1050 * scale)));
        // The view is 1000 wide and the table at least 1050, so there must be something to scroll
        // to.
        EXPECT_GT(r.view->balancesScroll()->horizontalScrollBar()->maximum(), 0);
    }
    ActivityRig wide(ColorScheme::light, 1, 1400);
    wide.watch();
    wide.w().panels().setActivity(ActivityTab::balances);
    wide.settle();
    // The room is read from the viewport, not assumed to be the window's 1400, since frames may
    // take part of it. A viewport of exactly 1400 would give 1400 - 44 = 1356.
    const int room = wide.view->balancesScroll()->viewport()->width();
    EXPECT_EQ(wide.view->balancesTable()->width(), std::max(1050, room - 44));
}

TEST(ActivityPanel, TheBalanceActionFollowsTheWalletAndTheFundingService) {
    ActivityRig r;
    auto owned = std::make_unique<test::FakeFunding>();
    // The workspace takes ownership in the next line; this plain pointer stays usable for as long
    // as the workspace keeps the fake.
    test::FakeFunding* funds = owned.get();
    WorkspaceTestAccess::replaceFunds(r.w(), std::move(owned));
    const USDCBalanceReadout perp{USDCBalanceReadout::Account::perp, Decimal(1), Decimal(0), Decimal(1)};
    const USDCBalanceReadout unified{USDCBalanceReadout::Account::unified, Decimal(1), Decimal(0), Decimal(1)};

    r.view->send(perp);
    EXPECT_EQ(r.w().router().overlay(), Overlay::account);
    // Without a wallet the action leads to the account overlay and leaves the funding service
    // untouched.
    EXPECT_TRUE(funds->calls.empty());

    r.v.f.wallet->connect(test::connectionOf(test::kWatchedAccount));
    // Closes the overlay from the previous step, so the one found after `send` was opened by that
    // call.
    WorkspaceTestAccess::setOverlay(r.w(), std::nullopt);
    r.view->send(perp);
    EXPECT_EQ(r.w().router().overlay(), Overlay::funding);
    EXPECT_EQ(funds->calls, (std::vector<std::string>{"setMode:send", "source:perp"}));

    funds->calls.clear();
    r.view->send(unified);
    // The source follows the kind of balance: perp gives "source:perp" and unified gives
    // "source:spot". The mode is set before the source in both cases.
    EXPECT_EQ(funds->calls, (std::vector<std::string>{"setMode:send", "source:spot"}));

    // Two ways of being busy: a transfer in its signing phase, and an idle one whose `unknown_`
    // flag is set. In both the overlay opens, but mode and source are left alone so that the
    // running transfer is not changed under the user.
    for (auto busy : {std::pair{FundingPhase::signing, false}, std::pair{FundingPhase::idle, true}}) {
        funds->calls.clear();
        funds->phase_ = busy.first;
        funds->unknown_ = busy.second;
        WorkspaceTestAccess::setOverlay(r.w(), std::nullopt);
        r.view->send(perp);
        EXPECT_EQ(r.w().router().overlay(), Overlay::funding);
        EXPECT_TRUE(funds->calls.empty());
    }
}

TEST(ActivityPanel, TheBalanceRowButtonRunsTheAction) {
    ActivityRig r;
    r.watch();
    AccountServiceTestAccess::setState(r.account(), test::stateWith({}), true);
    r.w().panels().setActivity(ActivityTab::balances);
    r.settle();
    ActivityTableView* table = r.view->balancesTable();
    ASSERT_EQ(table->tableModel()->rowCount(), 1);
    // No wallet is connected, so the button of the Send column reads "Connect" and its click ends
    // where `send` ends without a wallet.
    EXPECT_EQ(table->tableModel()->cell(0, BalancesTableModel::sendColumn).buttons.at(0).title, QStringLiteral("Connect"));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, ActivityRig::button(table, 0, BalancesTableModel::sendColumn, 0));
    EXPECT_EQ(r.w().router().overlay(), Overlay::account);
}

TEST(ActivityTime, JournalTimeHasNoYearNorSecondsAndTheHelpTheFullInstantWithItsOffset) {
    // Zone and locale are passed in explicitly, so these expectations hold on a machine with other
    // settings.
    const QTimeZone berlin("Europe/Berlin");
    // 2026-01-15 14:05:09 UTC, 15:05:09 in Berlin (GMT+1); 2026-07-15 the same, GMT+2.
    const std::int64_t january = QDateTime(QDate(2026, 1, 15), QTime(14, 5, 9), QTimeZone::utc()).toMSecsSinceEpoch();
    const std::int64_t july = QDateTime(QDate(2026, 7, 15), QTime(14, 5, 9), QTimeZone::utc()).toMSecsSinceEpoch();
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);

    const QString usText = ActivityTime::journalTime(january, us, berlin);
    EXPECT_TRUE(usText.startsWith(QStringLiteral("01/15 3:05"))) << usText.toStdString();
    // Looked for apart from the time, so the kind of space the locale data puts before "PM" does
    // not matter.
    EXPECT_TRUE(usText.contains(QStringLiteral("PM"))) << usText.toStdString();
    const QString deText = ActivityTime::journalTime(january, de, berlin);
    EXPECT_EQ(deText, QStringLiteral("15.01 15:05"));
    for (const QString& text : {usText, deText}) {
        EXPECT_FALSE(text.contains(QStringLiteral("2026"))) << text.toStdString();
        // The sample's seconds are 09 and its minutes 05, so ":09" can only come from seconds
        // being shown.
        EXPECT_FALSE(text.contains(QStringLiteral(":09"))) << text.toStdString();
    }

    const QString usHelp = ActivityTime::fullInstant(january, us, berlin);
    EXPECT_TRUE(usHelp.startsWith(QStringLiteral("Jan 15, 2026, 3:05:09"))) << usHelp.toStdString();
    EXPECT_TRUE(usHelp.endsWith(QStringLiteral("GMT+1"))) << usHelp.toStdString();
    const QString deHelp = ActivityTime::fullInstant(january, de, berlin);
    EXPECT_TRUE(deHelp.contains(QStringLiteral("2026"))) << deHelp.toStdString();
    EXPECT_TRUE(deHelp.contains(QStringLiteral("15:05:09"))) << deHelp.toStdString();
    EXPECT_TRUE(deHelp.endsWith(QStringLiteral("GMT+1"))) << deHelp.toStdString();
    // The offset is that of the shown instant, not of today: Berlin is on summer time in July, one
    // hour further than in January.
    EXPECT_TRUE(ActivityTime::fullInstant(july, de, berlin).endsWith(QStringLiteral("GMT+2")));
    // -12600 seconds are 210 minutes, so three hours and thirty minutes west. Minutes appear only
    // when there are any, and a zero offset is the bare "GMT".
    EXPECT_EQ(ActivityTime::gmtOffset(-12600), QStringLiteral("GMT-3:30"));
    EXPECT_EQ(ActivityTime::gmtOffset(0), QStringLiteral("GMT"));
}

} // namespace
} // namespace veltrane
