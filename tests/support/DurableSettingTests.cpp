// The durable write before a request leaves, on a worker of its own: the caller's loop goes on while
// the disk holds the write, the caller resumes on its own loop with the store's answer, and a record
// whose operation did not go ahead is withdrawn only while it is still that operation's.

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include "VeltraneCore/support/DurableSetting.h"
#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "tests/support/DurableWorld.h"

namespace veltrane {
namespace {

using test::DurableWorld;

TEST(DurableSetting, TheWriteWaitsOnTheWorkerWhileTheCallersLoopGoesOnAndResumesItThere) {
    DurableWorld w;
    w.store->hold();
    std::optional<bool> kept;
    std::thread::id resumedOn;
    auto writing = TaskHandle::spawn(w.loop.executor(), [&]() -> Task<void> {
        auto write = storeDurably(w.store, w.worker, "pending", "record");
        kept = co_await std::move(write);
        resumedOn = std::this_thread::get_id();
    });
    ASSERT_TRUE(w.loop.runUntil([&] { return w.store->writeHeld(); }));
    EXPECT_TRUE(w.loopTurns());
    EXPECT_FALSE(kept);
    w.store->release();
    ASSERT_TRUE(w.loop.runUntil([&] { return writing.isFinished(); }));
    EXPECT_EQ(kept, true);
    EXPECT_EQ(resumedOn, std::this_thread::get_id());
    EXPECT_EQ(w.store->writesOnTheHeldThread(), 0);
    EXPECT_EQ(w.store->string("pending"), "record");
}

TEST(DurableSetting, TheStoresRefusalReachesTheCaller) {
    DurableWorld w;
    w.store->answer(false);
    std::optional<bool> kept;
    auto writing = TaskHandle::spawn(w.loop.executor(), [&]() -> Task<void> {
        auto write = storeDurably(w.store, w.worker, "pending", "record");
        kept = co_await std::move(write);
    });
    ASSERT_TRUE(w.loop.runUntil([&] { return writing.isFinished(); }));
    EXPECT_EQ(kept, false);
}

TEST(DurableSetting, AServiceGoneWhileTheDiskWorkedEndsCancelledAndItsRecordIsWithdrawn) {
    DurableWorld w;
    w.store->hold();
    auto alive = std::make_shared<bool>(true);
    bool cancelled = false;
    auto writing = TaskHandle::spawn(w.loop.executor(), [&]() -> Task<void> {
        try {
            auto write = storeDurablyWhileAlive(alive, w.store, w.worker, "pending", "record");
            (void)co_await std::move(write);
        } catch (const CancellationError&) {
            cancelled = true;
        }
    });
    ASSERT_TRUE(w.loop.runUntil([&] { return w.store->writeHeld(); }));
    *alive = false;
    w.store->release();
    ASSERT_TRUE(w.loop.runUntil([&] { return writing.isFinished(); }));
    EXPECT_TRUE(cancelled);
    // The withdrawal runs on the worker after the write.
    bool drained = false;
    boost::asio::post(w.worker, [&] { drained = true; });
    ASSERT_TRUE(w.loop.runUntil([&] { return drained; }));
    EXPECT_EQ(w.store->string("pending"), std::nullopt);
}

TEST(DurableSetting, AWithdrawalLeavesTheRecordOfANewerOperationWrittenMeanwhile) {
    DurableWorld w;
    w.store->hold();
    auto first = TaskHandle::spawn(w.loop.executor(), [&]() -> Task<void> {
        auto write = storeDurably(w.store, w.worker, "pending", "first");
        (void)co_await std::move(write);
    });
    ASSERT_TRUE(w.loop.runUntil([&] { return w.store->writeHeld(); }));
    // A newer operation queues its record behind the held one; the first then withdraws its own.
    auto second = TaskHandle::spawn(w.loop.executor(), [&]() -> Task<void> {
        auto write = storeDurably(w.store, w.worker, "pending", "second");
        (void)co_await std::move(write);
    });
    w.loop.poll();
    withdrawDurable(w.store, w.worker, "pending", "first");
    w.store->release();
    ASSERT_TRUE(w.loop.runUntil([&] { return first.isFinished() && second.isFinished(); }));
    bool drained = false;
    boost::asio::post(w.worker, [&] { drained = true; });
    ASSERT_TRUE(w.loop.runUntil([&] { return drained; }));
    EXPECT_EQ(w.store->string("pending"), "second");

    // Without a newer one, the withdrawal takes it away; with no worker, at once.
    withdrawDurable(w.store, {}, "pending", "second");
    EXPECT_EQ(w.store->string("pending"), std::nullopt);
}

} // namespace
} // namespace veltrane
