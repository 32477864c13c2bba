// The visible-orders model: what binding and configuring keep or drop, when the owner should read,
// and which answers of a loader the test holds open may still land.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "VeltraneApp/book/L4VisibleOrdersModel.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/app/L4ModelTestSupport.h"

using namespace veltrane;
using namespace veltrane::test;

namespace {

using Request = L4VisibleOrdersRequest;
using Snapshot = L4VisibleOrdersSnapshot;
using Side = L4OrderIdentity::Side;

// Checks when a read may start and whether its answer may still land, with a loader whose answers
// stay open until the test settles them. Rig binds a context and configures a request; startRead
// then launches a read up to its load, the test completes or fails the last answer, and finish
// runs the loop until the task ends. snapshotFor builds a matching answer whose receipt ordinal
// tells one snapshot from another. Tests that expect no change compare two Observed values, which
// also count announcements, so a needless repeat shows even when the state looks the same.
L4VisibleOrdersContext contextOf(const boost::uuids::uuid& connection) {
    return L4VisibleOrdersContext(l4Provenance(connection));
}

// With the defaults and the same context this yields a value equal to the Rig's request. The tests
// change one argument at a time to get a request that differs in just the limit or the mode.
Request requestOf(const L4VisibleOrdersContext& context, std::int64_t limit = 10,
                  L4BookDisplayMode mode = L4BookDisplayMode::orders) {
    return Request{context, limit, mode, std::nullopt};
}

// A valid answer to `request` with an empty book; `height` none leaves the stamp without a cursor.
Snapshot snapshotFor(const Request& request, std::uint64_t ordinal, std::int64_t time = 100,
                     std::optional<std::uint64_t> height = 5) {
    std::optional<MarketDataCursor> cursor;
    // Height and ordinal are set apart from each other, so a test can make an answer that is newer
    // by one and older by the other.
    if (height) cursor = MarketDataCursor{*height, std::nullopt};
    // Context and mode come from the request, so an answer built from another request is a
    // mismatch by that alone. The book's time repeats the stamp's, which lets a test read off
    // which answer was kept.
    return Snapshot{request.context,
                    MarketDataStamp(time, 1, request.context.connectionID(), ordinal, cursor),
                    {},
                    {},
                    OrderBook{"BTC", time, {{}, {}}},
                    request.mode,
                    std::nullopt};
}

// Member order matters: the model is built from loader and frames, and the request from the
// context, so each follows what it needs. Each Rig draws its own connection, so contexts of two
// Rigs differ.
struct Rig {
    StandInMainLoop& loop = StandInMainLoop::make();
    FrameChanges frames;
    HeldLoader<Request, Snapshot> load;
    L4VisibleOrdersModel model{load.loader(), frames};
    L4VisibleOrdersContext context = contextOf(randomUUID());
    Request request = requestOf(context);

    Rig() {
        // Binding comes first, because configuring refuses a request whose context is not the
        // bound one.
        model.bind(context);
        model.configure(request);
    }
    // Runs before the members go, so reads still open are released while the model they report to
    // exists.
    ~Rig() { load.releaseAll(loop); }

    // Starts a read of `r` and runs until it asks the loader or ends.
    TaskHandle startRead(const Request& r) {
        // The count is taken first so that the wait below notices a load asked for at once. A
        // refused read never raises it and ends the wait by finishing.
        const std::size_t before = load.count();
        // The request is captured by value, since the caller may pass a temporary that is gone
        // before the loop gets to the read.
        TaskHandle task = startOn(loop, [m = &model, r] { return m->refresh(r); });
        EXPECT_TRUE(loop.runUntil([&] { return load.count() > before || task.isFinished(); }));
        return task;
    }
    TaskHandle startRead() { return startRead(request); }

    void finish(const TaskHandle& task) {
        EXPECT_TRUE(loop.runUntil([&] { return task.isFinished(); }));
        // Failures are reported through the model's unavailable mark, so the task must end without
        // an error even when the load failed or was cancelled.
        EXPECT_FALSE(task.error());
    }

    // One whole read answered with `answer`.
    void readAnswering(Snapshot answer) {
        const TaskHandle task = startRead();
        // A read that was refused has asked nothing, and last() would then be some older answer.
        // The assertion leaves only this helper: the calling test goes on, but is marked as
        // failed.
        ASSERT_FALSE(task.isFinished());
        load.last().answer.complete(std::move(answer));
        finish(task);
    }

    // The model's observable state, for "nothing changed" checks.
    struct Observed {
        std::optional<L4VisibleOrdersContext> context;
        std::optional<std::uint64_t> ordinal;
        bool busy;
        bool unavailable;
        // The sum of the four counters. It catches a write that leaves the value as it was:
        // clearing an absent snapshot keeps the ordinal empty but raises the sum by one.
        std::uint64_t announcements;
        bool operator==(const Observed&) const = default;
    };
    Observed observed() const {
        return Observed{model.context(),
                        model.snapshot() ? std::optional(model.snapshot()->stamp.receiptOrdinal()) : std::nullopt,
                        model.busy(), model.unavailable(),
                        model.contextAnnouncements() + model.snapshotAnnouncements() + model.busyAnnouncements() +
                            model.unavailableAnnouncements()};
    }
};

TEST(L4VisibleOrdersModelTests, AReadIsAcceptedAndBusyOnlyWhileTheLoaderAnswers) {
    Rig r;
    // With a request configured and no snapshot held, a read is wanted whatever has been
    // published.
    EXPECT_TRUE(r.model.needsRefresh(1));
    const TaskHandle task = r.startRead();
    EXPECT_TRUE(r.model.busy());
    EXPECT_EQ(r.load.last().request, r.request);
    r.load.last().answer.complete(snapshotFor(r.request, 3));
    r.finish(task);
    EXPECT_FALSE(r.model.busy());
    EXPECT_FALSE(r.model.unavailable());
    ASSERT_TRUE(r.model.snapshot());
    EXPECT_EQ(r.model.snapshot()->stamp.receiptOrdinal(), 3U);
}

TEST(L4VisibleOrdersModelTests, BindingKeepsEverythingForTheSameContextAndDropsItForAnother) {
    Rig r;
    r.readAnswering(snapshotFor(r.request, 3));
    // Held open across the bind, to show that an equal context leaves even a running read valid:
    // its answer, ordinal 4, lands afterwards.
    const TaskHandle running = r.startRead();
    ASSERT_TRUE(r.model.busy());
    const auto before = r.observed();
    // An equal context (a separate value of the same market, source and connection) changes nothing.
    r.model.bind(L4VisibleOrdersContext(l4Provenance(r.context.connectionID())));
    EXPECT_EQ(r.observed(), before);
    r.load.last().answer.complete(snapshotFor(r.request, 4));
    r.finish(running);
    EXPECT_EQ(r.model.snapshot()->stamp.receiptOrdinal(), 4U);

    // The same market on a new connection starts over.
    r.model.markUnavailable();
    r.model.bind(contextOf(randomUUID()));
    EXPECT_FALSE(r.model.snapshot());
    EXPECT_FALSE(r.model.busy());
    EXPECT_FALSE(r.model.unavailable());
    EXPECT_FALSE(r.model.needsRefresh(100));  // nothing configured any more
    EXPECT_EQ(r.model.context()->market(), r.context.market());
}

TEST(L4VisibleOrdersModelTests, ConfiguringChangesTheRequestAndWhatIsKept) {
    struct Row {
        const char* name;
        std::function<std::optional<Request>(const Rig&)> request;
        bool snapshotKept;
        bool unavailable;
        bool configuredChanged;
    };
    const Row rows[] = {
        {"another context's request: refused and marked",
         [](const Rig&) { return std::optional(requestOf(contextOf(randomUUID()), 5)); }, true, true, false},
        {"no request: the snapshot goes", [](const Rig&) { return std::optional<Request>(); }, false, false, true},
        {"another limit: the snapshot stays", [](const Rig& r) { return std::optional(requestOf(r.context, 5)); }, true,
         false, true},
        {"another mode", [](const Rig& r) { return std::optional(requestOf(r.context, 10, L4BookDisplayMode::depth)); },
         true, false, true},
    };
    for (const Row& row : rows) {
        Rig r;
        r.readAnswering(snapshotFor(r.request, 3));
        // Left open while the request changes. Each row expects busy to end at once, the refused
        // request included.
        const TaskHandle running = r.startRead();
        r.model.configure(row.request(r));
        EXPECT_EQ(r.model.snapshot().has_value(), row.snapshotKept) << row.name;
        EXPECT_EQ(r.model.unavailable(), row.unavailable) << row.name;
        EXPECT_FALSE(r.model.busy()) << row.name;
        // The old request's read may no longer start; the running one no longer lands.
        r.load.last().answer.complete(snapshotFor(r.request, 4));
        r.finish(running);
        if (row.snapshotKept) {
            EXPECT_EQ(r.model.snapshot()->stamp.receiptOrdinal(), 3U) << row.name;
        }
        const std::size_t calls = r.load.count();
        // Asks with the Rig's first request. Where another request, or none, is configured by now,
        // the model refuses it; in the first row the new request was turned down, so the old one
        // still stands and the loader is asked.
        const TaskHandle old = r.startRead();
        EXPECT_EQ(r.load.count() == calls, row.configuredChanged) << row.name;
        // Only the first row gets here. Its read has to be answered, or finish would wait for a
        // task that cannot end.
        if (r.load.count() > calls) r.load.last().answer.complete(snapshotFor(r.request, 5));
        r.finish(old);
    }
}

TEST(L4VisibleOrdersModelTests, AnEqualRequestChangesNothingEvenWhileUnavailable) {
    Rig r;
    r.model.markUnavailable();
    const auto before = r.observed();
    // A separate but equal value. Configuring it again neither lifts the mark nor announces
    // anything.
    r.model.configure(requestOf(r.context));
    EXPECT_EQ(r.observed(), before);
    EXPECT_TRUE(r.model.unavailable());
}

TEST(L4VisibleOrdersModelTests, NeedsRefreshFollowsThePublishedOrdinal) {
    struct Row {
        const char* name;
        std::function<void(Rig&)> setUp;
        std::uint64_t published;
        bool needed;
    };
    // Without a context or a configured request no read is wanted. Otherwise one is wanted when
    // there is no snapshot, when the mark is set, or when the published ordinal is above the held
    // one: with 7 held, 8 asks for a read, 7 and 6 do not, and 7 does once the model is marked
    // unavailable.
    const Row rows[] = {
        {"unbound", [](Rig& r) { r.model.bind(std::nullopt); }, 10, false},
        {"nothing configured", [](Rig& r) { r.model.configure(std::nullopt); }, 10, false},
        {"no snapshot", [](Rig&) {}, 0, true},
        {"published equals the snapshot's", [](Rig& r) { r.readAnswering(snapshotFor(r.request, 7)); }, 7, false},
        {"published one later", [](Rig& r) { r.readAnswering(snapshotFor(r.request, 7)); }, 8, true},
        {"published earlier", [](Rig& r) { r.readAnswering(snapshotFor(r.request, 7)); }, 6, false},
        {"unavailable with a snapshot",
         [](Rig& r) {
             r.readAnswering(snapshotFor(r.request, 7));
             r.model.markUnavailable();
         },
         7, true},
    };
    for (const Row& row : rows) {
        Rig r;
        row.setUp(r);
        EXPECT_EQ(r.model.needsRefresh(row.published), row.needed) << row.name;
    }
}

TEST(L4VisibleOrdersModelTests, ARefreshThatMayNotRunReturnsAtOnce) {
    struct Row {
        const char* name;
        std::function<Request(const Rig&)> request;
        bool whileBusy;
    };
    const Row rows[] = {
        {"while a read runs", [](const Rig& r) { return r.request; }, true},
        {"another request than the configured one", [](const Rig& r) { return requestOf(r.context, 3); }, false},
        {"another context's request", [](const Rig&) { return requestOf(contextOf(randomUUID())); }, false},
    };
    for (const Row& row : rows) {
        Rig r;
        // Empty in the rows without a running read. In the first row the read stays open to the
        // end, and the Rig's destructor releases it.
        std::optional<TaskHandle> running;
        if (row.whileBusy) running = r.startRead();
        const auto before = r.observed();
        const std::size_t calls = r.load.count();
        const TaskHandle task = r.startRead(row.request(r));
        r.finish(task);
        EXPECT_EQ(r.load.count(), calls) << row.name;
        // A refused refresh is not a failure, so it leaves no mark and announces nothing.
        // Configuring a request of another context differs: it is refused too but sets the mark.
        EXPECT_EQ(r.observed(), before) << row.name;
    }
}

TEST(L4VisibleOrdersModelTests, AnAnswerAfterTheModelMovedOnChangesNothing) {
    struct Row {
        const char* name;
        std::function<void(Rig&)> meanwhile;
    };
    const Row rows[] = {
        {"bound to another connection", [](Rig& r) { r.model.bind(contextOf(randomUUID())); }},
        {"configured another request", [](Rig& r) { r.model.configure(requestOf(r.context, 4)); }},
        {"marked unavailable", [](Rig& r) { r.model.markUnavailable(); }},
        {"unbound", [](Rig& r) { r.model.bind(std::nullopt); }},
    };
    for (const bool fails : {false, true}) {
        for (const Row& row : rows) {
            Rig r;
            // Holds ordinal 3, so the late answer with 9 cannot be turned away for its age. Only
            // what happened in between can stop it.
            r.readAnswering(snapshotFor(r.request, 3));
            const TaskHandle task = r.startRead();
            row.meanwhile(r);
            // Taken after the interruption, whose own changes are thereby allowed. In the row
            // already marked unavailable a late failure would set the same mark again, and only
            // the announcement count could show it.
            const auto before = r.observed();
            if (fails) {
                r.load.last().answer.fail(L4OrderInspectionError(L4OrderInspectionError::Case::unavailable));
            } else {
                r.load.last().answer.complete(snapshotFor(r.request, 9));
            }
            r.finish(task);
            EXPECT_EQ(r.observed(), before) << row.name << (fails ? ", failing" : "");
        }
    }
}

TEST(L4VisibleOrdersModelTests, AnAnswerOlderThanTheHeldSnapshotIsRejected) {
    struct Row {
        const char* name;
        std::uint64_t ordinal;
        std::int64_t time;
        std::uint64_t height;
        bool accepted;
    };
    // Held: ordinal 5, exchange time 100, block 5.
    const Row rows[] = {
        {"lower receipt ordinal", 4, 100, 5, false}, {"earlier exchange time", 5, 99, 5, false},
        {"lower block height", 5, 100, 4, false},    {"the same stamp", 5, 100, 5, true},
        {"later in every way", 6, 101, 6, true},
    };
    for (const Row& row : rows) {
        Rig r;
        r.readAnswering(snapshotFor(r.request, 5, 100, 5));
        // Each refused row lowers one of the three values and leaves the others equal, so any
        // single step back is enough. An equal stamp is accepted: the rule is not older, rather
        // than newer.
        r.readAnswering(snapshotFor(r.request, row.ordinal, row.time, row.height));
        EXPECT_EQ(r.model.unavailable(), !row.accepted) << row.name;
        EXPECT_FALSE(r.model.busy()) << row.name;
        // Does not tell the answers apart when both have ordinal 5. For the earlier exchange time
        // the book's time does, 100 against 99; for the lower block height only the unavailable
        // mark shows the refusal.
        EXPECT_EQ(r.model.snapshot()->stamp.receiptOrdinal(), row.accepted ? row.ordinal : 5U) << row.name;
        EXPECT_EQ(r.model.snapshot()->book.time, row.accepted ? row.time : 100) << row.name;
    }
}

TEST(L4VisibleOrdersModelTests, FailedReadsKeepTheSnapshotAndAskForARetry) {
    struct Row {
        const char* name;
        // Gets the open answer itself, so a row may either fail it or complete it with a snapshot
        // the model must turn down.
        std::function<void(Rig&, OneShot<Snapshot>&)> answer;
    };
    const Row rows[] = {
        {"loader error",
         [](Rig&, OneShot<Snapshot>& a) { a.fail(L4OrderInspectionError(L4OrderInspectionError::Case::changedContext)); }},
        {"answer for another mode",
         [](Rig& r, OneShot<Snapshot>& a) {
             // Ordinal 8 is newer than the held 5, so the mode is the only thing wrong with this
             // answer.
             a.complete(snapshotFor(requestOf(r.context, 10, L4BookDisplayMode::depth), 8));
         }},
        {"answer without a block height", [](Rig& r, OneShot<Snapshot>& a) { a.complete(snapshotFor(r.request, 8, 100, std::nullopt)); }},
        {"cancellation", [](Rig&, OneShot<Snapshot>& a) { a.fail(CancellationError()); }},
    };
    for (const Row& row : rows) {
        Rig r;
        r.readAnswering(snapshotFor(r.request, 5));
        const TaskHandle task = r.startRead();
        row.answer(r, r.load.last().answer);
        r.finish(task);
        EXPECT_TRUE(r.model.unavailable()) << row.name;
        EXPECT_FALSE(r.model.busy()) << row.name;
        EXPECT_EQ(r.model.snapshot()->stamp.receiptOrdinal(), 5U) << row.name;
        // The published ordinal equals the held one, which alone would ask for nothing. The mark
        // left by the failure is what makes a retry due.
        EXPECT_TRUE(r.model.needsRefresh(5)) << row.name;
        // The retry lands and clears the mark.
        r.readAnswering(snapshotFor(r.request, 6));
        EXPECT_FALSE(r.model.unavailable()) << row.name;
    }
}

TEST(L4VisibleOrdersModelTests, TheOwnersCancellationEndsTheReadAsAFailure) {
    Rig r;
    r.readAnswering(snapshotFor(r.request, 5));
    const TaskHandle task = r.startRead();
    // No answer is ever given here, so the read can end only through the cancellation. It then
    // counts as a failed read: the mark is set and the snapshot stays.
    task.cancel();
    r.finish(task);
    EXPECT_FALSE(r.model.busy());
    EXPECT_TRUE(r.model.unavailable());
    EXPECT_EQ(r.model.snapshot()->stamp.receiptOrdinal(), 5U);
}

TEST(L4VisibleOrdersModelTests, MarkingUnavailableTwiceChangesNothingTheSecondTime) {
    Rig r;
    r.model.markUnavailable();
    const auto before = r.observed();
    r.model.markUnavailable();
    // The comparison includes the announcement counters, so marking again must not even announce
    // the unchanged mark.
    EXPECT_EQ(r.observed(), before);

    // While a read runs, marking supersedes it.
    Rig running;
    // No snapshot is held yet, so an answer that wrongly landed would show as one appearing. It
    // would have to be refused for being superseded, as there is nothing older to compare it with.
    const TaskHandle task = running.startRead();
    running.model.markUnavailable();
    EXPECT_FALSE(running.model.busy());
    EXPECT_TRUE(running.model.unavailable());
    running.load.last().answer.complete(snapshotFor(running.request, 3));
    running.finish(task);
    EXPECT_FALSE(running.model.snapshot());
    EXPECT_TRUE(running.model.unavailable());
}

TEST(L4VisibleOrdersModelTests, PollingAnnouncesNothingAndEverySnapshotWriteIsAnnounced) {
    Rig r;
    // Empties what binding and configuring in the Rig's constructor may have left pending, so that
    // the zero below speaks for the loop alone.
    r.frames.flush();
    const auto before = r.observed();
    // Repeats the calls with unchanged arguments. The result of needsRefresh is dropped because
    // only side effects matter here: asking must not change anything, and neither may binding or
    // configuring what is already set.
    for (int i = 0; i < 3; ++i) {
        r.model.needsRefresh(10);
        r.model.bind(r.context);
        r.model.configure(r.request);
    }
    EXPECT_EQ(r.observed(), before);
    EXPECT_EQ(r.frames.pendingCount(), 0U);
    // Clearing an absent snapshot is still announced.
    const auto snapshots = r.model.snapshotAnnouncements();
    // No read has run, so there is no snapshot to remove. The write is counted all the same, and a
    // frame change becomes pending.
    r.model.configure(std::nullopt);
    EXPECT_EQ(r.model.snapshotAnnouncements(), snapshots + 1);
    EXPECT_EQ(r.frames.pendingCount(), 1U);
}

} // namespace
