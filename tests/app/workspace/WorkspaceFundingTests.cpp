/*
 * Checks when the funding and margin commands may reach their services and what they leave in the
 * event log. The fixture's fakes carry the busy, unknown and phase flags that the commands
 * consult, and count or list the calls that get through. A refused command still finishes
 * normally, so a test sees the refusal only in those records. Outcome texts are set on the fakes
 * beforehand and must turn up as events.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/WorkspaceCommandFixture.h"

namespace veltrane {
namespace {

using test::WorkspaceCommandFixture;
using F = WorkspaceCommandFixture;

TEST(WorkspaceFundingCommands, TheFundingAndMarginGuards) {
    struct Row {
        const char* condition;
        std::function<void(F&, Workspace&)> arrange;
        bool funding;
        bool margin;
    };
    // An operation is not barred by its own state: a busy margin service stops funding but not
    // margin, and running funding stops margin but not funding. An unknown order or transfer
    // outcome bars funding alone, and a failed funding phase no longer counts as running.
    const std::vector<Row> rows = {
        {"nothing", [](F&, Workspace&) {}, true, true},
        {"execution busy", [](F& f, Workspace&) { f.fakes.execution->busy_ = true; }, false, false},
        {"transfer busy", [](F& f, Workspace&) { f.fakes.transfers->busy_ = true; }, false, false},
        {"session busy", [](F& f, Workspace&) { f.session->isBusy = true; }, false, false},
        {"margin busy", [](F& f, Workspace&) { f.fakes.margins->busy_ = true; }, false, true},
        {"protection busy", [](F& f, Workspace&) { f.fakes.protection->busy_ = true; }, false, false},
        {"protection results await review", [](F& f, Workspace&) { f.fakes.protection->needsReview_ = true; }, false,
         false},
        {"order outcome unknown", [](F& f, Workspace&) { f.fakes.execution->unresolved_ = "0xabc"; }, false, true},
        {"transfer outcome unknown", [](F& f, Workspace&) { f.fakes.transfers->unknown_ = true; }, false, true},
        {"margin outcome unknown", [](F& f, Workspace&) { f.fakes.margins->unknown_ = true; }, false, true},
        {"funding running", [](F& f, Workspace&) { f.fakes.funding->phase_ = FundingPhase::signing; }, true, false},
        {"funding failed", [](F& f, Workspace&) { f.fakes.funding->phase_ = FundingPhase::failed; }, true, true},
        {"funding outcome unknown", [](F& f, Workspace&) { f.fakes.funding->unknown_ = true; }, true, false},
        {"watch-only account other than the wallet",
         [](F&, Workspace& w) {
             AccountServiceTestAccess::setWatched(w.account(), "0x2222222222222222222222222222222222222222", {});
         },
         true, false},
        {"neither wallet nor account",
         [](F& f, Workspace& w) {
             // With the wallet and the account both gone there is no mismatch between them, so
             // both commands pass, unlike in the row above.
             f.wallet->current.reset();
             AccountServiceTestAccess::setWatched(w.account(), std::nullopt, {});
         },
         true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.condition);
        // A new fixture for each row, since the flags set by one row would otherwise still bar the
        // next.
        F f;
        Workspace& w = f.buildReady();
        row.arrange(f, w);
        ASSERT_TRUE(f.run([&] { return w.fundingPieces().commands.previewFunding(); }));
        ASSERT_TRUE(f.run([&] { return w.fundingPieces().commands.prepareFundingDepositNetwork(); }));
        ASSERT_TRUE(f.run([&] { return w.fundingPieces().commands.confirmFunding(); }));
        ASSERT_TRUE(f.run([&] { return w.marginPieces().margin.confirmMargin(); }));
        // The list is compared in order, so it also checks that the three funding commands arrive
        // as they were issued.
        const std::vector<std::string> all = {"makePreview", "prepareDepositNetwork", "confirm"};
        EXPECT_EQ(f.fakes.funding->calls, row.funding ? all : std::vector<std::string>{});
        EXPECT_EQ(f.fakes.margins->confirms, row.margin ? 1 : 0);
    }
}

TEST(WorkspaceFundingCommands, AnOutcomeIsRecordedOnlyWithADetailAndPreviewsNever) {
    F f;
    Workspace& w = f.buildReady();
    std::vector<WorkspaceEvent> forwarded;
    w.events().onRecord = [&](const WorkspaceEvent& event) { forwarded.push_back(event); };
    // No outcome text is set yet, so this confirmation must leave the log empty.
    ASSERT_TRUE(f.run([&] { return w.fundingPieces().commands.confirmFunding(); }));
    EXPECT_TRUE(w.events().events().empty());

    f.fakes.funding->outcomeDetail = "Deposit submitted";
    ASSERT_TRUE(f.run([&] { return w.fundingPieces().commands.previewFunding(); }));
    EXPECT_TRUE(w.events().events().empty());
    ASSERT_TRUE(f.run([&] { return w.fundingPieces().commands.confirmFunding(); }));
    ASSERT_TRUE(f.run([&] { return w.fundingPieces().commands.prepareFundingDepositNetwork(); }));
    f.fakes.margins->outcomeDetail = "Margin added";
    ASSERT_TRUE(f.run([&] { return w.marginPieces().margin.confirmMargin(); }));

    const auto& events = w.events().events();
    // The newest event comes first: the margin adjustment made last is at index 0 and the funding
    // confirmation at index 2. The preview made with the same text set adds none.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].title, "Margin adjustment");
    EXPECT_EQ(events[0].detail, "Margin added");
    EXPECT_EQ(events[1].title, "Deposit network");
    EXPECT_EQ(events[2].title, "Funding");
    EXPECT_EQ(events[2].detail, "Deposit submitted");
    for (const WorkspaceEvent& event : events) {
        EXPECT_EQ(event.category, LocalMessageCategory::activity);
        EXPECT_FALSE(event.risk);
        EXPECT_TRUE(event.allowsSystemNotification);
    }
    // The same text left in place is recorded again with its own source.
    EXPECT_NE(events[1].sourceID, events[2].sourceID);
    EXPECT_EQ(forwarded.size(), 3u);
}

TEST(WorkspaceFundingCommands, TheTwoHundredFirstOutcomePushesOutTheOldest) {
    F f;
    Workspace& w = f.buildReady();
    // Fills the log to its limit with "0" to "199". As the newest is at the front, "0" is at the
    // back, and after one more outcome the back must be "1".
    for (int i = 0; i < 200; ++i) w.events().record("Old", std::to_string(i), false, LocalMessageCategory::activity, std::nullopt, false);
    ASSERT_EQ(w.events().events().size(), 200u);
    ASSERT_EQ(w.events().events().back().detail, "0");
    f.fakes.funding->outcomeDetail = "Withdrawal submitted";
    ASSERT_TRUE(f.run([&] { return w.fundingPieces().commands.confirmFunding(); }));
    ASSERT_EQ(w.events().events().size(), 200u);
    EXPECT_EQ(w.events().events().front().detail, "Withdrawal submitted");
    EXPECT_EQ(w.events().events().back().detail, "1");
}

TEST(WorkspaceFundingCommands, AnotherWalletOperationWaitsWhileAFundingCallIsHeld) {
    F f;
    Workspace& w = f.buildReady();
    f.fakes.funding->hold.arm();
    // Started without being waited for, so the confirmation stays suspended in the fake while the
    // margin command is tried.
    const TaskHandle confirming = f.begin([&] { return w.fundingPieces().commands.confirmFunding(); });
    ASSERT_TRUE(f.fakes.funding->hold.held());
    f.fakes.funding->phase_ = FundingPhase::submitting;
    ASSERT_TRUE(f.run([&] { return w.marginPieces().margin.confirmMargin(); }));
    EXPECT_EQ(f.fakes.margins->confirms, 0);
    // Phase and outcome text are set before the release, because the held confirmation picks up
    // its result once it goes on. The single event at the end is its own; the refused margin
    // command recorded none.
    f.fakes.funding->phase_ = FundingPhase::idle;
    f.fakes.funding->outcomeDetail = "Deposit submitted";
    f.fakes.funding->hold.release();
    ASSERT_TRUE(f.finish(confirming));
    ASSERT_EQ(w.events().events().size(), 1u);
}

} // namespace
} // namespace veltrane
