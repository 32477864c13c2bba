// The journal of records kept while an operation's outcome is unknown: one bound on the size of a
// record, read and written; the durable writes on the file worker, the caller's loop going on
// meanwhile; a record written again after its operation's request left answers on the caller's loop,
// and a record forgotten while that write waited stays forgotten.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "VeltraneCore/support/PendingOutcomeJournal.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "tests/support/DurableWorld.h"
#include "tests/support/HeldDurableStore.h"

namespace veltrane {
namespace {

// A record of the journal's tests: any text that starts with "note"; "unwritable" has no text.
struct JournalNote {
    std::string text;

    std::optional<std::string> encoded() const {
        if (text == "unwritable") return std::nullopt;
        return text;
    }
    static std::optional<JournalNote> read(std::string_view text) {
        if (text.substr(0, 4) != "note") return std::nullopt;
        return JournalNote{std::string(text)};
    }
    bool operator==(const JournalNote&) const = default;
};

struct JournalWorld : test::DurableWorld {
    PendingOutcomeJournal journal{store, worker, "pending"};
};

TEST(PendingOutcomeJournal, WhatAStartFindsUnderTheKey) {
    const std::size_t bound = PendingOutcomeJournal::kMaximumRecordBytes;
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        bool found;
        std::optional<JournalNote> record;
    };
    const std::vector<Case> cases{
        {"nothing", std::nullopt, false, std::nullopt},
        {"a record", "note one", true, JournalNote{"note one"}},
        {"one byte under the bound", "note" + std::string(bound - 5, ' '), true, JournalNote{"note" + std::string(bound - 5, ' ')}},
        {"at the bound", "note" + std::string(bound - 4, ' '), true, std::nullopt},
        {"not a record", "memo", true, std::nullopt},
        {"empty", "", true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = std::make_shared<InMemorySettingsStore>();
        if (c.stored) store->setString("pending", *c.stored);
        const auto found = PendingOutcomeJournal(store, {}, "pending").read(JournalNote::read);
        EXPECT_EQ(found.stored, c.found);
        EXPECT_EQ(found.record, c.record);
        EXPECT_EQ(found.damaged(), c.found && !c.record);
    }
    // Without a store nothing was kept.
    EXPECT_FALSE(PendingOutcomeJournal().read(JournalNote::read).stored);
    EXPECT_FALSE(PendingOutcomeJournal().keeps());
}

TEST(PendingOutcomeJournal, NothingIsWrittenThatCouldNotBeReadBack) {
    const std::size_t bound = PendingOutcomeJournal::kMaximumRecordBytes;
    EXPECT_EQ(PendingOutcomeJournal::encode(JournalNote{"note"}), "note");
    EXPECT_EQ(PendingOutcomeJournal::encode(JournalNote{"unwritable"}), std::nullopt);
    EXPECT_TRUE(PendingOutcomeJournal::encode(JournalNote{std::string(bound - 1, 'n')}));
    EXPECT_EQ(PendingOutcomeJournal::encode(JournalNote{std::string(bound, 'n')}), std::nullopt);

    // Nor kept, rewritten or updated through the journal itself.
    JournalWorld w;
    std::optional<bool> kept;
    auto keeping = TaskHandle::spawn(w.loop.executor(), [&]() -> Task<void> {
        auto keep = w.journal.keep(std::make_shared<bool>(true), std::string(bound, 'n'));
        kept = co_await std::move(keep);
    });
    ASSERT_TRUE(w.loop.runUntil([&] { return keeping.isFinished(); }));
    EXPECT_EQ(kept, false);
    std::optional<bool> answered;
    w.journal.rewrite(std::string(bound, 'n'), w.loop.executor(), [&](bool k) { answered = k; });
    EXPECT_EQ(answered, false);
    w.journal.update(std::string(bound, 'n'));
    ASSERT_TRUE(w.drainWorker());
    EXPECT_EQ(w.store->durableWrites(), 0);
    EXPECT_EQ(w.store->string("pending"), std::nullopt);
}

TEST(PendingOutcomeJournal, AKeptRecordIsWrittenOnTheWorkerAndWithdrawnOnlyWhileItIsStillThatRecord) {
    // (The wait itself, the caller's loop going on while the disk holds the write, is the durable
    // setting's own, tested with it.)
    JournalWorld w;
    std::optional<bool> kept;
    auto keeping = TaskHandle::spawn(w.loop.executor(), [&]() -> Task<void> {
        auto keep = w.journal.keep(std::make_shared<bool>(true), "note kept");
        kept = co_await std::move(keep);
    });
    ASSERT_TRUE(w.loop.runUntil([&] { return keeping.isFinished(); }));
    EXPECT_EQ(kept, true);
    EXPECT_EQ(w.store->durableWrites(), 1);
    EXPECT_EQ(w.store->writesOnTheHeldThread(), 0);
    EXPECT_EQ(w.journal.read(JournalNote::read).record, JournalNote{"note kept"});

    w.journal.withdraw("note other");
    ASSERT_TRUE(w.drainWorker());
    EXPECT_EQ(w.store->string("pending"), "note kept");
    w.journal.withdraw("note kept");
    ASSERT_TRUE(w.drainWorker());
    EXPECT_EQ(w.store->string("pending"), std::nullopt);
    // Forgetting takes whatever the key holds, at once.
    w.store->setString("pending", "note again");
    w.journal.forget();
    EXPECT_EQ(w.store->string("pending"), std::nullopt);
}

TEST(PendingOutcomeJournal, ARewriteRunsOnTheWorkerAndAnswersOnTheCallersLoop) {
    struct Case {
        const char* name;
        bool diskKeeps;
    };
    for (const Case c : {Case{"kept", true}, Case{"refused by the disk", false}}) {
        SCOPED_TRACE(c.name);
        JournalWorld w;
        w.store->answer(c.diskKeeps);
        w.store->hold();
        std::optional<bool> answered;
        std::thread::id answeredOn;
        w.journal.rewrite("note with its hash", w.loop.executor(), [&](bool kept) {
            answered = kept;
            answeredOn = std::this_thread::get_id();
        });
        ASSERT_TRUE(w.loop.runUntil([&] { return w.store->writeHeld(); }));
        EXPECT_TRUE(w.loopTurns());
        EXPECT_FALSE(answered);
        w.store->release();
        ASSERT_TRUE(w.loop.runUntil([&] { return answered.has_value(); }));
        EXPECT_EQ(answered, c.diskKeeps);
        EXPECT_EQ(answeredOn, std::this_thread::get_id());
        EXPECT_EQ(w.store->writesOnTheHeldThread(), 0);
    }
}

TEST(PendingOutcomeJournal, ARecordForgottenWhileItsRewriteWaitedStaysForgotten) {
    JournalWorld w;
    w.store->hold();
    bool answered = false;
    w.journal.rewrite("note with its hash", w.loop.executor(), [&](bool) { answered = true; });
    ASSERT_TRUE(w.loop.runUntil([&] { return w.store->writeHeld(); }));
    // The outcome became definite while the disk held the write.
    w.journal.forget();
    w.store->release();
    ASSERT_TRUE(w.settle());
    EXPECT_EQ(w.store->durableWrites(), 1);
    EXPECT_EQ(w.store->string("pending"), std::nullopt);
    EXPECT_FALSE(answered);

    // A newer record written after the forgotten one stays.
    w.store->hold();
    w.journal.rewrite("note old", w.loop.executor(), [&](bool) { answered = true; });
    ASSERT_TRUE(w.loop.runUntil([&] { return w.store->writeHeld(); }));
    w.journal.forget();
    std::optional<bool> newer;
    w.journal.rewrite("note new", w.loop.executor(), [&](bool kept) { newer = kept; });
    w.store->release();
    ASSERT_TRUE(w.loop.runUntil([&] { return newer.has_value(); }));
    ASSERT_TRUE(w.settle());
    EXPECT_EQ(w.store->string("pending"), "note new");
    EXPECT_FALSE(answered);
}

TEST(PendingOutcomeJournal, WithoutAWorkerEveryWriteHappensAtOnce) {
    auto store = std::make_shared<test::HeldDurableStore>(std::thread::id());
    const PendingOutcomeJournal journal(store, {}, "pending");
    std::optional<bool> answered;
    journal.rewrite("note now", {}, [&](bool kept) { answered = kept; });
    EXPECT_EQ(answered, true);
    EXPECT_EQ(store->string("pending"), "note now");
    journal.update("note later");
    EXPECT_EQ(store->string("pending"), "note later");
    EXPECT_EQ(store->durableWrites(), 1);
}

} // namespace
} // namespace veltrane
