// The workspace as composition root: what it builds and with which constants, the draft's stored
// slippage, the security feed, the handlers it wires (wallet connection changes, account resets), and
// its lifecycle: start, the sleep and lock handling, the frame tick and the controller.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/WorkspaceFixture.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/marketdata/L4MarketDataPump.h"
#include "VeltraneCore/marketdata/L4MarketDataEngine.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/Workspace.h"
#include "VeltraneApp/workspace/SessionLockObservation.h"
#include "VeltraneApp/workspace/WorkspaceLimits.h"

using namespace veltrane;
using namespace veltrane::test;

namespace {

using Access = WorkspaceTestAccess;

// Digits only, so lowercasing does not change them; the test about letter case spells out its own
// address.
const std::string kAddressA = "0x1111111111111111111111111111111111111111";
const std::string kAddressB = "0x2222222222222222222222222222222222222222";

// Titles in the order of the feed, which is newest first.
std::vector<std::string> titles(const Workspace& w) {
    std::vector<std::string> found;
    for (const auto& event : w.events().events()) found.push_back(event.title);
    return found;
}

// MARK: Construction

TEST(WorkspaceConstruction, ServicesAreBuiltInOrderWithTheirConstants) {
    // Checked at compile time: changing one of these constants breaks the build of the tests
    // instead of failing a run.
    static_assert(WorkspaceLimits::kTradeIdentityCapacity == 20'000);
    static_assert(WorkspaceLimits::kStreamHeartbeatSeconds == 25);
    // The workspace's limits have to equal those of the stream class. The numbers are pinned
    // separately below, so changing both sides together is noticed too.
    static_assert(WorkspaceLimits::kL4MaximumStreams == L4MarketDataStreams::kMaximumStreams);
    static_assert(WorkspaceLimits::kL4MaximumOrders == L4MarketDataStreams::kMaximumOrders);
    static_assert(WorkspaceLimits::kL4MaximumChanges == L4MarketDataStreams::kMaximumChanges);
    static_assert(WorkspaceLimits::kL4MaximumStreams == 1 && WorkspaceLimits::kL4MaximumOrders == 500'000 &&
                  WorkspaceLimits::kL4MaximumChanges == 1'000'000);
    static_assert(WorkspaceLimits::kL4MaximumSilenceSeconds == 15 &&
                  WorkspaceLimits::kL4MaximumBaselineAgeSeconds == 300);
    // 8'388'608 bytes are 8 × 1'048'576, that is 8 MiB.
    static_assert(WorkspaceLimits::kL4MaximumPendingMessages == 256 &&
                  WorkspaceLimits::kL4MaximumPendingBytes == 8'388'608);

    WorkspaceFixture f;
    Workspace& w = f.build();
    // The session restores its authorizations and duration right after it is built; the wallet
    // configures its accounts once the connection handler is wired and before the watch handler is.
    EXPECT_EQ(f.session->calls, (std::vector<std::string>{"refreshSavedAuthorizations", "loadDuration"}));
    // The whole list is compared, so a second configuration, or a restore of saved wallets during
    // construction, would fail here.
    EXPECT_EQ(f.wallet->calls, std::vector<std::string>{"configureAccounts"});
    EXPECT_TRUE(f.wallet->connectionHandlerAtConfigure);
    // The fake wallet noted which handlers were set at the moment of configuration; the next check
    // shows that the watch handler does arrive afterwards.
    EXPECT_FALSE(f.wallet->watchHandlerAtConfigure);
    EXPECT_TRUE(f.wallet->onWatchAccount);
    // The one venue client is the market data service's, and the draft starts at its defaults.
    EXPECT_EQ(w.market().api(), f.api);
    EXPECT_EQ(w.environment(), NetworkEnvironment::mainnet);
    EXPECT_EQ(w.keyPrefix(), "workspace.mainnet.");
    EXPECT_EQ(w.draft().side(), OrderSide::buy);
    EXPECT_EQ(w.draft().kind(), OrderKind::market);
    EXPECT_EQ(w.draft().leverage(), 1);
    EXPECT_TRUE(w.draft().isUSD());
    EXPECT_EQ(w.panels().activity(), ActivityTab::positions);
    EXPECT_EQ(w.lastMaintenance(), 0);
    EXPECT_TRUE(w.lockObservers().empty());
    EXPECT_FALSE(w.frames().isRunning());
    EXPECT_FALSE(w.stopped());
    // Both sides must be the same object seen through the same interface. The cast yields null if
    // the execution service does not implement it, and null never equals the address on the left.
    EXPECT_EQ(&w.orderExecutor(), dynamic_cast<OrderExecuting*>(&w.walletServices().execution));
    // Nothing runs until started.
    EXPECT_TRUE(f.venue.received().empty());
}

TEST(WorkspaceConstruction, TheBookTransportOfAProfileIsTheProvidersPump) {
    WorkspaceFixture f;
    // The host used below ends in the first suffix, the one that goes with the mainnet
    // configuration.
    const ProviderL4Domains domains{".main.l4provider.test", ".trial.l4provider.test"};
    const MarketDataProfile profile{randomUUID(),
                                    ProviderL4Configuration(NetworkEnvironment::mainnet, "node3.main.l4provider.test", domains)};
    // Called on the class itself, so the transport can be checked without building a workspace.
    const auto transport = Workspace::makeBookTransport(profile, std::make_shared<NoTokens>(),
                                                        f.parameters().streamTransportFactory);
    // The cast gives null for a transport of another type, which fails the expectation.
    EXPECT_TRUE(std::dynamic_pointer_cast<L4MarketDataPump>(transport));
}

TEST(WorkspaceConstruction, OnlyAnAcceptedStoredSlippageReplacesTheDefault) {
    struct Row {
        std::optional<std::string> stored;
        std::string slippage;
    };
    // "1" and "0.01" are taken as stored. "20" is already refused, as are "25" and text that is
    // not a number, and each of these falls back to "0.5".
    const Row rows[] = {{std::nullopt, "0.5"}, {"1", "1"}, {"20", "0.5"}, {"25", "0.5"}, {"abc", "0.5"}, {"0.01", "0.01"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored.value_or("(none)"));
        WorkspaceFixture f;
        // Has to be stored before the build, since the draft takes its slippage while the
        // workspace is constructed.
        if (row.stored) f.preferences->setString("marketSlippagePercent", *row.stored);
        // The network's prefix does not apply to this key.
        f.preferences->setString("workspace.mainnet.marketSlippagePercent", "2");
        EXPECT_EQ(f.build().draft().slippagePercent(), row.slippage);
    }
}

// MARK: Security events

TEST(WorkspaceEvents, TheTwoHundredFirstSecurityEventDropsTheOldest) {
    WorkspaceFixture f;
    Workspace& w = f.build();
    std::vector<WorkspaceEvent> forwarded;
    // Collects what the feed passes on, to compare it with what the feed keeps.
    w.events().onRecord = [&](const WorkspaceEvent& event) { forwarded.push_back(event); };
    // Titles run from 0 to 200. With room for 200 events, "title 0" falls out and "title 200" to
    // "title 1" remain, newest first.
    for (int i = 0; i < 201; ++i) w.insertSecurityEvent("title " + std::to_string(i), "detail");
    const auto& events = w.events().events();
    ASSERT_EQ(events.size(), 200U);
    EXPECT_EQ(events.front().title, "title 200");
    EXPECT_EQ(events.back().title, "title 1");
    EXPECT_EQ(events.front().category, LocalMessageCategory::security);
    EXPECT_FALSE(events.front().risk);
    EXPECT_TRUE(events.front().allowsSystemNotification);
    EXPECT_EQ(events.front().sourceID, uuidText(events.front().id));
    // The limit applies to the stored feed only: the event that pushes out the oldest is still
    // forwarded, as were all before it.
    EXPECT_EQ(forwarded.size(), 201U);
}

TEST(WorkspaceEvents, RecordedEventsReachTheInboxOfTheWatchedAccountUnlessStopped) {
    WorkspaceFixture f;
    Workspace& w = f.build();
    // Without a watched account the event is kept as a market-wide entry.
    w.insertSecurityEvent("unowned", "no account watched");
    ASSERT_EQ(w.notifications().messages().size(), 1U);
    EXPECT_EQ(w.notifications().messages().front().owner, std::nullopt);
    // From here on an event has an owner. The entry recorded earlier is not reassigned, and the
    // new one goes in front of it.
    w.account().watch(kAddressA, AccountWatchSource::manual);
    w.insertSecurityEvent("owned", "detail");
    ASSERT_EQ(w.notifications().messages().size(), 2U);
    // The owner is kept in lowercase, so it has to be compared with the lowercased address and not
    // with the address as it was typed.
    EXPECT_EQ(w.notifications().messages().front().owner, asciiLowercased(std::string_view(kAddressA)));
    // Stopping cuts the path from the feed to the inbox, not the feed: three events are recorded
    // but only two messages exist.
    w.setStopped(true);
    w.insertSecurityEvent("while stopped", "detail");
    EXPECT_EQ(w.notifications().messages().size(), 2U);
    EXPECT_EQ(w.events().events().size(), 3U);  // the feed itself still takes it
}

// MARK: Wallet connection changes

TEST(WorkspaceCallbacks, ADisconnectRewatchesTheWalletsAddressAsManual) {
    WorkspaceFixture f;
    Workspace& w = f.build();
    // The fake wallet reports the connection to the workspace's handler, which starts the watch
    // and records the event before this call returns.
    f.wallet->connect(connectionOf(kAddressA));
    EXPECT_EQ(w.account().address(), kAddressA);
    EXPECT_EQ(w.account().watchSource(), AccountWatchSource::wallet);
    EXPECT_EQ(titles(w), std::vector<std::string>{L10n::Common::walletConnected()});
    EXPECT_EQ(w.events().events().front().detail, "Test wallet");

    // No connection means a disconnect. The account stays on the same address and only the source
    // changes, so the user keeps seeing the account without a wallet.
    f.wallet->connect(std::nullopt);
    EXPECT_EQ(w.account().address(), kAddressA);
    EXPECT_EQ(w.account().watchSource(), AccountWatchSource::manual);
}

TEST(WorkspaceCallbacks, ADisconnectLeavesAManualWatchAlone) {
    WorkspaceFixture f;
    Workspace& w = f.build();
    w.account().watch(kAddressB, AccountWatchSource::manual);
    // Assigning the field directly bypasses the handler, so the wallet holds A while the account
    // still watches B by hand. The disconnect that follows must not turn the watch to A.
    f.wallet->current = connectionOf(kAddressA);
    f.wallet->connect(std::nullopt);
    EXPECT_EQ(w.account().address(), kAddressB);
    EXPECT_EQ(w.account().watchSource(), AccountWatchSource::manual);
}

TEST(WorkspaceCallbacks, TheSameAddressReconnectedRecordsNoEventButResumesTheSession) {
    WorkspaceFixture f;
    Workspace& w = f.build();
    f.wallet->connect(connectionOf(kAddressA));
    // The resume runs as a task on the event loop, so the test has to pump the loop until it has
    // happened. Waiting here also keeps the first resume from being overtaken by the second
    // connection.
    ASSERT_TRUE(f.runUntil([&] { return f.session->resumes == 1; }));
    // A new connection (another identifier) of the same address.
    f.wallet->connect(connectionOf(kAddressA));
    ASSERT_TRUE(f.runUntil([&] { return f.session->resumes == 2; }));
    // Still a single title: the event marks a change of address, whereas the resume follows each
    // new connection.
    EXPECT_EQ(titles(w), std::vector<std::string>{L10n::Common::walletConnected()});
    EXPECT_EQ(w.account().watchSource(), AccountWatchSource::wallet);
}

TEST(WorkspaceCallbacks, AResumeForAConnectionAlreadyReplacedOrWhileStoppedIsSkipped) {
    WorkspaceFixture f;
    Workspace& w = f.build();
    f.wallet->connect(connectionOf(kAddressA));
    // Both connections are made before the loop turns, so two resume tasks are waiting. The one
    // for A finds B connected and gives up, which leaves one resume.
    f.wallet->connect(connectionOf(kAddressB));  // before the first resume task runs
    f.loop.poll();
    // Ends as soon as a resume was counted or no task is left; the result is not asserted here,
    // because the exact count is checked below.
    f.runUntil([&] { return WorkspaceTestAccess::tasks(w).empty() || f.session->resumes > 0; });
    // Extra turns give a wrong second resume the chance to show up before the count is read.
    for (int i = 0; i < 10; ++i) f.loop.poll();
    EXPECT_EQ(f.session->resumes, 1);
    w.setStopped(true);
    f.wallet->connect(connectionOf(kAddressA));
    // Something that must not happen cannot be waited for, so the loop is turned a fixed number of
    // times instead.
    for (int i = 0; i < 10; ++i) f.loop.poll();
    EXPECT_EQ(f.session->resumes, 1);
}

// MARK: Account reset

TEST(WorkspaceCallbacks, AnAccountResetKeepsSideKindAndPricesAndDropsSizeGuardsPreviewAndCancelReview) {
    WorkspaceFixture f;
    Workspace& w = f.build();
    w.account().watch(kAddressA, AccountWatchSource::manual);
    // The test access sets up the state of a half-finished order directly, without going through
    // the user's commands and their side effects.
    Access::setSide(w, OrderSide::sell);
    Access::setKind(w, OrderKind::stop);
    Access::setPrice(w, "101.5");
    Access::setTrigger(w, "99");
    Access::setSize(w, "2.5");
    // Guard, size and modified order refer to the holdings and orders of the watched account, so
    // they lose their meaning once that account is gone.
    Access::setPositionGuard(w, PositionIntentGuard("BTC", "-2.5", PositionIntentPurpose::close));
    Access::setModifyOID(w, 77);
    OrderIntent intent;
    intent.id = randomUUID();
    Access::setPreview(w, intent, kAddressA);
    OpenOrder order;
    order.coin = "BTC";
    order.oid = 5;
    Access::setCancelReview(w, order);
    Access::setProtectionSizing(w, ProtectionSizing::entirePosition);
    Access::setOverlay(w, Overlay::enableTrading);
    // Taken before the reset in order to show below that the identity was replaced.
    const auto placement = w.placement().orderPlacementID();

    w.account().disconnect();  // ends the watch: the account's reset

    // Side, kind and both prices do not depend on the account and stay as entered.
    EXPECT_EQ(w.draft().side(), OrderSide::sell);
    EXPECT_EQ(w.draft().kind(), OrderKind::stop);
    EXPECT_EQ(w.draft().price(), "101.5");
    EXPECT_EQ(w.draft().trigger(), "99");
    // Everything tied to the account is cleared: the size becomes empty, the optional values are
    // unset and the protection sizing returns to fixed.
    EXPECT_EQ(w.draft().size(), "");
    EXPECT_EQ(w.draft().positionGuard(), std::nullopt);
    EXPECT_EQ(w.draft().modifyOID(), std::nullopt);
    EXPECT_EQ(w.placement().preview(), std::nullopt);
    EXPECT_EQ(w.placement().previewAddress(), std::nullopt);
    EXPECT_EQ(w.router().cancelReview(), std::nullopt);
    EXPECT_EQ(w.draft().protectionSizing(), ProtectionSizing::fixed);
    EXPECT_EQ(w.router().overlay(), std::nullopt);  // the enable-trading panel closes with the trading setup
    // A placement that still carries the old identity can be recognised as outdated after the
    // reset.
    EXPECT_NE(w.placement().orderPlacementID(), placement);
}

TEST(WorkspaceCallbacks, OnlyTheWatchedAccountsReplyOnTheSelectedMarketSetsTheDraftsLeverage) {
    struct Row {
        const char* name;
        std::string user;
        std::string coin;
        bool placing;
        std::int64_t leverage;
    };
    // Only the first row meets all conditions, with an address in capitals against the lowercase
    // one being watched. Each other row breaks exactly one condition and must leave the leverage
    // at its default of 1.
    const Row rows[] = {
        {"match (any letter case)", "0xAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "BTC", false, 7},
        {"another account", kAddressB, "BTC", false, 1},
        {"another coin", "0xaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "ETH", false, 1},
        {"while placing an order", "0xaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "BTC", true, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WorkspaceFixture f;
        Workspace& w = f.build();
        // The market list is filled by the start; before it there is no selected market for the
        // reply to match.
        ASSERT_TRUE(f.start());
        ASSERT_EQ(w.market().directory().selected()->coin, "BTC");
        w.account().watch("0xaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", AccountWatchSource::manual);
        // The flag is set before the reply arrives, so that an order being placed keeps the
        // leverage it was started with.
        Access::setPlacingOrder(w, row.placing);
        ActiveAssetData reply;
        reply.user = row.user;
        reply.coin = row.coin;
        // 7 differs from the draft's default, so an applied reply cannot be mistaken for an
        // ignored one.
        reply.leverage = Leverage("cross", 7, std::nullopt);
        // Calling the handler directly stands for a reply from the venue and needs no socket.
        w.tradingLimits().onUpdate(reply);
        EXPECT_EQ(w.draft().leverage(), row.leverage);
    }
}

TEST(WorkspaceCallbacks, CancellingWithoutAPlacementOnlyRenewsItsIdentity) {
    WorkspaceFixture f;
    Workspace& w = f.build();
    const auto before = w.placement().orderPlacementID();
    // With no placement running, the flag was false and stays false, yet the identity still
    // changes.
    w.placement().cancelOrderPlacement();
    EXPECT_NE(w.placement().orderPlacementID(), before);
    EXPECT_FALSE(w.placement().placingOrder());
    // The second half covers the other case: with the flag raised, the same call has to lower it.
    Access::setPlacingOrder(w, true);
    w.placement().cancelOrderPlacement();
    EXPECT_FALSE(w.placement().placingOrder());
}

// MARK: Lifecycle

TEST(WorkspaceLifecycle, StartingTwiceLeavesFourLockObservers) {
    WorkspaceFixture f;
    Workspace& w = f.build();
    ASSERT_TRUE(f.start());
    ASSERT_TRUE(f.start());
    // One observer for each signal. If the second start registered them again, there would be
    // eight, and every lock would be handled twice.
    ASSERT_EQ(w.lockObservers().size(), 4U);
    EXPECT_EQ(w.lockObservers()[0].signal, SessionLockSignal::willSleep);
    EXPECT_EQ(w.lockObservers()[1].signal, SessionLockSignal::screenLocked);
    EXPECT_EQ(w.lockObservers()[2].signal, SessionLockSignal::didWake);
    EXPECT_EQ(w.lockObservers()[3].signal, SessionLockSignal::screenUnlocked);
    EXPECT_TRUE(w.frames().isRunning());
    EXPECT_EQ(f.venue.received().empty(), false);
}

TEST(WorkspaceLifecycle, AStoppedWorkspaceStartsNothing) {
    WorkspaceFixture f;
    Workspace& w = f.build();
    w.setStopped(true);
    // The start still completes when the workspace is stopped; it just has no effect, as the
    // checks below show.
    ASSERT_TRUE(f.start());
    EXPECT_TRUE(w.lockObservers().empty());
    EXPECT_FALSE(w.frames().isRunning());
    // Not even the frame handler is set, so a frame published later would reach nothing.
    EXPECT_FALSE(w.frames().onFrame);
    EXPECT_TRUE(f.venue.received().empty());
    EXPECT_TRUE(w.market().directory().markets().empty());
}

TEST(WorkspaceLifecycle, TheSavedCoinAndTimeframeStartTheMarketData) {
    struct Row {
        std::optional<std::string> coin;
        std::optional<std::string> timeframe;
        std::string selected;
        Timeframe expected;
    };
    // Coin and timeframe are restored independently. "7m" and the empty text are no known
    // timeframes and fall back to 15 minutes, while the saved ETH in the same row is still used.
    const Row rows[] = {
        {std::nullopt, std::nullopt, "BTC", Timeframe::m15},
        {"ETH", "1h", "ETH", Timeframe::h1},
        {"ETH", "7m", "ETH", Timeframe::m15},
        {std::nullopt, "", "BTC", Timeframe::m15},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.coin.value_or("(none)") + " " + row.timeframe.value_or("(none)"));
        WorkspaceFixture f;
        if (row.coin) f.preferences->setString("workspace.mainnet.selectedCoin", *row.coin);
        if (row.timeframe) f.preferences->setString("workspace.mainnet.timeframe", *row.timeframe);
        // Another network's keys are not this workspace's.
        f.preferences->setString("workspace.testnet.timeframe", "4h");
        Workspace& w = f.build();
        ASSERT_TRUE(f.start());
        // Stops the test here if nothing is selected, since the next line dereferences the result.
        ASSERT_TRUE(w.market().directory().selected());
        EXPECT_EQ(w.market().directory().selected()->coin, row.selected);
        EXPECT_EQ(w.market().candles().timeframe(), row.expected);
    }
}

TEST(WorkspaceLifecycle, MaintenanceRunsAtMostEveryQuarterSecondOfFrameTime) {
    WorkspaceFixture f;
    Workspace& w = f.build();
    ASSERT_TRUE(f.start());
    struct Row {
        double frame;
        double maintenance;
    };
    // The gap is measured from the last maintenance, not from the last frame. 100.10 is too early,
    // 100.26 is 0.26 s later and runs, 100.50 is only 0.24 s after that and is skipped, and 100.51
    // reaches 0.25 s and runs.
    for (const Row& row : {Row{100.00, 100.00}, Row{100.10, 100.00}, Row{100.26, 100.26}, Row{100.50, 100.26},
                           Row{100.51, 100.51}}) {
        // The time is handed in with the frame, so the test controls it and does not have to wait.
        w.frames().publishFrame(row.frame);
        EXPECT_DOUBLE_EQ(w.lastMaintenance(), row.maintenance) << row.frame;
    }
}

TEST(WorkspaceLifecycle, ALockRecordsOneEventOnlyWithAnActiveSession) {
    for (const bool active : {true, false}) {
        SCOPED_TRACE(active ? "active session" : "no session");
        WorkspaceFixture f;
        Workspace& w = f.build();
        ASSERT_TRUE(f.start());
        // Set after the start and right before the signals, so that both cases differ in nothing
        // but the session's state.
        f.session->isActive = active;
        // Building and starting have already left calls in these lists; clearing them lets the
        // exact comparisons below see the lock handling alone.
        f.session->calls.clear();
        f.wallet->calls.clear();
        // Sleep and lock together: the first suspends the session, so the second records nothing.
        Q_EMIT f.lockMonitor->willSleep();
        Q_EMIT f.lockMonitor->screenDidLock();
        // The wallet is cleared through the event loop, so both calls have to be waited for before
        // the lists are compared.
        ASSERT_TRUE(f.runUntil([&] { return f.wallet->calls.size() == 2; }));
        // Both signals suspend the session and clear the wallet's authentication, with or without
        // an active session; only the event depends on it.
        EXPECT_EQ(f.session->calls, (std::vector<std::string>{"suspend", "suspend"}));
        EXPECT_EQ(f.wallet->calls, (std::vector<std::string>{"clearAuthentication", "clearAuthentication"}));
        if (active) {
            // Two signals but one title: the session was no longer active when the second one was
            // handled.
            ASSERT_EQ(titles(w), std::vector<std::string>{L10n::Common::tradingWalletLocked()});
            EXPECT_EQ(w.events().events().front().detail, L10n::Workspace::thisMacIsLockedOrSleeping());
            EXPECT_EQ(w.events().events().front().category, LocalMessageCategory::security);
        } else {
            EXPECT_TRUE(w.events().events().empty());
        }
        Q_EMIT f.lockMonitor->didWake();
        Q_EMIT f.lockMonitor->screenDidUnlock();
        // Waking and unlocking are each passed on, so two unlocks are expected, again after
        // turning the loop.
        ASSERT_TRUE(f.runUntil([&] { return f.session->unlocks == 2; }));
    }
}

TEST(WorkspaceLifecycle, WhileStoppedLockAndUnlockDoNothing) {
    WorkspaceFixture f;
    Workspace& w = f.build();
    // The observers are registered by this start, so what holds the handling back below is the
    // stopped flag and not a missing connection.
    ASSERT_TRUE(f.start());
    f.session->isActive = true;
    f.session->calls.clear();
    w.setStopped(true);
    Q_EMIT f.lockMonitor->screenDidLock();
    Q_EMIT f.lockMonitor->screenDidUnlock();
    // Leaves time for queued work, so that a wrongly handled signal would be seen in the checks
    // below.
    for (int i = 0; i < 20; ++i) f.loop.poll();
    EXPECT_TRUE(f.session->calls.empty());
    EXPECT_EQ(f.session->unlocks, 0);
    EXPECT_TRUE(w.events().events().empty());
}

// MARK: Controller

TEST(WorkspaceControllerTests, EveryConstructionWritesMainnetUnderNetwork) {
    WorkspaceFixture f;
    // A saved testnet has to lose against the fixed mainnet, both in the stored value and in the
    // workspace that is built.
    f.preferences->setString("network", "testnet");
    f.buildController();
    EXPECT_EQ(f.preferences->string("network"), "mainnet");
    EXPECT_EQ(f.workspace().environment(), NetworkEnvironment::mainnet);
    f.preferences->setString("network", "testnet");
    WorkspaceFixture second;
    // Shares the store with the first fixture, so the second controller meets the value just put
    // back to testnet and must overwrite it again.
    second.preferences = f.preferences;
    second.buildController();
    EXPECT_EQ(f.preferences->string("network"), "mainnet");
}

TEST(WorkspaceControllerTests, TheStartRestoresTheSavedWalletsBeforeStartingTheWorkspace) {
    WorkspaceFixture f;
    Workspace& w = f.buildController();
    f.controller->setRunning(true);
    f.controller->startCurrentWorkspace();
    // The start is a task, so the loop has to run until it has finished before its effects can be
    // checked.
    ASSERT_TRUE(f.runUntil([&] { return f.controller->startTask().isFinished(); }));
    // The first call comes from building the workspace and the second from the start.
    EXPECT_EQ(f.wallet->calls, (std::vector<std::string>{"configureAccounts", "restoreSavedWallets"}));
    // The observers and the selected market show that the workspace's own start followed the
    // wallet restore.
    EXPECT_EQ(w.lockObservers().size(), 4U);
    EXPECT_TRUE(w.market().directory().selected());
}

TEST(WorkspaceControllerTests, AStoppedWorkspaceSkipsBothStepsOfTheStart) {
    WorkspaceFixture f;
    Workspace& w = f.buildController();
    w.setStopped(true);
    f.controller->startCurrentWorkspace();
    // The task has to finish for a stopped workspace too, otherwise whoever waits for it would
    // hang.
    ASSERT_TRUE(f.runUntil([&] { return f.controller->startTask().isFinished(); }));
    // Only the call made during construction is present, so the saved wallets were not restored.
    EXPECT_EQ(f.wallet->calls, std::vector<std::string>{"configureAccounts"});
    EXPECT_TRUE(w.lockObservers().empty());
}

// MARK: End to end

TEST(WorkspaceEndToEnd, TheControllerStartsWithTheSavedMarketAndFramesPublishTheBookAndMarks) {
    WorkspaceFixture f;
    // Both values differ from the defaults, BTC and 15 minutes, so finding them later proves they
    // were read from the preferences.
    f.preferences->setString("workspace.mainnet.selectedCoin", "ETH");
    f.preferences->setString("workspace.mainnet.timeframe", "5m");
    Workspace& w = f.buildController();
    f.controller->startCurrentWorkspace();
    ASSERT_TRUE(f.runUntil([&] { return f.controller->startTask().isFinished(); }));
    ASSERT_TRUE(w.market().directory().selected());
    EXPECT_EQ(w.market().directory().selected()->coin, "ETH");
    EXPECT_EQ(w.market().candles().timeframe(), Timeframe::m5);

    auto prices = f.nextSession("allMids");
    ASSERT_TRUE(prices);
    // One price for each market in list order: 100 for BTC and 3000 for ETH, which is the mark
    // expected at the end.
    prices->sendText(contextsBatch({"100", "3000"}));
    auto book = f.nextSession("l2");
    ASSERT_TRUE(book);
    // A book with one level on each side. Its coin and its time of 7 are what the published book
    // is checked against.
    book->sendText(R"({"channel":"l2","data":{"s":{"coin":"ETH","time":7,"levels":[[{"px":"2999","sz":"1","n":1}],[{"px":"3001","sz":"1","n":1}]]}}})");
    // Book and prices arrive over separate streams, so each has its own connection state and both
    // must be live before frames are published.
    ASSERT_TRUE(f.runUntil([&] { return w.market().status().connection() == ConnectionState::live; }));
    ASSERT_TRUE(f.runUntil([&] { return w.market().directory().priceConnection() == ConnectionState::live; }));

    int announced = 0;
    const auto counting = QObject::connect(&w.market(), &ChangeNotifier::changed, [&] { ++announced; });
    f.clock->advance(std::chrono::milliseconds(300));
    double frame = 200;
    // Frames publish what arrived; the marks are refreshed at most every 0.25 s.
    ASSERT_TRUE(f.runUntil([&] {
        // Each pass moves the frame time by 0.3 s, more than the 0.25 s limit, so no pass is held
        // back by it. Publishing is repeated because book and marks may become available in
        // different passes.
        w.frames().publishFrame(frame += 0.3);
        return w.market().bookGate().book() && !w.market().directory().freshMarks().empty();
    }));
    EXPECT_EQ(w.market().bookGate().book()->coin, "ETH");
    EXPECT_EQ(w.market().bookGate().book()->time, 7);
    EXPECT_EQ(w.market().directory().freshMarks().at("ETH"), 3000);
    // Only the fact that changes were announced is checked, as the number depends on how many
    // passes the loop needed.
    EXPECT_GT(announced, 0);
    // The counter is a local that is destroyed before the fixture and its workspace, so the
    // connection has to end here or a late change would write to a dead variable.
    QObject::disconnect(counting);
}

} // namespace
