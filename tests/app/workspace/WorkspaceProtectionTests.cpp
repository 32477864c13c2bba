/*
 * Checks when take-profit and stop-loss protection may be prepared and confirmed, and what happens
 * when it may not. The first group sets the draft, wallet and watched account directly and queries
 * the rules; the second starts from a ready workspace, issues commands and reads the calls
 * recorded by a fake protection service. An accepted command shows as a recorded call, while a
 * refusal before the service leaves the records empty and may set a draft error or open another
 * panel. Steps within a test build on each other, so their order matters.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/app/WorkspaceCommandFixture.h"

namespace veltrane {
namespace {

using Access = WorkspaceTestAccess;
using test::WorkspaceStateFixture;

TEST(WorkspaceProtection, BracketSizeMustBePlainPositiveDigitsAsTyped) {
    const std::string usd = "Enter an order value greater than 0 in USD before adding TP / SL (for example, 100.00).";
    const std::string quantity = "Enter an order quantity greater than 0 before adding TP / SL (for example, 0.01).";
    WorkspaceStateFixture f;
    Workspace& w = f.buildOnFile();
    // Leading zeros pass: "01.5" is digits, a point and digits, with a value above zero.
    for (const char* accepted : {"0.01", "100", "01.5"}) {
        SCOPED_TRACE(accepted);
        w.draft().setSize(accepted);
        EXPECT_EQ(w.protectionCommands().bracketSizeError(), std::nullopt);
    }
    // The empty text, 0 and 0.00 fail for their value. Others fail for their spelling although the
    // number would be positive: ".5" and "5." lack digits on one side of the point, "1e3" uses an
    // exponent, and a space before or after is not trimmed.
    for (const char* refused : {"", "0", "0.00", ".5", "5.", "-1", "1e3", "1,5", " 1", "1 "}) {
        SCOPED_TRACE(refused);
        w.draft().setSize(refused);
        // The refusal is the same in both units, but isUSD chooses its wording. The error is
        // worked out at the time of the call, so changing the unit alone changes the text.
        w.draft().setIsUSD(true);
        EXPECT_EQ(w.protectionCommands().bracketSizeError(), usd);
        w.draft().setIsUSD(false);
        EXPECT_EQ(w.protectionCommands().bracketSizeError(), quantity);
    }
}

TEST(WorkspaceProtection, EntryProtectionOnlyForNewMarketOrLimitPerpetualOrders) {
    WorkspaceStateFixture f;
    Workspace& w = f.buildOnFile();
    // Starts from an accepted draft. The steps below set one disqualifying condition at a time and
    // clear it before the next, so a refusal is not carried over from an earlier step.
    w.draft().setKind(OrderKind::limit);
    EXPECT_TRUE(w.protectionCommands().supportsEntryProtection());
    w.draft().setKind(OrderKind::takeProfit);
    EXPECT_FALSE(w.protectionCommands().supportsEntryProtection());
    w.draft().setKind(OrderKind::market);
    Access::setModifyOID(w, 41);
    EXPECT_FALSE(w.protectionCommands().supportsEntryProtection());
    w.draft().setModifyOID(std::nullopt);
    // A guarded draft is tied to an existing position, here a close of BTC, so it is no new entry
    // that could be given protection.
    w.draft().setPositionGuard(PositionIntentGuard("BTC", "1", PositionIntentPurpose::close));
    EXPECT_FALSE(w.protectionCommands().supportsEntryProtection());
    w.draft().setPositionGuard(std::nullopt);
    // Without a selected market there is no perpetual to protect, even though the draft itself is
    // back to a plain market order.
    MarketDataServiceTestAccess::select(w.market(), std::nullopt);
    EXPECT_FALSE(w.protectionCommands().supportsEntryProtection());
}

TEST(WorkspaceProtection, ExecutionNeedsTheConnectedWalletToBeTheWatchedAccount) {
    WorkspaceStateFixture f;
    Workspace& w = f.buildOnFile();
    const std::string address = "0x1111111111111111111111111111111111111111";
    EXPECT_FALSE(w.walletGate().canExecuteProtection());  // no wallet
    f.wallet->connect(test::connectionOf(address));
    // A connected wallet is not enough: while a different account is watched the gate stays shut,
    // and it opens once the watched address equals that of the wallet.
    AccountServiceTestAccess::setWatched(w.account(), "0x2222222222222222222222222222222222222222", {});
    EXPECT_FALSE(w.walletGate().canExecuteProtection());
    AccountServiceTestAccess::setWatched(w.account(), address, {});
    EXPECT_TRUE(w.walletGate().canExecuteProtection());
}

} // namespace
} // namespace veltrane

namespace veltrane {
namespace {

using test::WorkspaceCommandFixture;

// Makes a reduce-only trigger order on side "A", opposite to the "B" of parentWith, with the same
// coin and size. The caller picks the oid and the type, by which the tests tell children apart.
OpenOrder childOf(std::int64_t oid, const char* type) {
    OpenOrder child;
    child.coin = "BTC";
    child.limitPx = "100";
    child.sz = "1";
    child.side = "A";
    child.oid = oid;
    child.orderType = type;
    child.reduceOnly = true;
    child.isTrigger = true;
    child.triggerPx = "100";
    child.children = std::vector<JSONValue>{};
    return child;
}

// An absent argument leaves parent.children unset, while an empty vector makes it an empty list.
// ParentsWithoutTwoChildren relies on the difference: an unset list leads to an error text, an
// empty one does not.
OpenOrder parentWith(std::optional<std::vector<OpenOrder>> children) {
    OpenOrder parent;
    parent.coin = "BTC";
    parent.limitPx = "100";
    parent.sz = "1";
    parent.side = "B";
    parent.oid = 10;
    parent.orderType = "Limit";
    if (children) {
        parent.children = std::vector<JSONValue>{};
        // The parent holds its children as JSON values, not as orders, so they go in through
        // toJSON and have to be read back before use.
        for (const OpenOrder& child : *children) parent.children->push_back(child.toJSON());
    }
    return parent;
}

TEST(WorkspaceProtectionCommands, ALinkedParentIsPreparedWithTheTakeProfitFirst) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    // The stop, 11, is put before the take profit, 12, so that the expected result 12, 11 proves
    // the reordering by type. Input already in that order would pass without it.
    const OpenOrder parent = parentWith(std::vector<OpenOrder>{childOf(11, "Stop Market"), childOf(12, "Take Profit Market")});
    AccountServiceTestAccess::setWatched(w.account(), WorkspaceCommandFixture::kAddress, {parent});
    ASSERT_TRUE(w.protectionCommands().prepareLinkedProtection(parent));
    ASSERT_EQ(f.fakes.protection->prepares.size(), 1u);
    const auto& prepared = f.fakes.protection->prepares[0];
    ASSERT_TRUE(prepared.originals);
    // This check is fatal because the lines after it index the vector.
    ASSERT_EQ(prepared.originals->size(), 2u);
    EXPECT_EQ((*prepared.originals)[0].oid, 12);
    EXPECT_EQ((*prepared.originals)[1].oid, 11);
    EXPECT_EQ(prepared.linkedParent, parent);
    // An existing order travels in linkedParent, and parent, which carries the draft of a new
    // entry, stays empty. The entry bracket test below shows the other case.
    EXPECT_EQ(prepared.parent, std::nullopt);
    EXPECT_EQ(w.router().overlay(), Overlay::protection);
}

TEST(WorkspaceProtectionCommands, ParentsWithoutTwoChildren) {
    struct Row {
        const char* name;
        std::optional<std::vector<OpenOrder>> children;
        std::optional<std::string> draftError;
    };
    // None or one child is refused without a text, so the caller gets only false. A missing list
    // or a third child is refused as incomplete, because the pair to edit cannot be determined
    // from it.
    const std::vector<Row> rows = {
        {"no child", std::vector<OpenOrder>{}, std::nullopt},
        {"one child", std::vector<OpenOrder>{childOf(11, "Stop Market")}, std::nullopt},
        {"no child list", std::nullopt, "Linked order details are incomplete"},
        {"three children",
         std::vector<OpenOrder>{childOf(11, "Stop Market"), childOf(12, "Take Profit Market"), childOf(13, "Stop Market")},
         "Linked order details are incomplete"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WorkspaceCommandFixture f;
        Workspace& w = f.buildReady();
        const OpenOrder parent = parentWith(row.children);
        AccountServiceTestAccess::setWatched(w.account(), WorkspaceCommandFixture::kAddress, {parent});
        EXPECT_FALSE(w.protectionCommands().prepareLinkedProtection(parent));
        EXPECT_EQ(w.draft().draftError(), row.draftError);
        // The refusal has to come before the service is called and before a panel opens.
        EXPECT_TRUE(f.fakes.protection->prepares.empty());
        EXPECT_EQ(w.router().overlay(), std::nullopt);
    }
}

TEST(WorkspaceProtectionCommands, AnEntryBracketIsPreparedFromTheDraft) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    f.draft(OrderSide::buy, OrderKind::limit, "1", "100");

    // Without TP / SL in the draft the service keeps its own seeds, and nothing is presented.
    ASSERT_TRUE(w.protectionCommands().prepareBracket(false));
    ASSERT_EQ(f.fakes.protection->prepares.size(), 1u);
    ASSERT_TRUE(f.fakes.protection->prepares[0].parent);
    EXPECT_EQ(f.fakes.protection->prepares[0].parent->size, "1");
    EXPECT_FALSE(f.fakes.protection->prepares[0].parent->reduceOnly);
    EXPECT_EQ(f.fakes.protection->takeProfit(), "seeded tp");
    EXPECT_EQ(w.router().overlay(), std::nullopt);

    // With entry TP / SL switched on, the draft texts replace the seeds exactly as typed, so "
    // 110" keeps its leading space. The argument true is what opens the panel; the call with false
    // above left the overlay empty.
    w.draft().setEntryTPSLEnabled(true);
    w.draft().setEntryTakeProfit(" 110");
    w.draft().setEntryStopLoss("90");
    ASSERT_TRUE(w.protectionCommands().prepareBracket(true));
    EXPECT_EQ(f.fakes.protection->takeProfit(), " 110");
    EXPECT_EQ(f.fakes.protection->stopLoss(), "90");
    EXPECT_EQ(w.router().overlay(), Overlay::protection);
}

TEST(WorkspaceProtectionCommands, ABracketIsRefusedSilentlyForStateAndWithATextForTheSize) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    f.draft(OrderSide::buy, OrderKind::limit, "1", "100");
    // Reduce-only rules out an entry bracket. It is cleared again before the next condition, and
    // the absent draft error separates this refusal from the one for the size at the end.
    w.draft().setReduceOnly(true);
    EXPECT_FALSE(w.protectionCommands().prepareBracket(true));
    EXPECT_EQ(w.draft().draftError(), std::nullopt);
    w.draft().setReduceOnly(false);
    // An empty set of fresh marks leaves BTC without a current price. liveMarket brings one back
    // later, so the last refusal comes from the size alone.
    MarketDataServiceTestAccess::setFreshMarks(w.market(), {});
    EXPECT_FALSE(w.protectionCommands().prepareBracket(true));
    EXPECT_EQ(w.draft().draftError(), std::nullopt);
    f.liveMarket("BTC", 100);
    w.draft().setSize("1e3");
    EXPECT_FALSE(w.protectionCommands().prepareBracket(true));
    EXPECT_EQ(w.draft().draftError(), "Enter an order quantity greater than 0 before adding TP / SL (for example, 0.01).");
    EXPECT_TRUE(f.fakes.protection->prepares.empty());
}

TEST(WorkspaceProtectionCommands, ProtectionWaitsForAnUnverifiedTransferAndTheExactSigner) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    EXPECT_TRUE(w.walletGate().canExecuteProtection());
    // A transfer with an unknown outcome shuts the gate even though nothing else has changed.
    // Clearing the flag lets the next step test the addresses on their own.
    f.fakes.transfers->unknown_ = true;
    EXPECT_FALSE(w.walletGate().canExecuteProtection());
    f.fakes.transfers->unknown_ = false;
    // The wallet and the watched account now differ in letter case only. The gate compares them
    // exactly and stays shut until both texts are the same, character for character.
    f.wallet->current = test::connectionOf("0xabcdef0000000000000000000000000000000001");
    AccountServiceTestAccess::setWatched(w.account(), "0xABCDEF0000000000000000000000000000000001", {});
    EXPECT_FALSE(w.walletGate().canExecuteProtection());
    AccountServiceTestAccess::setWatched(w.account(), "0xabcdef0000000000000000000000000000000001", {});
    EXPECT_TRUE(w.walletGate().canExecuteProtection());
}

TEST(WorkspaceProtectionCommands, ConfirmingNeedsAnActiveSession) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    // With the session inactive, confirming leads to the session panel instead of the service, so
    // no confirmation may be recorded.
    f.session->isActive = false;
    ASSERT_TRUE(f.run([&] { return w.protectionCommands().confirmProtection(); }));
    EXPECT_EQ(w.router().overlay(), Overlay::tradingSession);
    EXPECT_TRUE(f.fakes.protection->confirms.empty());
}

TEST(WorkspaceProtectionCommands, AConfirmationAskingForTheSessionOpensItsPanelAndRecordsTheDetail) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    // Here the need for a session comes up in the service call itself, not before it as in the
    // test above. One confirmation is therefore recorded, and the session panel still opens
    // afterwards.
    f.fakes.protection->sessionAfter = true;
    f.fakes.protection->confirmDetail = "Authorize trading to submit this batch";
    ASSERT_TRUE(f.run([&] { return w.protectionCommands().confirmProtection(); }));
    EXPECT_EQ(f.fakes.protection->confirms, std::vector<bool>{true});
    EXPECT_EQ(w.router().overlay(), Overlay::tradingSession);
    // Checked first because front() on an empty container is undefined. The detail from the
    // service must arrive unchanged under the title of the workspace.
    ASSERT_FALSE(w.events().events().empty());
    EXPECT_EQ(w.events().events().front().title, "TP/SL batch");
    EXPECT_EQ(w.events().events().front().detail, "Authorize trading to submit this batch");
}

} // namespace
} // namespace veltrane
