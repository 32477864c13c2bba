/*
 * Checks which settings a workspace restores when it is built, which of them it writes back, and
 * which single presentation it shows when several are requested. Stored values are put into the
 * store before the workspace is built, since restoring is part of building. Afterwards the tests
 * compare the state in memory with the text in the store, because a value can be ignored in one
 * and still remain in the other. The tests at the end need no stored values: they set review and
 * overlay state directly and watch what the router and the notification request make of it.
 */
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VeltraneApp/events/LocalNotificationService.h"
#include "tests/app/WorkspaceStateFixture.h"
#include "tests/support/CountingSettingsStore.h"

namespace veltrane {
namespace {

using Access = WorkspaceTestAccess;
using test::WorkspaceStateFixture;

TEST(WorkspacePersistence, AFreshInstall) {
    WorkspaceStateFixture f;
    Workspace& w = f.buildOnFile();
    EXPECT_EQ(w.marketLists().favorites(), (std::set<std::string>{"BTC", "ETH", "SOL", "VELT"}));
    // The favorites come with four defaults, but no order of them has been chosen yet.
    EXPECT_TRUE(w.marketLists().favoriteOrder().empty());
    EXPECT_EQ(w.marketLists().sidebarScope(), SidebarScope::favorites);
    EXPECT_TRUE(w.marketLists().recent().empty());
    EXPECT_TRUE(w.panels().showActivity());
    EXPECT_TRUE(w.panels().showSidebar());
    EXPECT_TRUE(w.panels().showTradingPanel());
    EXPECT_EQ(w.panels().activity(), ActivityTab::positions);
    EXPECT_EQ(w.panels().layoutRevision(), 0);
    EXPECT_EQ(w.draft().slippagePercent(), "0.5");
    // The number after "v1" is the layout revision. A reset changes it and so moves all three
    // splits to new names at once.
    EXPECT_EQ(w.panels().layoutName(WorkspaceSplitRole::columns), "workspace.mainnet.layout.v1.0.columns");
    EXPECT_EQ(w.panels().layoutName(WorkspaceSplitRole::chartBook), "workspace.mainnet.layout.v1.0.chartBook");
    EXPECT_EQ(w.panels().layoutName(WorkspaceSplitRole::activity), "workspace.mainnet.layout.v1.0.activity");

    // The defaults are read, not stored.
    const FileSettingsStore stored = f.reread();
    EXPECT_EQ(stored.string("workspace.mainnet.showActivity"), std::nullopt);
    EXPECT_EQ(stored.string("workspace.mainnet.showSidebar"), std::nullopt);
    EXPECT_EQ(stored.string("workspace.mainnet.showTradingPanel"), std::nullopt);
    EXPECT_EQ(stored.string("workspace.mainnet.activityTab"), std::nullopt);
    EXPECT_EQ(stored.string("workspace.mainnet.favorites"), std::nullopt);
    EXPECT_EQ(stored.string("workspace.mainnet.sidebarScope"), std::nullopt);
}

TEST(WorkspacePersistence, StoredValuesAndWhatTheyRestore) {
    struct Row {
        const char* name;
        std::vector<std::pair<std::string, std::string>> stored;
        std::function<void(const Workspace&)> check;
        // What the store must hold after the build. No value means that the key must be gone, not
        // merely empty.
        std::vector<std::pair<std::string, std::optional<std::string>>> afterwards;
    };
    const std::string p = "workspace.mainnet.";
    // Values that cannot be used fare differently. A tab that is not offered stays in the store
    // while positions are shown, but an unknown sidebar scope is overwritten. The old watchlist is
    // merged into the favorites: "BTC" plus "SOL", an empty name and a second "SOL" give two
    // coins, and the old key is removed. Keys without the prefix are copied without "@3" and left
    // in place themselves. A slippage of 20 is rejected for the default of 0.5, while 2 is taken.
    const std::vector<Row> rows = {
        {"layout revision -5", {{p + "layoutRevision", "-5"}}, [](const Workspace& w) { EXPECT_EQ(w.panels().layoutRevision(), 0); }, {}},
        {"layout revision 3",
         {{p + "layoutRevision", "3"}},
         [](const Workspace& w) { EXPECT_EQ(w.panels().layoutName(WorkspaceSplitRole::columns), "workspace.mainnet.layout.v1.3.columns"); },
         {}},
        {"a hidden activity tab", {{p + "activityTab", "Fills"}}, [](const Workspace& w) { EXPECT_EQ(w.panels().activity(), ActivityTab::positions); },
         {{p + "activityTab", "Fills"}}},
        {"the agent's tab", {{p + "activityTab", "Agent activity"}}, [](const Workspace& w) { EXPECT_EQ(w.panels().activity(), ActivityTab::positions); },
         {{p + "activityTab", "Agent activity"}}},
        {"open orders", {{p + "activityTab", "Open orders"}}, [](const Workspace& w) { EXPECT_EQ(w.panels().activity(), ActivityTab::orders); },
         {{p + "activityTab", "Open orders"}}},
        {"a flag that is no flag", {{p + "showSidebar", "no"}, {p + "showActivity", "false"}},
         [](const Workspace& w) {
             // The text "no" is not read as false, so the sidebar keeps its default of being
             // shown; a proper "false" beside it is obeyed.
             EXPECT_TRUE(w.panels().showSidebar());
             EXPECT_FALSE(w.panels().showActivity());
         },
         {{p + "showSidebar", "no"}, {p + "showActivity", "false"}}},
        {"the old watchlist", {{p + "favorites", "[\"BTC\"]"}, {p + "watchlist", "[\"SOL\",\"\",\"SOL\"]"}},
         [](const Workspace& w) { EXPECT_EQ(w.marketLists().favorites(), (std::set<std::string>{"BTC", "SOL"})); },
         {{p + "watchlist", std::nullopt}, {p + "favorites", "[\"BTC\",\"SOL\"]"}}},
        {"legacy keys", {{"recent", "[\"BTC\",\"@3\",\"ETH\"]"}, {"selectedCoin", "@3"}},
         [](const Workspace& w) { EXPECT_EQ(w.marketLists().recent(), (std::vector<std::string>{"BTC", "ETH"})); },
         {{p + "recent", "[\"BTC\",\"ETH\"]"}, {p + "selectedCoin", std::nullopt}, {"recent", "[\"BTC\",\"@3\",\"ETH\"]"}}},
        {"a sidebar scope the sidebar does not offer", {{p + "sidebarScope", "Positions"}},
         [](const Workspace& w) { EXPECT_EQ(w.marketLists().sidebarScope(), SidebarScope::favorites); },
         {{p + "sidebarScope", "Favorites"}}},
        {"stored slippage 20", {{"marketSlippagePercent", "20"}}, [](const Workspace& w) { EXPECT_EQ(w.draft().slippagePercent(), "0.5"); }, {}},
        {"stored slippage 2", {{"marketSlippagePercent", "2"}}, [](const Workspace& w) { EXPECT_EQ(w.draft().slippagePercent(), "2"); }, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WorkspaceStateFixture f;
        // Has to come before the build, which is when the settings are read.
        for (const auto& [key, value] : row.stored) f.store->setString(key, value);
        const Workspace& w = f.buildOnFile();
        row.check(w);
        for (const auto& [key, value] : row.afterwards) EXPECT_EQ(f.stored(key), value) << key;
    }
}

// Building the workspace over what an earlier run saved reads the settings and writes none of them.
TEST(WorkspacePersistence, ARestoreWritesNothing) {
    const std::string p = "workspace.mainnet.";
    // An empty store, one with valid values and one with values that cannot be used. Old
    // watchlists, keys without the prefix and unknown sidebar scopes are left out, because
    // restoring those does write.
    const std::vector<std::vector<std::pair<std::string, std::string>>> profiles = {
        {},
        {{p + "showActivity", "false"}, {p + "showSidebar", "true"}, {p + "showTradingPanel", "false"},
         {p + "activityTab", "Open orders"}, {p + "favorites", "[\"BTC\"]"}, {p + "sidebarScope", "Favorites"},
         {p + "layoutRevision", "2"}},
        {{p + "activityTab", "Fills"}, {p + "showSidebar", "no"}},
    };
    for (const auto& profile : profiles) {
        WorkspaceStateFixture f;
        for (const auto& [key, value] : profile) f.store->setString(key, value);
        // Wraps the store after the profile has been saved through the inner one, so the count
        // starts at zero and covers the build alone.
        auto counting = std::make_shared<test::CountingSettingsStore>(f.store);
        const Workspace w(counting, f.parameters());
        EXPECT_EQ(counting->totalWrites, 0) << ::testing::PrintToString(counting->writes);
    }
}

TEST(WorkspacePersistence, TheExpandedChartHidesPanelsWithoutChangingTheChoice) {
    WorkspaceStateFixture f;
    Workspace& w = f.buildOnFile();
    w.panels().setIsChartExpanded(true);
    // What is visible depends on the choice and on the expanded chart together, while the choice
    // itself stays as it was.
    EXPECT_FALSE(w.panels().sidebarVisible());
    EXPECT_TRUE(w.panels().showSidebar());
    // The sidebar is already hidden by the chart, so hiding it again must not be taken as a
    // choice; otherwise it would stay away once the chart shrinks.
    w.panels().setSidebarVisible(false);
    EXPECT_TRUE(w.panels().showSidebar());
    EXPECT_TRUE(w.panels().isChartExpanded());
    // Asking for a panel while the chart is expanded ends the expansion, as the panel could not
    // appear otherwise.
    w.panels().setSidebarVisible(true);
    EXPECT_FALSE(w.panels().isChartExpanded());
    EXPECT_TRUE(w.panels().sidebarVisible());

    // With the chart at its normal size the same kind of call is a real choice, and it is stored.
    w.panels().setTradingPanelVisible(false);
    EXPECT_FALSE(w.panels().tradingPanelVisible());
    EXPECT_EQ(f.stored("workspace.mainnet.showTradingPanel"), "false");
    w.panels().setIsChartExpanded(true);
    w.panels().setActivityVisible(false);
    EXPECT_TRUE(w.panels().showActivity());
    // Does two things at once: it ends the expansion and replaces the stored "false" from before.
    w.panels().setTradingPanelVisible(true);
    EXPECT_FALSE(w.panels().isChartExpanded());
    EXPECT_EQ(f.stored("workspace.mainnet.showTradingPanel"), "true");
}

TEST(WorkspacePersistence, AResetGivesFreshLayoutNamesAndWrapsAtTheLargestRevision) {
    WorkspaceStateFixture f;
    // The largest value has no successor, and signed overflow is undefined in C++, so the reset
    // has to go to 0 instead of adding one. The second reset then counts normally, from 0 to 1.
    f.store->setString("workspace.mainnet.layoutRevision", std::to_string(std::numeric_limits<std::int64_t>::max()));
    Workspace& w = f.buildOnFile();
    // Expanded beforehand to show that a reset also brings the chart back to its normal size.
    w.panels().setIsChartExpanded(true);
    w.panels().resetPanelLayout();
    EXPECT_EQ(w.panels().layoutRevision(), 0);
    EXPECT_FALSE(w.panels().isChartExpanded());
    EXPECT_EQ(f.stored("workspace.mainnet.layoutRevision"), "0");
    w.panels().resetPanelLayout();
    EXPECT_EQ(w.panels().layoutName(WorkspaceSplitRole::chartBook), "workspace.mainnet.layout.v1.1.chartBook");
    EXPECT_EQ(f.stored("workspace.mainnet.layoutRevision"), "1");
}

TEST(WorkspacePersistence, TheExecutionWindowReopensOnceAfterQuittingWithItOpen) {
    const std::string key = "workspace.mainnet.window.v1.execution.open";
    WorkspaceStateFixture f;
    {
        Workspace& w = f.buildOnFile();
        w.panels().executionWindowOpened();
        // Closing the window while the application quits is not the user's choice, so the stored
        // "true" has to survive it. The flag belongs to the whole process and must be taken back,
        // or later closings would count as part of quitting too.
        WorkspaceApplicationLifecycle::setTerminating(true);
        w.panels().executionWindowClosed();
        WorkspaceApplicationLifecycle::setTerminating(false);
        EXPECT_EQ(f.stored(key), "true");
    }
    // Building again over the same store plays the next launch of the application.
    Workspace& again = f.buildOnFile();
    int opened = 0;
    again.panels().restoreDetachedWindows([&] { ++opened; });
    // The second call must not open another window: restoring happens once for a workspace.
    again.panels().restoreDetachedWindows([&] { ++opened; });
    EXPECT_EQ(opened, 1);
    // Closed without quitting, this time, and therefore remembered as closed.
    again.panels().executionWindowClosed();
    EXPECT_EQ(f.stored(key), "false");
}

TEST(WorkspacePresentationState, ThePresentationFollowsItsPrecedence) {
    WorkspaceStateFixture f;
    Workspace& w = f.buildOnFile();
    EXPECT_EQ(w.router().presentation(), std::nullopt);
    EXPECT_FALSE(w.router().presentationShowing());

    OrderIntent intent;
    intent.id = randomUUID();
    OpenOrder order;
    order.coin = "BTC";
    order.oid = 7;
    const LeverageAdjustment adjustment{randomUUID(), f.marketOf("BTC"), test::connectionOf("0x1111111111111111111111111111111111111111"), Leverage{}};
    // All four are pending together and are then taken away from the top: the order review, the
    // cancellation, the leverage change and last the overlay. What was covered has to come back by
    // itself, without being requested again.
    w.router().setOverlay(Overlay::funding);
    w.router().setLeverageAdjustment(adjustment);
    w.router().setCancelReview(order);
    w.router().setCancelReviewAddress("0xabc");
    Access::setPreview(w, intent, "0xabc");

    using ID = WorkspacePresentation::ID;
    EXPECT_EQ(w.router().presentation()->id(), (ID{ID::OrderReview{intent.id}}));
    w.placement().setPreview(std::nullopt);
    // Has to hold before the next line, because std::get throws when the variant holds another
    // alternative.
    ASSERT_TRUE(std::holds_alternative<WorkspacePresentation::Cancellation>(w.router().presentation()->value));
    EXPECT_EQ(std::get<WorkspacePresentation::Cancellation>(w.router().presentation()->value).address, "0xabc");
    // The address is left behind, but without an order it presents nothing.
    w.router().setCancelReview(std::nullopt);
    EXPECT_EQ(w.router().presentation()->id(), (ID{ID::LeverageChange{adjustment.id}}));
    w.router().setLeverageAdjustment(std::nullopt);
    EXPECT_EQ(w.router().presentation()->id(), ID{Overlay::funding});
    EXPECT_TRUE(w.router().presentationShowing());
}

TEST(WorkspacePresentationState, ACancellationIsIdentifiedByTheOrdersVisibleTerms) {
    OpenOrder order;
    order.coin = "BTC";
    order.limitPx = "100";
    order.sz = "1";
    order.side = "B";
    order.oid = 7;
    order.timestamp = 1'700'000'000'000;
    OpenOrder triggered = order;
    // Differs from the first order in its trigger fields and children, none of which may change
    // the identity. The size does count, so an order resized from 1 to 2 is a new presentation.
    triggered.isTrigger = true;
    triggered.triggerPx = "95";
    triggered.isPositionTpsl = false;
    triggered.children = std::vector<JSONValue>{JSONValue("child")};
    OpenOrder resized = order;
    resized.sz = "2";

    const auto idOf = [](const OpenOrder& o, std::optional<std::string> owner) {
        return WorkspacePresentation{WorkspacePresentation::Cancellation{o, std::move(owner)}}.id();
    };
    EXPECT_EQ(idOf(order, "0xabc"), idOf(triggered, "0xabc"));
    // Equal ids must have equal hashes, or a hashed container would treat them as two.
    EXPECT_EQ(idOf(order, "0xabc").hashValue(), idOf(triggered, "0xabc").hashValue());
    EXPECT_NE(idOf(order, "0xabc"), idOf(resized, "0xabc"));
    // An unknown owner is an identity of its own and does not match a known one.
    EXPECT_NE(idOf(order, "0xabc"), idOf(order, std::nullopt));
}

TEST(WorkspacePresentationState, AClickedNotificationOpensItsPanelOnceNothingElseIsShown) {
    WorkspaceStateFixture f;
    Workspace& w = f.buildOnFile();
    OrderIntent intent;
    intent.id = randomUUID();
    Access::setPreview(w, intent, "0xabc");
    w.notifications().setOpenRequested(true);

    // Each frame a second apart runs the maintenance pass, which ends with the request.
    double frame = 0;
    const auto maintain = [&] { w.tick(frame += 1); };
    maintain();
    // The request waits behind the order review and is not dropped, so a later pass can still
    // honor it.
    EXPECT_TRUE(w.notifications().openRequested());
    EXPECT_EQ(w.router().overlay(), std::nullopt);

    w.placement().setPreview(std::nullopt);
    // The review is gone, but the running placement is a second, separate reason to wait.
    Access::setPlacingOrder(w, true);  // a wallet operation runs
    EXPECT_FALSE(w.walletGate().canRequestWalletOperation());
    maintain();
    EXPECT_TRUE(w.notifications().openRequested());

    Access::setPlacingOrder(w, false);
    EXPECT_TRUE(w.walletGate().canRequestWalletOperation());
    maintain();
    // Used up in the same pass that opens the panel, so the next pass would not open it again
    // after the user closes it.
    EXPECT_FALSE(w.notifications().openRequested());
    EXPECT_EQ(w.router().overlay(), Overlay::notifications);
}

} // namespace
} // namespace veltrane
