/*
 * Checks how the order draft's fields, its refusal text and the order preview change together.
 * Each test builds a workspace from the fixture, acts through the draft's setters or the ticket
 * commands, and reads the result from the draft, the placement, the order focus or the stored
 * settings. Test access puts a preview, a sizing or the placing flag in place directly, so that a
 * rule can be tested without running an order. Some tables run all rows on one workspace, where a
 * row either builds on the one before or resets the draft first.
 */
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VeltraneCore/text/l10n/Workspace.h"
#include "tests/app/WorkspaceStateFixture.h"
#include "VeltraneApp/workspace/WorkspaceTicketCommands.h"

namespace veltrane {
namespace {

using Access = WorkspaceTestAccess;
using test::WorkspaceStateFixture;

// Only the ID is filled in: the tests ask whether a preview is present, not what it contains.
OrderIntent someIntent() {
    OrderIntent intent;
    intent.id = randomUUID();
    return intent;
}

using test::holdPositions;
using test::positionOf;

TEST(WorkspaceDraft, SlippageIsKeptOnlyWhenAcceptableAndAChangeDropsTheReview) {
    WorkspaceStateFixture f;
    Workspace& w = f.buildOnFile();
    struct Row {
        const char* typed;
        std::optional<std::string> stored;  // "marketSlippagePercent" afterwards
        bool previewKept;
    };
    // The rows run in sequence on one workspace. The first "1" is a change and drops the preview,
    // the second is none and keeps it. "25" and "abc" become the typed text and drop the preview
    // too, but the stored value stays "1" until "10" is accepted.
    const Row rows[] = {
        {"0.5", std::nullopt, true},  // the same text: no change, nothing stored
        {"1", "1", false},
        {"1", "1", true},
        {"25", "1", false},
        {"abc", "1", false},
        {"10", "10", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        // Preview and error are put back for each row, so that their absence afterwards can only
        // come from this row's change.
        Access::setPreview(w, someIntent(), "0xabc");
        w.draft().setDraftError("an earlier refusal");
        w.ticketCommands().setSlippagePercent(row.typed);
        EXPECT_EQ(w.draft().slippagePercent(), row.typed);
        EXPECT_EQ(f.stored("marketSlippagePercent"), row.stored);
        EXPECT_EQ(w.placement().preview().has_value(), row.previewKept);
        EXPECT_EQ(w.draft().draftError().has_value(), row.previewKept);
    }
}

TEST(WorkspaceDraft, ChangeRulesKeepEntryProtectionAndReduceOnlyApart) {
    WorkspaceStateFixture f;
    Workspace& w = f.buildOnFile();
    struct Row {
        const char* name;
        std::function<void(Workspace&)> change;
        bool entryTPSL;
        bool reduceOnly;
        bool errorCleared;
    };
    // Two rows set what is already set, the market kind and no modified order. They show that the
    // error is cleared by a real change and not by the mere call.
    const std::vector<Row> rows = {
        {"take-profit kind", [](Workspace& w) { w.draft().setKind(OrderKind::takeProfit); }, false, false, true},
        {"stop kind", [](Workspace& w) { w.draft().setKind(OrderKind::stop); }, false, false, true},
        {"limit kind", [](Workspace& w) { w.draft().setKind(OrderKind::limit); }, true, false, true},
        {"the same kind", [](Workspace& w) { w.draft().setKind(OrderKind::market); }, true, false, false},
        {"reduce-only on", [](Workspace& w) { w.draft().setReduceOnly(true); }, false, true, true},
        {"position guard", [](Workspace& w) { w.draft().setPositionGuard(PositionIntentGuard("BTC", "1", PositionIntentPurpose::close)); }, false, false, true},
        {"modified order", [](Workspace& w) { w.draft().setModifyOID(7); }, false, false, true},
        {"no modified order", [](Workspace& w) { w.draft().setModifyOID(std::nullopt); }, true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Entry protection comes after the other resets, because a trigger kind, a guard, a
        // modified order or reduce-only left by the previous row would have switched it off. The
        // error comes last, since changes made by the setters clear it.
        w.draft().setKind(OrderKind::market);
        w.draft().setPositionGuard(std::nullopt);
        w.draft().setModifyOID(std::nullopt);
        w.draft().setReduceOnly(false);
        w.draft().setEntryTPSLEnabled(true);
        w.draft().setDraftError("shown");
        row.change(w);
        EXPECT_EQ(w.draft().entryTPSLEnabled(), row.entryTPSL);
        EXPECT_EQ(w.draft().reduceOnly(), row.reduceOnly);
        EXPECT_EQ(!w.draft().draftError().has_value(), row.errorCleared);
    }
    // Entry protection switched on takes reduce-only off.
    w.draft().setReduceOnly(true);
    w.draft().setEntryTPSLEnabled(true);
    EXPECT_FALSE(w.draft().reduceOnly());
}

TEST(WorkspaceDraft, TheErrorGoesWhenTheTextItNamesChanges) {
    WorkspaceStateFixture f;
    Workspace& w = f.buildOnFile();
    struct Row {
        const char* name;
        std::function<void(Workspace&, const std::string&)> type;
    };
    const std::vector<Row> rows = {
        {"size", [](Workspace& w, const std::string& v) { w.draft().setSize(v); }},
        {"price", [](Workspace& w, const std::string& v) { w.draft().setPrice(v); }},
        {"trigger", [](Workspace& w, const std::string& v) { w.draft().setTrigger(v); }},
        {"take profit", [](Workspace& w, const std::string& v) { w.draft().setEntryTakeProfit(v); }},
        {"stop loss", [](Workspace& w, const std::string& v) { w.draft().setEntryStopLoss(v); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The setter keeps even text that is no number, so "abc" is in place before the error is
        // set. What counts later is whether the text differs, not whether it is valid.
        row.type(w, "abc");
        w.draft().setDraftError("Notional must be a positive decimal number");
        // The same text again (a redraw writing the field back) is no change and keeps the refusal.
        row.type(w, "abc");
        EXPECT_EQ(w.draft().draftError(), "Notional must be a positive decimal number");
        row.type(w, "5");
        EXPECT_EQ(w.draft().draftError(), std::nullopt);
    }
}

TEST(WorkspaceDraft, ABookPriceOfTheSelectedFreshBookMakesALimitOrderAndFocusesTheTicket) {
    WorkspaceStateFixture f;
    Workspace& w = f.buildOnFile();
    // Hidden first, so that the check further down shows the command itself bringing the panel
    // back and storing that.
    w.panels().setShowTradingPanel(false);

    // No book published yet, then a book of another coin.
    w.ticketCommands().useBookPrice("99", "BTC");
    EXPECT_EQ(w.draft().price(), "");
    EXPECT_EQ(w.draft().draftError(), L10n::Workspace::waitingForAFreshOrderBook());
    f.freshBook("BTC");
    w.draft().setDraftError(std::nullopt);
    // The fresh book is for BTC, so a price said to come from ETH is refused with the same text as
    // when there is no book.
    w.ticketCommands().useBookPrice("99", "ETH");
    EXPECT_EQ(w.draft().price(), "");
    EXPECT_EQ(w.draft().draftError(), "Waiting for a fresh order book");

    w.draft().setDraftError(std::nullopt);
    w.draft().setKind(OrderKind::stop);
    // Kept for comparison: a new token shows that a new focus request was made.
    const auto token = w.orderFocus().token();
    w.ticketCommands().useBookPrice("99", "BTC");
    EXPECT_EQ(w.draft().price(), "99");
    EXPECT_EQ(w.draft().kind(), OrderKind::limit);
    EXPECT_EQ(w.draft().draftError(), std::nullopt);
    EXPECT_TRUE(w.orderFocus().pending());
    EXPECT_EQ(w.orderFocus().target(), WorkspaceWindowRole::main);
    EXPECT_NE(w.orderFocus().token(), token);
    EXPECT_TRUE(w.panels().showTradingPanel());
    EXPECT_EQ(f.stored("workspace.mainnet.showTradingPanel"), "true");

    // With the entire position chosen the kind stays and the trigger executes as a limit.
    w.draft().setKind(OrderKind::takeProfit);
    Access::setProtectionSizing(w, ProtectionSizing::entirePosition);
    w.ticketCommands().useBookPrice("98", "BTC");
    EXPECT_EQ(w.draft().kind(), OrderKind::takeProfit);
    EXPECT_EQ(w.draft().triggerExecution(), TriggerExecution::limit);

    // While an order is placed nothing changes and nothing is shown.
    Access::setPlacingOrder(w, true);
    // ETH has no fresh book, so without the placing check this call would set the waiting error.
    // Price "98" and an empty error show that the command stops before looking at the book.
    w.ticketCommands().useBookPrice("97", "ETH");
    EXPECT_EQ(w.draft().price(), "98");
    EXPECT_EQ(w.draft().draftError(), std::nullopt);
}

TEST(WorkspaceDraft, ABookSizeIsInBaseUnitsAndRefusedForTheEntirePosition) {
    WorkspaceStateFixture f;
    Workspace& w = f.buildOnFile();
    // Refused before the book is looked at: there is none yet.
    Access::setProtectionSizing(w, ProtectionSizing::entirePosition);
    w.ticketCommands().useBookSize("3", "BTC");
    EXPECT_EQ(w.draft().draftError(), "Choose Fixed quantity before changing protection size.");
    EXPECT_EQ(w.draft().size(), "");

    Access::setProtectionSizing(w, ProtectionSizing::fixed);
    f.freshBook("BTC");
    w.draft().setDraftError(std::nullopt);
    // Unlike a book price, a book size makes no focus request; it fills the field and sets the
    // unit to the base coin.
    w.ticketCommands().useBookSize("3", "BTC");
    EXPECT_EQ(w.draft().size(), "3");
    EXPECT_FALSE(w.draft().isUSD());
    EXPECT_FALSE(w.orderFocus().pending());
}

TEST(WorkspaceDraft, ChangingSideDropsTheReviewAndAPositionActionsGuard) {
    WorkspaceStateFixture f;
    Workspace& w = f.buildOnFile();
    Access::setPreview(w, someIntent(), "0xabc");
    w.ticketCommands().selectOrderSide(OrderSide::buy);  // the current side
    EXPECT_TRUE(w.placement().preview().has_value());

    // The preview from the start of the test is still there, as choosing the current side kept it.
    // The change to sell must now drop it together with its address, the guard and reduce-only.
    w.draft().setPositionGuard(PositionIntentGuard("BTC", "1", PositionIntentPurpose::close));
    w.draft().setReduceOnly(true);
    w.ticketCommands().selectOrderSide(OrderSide::sell);
    EXPECT_EQ(w.draft().side(), OrderSide::sell);
    EXPECT_EQ(w.draft().positionGuard(), std::nullopt);
    EXPECT_FALSE(w.draft().reduceOnly());
    EXPECT_EQ(w.placement().preview(), std::nullopt);
    EXPECT_EQ(w.placement().previewAddress(), std::nullopt);

    // The side cannot be changed while the entire position is chosen, so the draft stays at sell.
    Access::setProtectionSizing(w, ProtectionSizing::entirePosition);
    w.ticketCommands().selectOrderSide(OrderSide::buy);
    EXPECT_EQ(w.draft().side(), OrderSide::sell);
}

TEST(WorkspaceDraft, EntirePositionSizingOnlyForTheUnchangedPosition) {
    const std::string changed = "Position changed or expired. Prepare the protection again.";
    struct Row {
        const char* name;
        std::vector<Position> positions;
        bool fresh;
        bool underReview;
        bool applied;
    };
    // The guard below is made for a size of -2.5, so a position of -3 no longer matches it. The
    // last two rows hold the matching position and fail only because the account is stale or a
    // preview is present.
    const std::vector<Row> rows = {
        {"unchanged", {positionOf("BTC", "-2.5", 7)}, true, false, true},
        {"grown since", {positionOf("BTC", "-3", 7)}, true, false, false},
        {"closed", {}, true, false, false},
        {"stale account", {positionOf("BTC", "-2.5", 7)}, false, false, false},
        {"under review", {positionOf("BTC", "-2.5", 7)}, true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WorkspaceStateFixture f;
        Workspace& w = f.buildOnFile();
        holdPositions(w, row.positions, row.fresh);
        w.draft().setPositionGuard(PositionIntentGuard("BTC", "-2.5", PositionIntentPurpose::protect));
        if (row.underReview) Access::setPreview(w, someIntent(), "0xabc");
        // A known size other than the position's, so that a refusal can be seen to leave the field
        // untouched.
        w.draft().setSize("1");
        EXPECT_EQ(w.ticketCommands().setProtectionSizing(ProtectionSizing::entirePosition), row.applied);
        if (row.applied) {
            // The position is short at -2.5, while the order size is its absolute value;
            // reduce-only and the position's leverage of 7 are taken over with it.
            EXPECT_EQ(w.draft().size(), "2.5");
            EXPECT_FALSE(w.draft().isUSD());
            EXPECT_TRUE(w.draft().reduceOnly());
            EXPECT_EQ(w.draft().leverage(), 7);
            EXPECT_EQ(w.draft().protectionSizing(), ProtectionSizing::entirePosition);
            EXPECT_EQ(w.draft().draftError(), std::nullopt);
        } else {
            EXPECT_EQ(w.draft().size(), "1");
            EXPECT_EQ(w.draft().protectionSizing(), ProtectionSizing::fixed);
            EXPECT_EQ(w.draft().draftError(), changed);
        }
    }
}

TEST(WorkspaceDraft, NewOrderKeepsTheTradeParameters) {
    WorkspaceStateFixture f;
    Workspace& w = f.buildOnFile();
    w.draft().setSide(OrderSide::sell);
    w.draft().setKind(OrderKind::limit);
    w.draft().setPrice("99");
    w.draft().setLeverage(5);
    w.draft().setEntryTPSLEnabled(true);
    w.draft().setEntryTakeProfit("120");
    w.draft().setEntryStopLoss("80");
    w.draft().setSize("2");
    // Guard and reduce-only are set after entry protection, because switching that on would take
    // reduce-only off again. The new order is expected to drop the guard but keep reduce-only.
    w.draft().setPositionGuard(PositionIntentGuard("BTC", "1", PositionIntentPurpose::close));
    w.draft().setReduceOnly(true);
    w.ticketCommands().newOrder();
    EXPECT_EQ(w.draft().side(), OrderSide::sell);
    EXPECT_EQ(w.draft().kind(), OrderKind::limit);
    EXPECT_EQ(w.draft().price(), "99");
    EXPECT_EQ(w.draft().leverage(), 5);
    EXPECT_TRUE(w.draft().reduceOnly());
    EXPECT_EQ(w.draft().size(), "");
    EXPECT_EQ(w.draft().entryTakeProfit(), "");
    EXPECT_EQ(w.draft().entryStopLoss(), "");
    EXPECT_EQ(w.draft().positionGuard(), std::nullopt);
}

} // namespace
} // namespace veltrane
