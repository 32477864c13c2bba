// The order inspection model: paging with a history of cursors, what an edit of side or price
// blocks, the issue each failure becomes, and which answers of a loader the test holds open may land.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "VeltraneApp/book/L4OrderInspectionModel.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/app/L4ModelTestSupport.h"

using namespace veltrane;
using namespace veltrane::test;

namespace {

using Model = L4OrderInspectionModel;
using InspectionIssue = Model::Issue;
using Side = L4OrderIdentity::Side;
using IC = L4OrderInspectionError::Case;
using Page = L4OrderInspectionPage;
using Request = L4OrderInspectionRequest;

// Drives the model through a loader whose answers stay open, so a test can look at the model
// between the question and the answer. Rig ties model, loader and loop together: start launches a
// step up to its load, the test completes or fails the last answer, and finish runs the loop until
// the task ends, while run does all of this at once. pageFor derives the answer from the request,
// so target, cursor and revision agree unless a case wants a mismatch. Tests that expect no change
// compare an Observed value or the loader's call count from before with the one after.
const L4LevelRevision kRevision{1, 2, 3};
// Differs from kRevision in each number. The failure table uses it to make a page that is right in
// all but its revision.
const L4LevelRevision kOtherRevision{9, 9, 9};

// A valid answer to `request`: 250 orders rest at the level (none listed), and the page ends after
// order `after` + 100 unless `last`.
Page pageFor(const Request& request, bool last = false, const L4LevelRevision& revision = kRevision) {
    const L4OrderInspectionTarget& target = request.target();
    // A request without a cursor asks for the first page, so counting starts at 0. The first
    // answer then ends after order 100, and the request made with that cursor gets a page ending
    // after 200.
    const std::uint64_t after = request.cursor() ? request.cursor()->afterOID : 0;
    L4OrderPage page;
    page.coin = "BTC";
    page.side = target.side();
    page.price = target.price();
    page.height = 10;
    page.time = 100;
    page.levelRevision = revision;
    // The total stays 250 however far the cursor has moved. Paging ends by a missing nextCursor
    // and not by this count: the deep-history test goes forward 20,000 times on pages that all
    // claim 250 orders.
    page.totalOrderCount = 250;
    page.totalSize = Decimal(250);
    // The cursor repeats the page's own side, price and revision. A cursor of another level would
    // not belong to the page that carries it.
    if (!last) page.nextCursor = L4OrderPageCursor{NetworkEnvironment::mainnet, "BTC", target.side(), target.price(),
                                                   revision, after + 100};
    // The stamp repeats the page's time 100 and height 10 and takes the connection from the
    // request's target, so the parts of one answer agree with each other.
    return Page{target, MarketDataStamp(100, 1, target.connectionID(), 1, MarketDataCursor{10, std::nullopt}), page};
}

// Takes the request by value because a coroutine keeps its parameters in its own frame; a
// reference could dangle once the caller has gone on. It serves the test that needs thousands of
// pages and has no use for holding each answer.
Task<Page> answerAtOnce(Request request) { co_return pageFor(request); }

// Member order matters: the model is built from target, load and frames, so it is declared after
// them and destroyed before them.
struct Rig {
    StandInMainLoop& loop = StandInMainLoop::make();
    FrameChanges frames;
    HeldLoader<Request, Page> load;
    L4OrderInspectionTarget target{l4Provenance(randomUUID()), Side::bid, Decimal(100)};
    Model model{target, load.loader(), frames};

    // The destructor body runs before any member is destroyed, so reads a test left open are
    // released while model and loader still exist.
    ~Rig() { load.releaseAll(loop); }

    // Starts a step and runs until it asks the loader or ends.
    TaskHandle start(Task<void> (Model::*step)()) {
        // Counted before the start, because the step may ask the loader at once. A step that the
        // model refuses never raises the count, and for it the wait ends through isFinished.
        const std::size_t before = load.count();
        // The lambda is no coroutine; it only hands on the task of the member function. The step
        // therefore works on the model itself, which has to outlive the task.
        TaskHandle task = startOn(loop, [m = &model, step] { return (m->*step)(); });
        EXPECT_TRUE(loop.runUntil([&] { return load.count() > before || task.isFinished(); }));
        return task;
    }
    void finish(const TaskHandle& task) {
        EXPECT_TRUE(loop.runUntil([&] { return task.isFinished(); }));
        // A failed or cancelled load shows up in the model's issue. The step's own task must still
        // end without an error.
        EXPECT_FALSE(task.error());
    }
    // A whole step; a read it starts gets the page for its request.
    void run(Task<void> (Model::*step)(), bool last = false) {
        const std::size_t before = load.count();
        const TaskHandle task = start(step);
        // Answers only when this step asked. After a refused step, last() would be an earlier
        // request or none at all, and completing it would be wrong.
        if (load.count() > before) load.last().answer.complete(pageFor(load.last().request, last));
        finish(task);
    }

    // The shown page is known by the cursor it was read at, not by its content. Equality covers
    // every field, so a field added here tightens all the comparisons that use it.
    struct Observed {
        std::optional<std::uint64_t> pageAfter;  // the cursor position the shown page was read at
        std::int64_t pageNumber;
        std::size_t history;
        bool busy;
        std::optional<InspectionIssue> issue;
        bool operator==(const Observed&) const = default;
    };
    Observed observed() const {
        std::optional<std::uint64_t> after;
        // Tells no page (empty) from the first page (0), which has no cursor either. After a
        // refresh the value is 0, after one step forward 100.
        if (model.page()) after = model.currentCursor() ? model.currentCursor()->afterOID : 0;
        return Observed{after, model.pageNumber(), model.history().size(), model.busy(), model.issue()};
    }
};

TEST(L4OrderInspectionModelTests, StartsAtTheTargetsLevelWithNothingRead) {
    Rig r;
    EXPECT_EQ(r.model.side(), Side::bid);
    EXPECT_EQ(r.model.price(), "100");
    EXPECT_EQ(r.model.pageNumber(), 1);
    EXPECT_FALSE(r.model.page());
    EXPECT_FALSE(r.model.busy());
    EXPECT_FALSE(r.model.issue());
    EXPECT_FALSE(r.model.canNavigate());
    // The price text is written out in plain digits, 0.00012 and not 1.2E-4. The text has to be
    // readable by setPrice's rules too, and those refuse an exponent, as the next test shows with
    // 1e3.
    const Model small(L4OrderInspectionTarget(l4Provenance(randomUUID()), Side::ask, *Decimal::parse("1.2E-4")),
                      r.load.loader(), r.frames);
    EXPECT_EQ(small.price(), "0.00012");
    EXPECT_EQ(small.side(), Side::ask);
}

TEST(L4OrderInspectionModelTests, APriceThatIsNotAPositiveNumberReadsNothing) {
    // Three kinds of text are refused: no number at all, numbers that are not above zero, and
    // spellings that are too loose, such as an exponent, a leading space or a trailing point. A
    // fresh Rig per text keeps the issue of one from passing for that of the next.
    for (const char* price : {"abc", "0", "0.000", "-5", "", "1e3", " 100", "100."}) {
        Rig r;
        r.model.setPrice(price);
        r.run(&Model::refresh);
        EXPECT_EQ(r.model.issue(), InspectionIssue::invalidPrice) << price;
        EXPECT_EQ(r.load.count(), 0U) << price;
        EXPECT_FALSE(r.model.busy()) << price;
    }
}

TEST(L4OrderInspectionModelTests, RefreshNextAndPreviousMoveThroughTheHistory) {
    Rig r;
    r.model.setSide(Side::ask);
    r.model.setPrice("101.50");
    r.run(&Model::refresh);
    ASSERT_TRUE(r.model.page());
    EXPECT_EQ(r.model.page()->target.side(), Side::ask);
    EXPECT_EQ(r.model.page()->target.price(), *Decimal::parse("101.5"));
    // Editing side and price moves the target to another level but leaves it on the same
    // connection.
    EXPECT_EQ(r.model.page()->target.connectionID(), r.target.connectionID());
    EXPECT_FALSE(r.load.last().request.cursor());
    EXPECT_EQ(r.model.pageNumber(), 1);
    EXPECT_TRUE(r.model.history().empty());
    EXPECT_FALSE(r.model.currentCursor());
    EXPECT_TRUE(r.model.canGoForward());

    // A copy, since the next step replaces the page this cursor sits in.
    const auto firstNext = r.model.page()->page.nextCursor;
    r.run(&Model::next);
    EXPECT_EQ(r.load.last().request.cursor(), firstNext);
    // The revision of the shown page travels with the request for the following one, so both can
    // be held to the same state of the level.
    EXPECT_EQ(r.load.last().request.expectedLevelRevision(), kRevision);
    EXPECT_EQ(r.load.last().request.limit(), 100);
    EXPECT_EQ(r.model.pageNumber(), 2);
    ASSERT_EQ(r.model.history().size(), 1U);
    // The history holds the cursors of the pages before the shown one, and the first page's entry
    // is empty. The page number is therefore the history's size plus one.
    EXPECT_FALSE(r.model.history()[0]);
    EXPECT_EQ(r.model.currentCursor(), firstNext);

    r.run(&Model::next);
    EXPECT_EQ(r.model.pageNumber(), 3);
    EXPECT_EQ(r.model.history().back(), firstNext);
    // On page 3 the history is {none, 100} and the current cursor 200. Going back reads at the
    // last entry, 100, and removes it from the history.
    EXPECT_EQ(r.model.currentCursor()->afterOID, 200U);

    r.run(&Model::previous);
    EXPECT_EQ(r.load.last().request.cursor(), firstNext);
    EXPECT_EQ(r.model.pageNumber(), 2);
    EXPECT_EQ(r.model.currentCursor(), firstNext);
    r.run(&Model::previous);
    EXPECT_FALSE(r.load.last().request.cursor());
    EXPECT_EQ(r.model.pageNumber(), 1);
    EXPECT_TRUE(r.model.history().empty());
    EXPECT_FALSE(r.model.currentCursor());

    // No page before the first.
    const std::size_t calls = r.load.count();
    // On page 1 the history is empty, so there is no cursor to go back to and the step ends
    // without asking the loader.
    r.run(&Model::previous);
    EXPECT_EQ(r.load.count(), calls);
}

TEST(L4OrderInspectionModelTests, ARefreshAfterPagingStartsOverOnlyWhenItSucceeds) {
    for (const bool succeeds : {true, false}) {
        Rig r;
        r.run(&Model::refresh);
        for (int i = 0; i < 3; ++i) r.run(&Model::next);
        ASSERT_EQ(r.model.pageNumber(), 4);
        // Started by hand and not with run, because run can only answer with a page and one round
        // needs a failure.
        const TaskHandle task = r.start(&Model::refresh);
        if (succeeds) {
            r.load.last().answer.complete(pageFor(r.load.last().request));
        } else {
            r.load.last().answer.fail(L4OrderInspectionError(IC::unavailable));
        }
        r.finish(task);
        // A failed refresh leaves the reader on page 4 with its three history entries, so the
        // model must not reset its place before the answer has arrived.
        EXPECT_EQ(r.model.pageNumber(), succeeds ? 1 : 4);
        EXPECT_EQ(r.model.history().size(), succeeds ? 0U : 3U);
        EXPECT_EQ(r.model.issue(), succeeds ? std::nullopt : std::optional(InspectionIssue::unavailable));
        EXPECT_EQ(r.model.currentCursor().has_value(), !succeeds);
    }
}

TEST(L4OrderInspectionModelTests, TheLastPageAndAFullHistoryStopGoingForward) {
    Rig r;
    r.run(&Model::refresh, true);
    EXPECT_TRUE(r.model.canNavigate());
    // The two questions differ: the page is current, so navigation is allowed, but it has no
    // nextCursor and so no way forward.
    EXPECT_FALSE(r.model.canGoForward());
    const std::size_t calls = r.load.count();
    r.run(&Model::next);
    EXPECT_EQ(r.load.count(), calls);

    // 20000 pages forward from the first: the history is full.
    Model deep(r.target, answerAtOnce, r.frames);
    // This lambda is itself a coroutine, and its capture stays in the closure, not in the
    // coroutine's frame. The closure must live until the task has ended.
    const TaskHandle task = startOn(r.loop, [m = &deep]() -> Task<void> {
        co_await m->refresh();
        // The second condition ends the loop early if the limit is lower than 20,000; the history
        // size checked below would then fall short.
        for (int i = 0; i < 20'000 && m->canGoForward(); ++i) co_await m->next();
    });
    r.finish(task);
    EXPECT_EQ(deep.history().size(), 20'000U);
    EXPECT_EQ(deep.pageNumber(), 20'001);
    // The page still names a next one, so going forward is refused because of the full history and
    // not because the level has ended.
    EXPECT_TRUE(deep.page()->page.nextCursor);
    EXPECT_TRUE(deep.canNavigate());
    EXPECT_FALSE(deep.canGoForward());
}

TEST(L4OrderInspectionModelTests, AnEditedSideOrPriceBlocksPagingUntilARefresh) {
    struct Row {
        const char* name;
        std::function<void(Model&)> edit;
        bool blocks;
    };
    const Row rows[] = {
        {"another price", [](Model& m) { m.setPrice("99"); }, true},
        {"a price that does not read", [](Model& m) { m.setPrice("9x"); }, true},
        {"the other side", [](Model& m) { m.setSide(Side::ask); }, true},
        {"the same price written otherwise", [](Model& m) { m.setPrice("100.00"); }, false},
    };
    for (const Row& row : rows) {
        Rig r;
        r.run(&Model::refresh);
        r.run(&Model::next);
        r.run(&Model::next);
        ASSERT_EQ(r.model.pageNumber(), 3);
        row.edit(r.model);
        // The edit is compared with the shown page by value. 100.00 equals 100 and blocks nothing,
        // while text that does not read as a price blocks like another price.
        EXPECT_EQ(r.model.canNavigate(), !row.blocks) << row.name;
        if (!row.blocks) continue;
        EXPECT_FALSE(r.model.canGoForward()) << row.name;
        const std::size_t calls = r.load.count();
        r.run(&Model::next);
        r.run(&Model::previous);
        EXPECT_EQ(r.load.count(), calls) << row.name;
        EXPECT_EQ(r.model.pageNumber(), 3) << row.name;
        // With 9x in the price field a refresh would end in invalidPrice, so this row has no
        // recovery to check. Building a std::string compares the text and not the pointers.
        if (row.name == std::string("a price that does not read")) continue;
        r.run(&Model::refresh);
        // The refresh reads the edited level from its first page. The place reached at the old
        // level, page 3, does not carry over.
        EXPECT_EQ(r.model.pageNumber(), 1) << row.name;
        EXPECT_TRUE(r.model.canNavigate()) << row.name;
    }
}

TEST(L4OrderInspectionModelTests, EachFailureBecomesItsIssueAndKeepsThePage) {
    struct Row {
        const char* name;
        std::function<void(Rig&)> answer;
        InspectionIssue issue;
    };
    // Generic because the table fails with two unrelated error types. The inner lambda keeps its
    // own copy of the error, since it is called long after this one has returned.
    auto failing = [](auto error) {
        return [error](Rig& r) { r.load.last().answer.fail(error); };
    };
    // Several causes share the issue unavailable, cancellation among them. In the last two rows
    // the loader succeeds, so there the model itself has to compare the page with what it asked
    // for.
    const Row rows[] = {
        {"changed context", failing(L4OrderInspectionError(IC::changedContext)), InspectionIssue::changedContext},
        {"invalid target", failing(L4OrderInspectionError(IC::invalidTarget)), InspectionIssue::invalidPrice},
        {"changed level", failing(L4OrderInspectionError(IC::changedLevel)), InspectionIssue::changedLevel},
        {"unsupported source", failing(L4OrderInspectionError(IC::unsupportedSource)), InspectionIssue::unavailable},
        {"unavailable", failing(L4OrderInspectionError(IC::unavailable)), InspectionIssue::unavailable},
        {"invalid response", failing(L4OrderInspectionError(IC::invalidResponse)), InspectionIssue::unavailable},
        {"cancellation", failing(CancellationError()), InspectionIssue::unavailable},
        {"a page of another revision than the shown one",
         [](Rig& r) { r.load.last().answer.complete(pageFor(r.load.last().request, false, kOtherRevision)); },
         InspectionIssue::changedLevel},
        {"a page of another level",
         [](Rig& r) {
             const Request& asked = r.load.last().request;
             // Builds a page that is consistent in itself but rests at price 99 where 100 was
             // asked. It counts as unavailable and not as changedLevel, which stands for another
             // revision of the right level.
             const Request other(asked.target().changing(Side::bid, Decimal(99)), std::nullopt, std::nullopt, 100);
             r.load.last().answer.complete(pageFor(other));
         },
         InspectionIssue::unavailable},
    };
    for (const Row& row : rows) {
        Rig r;
        r.run(&Model::refresh);
        r.run(&Model::next);
        const auto shown = r.observed();
        const TaskHandle task = r.start(&Model::next);
        EXPECT_TRUE(r.model.busy()) << row.name;
        row.answer(r);
        r.finish(task);
        EXPECT_EQ(r.model.issue(), row.issue) << row.name;
        EXPECT_FALSE(r.model.busy()) << row.name;
        // Only the issue may differ from the state before the read. Page, number, history and busy
        // must all be as they were on page 2.
        auto expected = shown;
        expected.issue = row.issue;
        EXPECT_EQ(r.observed(), expected) << row.name;
        // An issue blocks paging even though the page is still shown, so the way on is a refresh.
        EXPECT_FALSE(r.model.canNavigate()) << row.name;
        // A refresh clears the issue at its start.
        const TaskHandle again = r.start(&Model::refresh);
        // Checked while the answer is still open. A model that cleared the issue only on success
        // would fail here.
        EXPECT_FALSE(r.model.issue()) << row.name;
        r.load.last().answer.complete(pageFor(r.load.last().request));
        r.finish(again);
    }
}

TEST(L4OrderInspectionModelTests, AReadOvertakenByTheSheetChangesNothingWhenItReturns) {
    struct Row {
        const char* name;
        std::function<void(Model&)> meanwhile;
        std::optional<InspectionIssue> issue;
    };
    const Row rows[] = {
        {"context changed", [](Model& m) { m.contextChanged(); }, InspectionIssue::changedContext},
        {"book unavailable", [](Model& m) { m.bookUnavailable(); }, InspectionIssue::unavailable},
        {"stopped", [](Model& m) { m.stop(); }, std::nullopt},
    };
    for (const bool fails : {false, true}) {
        for (const Row& row : rows) {
            Rig r;
            r.run(&Model::refresh);
            const TaskHandle task = r.start(&Model::next);
            row.meanwhile(r.model);
            // The model is free at once, although the loader has not answered yet and the task is
            // still waiting.
            EXPECT_FALSE(r.model.busy()) << row.name;
            EXPECT_EQ(r.model.issue(), row.issue) << row.name;
            // Taken after the interruption, so its own effect is part of the baseline and only
            // what the late answer does could show.
            const auto before = r.observed();
            if (fails) {
                // No row expects changedLevel, so a failure that wrongly landed could not hide
                // behind an issue already set. A page that wrongly landed would move the number
                // from 1 to 2.
                r.load.last().answer.fail(L4OrderInspectionError(IC::changedLevel));
            } else {
                r.load.last().answer.complete(pageFor(r.load.last().request));
            }
            r.finish(task);
            EXPECT_EQ(r.observed(), before) << row.name << (fails ? ", failing" : "");
        }
    }
}

TEST(L4OrderInspectionModelTests, AStoppedModelReadsNothingMore) {
    Rig r;
    r.run(&Model::refresh);
    r.run(&Model::next);
    r.model.stop();
    const std::size_t calls = r.load.count();
    // Stopping is final for all three steps. Even a refresh, which gets the model out of an issue,
    // no longer asks the loader, yet the page last read stays on view.
    r.run(&Model::refresh);
    r.run(&Model::next);
    r.run(&Model::previous);
    EXPECT_EQ(r.load.count(), calls);
    EXPECT_TRUE(r.model.page());
    EXPECT_EQ(r.model.pageNumber(), 2);
}

TEST(L4OrderInspectionModelTests, AStepWhileAReadRunsDoesNothing) {
    Rig r;
    r.run(&Model::refresh);
    const TaskHandle first = r.start(&Model::next);
    // Each of these must end while the first read is still open: finish waits for the second task
    // alone, so a step that queued behind the first would never get there.
    for (auto step : {&Model::next, &Model::previous, &Model::refresh}) {
        const TaskHandle second = startOn(r.loop, [m = &r.model, step] { return (m->*step)(); });
        r.finish(second);
    }
    // One load for the refresh and one for the first step forward. The three refused steps added
    // none and did not disturb the read that then lands.
    EXPECT_EQ(r.load.count(), 2U);
    r.load.last().answer.complete(pageFor(r.load.last().request));
    r.finish(first);
    EXPECT_EQ(r.model.pageNumber(), 2);
}

TEST(L4OrderInspectionModelTests, TheOwnersCancellationLeavesNothingBusy) {
    Rig r;
    r.run(&Model::refresh);
    const TaskHandle task = r.start(&Model::next);
    // The loader never answers here, so the cancellation alone has to end the wait. The model
    // treats it like a failed read: busy is cleared and page 1 stays.
    task.cancel();
    r.finish(task);
    EXPECT_FALSE(r.model.busy());
    EXPECT_EQ(r.model.issue(), InspectionIssue::unavailable);
    EXPECT_EQ(r.model.pageNumber(), 1);
}

} // namespace
