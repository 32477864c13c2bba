// The assistant from the question field to the order ticket: the real workspace builds its own assistant
// service over the loopback HTTPS venue; the panel shows the reply with the response surface and a
// command on it fills the ticket. Virtual receipt time; the frames are flushed by hand.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "VeltraneApp/assistant/AgentCommandRow.h"
#include "VeltraneApp/assistant/AgentResponseSurface.h"
#include "VeltraneApp/assistant/WorkspaceAgent.h"
#include "VeltraneApp/assistant/AgentCommands.h"
#include "VeltraneApp/assistant/AgentPanel.h"
#include "VeltraneApp/window/WorkspacePresentationView.h"
#include "tests/app/ApplicationFixture.h"
#include "tests/app/WorkspaceCommandFixture.h"
#include "tests/assistant/AgentFixtures.h"

namespace veltrane {
namespace {

using namespace std::chrono_literals;
using test::HTTPTestReply;
using test::settleEvents;
using test::WorkspaceCommandFixture;

using test::kCommandAddress;

// Runs the assistant from a typed question to a filled order draft, with a real workspace and a
// scripted venue. The fixture gives the workspace a long of 0.5 ETH, scripts the same position as
// the account reply, and shows the panel in a window. askInPanel submits the question, waits until
// the agent is idle and flushes a frame, which is when the panel draws the reply. The tests then
// click rows on the surface and read the draft, the panel's preparation error and the workspace's
// recorded events.
std::string accountRequest() { return std::string(R"({"type":"clearinghouseState","user":")") + kCommandAddress + "\"}"; }

std::vector<std::string> rowTitles(const AgentResponseSurface& surface) {
    std::vector<std::string> titles;
    for (const AgentCommandRow* row : surface.commandRows()) titles.push_back(row->title().toStdString());
    return titles;
}

struct AgentEndToEnd : ::testing::Test {
    AgentEndToEnd() {
        // Set before buildReady makes the workspace, since the assistant is built along with it.
        f.realAgent = true;
        w = &f.buildReady();
        // The account holds what the venue will report.
        const std::string entry = test::positionJSON("ETH", "0.5", std::string("1500"));
        // The held position and the scripted reply are parsed from the one entry, so they cannot
        // drift apart.
        test::holdPositions(*w, {Position::fromJSON(JSONValue::parse(entry)["position"])});
        f.venue.script(accountRequest(), HTTPTestReply::json(test::accountJSON({entry})));
        window.resize(700, 900);
        auto* layout = new QVBoxLayout(&window);
        panel = new AgentPanel(agentPieces(*w), ColorScheme::light, ColorSchemeContrast::standard, 1, nullptr,
                               [this] { return f.now(); });
        // The layout makes the panel a child of window, which deletes it; the raw pointer stays
        // valid for the whole test.
        layout->addWidget(panel);
        window.show();
        settleEvents();
    }

    // Asks through the field and runs the answer to its end; the next frame shows it.
    void askInPanel(const std::string& question) {
        panel->field()->setText(QString::fromStdString(question));
        QTest::keyClick(panel->field(), Qt::Key_Return);
        // A failed ASSERT here leaves only this helper, not the calling test, so callers still
        // check panel->surface() for null.
        ASSERT_TRUE(f.runUntil([&] { return !w->agent().busy(); }));
        flush();
    }

    // Delivers the waiting frame and then the Qt events it causes. Until this runs, the panel
    // keeps showing its former state.
    void flush() {
        f.frames.flush();
        settleEvents();
    }

    bool recorded(const std::string& title) const {
        for (const auto& event : w->events().events()) {
            if (event.title == title) return true;
        }
        return false;
    }

    // Declared before window and so destroyed after it: the panel is built from pieces of this
    // workspace and its clock calls f.now().
    WorkspaceCommandFixture f;
    Workspace* w = nullptr;
    QWidget window;
    AgentPanel* panel = nullptr;
};

TEST_F(AgentEndToEnd, AProposedReductionFillsTheTicket) {
    askInPanel("reduce ETH 25%");
    AgentResponseSurface* surface = panel->surface();
    ASSERT_NE(surface, nullptr);
    ASSERT_TRUE(w->agent().reply());
    EXPECT_EQ(w->agent().reply()->source == "Query incomplete", false) << w->agent().reply()->answer;
    EXPECT_TRUE(recorded("Agent query"));
    // A proposed action puts its own preparing row first, followed by the row that only views the
    // position.
    EXPECT_EQ(rowTitles(*surface), (std::vector<std::string>{"Prepare 25% reduction", "View Position"}));
    ASSERT_TRUE(surface->context());
    EXPECT_TRUE(surface->context()->canPrepare) << surface->context()->explanation.value_or("");
    EXPECT_TRUE(surface->explanationLabel()->isHidden());

    QTest::mouseClick(surface->commandRows().front(), Qt::LeftButton);
    EXPECT_EQ(panel->preparationError(), std::nullopt);
    EXPECT_EQ(w->draft().kind(), OrderKind::market);
    // A long is reduced by selling, and reduceOnly keeps the order from opening a short.
    EXPECT_EQ(w->draft().side(), OrderSide::sell);
    EXPECT_EQ(w->draft().size(), "0.125");  // a quarter of 0.5
    EXPECT_TRUE(w->draft().reduceOnly());
    EXPECT_TRUE(recorded("Agent intent prepared"));
}

TEST_F(AgentEndToEnd, AProposedStopTheTicketWouldRefuseSaysSoInTheAnswerAndTheTicket) {
    // The long of 0.5 ETH marked at 2,000: a stop at 4,180 would trigger at once.
    f.liveMarket("ETH", 2000);
    askInPanel("ETH stop loss at 4180");
    AgentResponseSurface* surface = panel->surface();
    ASSERT_NE(surface, nullptr);
    ASSERT_FALSE(surface->commandRows().empty()) << w->agent().reply()->answer;
    QTest::mouseClick(surface->commandRows().front(), Qt::LeftButton);
    flush();
    // The refused stop still fills the draft with its kind and trigger; the refusal is reported
    // beside it, in the same words by the draft and the panel.
    EXPECT_EQ(w->draft().kind(), OrderKind::stop);
    EXPECT_EQ(w->draft().trigger(), "4180");
    const std::optional<std::string> refusal("Trigger must be below the current mark price");
    EXPECT_EQ(w->draft().draftError(), refusal);
    EXPECT_EQ(panel->preparationError(), refusal);
}

TEST_F(AgentEndToEnd, ACommandOnAReplacedReplyIsRefused) {
    askInPanel("reduce ETH 25%");
    AgentResponseSurface* shown = panel->surface();
    ASSERT_NE(shown, nullptr);
    // A newer answer arrives; the panel has not drawn it yet.
    w->agentCommands().askAgent("reduce ETH 50%");
    ASSERT_TRUE(f.runUntil([&] { return !w->agent().busy() && w->agent().reply(); }));
    // No flush has run, so the old surface is still up while the agent already holds the 50%
    // reply. This gap is what the click below needs.
    ASSERT_EQ(panel->surface(), shown);
    QTest::mouseClick(shown->commandRows().front(), Qt::LeftButton);
    EXPECT_EQ(panel->preparationError(),
              std::optional<std::string>("This query response was replaced. Use the actions on the current response."));
    EXPECT_FALSE(recorded("Agent intent prepared"));
}

TEST_F(AgentEndToEnd, TheContextFollowsTimeAndTheAccountInPlace) {
    askInPanel("reduce ETH 25%");
    AgentResponseSurface* surface = panel->surface();
    ASSERT_NE(surface, nullptr);
    // A copy, so the later comparison is against the first row pointers and would notice rebuilt
    // rows.
    const std::vector<AgentCommandRow*> rows = surface->commandRows();

    // 16 s after the question: the tick marks it expired, the surface stays and explains.
    f.clock->advance(16s, [this] { f.loop.poll(); });
    w->agent().tick(f.now());
    flush();
    ASSERT_EQ(panel->surface(), surface);
    EXPECT_EQ(surface->commandRows(), rows);
    EXPECT_EQ(surface->explanationLabel()->text().toStdString(),
              "This query snapshot is older than 15 seconds. Run the query again before preparing an action.");
    EXPECT_FALSE(rows[0]->isEnabled());
    // Viewing does not depend on a fresh snapshot, so only the preparing row goes dead with age.
    EXPECT_TRUE(rows[1]->isEnabled());
    QTest::mouseClick(rows[0], Qt::LeftButton);
    EXPECT_FALSE(recorded("Agent intent prepared"));

    // Another account watched: the first explanation wins and nothing may run.
    AccountServiceTestAccess::setWatched(w->account(), "0x2222222222222222222222222222222222222222", {});
    flush();
    ASSERT_EQ(panel->surface(), surface);
    EXPECT_EQ(surface->explanationLabel()->text().toStdString(), "The observed account changed. Run the query again.");
    // The view row outlived the expiry but not the account change: the position belongs to an
    // account no longer watched.
    for (AgentCommandRow* row : rows) EXPECT_FALSE(row->isEnabled());
}

TEST_F(AgentEndToEnd, TheFieldCutsAPasteAtTheQuestionBound) {
    panel->field()->setText(QString(5'000, QLatin1Char('x')));
    EXPECT_EQ(panel->field()->text().size(), WorkspaceAgent::kMaximumQuestionLength);
    panel->field()->clear();
    // The field is cleared first, so this checks insertion on its own, apart from the setText path
    // above.
    panel->field()->insert(QString(1'500, QLatin1Char('y')));
    EXPECT_EQ(panel->field()->text().size(), WorkspaceAgent::kMaximumQuestionLength);
}

} // namespace
} // namespace veltrane
