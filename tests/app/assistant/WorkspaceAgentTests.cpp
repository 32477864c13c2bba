/*
 * Checks how a reply about a position becomes a prepared order, a view of that position or a
 * refusal, and how a question leaves the workspace. The tests run a ready workspace over fakes,
 * hold a position in it and build replies by hand that agree with it, so one changed detail shows
 * which command is lost. agentPositionContext judges a reply against the current account, market
 * and time; performAgentCommand acts on it through the draft, the event list, the panels and the
 * overlay. A refused preparation leaves its reason as the draft's error. The last test covers
 * askAgent, with the test itself playing the service that completes the question.
 */
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VeltraneApp/assistant/AgentCommands.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/app/WorkspaceCommandFixture.h"

namespace veltrane {
namespace {

using test::holdPositions;
using test::positionOf;
using test::WorkspaceCommandFixture;
using F = WorkspaceCommandFixture;
using test::kCommandAddress;

// A reply about the account's long of 1 BTC at 5x, answered now for the watched account.
AgentReply replyOf(F& f, Position position = positionOf("BTC", "1", 5)) {
    AgentReply reply;
    reply.id = uuidText(randomUUID());
    reply.question = "my btc position";
    reply.position = std::move(position);
    reply.accountAddress = kCommandAddress;
    // Equal to the mark the ready workspace gives for BTC, which the trigger checks compare
    // against.
    reply.positionMark = 100;
    // Makes the reply's age zero, so it is stale only where a test passes a later time or sets the
    // flag.
    reply.startedAt = f.now();
    return reply;
}

// Holds the same position replyOf takes by default. The two must stay equal, or replies built that
// way would count as changed and be refused.
Workspace& holding(F& f) {
    Workspace& w = f.buildReady();
    holdPositions(w, {positionOf("BTC", "1", 5)});
    return w;
}

TEST(WorkspaceAgent, WhyAPositionCommandIsNotOffered) {
    const std::string changed = "The position changed. The query snapshot is retained below; run the query again.";
    // arrange runs once the workspace and the reply agree, and may alter the fakes, the workspace
    // or the reply. An empty explanation means nothing stands in the way.
    struct Row {
        const char* name;
        std::function<void(F&, Workspace&, AgentReply&)> arrange;
        std::optional<std::string> explanation;
        bool canPrepare;
        bool canView;
    };
    // Preparing and viewing are judged apart. Age, stale account data, a changed size or a running
    // trade block preparing but still allow viewing; another account, a closed position or a
    // missing perp market blocks both.
    const std::vector<Row> rows = {
        {"current", [](F&, Workspace&, AgentReply&) {}, std::nullopt, true, true},
        {"address in other letter case",
         [](F&, Workspace&, AgentReply& r) { r.accountAddress = "0X1111111111111111111111111111111111111111"; },
         std::nullopt, true, true},
        {"another account",
         [](F&, Workspace&, AgentReply& r) { r.accountAddress = "0x2222222222222222222222222222222222222222"; },
         "The observed account changed. Run the query again.", false, false},
        {"flagged expired", [](F& f, Workspace&, AgentReply&) { f.fakes.agent->replyExpired_ = true; },
         "This query snapshot is older than 15 seconds. Run the query again before preparing an action.", false, true},
        {"account data not fresh",
         [](F&, Workspace& w, AgentReply&) { holdPositions(w, {positionOf("BTC", "1", 5)}, false); },
         "Wait for fresh account data before preparing an action.", false, true},
        {"position changed", [](F&, Workspace& w, AgentReply&) { holdPositions(w, {positionOf("BTC", "2", 5)}); },
         changed, false, true},
        {"position closed", [](F&, Workspace& w, AgentReply&) { holdPositions(w, {}); }, changed, false, false},
        {"zero leverage",
         [](F&, Workspace& w, AgentReply& r) {
             // The held position and the reply both get zero leverage. Changing just one would
             // make them differ, and the row would meet the "position changed" text instead.
             holdPositions(w, {positionOf("BTC", "1", 0)});
             r.position = positionOf("BTC", "1", 0);
         },
         "Position quantity or leverage is unavailable.", false, true},
        {"only a spot market",
         [](F& f, Workspace& w, AgentReply&) {
             // The coin stays BTC and the kind alone changes, so the row shows that a spot market
             // of the same coin doesn't serve a perp position.
             Market spot = f.marketOf("BTC");
             spot.kind = Market::Kind::spot;
             MarketDataServiceTestAccess::setMarkets(w.market(), {spot, f.marketOf("ETH")});
         },
         "The market for this position is temporarily unavailable.", false, false},
        {"trade in progress", [](F& f, Workspace&, AgentReply&) { f.fakes.execution->busy_ = true; },
         "Wait for the current trade to finish.", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new workspace for each row, so a busy or expired fake can't carry over into the next.
        F f;
        Workspace& w = holding(f);
        AgentReply reply = replyOf(f);
        row.arrange(f, w, reply);
        const auto context = w.agentCommands().agentPositionContext(reply, f.now());
        // A reply with a position gets a context even when both commands are refused, since the
        // explanation travels in it.
        ASSERT_TRUE(context);
        EXPECT_EQ(context->explanation, row.explanation);
        EXPECT_EQ(context->canPrepare, row.canPrepare);
        EXPECT_EQ(context->canView, row.canView);
    }
}

TEST(WorkspaceAgent, AReplyIsFreshForFifteenSecondsAndItsMarkShownOnlyWhileCurrent) {
    F f;
    Workspace& w = holding(f);
    const AgentReply reply = replyOf(f);
    // The age comes from the time passed in, without the service's expired flag: 15.0 seconds is
    // still fresh and 16.0 is not.
    const auto fresh = w.agentCommands().agentPositionContext(reply, reply.startedAt + 15.0);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->canPrepare);
    EXPECT_EQ(fresh->readout.mark, 100);
    EXPECT_TRUE(fresh->readout.accountFresh);
    const auto stale = w.agentCommands().agentPositionContext(reply, reply.startedAt + 16.0);
    ASSERT_TRUE(stale);
    EXPECT_FALSE(stale->canPrepare);
    EXPECT_EQ(stale->explanation,
              "This query snapshot is older than 15 seconds. Run the query again before preparing an action.");
    // The old mark is withheld and the account is shown as not fresh, although the workspace's own
    // account data hasn't changed.
    EXPECT_EQ(stale->readout.mark, std::nullopt);
    EXPECT_FALSE(stale->readout.accountFresh);

    AgentReply noPosition = reply;
    // With no position there is no context at all, so the command has to give its own reason for
    // refusing.
    noPosition.position.reset();
    EXPECT_EQ(w.agentCommands().agentPositionContext(noPosition, f.now()), std::nullopt);
    EXPECT_FALSE(w.agentCommands().performAgentCommand(AgentPositionCommand::reduce25, noPosition, f.now()));
    EXPECT_EQ(w.draft().draftError(), "No position is available for this answer.");
}

TEST(WorkspaceAgent, ReduceByAQuarterPreparesAMarketCloseRecordsOneEventAndClosesTheOverlay) {
    F f;
    Workspace& w = holding(f);
    // Set first, so that the empty overlay afterwards is the command's doing.
    w.router().setOverlay(Overlay::agent);
    ASSERT_TRUE(w.agentCommands().performAgentCommand(AgentPositionCommand::reduce25, replyOf(f), f.now()));
    EXPECT_EQ(w.draft().kind(), OrderKind::market);
    EXPECT_EQ(w.draft().side(), OrderSide::sell);
    // A quarter of 1 BTC. The position is long, so reducing it means selling, and reduce-only
    // keeps the order from opening a short.
    EXPECT_EQ(w.draft().size(), "0.25");
    EXPECT_TRUE(w.draft().reduceOnly());
    EXPECT_EQ(w.router().overlay(), std::nullopt);
    ASSERT_EQ(w.events().events().size(), 1u);
    EXPECT_EQ(w.events().events().front().title, "Agent intent prepared");
    EXPECT_EQ(w.events().events().front().detail, "Review the order entry before execution");
}

TEST(WorkspaceAgent, AStopLossLeavesTheTriggerEmptyAndAProposedProtectionFillsIt) {
    F f;
    Workspace& w = holding(f);
    ASSERT_TRUE(w.agentCommands().performAgentCommand(AgentPositionCommand::stopLoss, replyOf(f), f.now()));
    EXPECT_EQ(w.draft().kind(), OrderKind::stop);
    // The plain stop command has no price to go by, so the trigger is left for the trader to
    // enter.
    EXPECT_EQ(w.draft().trigger(), "");
    EXPECT_EQ(w.draft().protectionSizing(), ProtectionSizing::fixed);

    AgentReply proposal = replyOf(f);
    // The action carries its own copy of the position, taken from the reply, because a requested
    // action must match the snapshot it came with.
    proposal.action = AgentAction{AgentAction::Protection{*proposal.position, OrderKind::stop, "90"}};
    ASSERT_TRUE(w.agentCommands().performAgentCommand(AgentPositionCommand::requested, proposal, f.now()));
    EXPECT_EQ(w.draft().trigger(), "90");
    // One event for each prepared intent, the second preparation included.
    EXPECT_EQ(w.events().events().size(), 2u);
}

TEST(WorkspaceAgent, AProposedOrderTheTicketWouldRefuseSaysSoAtOnce) {
    // The long's stop above the mark of 100, then below it.
    struct Row {
        const char* trigger;
        std::optional<std::string> error;
    };
    const Row rows[] = {
        {"120", "Trigger must be below the current mark price"},
        {"90", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.trigger);
        F f;
        Workspace& w = holding(f);
        AgentReply proposal = replyOf(f);
        proposal.action = AgentAction{AgentAction::Protection{*proposal.position, OrderKind::stop, row.trigger}};
        // Succeeds in both rows: the order is prepared and its trigger stays in the ticket. The
        // fault is reported beside it, so the trader can correct 120 instead of starting over.
        ASSERT_TRUE(w.agentCommands().performAgentCommand(AgentPositionCommand::requested, proposal, f.now()));
        EXPECT_EQ(w.draft().trigger(), row.trigger);
        EXPECT_EQ(w.draft().draftError(), row.error);
    }
}

TEST(WorkspaceAgent, ARequestedActionMustMatchTheSnapshot) {
    F f;
    Workspace& w = holding(f);
    w.router().setOverlay(Overlay::agent);
    AgentReply reply = replyOf(f);
    // A reply that requests no action is refused with the same words as one whose action doesn't
    // fit.
    EXPECT_FALSE(w.agentCommands().performAgentCommand(AgentPositionCommand::requested, reply, f.now()));
    EXPECT_EQ(w.draft().draftError(), "The requested action does not match this position snapshot.");
    // Reverses 2 BTC where the snapshot holds 1, so the sizes disagree.
    reply.action = AgentAction{AgentAction::Reverse{positionOf("BTC", "2", 5)}};
    // Cleared so that the error checked next must come from the second call and not be left over
    // from the first.
    w.draft().setDraftError(std::nullopt);
    EXPECT_FALSE(w.agentCommands().performAgentCommand(AgentPositionCommand::requested, reply, f.now()));
    EXPECT_EQ(w.draft().draftError(), "The requested action does not match this position snapshot.");
    // Neither refusal leaves an event, and the overlay stays open with the answer still in view.
    EXPECT_TRUE(w.events().events().empty());
    EXPECT_EQ(w.router().overlay(), Overlay::agent);

    reply.action = AgentAction{AgentAction::Reverse{*reply.position}};
    ASSERT_TRUE(w.agentCommands().performAgentCommand(AgentPositionCommand::requested, reply, f.now()));
    // Reversing a long of 1 sells 2: one to close it and one to open the short. Reduce-only has to
    // be off, as it would stop the order at the close.
    EXPECT_EQ(w.draft().size(), "2");
    EXPECT_FALSE(w.draft().reduceOnly());
}

TEST(WorkspaceAgent, ARefusedPreparationShowsTheExplanationOrTheGenericText) {
    F f;
    Workspace& w = holding(f);
    // The reply itself is current and matches, so the running trade is the one reason left for the
    // refusal.
    f.fakes.execution->busy_ = true;
    EXPECT_FALSE(w.agentCommands().performAgentCommand(AgentPositionCommand::reduce25, replyOf(f), f.now()));
    EXPECT_EQ(w.draft().draftError(), "Wait for the current trade to finish.");
    EXPECT_TRUE(w.events().events().empty());
}

TEST(WorkspaceAgent, ViewingAPositionSelectsItsMarketAndShowsThePositionsTab) {
    F f;
    Workspace& w = holding(f);
    // The tab, the panel, the overlay and the selected market all start away from what the command
    // should leave, so each check below proves a change.
    w.panels().setActivity(ActivityTab::orders);
    w.panels().setShowActivity(false);
    w.router().setOverlay(Overlay::agent);
    MarketDataServiceTestAccess::select(w.market(), f.marketOf("ETH"));
    ASSERT_TRUE(w.agentCommands().performAgentCommand(AgentPositionCommand::viewPosition, replyOf(f), f.now()));
    EXPECT_EQ(w.market().directory().selected()->coin, "BTC");
    EXPECT_EQ(w.panels().activity(), ActivityTab::positions);
    EXPECT_TRUE(w.panels().showActivity());
    EXPECT_EQ(w.router().overlay(), std::nullopt);
    // Looking at a position prepares nothing, so nothing is recorded.
    EXPECT_TRUE(w.events().events().empty());

    AgentReply foreign = replyOf(f);
    foreign.accountAddress = "0x2222222222222222222222222222222222222222";
    w.draft().setDraftError(std::nullopt);
    EXPECT_FALSE(w.agentCommands().performAgentCommand(AgentPositionCommand::viewPosition, foreign, f.now()));
    // A refused view stays silent in the order ticket, unlike a refused preparation, which writes
    // its reason there.
    EXPECT_EQ(w.draft().draftError(), std::nullopt);
}

TEST(WorkspaceAgent, AQuestionGoesOutWithItsLookupsAndIsRecordedOnceAnswered) {
    F f;
    Workspace& w = f.buildReady();
    f.fakes.agent->busy_ = true;
    w.agentCommands().askAgent("btc funding");
    // While the service is busy the question isn't passed on at all.
    EXPECT_TRUE(f.fakes.agent->asks.empty());
    f.fakes.agent->busy_ = false;
    w.agentCommands().askAgent("btc funding");
    ASSERT_EQ(f.fakes.agent->asks.size(), 1u);
    auto& ask = f.fakes.agent->asks[0];
    EXPECT_EQ(ask.address, kCommandAddress);
    EXPECT_EQ(ask.selected->coin, "BTC");
    // The lookup answers for the selected BTC and gives nothing for ETH, so one coin's mark can't
    // end up on another coin's question.
    EXPECT_EQ(ask.observations.mark("BTC"), 100);
    EXPECT_EQ(ask.observations.mark("ETH"), std::nullopt);
    EXPECT_FALSE(ask.observations.tradeWindow("BTC"));
    EXPECT_TRUE(w.events().events().empty());
    // Stands in for the service finishing. The event is recorded by this callback and not when the
    // question is sent, which the empty list just before it shows.
    ask.onComplete();
    ASSERT_EQ(w.events().events().size(), 1u);
    EXPECT_EQ(w.events().events().front().title, "Agent query");
    EXPECT_EQ(w.events().events().front().detail, "btc funding");
}

} // namespace
} // namespace veltrane
