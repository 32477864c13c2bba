// The leverage editor's subject and the workspace's side of it: the action an adjustment builds, when
// the editor may open and what it opens on, and how a confirmed update's outcome reaches the draft,
// the trading limits and the editor. The execution service, the venue and the workspace's trading
// limits are the real ones (see LeverageEditorFixture.h).

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VeltraneApp/execution/LeverageAdjustment.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/app/LeverageEditorFixture.h"
#include "VeltraneApp/workspace/WorkspaceSelectionCommands.h"

namespace veltrane {
namespace {

using namespace std::chrono_literals;
using test::LeverageEditorWorld;

// Copies the fixture's market and replaces only maxLeverage, so the cases that use it can differ
// only through the maximum.
Market withMaximum(std::int64_t maximum) {
    Market market = test::ethPerp();
    market.maxLeverage = maximum;
    return market;
}

// Each call draws a new randomUUID, so two adjustments built here never stand for the same
// opening. The type given here decides isCross in the built action, while the leverage in that
// action comes from the argument of action().
LeverageAdjustment adjustmentOn(Market market, std::string type = "cross", std::int64_t value = 1) {
    return LeverageAdjustment{randomUUID(), std::move(market), test::connectionOf(test::kOwner),
                              Leverage(std::move(type), value, std::nullopt)};
}

// Folds both outcomes into one string so that a table column can hold them: empty means action()
// returned, anything else is the text of the WalletError. Another kind of exception is not caught
// and fails the test.
std::string failure(const LeverageAdjustment& adjustment, std::int64_t value) {
    try {
        (void)adjustment.action(value);
        return {};
    } catch (const WalletError& error) {
        return error.what();
    }
}

// Both bounds are inclusive. With a maximum of 50, the values 1 and 50 build an action while 0 and
// 51 are refused; with a maximum of 1 only 1 is left, and the message still names the range as 1
// to 1.
TEST(LeverageAdjustment, ActionsOnlyWithinOneAndTheMaximum) {
    const struct {
        std::int64_t maximum;
        std::int64_t value;
        const char* error;
    } cases[] = {
        {1, 1, ""},
        {1, 0, "Choose leverage between 1\u00D7 and 1\u00D7."},
        {1, 2, "Choose leverage between 1\u00D7 and 1\u00D7."},
        {50, 0, "Choose leverage between 1\u00D7 and 50\u00D7."},
        {50, 51, "Choose leverage between 1\u00D7 and 50\u00D7."},
        {50, 50, ""},
        {50, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.value << " of " << c.maximum);
        EXPECT_EQ(failure(adjustmentOn(withMaximum(c.maximum)), c.value), c.error);
    }
}

// The match is case-sensitive, and any other text here, even an empty one, yields isCross false
// instead of an error. The JSON is compared as text, so the order of the keys is part of what is
// checked.
TEST(LeverageAdjustment, TheModeIsCrossOnlyForExactlyCross) {
    const struct {
        const char* type;
        bool cross;
    } cases[] = {{"cross", true}, {"Cross", false}, {"CROSS", false}, {"isolated", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const WireValue action = adjustmentOn(test::ethPerp(), c.type).action(5);
        EXPECT_EQ(action.jsonData(), std::string(R"({"type":"updateLeverage","asset":1,"isCross":)") +
                                         (c.cross ? "true" : "false") + R"(,"leverage":5})");
    }
}

// MARK: The workspace's gate

TEST(WorkspaceLeverage, TheAccountsLeverageIsCurrentForUnderFifteenSeconds) {
    LeverageEditorWorld f;
    ASSERT_TRUE(f.readLimits());
    // Both clock steps below are set as absolute times from this moment, so the second one means
    // an age of 15,000 ms, not 14,900 + 15,000.
    const std::int64_t readAt = *f.limits().updatedAt();
    EXPECT_EQ(f.workspace().leverageCommands().currentMarketLeverage(), Leverage("cross", 10, std::nullopt));
    f.exec.session.clock->setWallMilliseconds(readAt + 14'900);
    EXPECT_TRUE(f.workspace().leverageCommands().currentMarketLeverage().has_value());
    EXPECT_TRUE(f.workspace().leverageCommands().canAdjustLeverage());
    // An age of exactly 15,000 ms is already too old. The leverage then reads as absent, which
    // closes the gate as well.
    f.exec.session.clock->setWallMilliseconds(readAt + 15'000);
    EXPECT_FALSE(f.workspace().leverageCommands().currentMarketLeverage().has_value());
    EXPECT_FALSE(f.workspace().leverageCommands().canAdjustLeverage());
    // Preparing applies the gate itself, so a caller that did not ask canAdjustLeverage first
    // still opens nothing.
    f.workspace().leverageCommands().prepareLeverageAdjustment();
    EXPECT_FALSE(f.workspace().router().leverageAdjustment().has_value());
}

// Every case starts in a new world whose gate is open and then breaks one condition, so a closed
// gate can be put down to that condition alone. A condition added to the gate needs its own row
// here.
TEST(WorkspaceLeverage, EachConditionOfTheGateAloneKeepsTheEditorClosed) {
    const Market builderPerp("xyz:GOLD", "GOLD", 110'000, 2, 20, Market::Kind::perp, false, std::nullopt, std::nullopt,
                             std::nullopt, false, std::nullopt, 1);
    const struct {
        const char* name;
        std::function<void(LeverageEditorWorld&)> arrange;
    } cases[] = {
        {"a wallet operation runs", [](LeverageEditorWorld& f) { f.fakes.margins->busy_ = true; }},
        {"a sheet is shown", [](LeverageEditorWorld& f) { f.workspace().router().setOverlay(Overlay::account); }},
        {"an order's outcome is unresolved",
         [](LeverageEditorWorld& f) { ExecutionServiceTestAccess::setUnresolved(*f.execution, "0x1234"); }},
        {"no wallet is connected", [](LeverageEditorWorld& f) { f.wallet->current.reset(); }},
        {"the wallet is not the watched account",
         [](LeverageEditorWorld& f) { f.wallet->current = test::connectionOf("0x2222222222222222222222222222222222222222"); }},
        {"the leverage is not fresh",
         [](LeverageEditorWorld& f) { f.exec.session.clock->setWallMilliseconds(*f.limits().updatedAt() + 15'000); }},
        {"a builder-deployed perpetual",
         [&builderPerp](LeverageEditorWorld& f) {
             // Selecting another market alone would leave the limits on the former one, and the
             // gate could then close for want of a leverage. Publishing limits for the new coin at
             // the current clock time rules that out, so the refusal must come from the kind of
             // market.
             f.select(builderPerp, 2000);
             ActiveAssetData data = *f.limits().asset();
             data.coin = builderPerp.coin;
             TradingLimitServiceTestAccess::publish(f.limits(), test::kOwner, builderPerp, data,
                                                    f.exec.session.clock->wallMilliseconds());
             // A failed ASSERT inside this lambda leaves only the lambda. The test is marked as
             // failed, but the expectations after arrange still run.
             ASSERT_TRUE(f.workspace().leverageCommands().currentMarketLeverage());
         }},
        {"a funding outcome is unverified", [](LeverageEditorWorld& f) { f.fakes.funding->unknown_ = true; }},
        {"a margin outcome is unverified", [](LeverageEditorWorld& f) { f.fakes.margins->unknown_ = true; }},
        {"a transfer outcome is unverified", [](LeverageEditorWorld& f) { f.fakes.transfers->unknown_ = true; }},
        {"protection results await review", [](LeverageEditorWorld& f) { f.fakes.protection->needsReview_ = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LeverageEditorWorld f;
        ASSERT_TRUE(f.readLimits());
        // Shows that the gate was open before the case acts. Without this, a world that never
        // opens the gate would pass every row.
        ASSERT_TRUE(f.workspace().leverageCommands().canAdjustLeverage());
        c.arrange(f);
        EXPECT_FALSE(f.workspace().leverageCommands().canAdjustLeverage());
        f.workspace().leverageCommands().prepareLeverageAdjustment();
        EXPECT_FALSE(f.workspace().router().leverageAdjustment().has_value());
    }
}

// These refusals belong to preparing and go beyond the gate; the last block shows a gate that is
// open while preparing still opens nothing. An empty function in a row means that nothing is
// changed.
TEST(WorkspaceLeverage, PreparingRefusesWhatTheVenueWouldNotTake) {
    const struct {
        const char* name;
        // Changes the selected market before the limits are read.
        std::function<void(Market&)> market;
        // Changes the venue's reply of the account's limits.
        std::function<void(LeverageEditorWorld&)> venue;
        bool opens;
    } cases[] = {
        {"a cross account", {}, {}, true},
        {"an isolated-only market in cross mode", [](Market& m) { m.onlyIsolated = true; }, {}, false},
        {"an isolated-only market in isolated mode", [](Market& m) { m.onlyIsolated = true; },
         [](LeverageEditorWorld& f) { f.exec.assetType = "isolated"; }, true},
        {"a maximum of 0", [](Market& m) { m.maxLeverage = 0; }, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LeverageEditorWorld f;
        Market market = test::ethPerp();
        // Calling an empty std::function throws, so rows without a change are skipped here and for
        // the venue below.
        if (c.market) c.market(market);
        // The changed market goes to the market service as well as into the selection, so both
        // hold the same copy.
        MarketDataServiceTestAccess::setMarkets(f.workspace().market(), {market});
        f.select(market, 3000);
        // The venue's reply has to be set before watch starts the read, or the limits would carry
        // the default mode.
        if (c.venue) c.venue(f);
        f.limits().watch(test::kOwner, market);
        // Waiting for loading to end is not enough, as it may be false before the read has begun;
        // the read count shows that one took place.
        ASSERT_TRUE(f.runUntil([&] { return f.activeAssetReads() > 0 && !f.limits().loading(); }));
        f.workspace().leverageCommands().prepareLeverageAdjustment();
        EXPECT_EQ(f.workspace().router().leverageAdjustment().has_value(), c.opens);
        if (c.opens) { EXPECT_EQ(f.workspace().router().leverageAdjustment()->market, market); }
    }
    {
        SCOPED_TRACE("another account's data");
        LeverageEditorWorld f;
        ASSERT_TRUE(f.readLimits());
        ActiveAssetData data = *f.limits().asset();
        // The data is published under the watched owner, but its own user field names another
        // address. The gate does not notice this, as the assertion below shows, so preparing has
        // to compare the user itself.
        data.user = "0x2222222222222222222222222222222222222222";
        TradingLimitServiceTestAccess::publish(f.limits(), test::kOwner, test::ethPerp(), data,
                                               f.exec.session.clock->wallMilliseconds());
        ASSERT_TRUE(f.workspace().leverageCommands().canAdjustLeverage());
        f.workspace().leverageCommands().prepareLeverageAdjustment();
        EXPECT_FALSE(f.workspace().router().leverageAdjustment().has_value());
    }
}

TEST(WorkspaceLeverage, EveryOpeningIsANewEditorOnTheAccountsLeverage) {
    LeverageEditorWorld f;
    // Differs from the default of cross 10, so the editor's starting leverage can only have come
    // from the venue's reply.
    f.exec.assetType = "isolated";
    f.exec.assetLeverage = 7;
    ASSERT_TRUE(f.readLimits());
    f.workspace().leverageCommands().prepareLeverageAdjustment();
    ASSERT_TRUE(f.workspace().router().leverageAdjustment());
    // Taken as a copy because dismissing empties the router's optional, and the id is needed after
    // that.
    const LeverageAdjustment first = *f.workspace().router().leverageAdjustment();
    EXPECT_EQ(first.current, Leverage("isolated", 7, std::nullopt));
    EXPECT_EQ(first.connection, *f.wallet->current);
    EXPECT_EQ(first.market, test::ethPerp());
    f.workspace().router().dismissPresentation(
        WorkspacePresentation::ID{WorkspacePresentation::ID::LeverageChange{first.id}});
    ASSERT_FALSE(f.workspace().router().leverageAdjustment());
    f.workspace().leverageCommands().prepareLeverageAdjustment();
    ASSERT_TRUE(f.workspace().router().leverageAdjustment());
    // The market and the account's leverage are the same at both openings, so the id is what tells
    // a new editor from an earlier one.
    EXPECT_NE(f.workspace().router().leverageAdjustment()->id, first.id);
}

// MARK: Confirming

// Confirms `value` for the open editor as its Confirm button does, and runs the update to its end.
void confirm(LeverageEditorWorld& f, const LeverageAdjustment& adjustment, std::int64_t value) {
    // The adjustment and the value are captured by copy but the world by reference, so the world
    // must outlive the task. Running the loop until the task has finished sees to that.
    auto task = TaskHandle::spawn(f.loop().executor(), [&f, adjustment, value]() -> Task<void> {
        co_await f.workspace().leverageCommands().confirmLeverageAdjustment(adjustment, value);
    });
    ASSERT_TRUE(f.runUntil([&] { return task.isFinished(); }));
}

TEST(WorkspaceLeverage, TheAccountsOwnValueSendsNothingAndClosesTheEditor) {
    LeverageEditorWorld f;
    // Starts the draft away from the account's 10, so that finding 10 at the end shows that the
    // confirmation set it.
    f.workspace().draft().setLeverage(3);
    ASSERT_TRUE(f.readLimits());
    f.workspace().leverageCommands().prepareLeverageAdjustment();
    const LeverageAdjustment adjustment = *f.workspace().router().leverageAdjustment();
    // Counted after the first read, so the check at the end measures only the reads that the
    // confirmation causes.
    const std::size_t reads = f.activeAssetReads();
    // 10 is what the account already has. The phase still becomes leverageUpdated, so the draft
    // and the editor follow the same path as after a real change, with no action posted.
    confirm(f, adjustment, 10);
    EXPECT_TRUE(f.exec.postedActions().empty());
    EXPECT_EQ(f.execution->phase(), ExecutionPhase::leverageUpdated(10));
    EXPECT_FALSE(f.workspace().router().leverageAdjustment());
    EXPECT_EQ(f.workspace().draft().leverage(), 10);
    // The update read once; the forced watch reads again.
    ASSERT_TRUE(f.runUntil([&] { return f.activeAssetReads() >= reads + 2 && !f.limits().loading(); }));
}

TEST(WorkspaceLeverage, ASuccessfulUpdateSetsTheDraftAndReadsTheLimitsAgain) {
    LeverageEditorWorld f;
    ASSERT_TRUE(f.readLimits());
    f.workspace().leverageCommands().prepareLeverageAdjustment();
    const LeverageAdjustment adjustment = *f.workspace().router().leverageAdjustment();
    confirm(f, adjustment, 20);
    const auto posted = f.exec.postedActions();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], R"({"type":"updateLeverage","asset":1,"isCross":true,"leverage":20})");
    // The signature resolves to the agent's address, so this update was signed by the agent and
    // not by the connected wallet.
    EXPECT_EQ(f.exec.recoveredSigners(), std::vector<std::string>{*f.exec.agent});
    EXPECT_FALSE(f.workspace().router().leverageAdjustment());
    EXPECT_EQ(f.workspace().draft().leverage(), 20);
    // The draft is set by the time the task ends, but currentMarketLeverage comes from the limits,
    // which are read again separately. The loop must run until that read brings 20, and the
    // optional is tested first because it may be empty until then.
    ASSERT_TRUE(f.runUntil([&] {
        const auto leverage = f.workspace().leverageCommands().currentMarketLeverage();
        return leverage && leverage->value == 20;
    }));
}

TEST(WorkspaceLeverage, ClosingWhileSubmittingLetsTheUpdateFinishAndSetTheDraft) {
    LeverageEditorWorld f;
    ASSERT_TRUE(f.readLimits());
    f.workspace().leverageCommands().prepareLeverageAdjustment();
    const LeverageAdjustment adjustment = *f.workspace().router().leverageAdjustment();
    // The hold must be in place before the task starts, or the update could pass the venue before
    // the test closes the editor.
    auto hold = f.exec.hold("updateLeverage");
    // Spawned directly because confirm() waits for the end of the task, which cannot come while
    // the update is held.
    auto task = TaskHandle::spawn(f.loop().executor(), [&f, adjustment]() -> Task<void> {
        co_await f.workspace().leverageCommands().confirmLeverageAdjustment(adjustment, 15);
    });
    ASSERT_TRUE(f.runUntilHeld(*hold));
    EXPECT_EQ(f.execution->phase(), ExecutionPhase::submitting);
    // A busy execution does not hold the leverage editor open.
    EXPECT_FALSE(f.workspace().router().presentationDismissDisabled());
    f.workspace().router().dismissPresentation(
        WorkspacePresentation::ID{WorkspacePresentation::ID::LeverageChange{adjustment.id}});
    EXPECT_FALSE(f.workspace().router().leverageAdjustment());
    hold->release();
    ASSERT_TRUE(f.runUntil([&] { return task.isFinished(); }));
    EXPECT_EQ(f.execution->phase(), ExecutionPhase::leverageUpdated(15));
    // The draft takes the value although the editor is gone: once submitted, the update's outcome
    // no longer depends on the editor being open.
    EXPECT_EQ(f.workspace().draft().leverage(), 15);
}

TEST(WorkspaceLeverage, ALeverageChangedElsewhereAsksToReopen) {
    LeverageEditorWorld f;
    ASSERT_TRUE(f.readLimits());
    f.workspace().leverageCommands().prepareLeverageAdjustment();
    const LeverageAdjustment adjustment = *f.workspace().router().leverageAdjustment();
    {
        std::lock_guard lock(f.exec.mutex);
        // Only the venue changes; the limits the workspace read and the open adjustment still say
        // 10. The update therefore has to read the venue again to find 12 and refuse to send 20.
        f.exec.assetLeverage = 12;  // another device changed it
    }
    const std::int64_t draft = f.workspace().draft().leverage();
    confirm(f, adjustment, 20);
    EXPECT_EQ(f.execution->phase(),
              ExecutionPhase::failed("Leverage or margin mode changed. Reopen the leverage editor."));
    EXPECT_TRUE(f.exec.postedActions().empty());
    // The editor stays open with the outcome.
    EXPECT_TRUE(f.workspace().router().leverageAdjustment());
    EXPECT_EQ(f.workspace().draft().leverage(), draft);
}

// A stale confirmation is dropped silently: no action, no change of phase and no change of draft.
// This differs from a leverage changed elsewhere, which ends in a failed phase with a message.
TEST(WorkspaceLeverage, StaleConfirmationsDoNothing) {
    const struct {
        const char* name;
        // Acts between the opening and the confirmation; returns the adjustment to confirm.
        std::function<LeverageAdjustment(LeverageEditorWorld&, const LeverageAdjustment&)> arrange;
    } cases[] = {
        {"a replaced editor",
         [](LeverageEditorWorld& f, const LeverageAdjustment& first) {
             f.workspace().router().dismissPresentation(
                 WorkspacePresentation::ID{WorkspacePresentation::ID::LeverageChange{first.id}});
             // Opens a second editor on the same market and leverage, so the first adjustment can
             // be told apart only by its id.
             f.workspace().leverageCommands().prepareLeverageAdjustment();
             return first;
         }},
        {"a stopped workspace",
         [](LeverageEditorWorld& f, const LeverageAdjustment& first) {
             f.workspace().setStopped(true);
             return first;
         }},
        {"a closed gate",
         [](LeverageEditorWorld& f, const LeverageAdjustment& first) {
             // Set after the editor opened, so the gate has to be asked again at confirmation and
             // not only at opening.
             f.fakes.transfers->busy_ = true;
             return first;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LeverageEditorWorld f;
        ASSERT_TRUE(f.readLimits());
        f.workspace().leverageCommands().prepareLeverageAdjustment();
        const LeverageAdjustment opened = *f.workspace().router().leverageAdjustment();
        const LeverageAdjustment stale = c.arrange(f, opened);
        // Phase and draft are recorded after arrange, so whatever the arrangement itself changes
        // is not blamed on the confirmation.
        const ExecutionPhase before = f.execution->phase();
        const std::int64_t draft = f.workspace().draft().leverage();
        confirm(f, stale, 20);
        EXPECT_TRUE(f.exec.postedActions().empty());
        EXPECT_EQ(f.execution->phase(), before);
        EXPECT_EQ(f.workspace().draft().leverage(), draft);
    }
}

TEST(WorkspaceLeverage, AChangeDuringTheWalletPromptCancelsTheUpdate) {
    const struct {
        const char* name;
        std::function<void(LeverageEditorWorld&)> change;
    } cases[] = {
        {"another market", [](LeverageEditorWorld& f) {
             f.workspace().selectionCommands().select(test::purrSpot());
             EXPECT_FALSE(f.workspace().router().leverageAdjustment());  // the editor closes at once
         }},
        {"a stopped workspace", [](LeverageEditorWorld& f) { f.workspace().setStopped(true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In a world built with false, the confirmation goes through the wallet phase, which gives
        // the test a prompt to hold open.
        LeverageEditorWorld f(false);
        OneShot<Unit> approval;
        // Installed before the confirmation starts, so the signature stays pending until approval
        // is completed below.
        f.exec.wallet.hold = approval;
        ASSERT_TRUE(f.readLimits());
        f.workspace().leverageCommands().prepareLeverageAdjustment();
        const LeverageAdjustment adjustment = *f.workspace().router().leverageAdjustment();
        auto task = TaskHandle::spawn(f.loop().executor(), [&f, adjustment]() -> Task<void> {
            co_await f.workspace().leverageCommands().confirmLeverageAdjustment(adjustment, 5);
        });
        // Waits until the wallet has been asked to sign, so the change falls between the request
        // and its approval.
        ASSERT_TRUE(f.runUntil([&] { return f.exec.wallet.signs == 1; }));
        EXPECT_EQ(f.execution->phase(), ExecutionPhase::wallet);
        c.change(f);
        // The wallet does approve. The cancellation thus comes from the workspace being checked
        // again after the prompt, not from a refused signature.
        approval.complete(Unit{});
        ASSERT_TRUE(f.runUntil([&] { return task.isFinished(); }));
        EXPECT_TRUE(f.exec.postedActions().empty());
        EXPECT_EQ(f.execution->detail(), "Leverage adjustment canceled.");
        // Checks only that the confirmed 5 did not reach the draft, which leaves room for the
        // draft to change with the selected market.
        EXPECT_NE(f.workspace().draft().leverage(), 5);
    }
}

} // namespace
} // namespace veltrane
