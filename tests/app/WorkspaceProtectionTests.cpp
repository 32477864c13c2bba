/*
 * Checks when a workspace lets an order carry take-profit and stop-loss protection: which size
 * text it takes, which orders qualify and which wallet may act. Each test builds a workspace on a
 * settings file of its own, with BTC selected from a small catalog. It then changes one condition
 * at a time and asks the same workspace again, so the order of the steps matters.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "WorkspaceStateFixture.h"

namespace veltrane {
namespace {

using Access = WorkspaceTestAccess;
using test::WorkspaceStateFixture;

TEST(WorkspaceProtection, BracketSizeMustBePlainPositiveDigitsAsTyped) {
    const std::string usd = "Enter an order value greater than 0 in USD before adding TP / SL (for example, 100.00).";
    const std::string quantity = "Enter an order quantity greater than 0 before adding TP / SL (for example, 0.01).";
    WorkspaceStateFixture f;
    Workspace& w = f.buildOnFile();
    // The text is judged as typed: the leading zero of 01.5 passes, but a point needs digits on
    // both sides and spaces are not trimmed, so "1 " is refused although "1" would do.
    for (const char* accepted : {"0.01", "100", "01.5"}) {
        SCOPED_TRACE(accepted);
        w.setSize(accepted);
        EXPECT_EQ(w.bracketSizeError(), std::nullopt);
    }
    for (const char* refused : {"", "0", "0.00", ".5", "5.", "-1", "1e3", "1,5", " 1", "1 "}) {
        SCOPED_TRACE(refused);
        w.setSize(refused);
        w.setIsUSD(true);
        EXPECT_EQ(w.bracketSizeError(), usd);
        w.setIsUSD(false);
        EXPECT_EQ(w.bracketSizeError(), quantity);
    }
}

TEST(WorkspaceProtection, EntryProtectionOnlyForNewMarketOrLimitPerpetualOrders) {
    WorkspaceStateFixture f;
    Workspace& w = f.buildOnFile();
    w.setKind(OrderKind::limit);
    EXPECT_TRUE(w.supportsEntryProtection());
    w.setKind(OrderKind::takeProfit);
    EXPECT_FALSE(w.supportsEntryProtection());
    w.setKind(OrderKind::market);
    Access::setModifyOID(w, 41);
    EXPECT_FALSE(w.supportsEntryProtection());
    // Each refusing condition is undone before the next is set, so that every false answer here
    // has a single cause.
    w.setModifyOID(std::nullopt);
    w.setPositionGuard(PositionIntentGuard("BTC", "1", PositionIntentPurpose::close));
    EXPECT_FALSE(w.supportsEntryProtection());
    w.setPositionGuard(std::nullopt);
    MarketDataServiceTestAccess::select(w.market(), std::nullopt);
    EXPECT_FALSE(w.supportsEntryProtection());
}

TEST(WorkspaceProtection, ExecutionNeedsTheConnectedWalletToBeTheWatchedAccount) {
    WorkspaceStateFixture f;
    Workspace& w = f.buildOnFile();
    const std::string address = "0x1111111111111111111111111111111111111111";
    EXPECT_FALSE(w.canExecuteProtection());  // no wallet
    f.wallet->connect(test::connectionOf(address));
    // A wallet is connected by now, so this refusal comes from the two addresses differing.
    AccountServiceTestAccess::setWatched(w.account(), "0x2222222222222222222222222222222222222222", {});
    EXPECT_FALSE(w.canExecuteProtection());
    AccountServiceTestAccess::setWatched(w.account(), address, {});
    EXPECT_TRUE(w.canExecuteProtection());
}

} // namespace
} // namespace veltrane
