/*
 * Drives market selection, favourites and the expanded chart of a workspace, and checks both the
 * state in memory and the strings saved under "workspace.mainnet.". What a test puts into f.store
 * before buildOnFile plays the part of a saved earlier run, while f.stored shows what a command
 * has written since. With nothing saved the selected market is BTC, so selecting BTC is the
 * unchanged case and another coin is a real change. The table-driven tests differ: the chart drops
 * share one workspace and depend on row order, the favourites drops build a new one for each row.
 */
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VeltraneCore/marketdata/MarketCollection.h"
#include "tests/app/WorkspaceStateFixture.h"
#include "VeltraneApp/workspace/WorkspaceSelectionCommands.h"

namespace veltrane {
namespace {

using Access = WorkspaceTestAccess;
using Texts = std::vector<std::string>;
using test::WorkspaceStateFixture;

// Ten coins, so that nine can be selected without BTC, one more than the recent list keeps.
const Texts kCoins = {"BTC", "ETH", "SOL", "VELT", "DOGE", "AVAX", "LINK", "ARB", "OP", "SUI"};

TEST(WorkspaceSelection, NineSelectionsKeepTheLastEightAndAReselectionMovesToTheFront) {
    WorkspaceStateFixture f;
    Workspace& w = f.buildOnFile(kCoins);
    // ETH goes first and is therefore the one pushed out by the ninth selection; the list reads
    // newest first.
    for (const std::string coin : {"ETH", "SOL", "VELT", "DOGE", "AVAX", "LINK", "ARB", "OP", "SUI"}) {
        w.selectionCommands().select(f.marketOf(coin));
    }
    EXPECT_EQ(w.marketLists().recent(), (Texts{"SUI", "OP", "ARB", "LINK", "AVAX", "DOGE", "VELT", "SOL"}));
    // AVAX sits fifth at this point. It moves to the front without leaving a duplicate, so the
    // length stays at eight and SOL is not pushed out.
    w.selectionCommands().select(f.marketOf("AVAX"));
    EXPECT_EQ(w.marketLists().recent(), (Texts{"AVAX", "SUI", "OP", "ARB", "LINK", "DOGE", "VELT", "SOL"}));
    EXPECT_EQ(f.stored("workspace.mainnet.recent"), "[\"AVAX\",\"SUI\",\"OP\",\"ARB\",\"LINK\",\"DOGE\",\"VELT\",\"SOL\"]");
    EXPECT_EQ(f.stored("workspace.mainnet.selectedCoin"), "AVAX");
    EXPECT_EQ(w.market().directory().selected()->coin, "AVAX");
}

TEST(WorkspaceSelection, ASavedRecentListIsCutOnlyByTheNextSelection) {
    WorkspaceStateFixture f;
    // Twelve entries, more than a selection would leave, and none of them a coin of the market
    // file: loading neither shortens nor filters the list.
    f.store->setString("workspace.mainnet.recent", "[\"A\",\"B\",\"C\",\"D\",\"E\",\"F\",\"G\",\"H\",\"I\",\"J\",\"K\",\"L\"]");
    Workspace& w = f.buildOnFile(kCoins);
    EXPECT_EQ(w.marketLists().recent().size(), 12u);
    w.selectionCommands().select(f.marketOf("ETH"));
    // ETH in front of the twelve makes thirteen, and the cut to eight keeps A to G and drops H to
    // L.
    EXPECT_EQ(w.marketLists().recent(), (Texts{"ETH", "A", "B", "C", "D", "E", "F", "G"}));
}

TEST(WorkspaceSelection, TheSelectedMarketAgainOnlyClosesThePanel) {
    WorkspaceStateFixture f;
    Workspace& w = f.buildOnFile();
    // The open panel and the edited limit order make both outcomes visible: the panel must close,
    // and a reset of the draft would lose the kind and the price.
    w.router().setOverlay(Overlay::markets);
    w.draft().setKind(OrderKind::limit);
    w.draft().setPrice("99");
    w.selectionCommands().select(f.marketOf("BTC"));
    EXPECT_EQ(w.router().overlay(), std::nullopt);
    EXPECT_EQ(w.draft().kind(), OrderKind::limit);
    EXPECT_EQ(w.draft().price(), "99");
    EXPECT_TRUE(w.marketLists().recent().empty());
    // The key is still absent, which proves that nothing was written, not merely that the value
    // stayed the same.
    EXPECT_EQ(f.stored("workspace.mainnet.selectedCoin"), std::nullopt);
}

TEST(WorkspaceSelection, ANewMarketStartsANewOrderAndKeepsTheReadoutOfThePositionLeft) {
    WorkspaceStateFixture f;
    Workspace& w = f.buildOnFile();
    Position btc;
    btc.coin = "BTC";
    btc.szi = "0.5";
    AccountState state;
    state.assetPositions.push_back({btc});
    // The account must hold the position before the market changes, because the readout is taken
    // while leaving BTC.
    AccountServiceTestAccess::setState(w.account(), state, true);

    // These values are moved off the draft's defaults, so that a field that was reset can be told
    // from one that was carried over.
    w.draft().setSide(OrderSide::sell);
    w.draft().setIsUSD(false);
    w.draft().setKind(OrderKind::limit);
    w.draft().setEntryTPSLEnabled(true);
    w.draft().setEntryTakeProfit("120");
    w.draft().setEntryStopLoss("80");
    w.draft().setPrice("99");
    w.draft().setTrigger("98");
    w.draft().setSize("2");
    w.draft().setLeverage(5);
    w.draft().setTimeInForce(TimeInForce::ioc);
    w.selectionCommands().select(f.marketOf("ETH"));

    // Side, size unit and slippage survive the change of market; the order itself returns to a
    // plain market order with leverage 1 and gtc.
    EXPECT_EQ(w.draft().side(), OrderSide::sell);
    EXPECT_FALSE(w.draft().isUSD());
    EXPECT_EQ(w.draft().slippagePercent(), "0.5");
    EXPECT_EQ(w.draft().kind(), OrderKind::market);
    EXPECT_FALSE(w.draft().entryTPSLEnabled());
    EXPECT_EQ(w.draft().entryTakeProfit(), "");
    EXPECT_EQ(w.draft().price(), "");
    EXPECT_EQ(w.draft().trigger(), "");
    EXPECT_EQ(w.draft().size(), "");
    EXPECT_EQ(w.draft().leverage(), 1);
    EXPECT_EQ(w.draft().timeInForce(), TimeInForce::gtc);
    ASSERT_TRUE(w.selectionCommands().previousPositionPresentation().has_value());
    EXPECT_EQ(w.selectionCommands().previousPositionPresentation()->position, btc);
    EXPECT_TRUE(w.selectionCommands().previousPositionPresentation()->accountFresh);

    // No position in the market left: nothing to keep.
    w.selectionCommands().select(f.marketOf("SOL"));
    // This step leaves ETH, which has no position, so the BTC readout is cleared as well: it lasts
    // only until the next change of market.
    EXPECT_EQ(w.selectionCommands().previousPositionPresentation(), std::nullopt);
}

TEST(WorkspaceSelection, TheTimeframeIsWrittenEvenWhenUnchanged) {
    WorkspaceStateFixture f;
    Workspace& w = f.buildOnFile();
    w.selectionCommands().setTimeframe(Timeframe::h1);
    EXPECT_EQ(f.stored("workspace.mainnet.timeframe"), "1h");
    // Overwriting the key behind the workspace's back exposes a skipped write: if an unchanged
    // timeframe were ignored, "stale" would remain.
    f.store->setString("workspace.mainnet.timeframe", "stale");
    w.selectionCommands().setTimeframe(Timeframe::h1);
    EXPECT_EQ(f.stored("workspace.mainnet.timeframe"), "1h");
}

TEST(WorkspaceSelection, TheExpandedChartStaysWhileSomethingIsPresented) {
    WorkspaceStateFixture f;
    Workspace& w = f.buildOnFile();
    // The result says whether an expansion was ended, so it is false when the chart is not
    // expanded at all.
    EXPECT_FALSE(w.panels().exitChartExpansion());
    w.panels().setIsChartExpanded(true);
    OrderIntent intent;
    intent.id = randomUUID();
    // A pending order preview counts as something presented, and the exit is refused until it is
    // cleared.
    Access::setPreview(w, intent, "0xabc");
    EXPECT_FALSE(w.panels().exitChartExpansion());
    EXPECT_TRUE(w.panels().isChartExpanded());
    w.placement().setPreview(std::nullopt);
    EXPECT_TRUE(w.panels().exitChartExpansion());
    EXPECT_FALSE(w.panels().isChartExpanded());
}

TEST(WorkspaceSelection, ADropOnTheChartOpensExactlyOneMarket) {
    WorkspaceStateFixture f;
    Workspace& w = f.buildOnFile();
    struct Row {
        const char* name;
        std::vector<MarketReference> references;
        bool opened;
        std::string selected;
    };
    // The rows build on each other: the first three must leave BTC selected, the fourth moves to
    // ETH, and the last needs ETH to be selected already. Two references to the same market count
    // as one.
    const std::vector<Row> rows = {
        {"two markets", {f.referenceTo("ETH"), f.referenceTo("SOL")}, false, "BTC"},
        {"the other network", {f.referenceTo("ETH", NetworkEnvironment::testnet)}, false, "BTC"},
        {"nothing", {}, false, "BTC"},
        {"the same market twice", {f.referenceTo("ETH"), f.referenceTo("ETH")}, true, "ETH"},
        {"the selected one", {f.referenceTo("ETH")}, true, "ETH"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // True means the drop was accepted, not that the selection changed, as the last row shows.
        EXPECT_EQ(w.selectionCommands().openDroppedMarket(row.references), row.opened);
        EXPECT_EQ(w.market().directory().selected()->coin, row.selected);
    }
}

TEST(WorkspaceSelection, StarringAddsAtTheEndAndUnstarringKeepsTheOthersInPlace) {
    WorkspaceStateFixture f;
    // Membership and order are saved under separate keys, so a toggle has to update both.
    f.store->setString("workspace.mainnet.favorites", "[\"BTC\",\"ETH\"]");
    f.store->setString("workspace.mainnet.favoriteOrder", "[\"BTC\",\"ETH\"]");
    Workspace& w = f.buildOnFile();
    w.marketLists().toggleFavorite("SOL");
    EXPECT_EQ(w.marketLists().favoriteOrder(), (Texts{"BTC", "ETH", "SOL"}));
    w.marketLists().toggleFavorite("BTC");
    // Membership is a sorted set and says nothing about the user's order, which is why the order
    // is checked on its own.
    EXPECT_EQ(w.marketLists().favorites(), (std::set<std::string>{"ETH", "SOL"}));
    EXPECT_EQ(w.marketLists().favoriteOrder(), (Texts{"ETH", "SOL"}));
    EXPECT_EQ(f.stored("workspace.mainnet.favorites"), "[\"ETH\",\"SOL\"]");
    EXPECT_EQ(f.stored("workspace.mainnet.favoriteOrder"), "[\"ETH\",\"SOL\"]");
}

TEST(WorkspaceSelection, DropsIntoTheFavourites) {
    struct Row {
        const char* name;
        Texts order;  // the favourites, in the user's order
        Texts dropped;
        // The coin of the row dropped on. Without one, moveToEnd tells the empty list area, which
        // moves a favourite to the end, from the navigation entry, which leaves it where it is.
        std::optional<std::string> target;
        bool after;
        bool moveToEnd;
        bool accepted;
        Texts expected;
        SidebarScope scope;
    };
    const auto favorites = SidebarScope::favorites;
    const auto markets = SidebarScope::markets;
    // In the row that drops SOL and ETH on the navigation entry, ETH is already a favourite and
    // keeps its place, while SOL is appended: ETH, BTC, SOL. A favourite dropped on its own row is
    // accepted but changes neither the order nor the scope.
    const std::vector<Row> rows = {
        {"new coin on the lower half of the first row", {"BTC", "ETH"}, {"SOL"}, "BTC", true, false, true,
         {"BTC", "SOL", "ETH"}, favorites},
        {"new coin on the upper half", {"BTC", "ETH"}, {"SOL"}, "BTC", false, false, true, {"SOL", "BTC", "ETH"}, favorites},
        {"a favourite on the empty list area", {"ETH", "BTC"}, {"ETH"}, std::nullopt, false, true, true,
         {"BTC", "ETH"}, favorites},
        {"a favourite on the navigation entry", {"ETH", "BTC"}, {"ETH"}, std::nullopt, false, false, true,
         {"ETH", "BTC"}, favorites},
        {"a new one on the navigation entry", {"ETH", "BTC"}, {"SOL", "ETH"}, std::nullopt, false, false, true,
         {"ETH", "BTC", "SOL"}, favorites},
        {"a favourite on its own row", {"BTC", "ETH"}, {"BTC"}, "BTC", true, false, true, {"BTC", "ETH"}, markets},
        {"on a row that is no favourite", {"BTC", "ETH"}, {"SOL"}, "VELT", false, false, false, {"BTC", "ETH"}, markets},
        {"a market of the other network", {"BTC", "ETH"}, {"@testnet"}, "BTC", false, false, false, {"BTC", "ETH"}, markets},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WorkspaceStateFixture f;
        Texts list = row.order;
        f.store->setString("workspace.mainnet.favorites", WorkspacePreferences::encodeTexts(list));
        f.store->setString("workspace.mainnet.favoriteOrder", WorkspacePreferences::encodeTexts(list));
        // Starting from the markets scope makes the switch to favourites visible; refused drops
        // must leave it alone.
        f.store->setString("workspace.mainnet.sidebarScope", "Markets");
        Workspace& w = f.buildOnFile();
        std::vector<MarketReference> references;
        for (const std::string& coin : row.dropped) {
            // "@testnet" is a marker of this table, not a coin. It yields SOL on the other
            // network, a coin that is accepted on mainnet, so the refusal is due to the network
            // alone.
            references.push_back(coin == "@testnet" ? f.referenceTo("SOL", NetworkEnvironment::testnet) : f.referenceTo(coin));
        }
        EXPECT_EQ(w.marketLists().dropIntoFavorites(references, row.target, row.after, row.moveToEnd), row.accepted);
        // Compares the order that results from membership, saved order and known markets together,
        // not the raw order list.
        EXPECT_EQ(MarketCollection::orderedFavoriteCoins(w.marketLists().favorites(), w.marketLists().favoriteOrder(), *w.market().directory().markets()),
                  row.expected);
        EXPECT_EQ(w.marketLists().sidebarScope(), row.scope);
        EXPECT_EQ(f.stored("workspace.mainnet.sidebarScope"), std::string(rawValue(row.scope)));
    }
}

} // namespace
} // namespace veltrane
