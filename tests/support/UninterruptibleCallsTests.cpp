// The pool for blocking calls that cannot be interrupted, with calls that block until the test lets
// them go: a caller that gives up stops waiting at once and the next call is not held behind the one it
// left, the pool never runs more than its threads, and a call nobody waits for any more never starts.

#include "VeltraneCore/support/UninterruptibleCalls.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <optional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "tests/support/TestPatience.h"
#include "tests/support/TestTasks.h"

namespace veltrane {
namespace {

// A call's way through the pool, as the test sees it: `entered` once the call runs, and the call
// returns once the test opens the gate.
class Gate {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Inside the call: notes the call's thread, then waits for the gate (at most the patience).
    void pass() {
        std::unique_lock lock(mutex_);
        entered_ = true;
        thread_ = std::this_thread::get_id();
        changed_.notify_all();
        changed_.wait_for(lock, test::kPatience, [&] { return open_; });
    }
    bool waitUntilEntered() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, test::kPatience, [&] { return entered_; });
    }
    bool entered() const {
        std::lock_guard lock(mutex_);
        return entered_;
    }
    std::thread::id thread() const {
        std::lock_guard lock(mutex_);
        return thread_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    bool entered_ = false;
    std::thread::id thread_;
};

// Until the pool's counts say what the test waits for (the pool wakes the waiter as they change).
bool poolReaches(const UninterruptibleCalls& pool, std::size_t pending, std::optional<std::size_t> threads = {}) {
    return pool.waitUntil([&](std::size_t p, std::size_t t) { return p == pending && (!threads || t == *threads); },
                          std::chrono::duration_cast<std::chrono::milliseconds>(test::kPatience));
}

// Until the pool has let go of every call handed to it.
bool waitUntilIdle(const UninterruptibleCalls& pool) { return poolReaches(pool, 0); }

TEST(UninterruptibleCalls, TheCallRunsOnAThreadOfThePoolAndItsValueOrErrorReachesTheCaller) {
    auto& pool = UninterruptibleCalls::make(2);
    std::thread::id ranOn;
    EXPECT_EQ(test::runTask(pool.run([&] {
                  ranOn = std::this_thread::get_id();
                  return std::string("answer");
              })),
              "answer");
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_NE(ranOn, std::thread::id());
    EXPECT_EQ(test::errorOf(pool.run([]() -> int { throw std::invalid_argument("refused by the system"); })),
              "refused by the system");
    int calls = 0;
    test::runTask(pool.run([&] { ++calls; }));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(waitUntilIdle(pool));
}

TEST(UninterruptibleCalls, ACancelledCallerStopsWaitingAtOnceAndTheNextCallIsNotHeldBehindTheCallItLeft) {
    auto& pool = UninterruptibleCalls::make(2);
    Gate stuck;
    bool lateAnswer = false;
    std::promise<std::string> outcome;
    auto ended = outcome.get_future();
    const TaskHandle caller = TaskHandle::spawn(NetworkRuntime::shared().executor(), [&]() -> Task<void> {
        try {
            auto calling = pool.run([&] {
                stuck.pass();
                return true;
            });
            lateAnswer = co_await std::move(calling);
            outcome.set_value("answered");
        } catch (const CancellationError&) {
            outcome.set_value("cancelled");
        }
    });
    ASSERT_TRUE(stuck.waitUntilEntered());
    caller.cancel();
    // The call still sits in its thread; its caller has gone on.
    ASSERT_EQ(ended.wait_for(test::kPatience), std::future_status::ready);
    EXPECT_EQ(ended.get(), "cancelled");
    EXPECT_EQ(pool.pending(), 1u);

    // Another call runs beside the one left behind, on another thread.
    std::thread::id next;
    EXPECT_EQ(test::runTask(pool.run([&] {
                  next = std::this_thread::get_id();
                  return 7;
              })),
              7);
    EXPECT_NE(next, stuck.thread());

    stuck.open();
    EXPECT_TRUE(waitUntilIdle(pool));
    EXPECT_FALSE(lateAnswer) << "the abandoned call's answer reached its caller";
}

TEST(UninterruptibleCalls, NoMoreCallsRunThanThePoolHasThreadsAndWaitingOnesStartInTurn) {
    auto& pool = UninterruptibleCalls::make(2);
    Gate first, second, third;
    auto a = std::async(std::launch::async, [&] { return test::runTask(pool.run([&] { first.pass(); return 1; })); });
    auto b = std::async(std::launch::async, [&] { return test::runTask(pool.run([&] { second.pass(); return 2; })); });
    ASSERT_TRUE(first.waitUntilEntered());
    ASSERT_TRUE(second.waitUntilEntered());
    auto c = std::async(std::launch::async, [&] { return test::runTask(pool.run([&] { third.pass(); return 3; })); });
    // The third waits for a thread: handed over, not started.
    ASSERT_TRUE(poolReaches(pool, 3));
    EXPECT_EQ(pool.threads(), 2u);
    EXPECT_FALSE(third.entered());

    second.open();
    EXPECT_EQ(b.get(), 2);
    ASSERT_TRUE(third.waitUntilEntered());
    // It took the thread the second call left.
    EXPECT_EQ(third.thread(), second.thread());
    EXPECT_LE(pool.threads(), 2u);
    first.open();
    third.open();
    EXPECT_EQ(a.get(), 1);
    EXPECT_EQ(c.get(), 3);
    EXPECT_TRUE(waitUntilIdle(pool));
    // Threads end when nothing is left for them.
    EXPECT_TRUE(poolReaches(pool, 0, 0));
}

TEST(UninterruptibleCalls, ACallWhoseCallerGaveUpBeforeItsTurnNeverStarts) {
    auto& pool = UninterruptibleCalls::make(1);
    Gate busy;
    auto holding = std::async(std::launch::async, [&] { test::runTask(pool.run([&] { busy.pass(); })); });
    ASSERT_TRUE(busy.waitUntilEntered());
    bool started = false;
    std::promise<void> gaveUp;
    const TaskHandle caller = TaskHandle::spawn(NetworkRuntime::shared().executor(), [&]() -> Task<void> {
        try {
            auto calling = pool.run([&] { started = true; });
            co_await std::move(calling);
        } catch (const CancellationError&) {
        }
        gaveUp.set_value();
    });
    ASSERT_TRUE(poolReaches(pool, 2));
    caller.cancel();
    ASSERT_EQ(gaveUp.get_future().wait_for(test::kPatience), std::future_status::ready);
    busy.open();
    holding.get();
    EXPECT_TRUE(waitUntilIdle(pool));
    EXPECT_FALSE(started);
}

TEST(UninterruptibleCalls, APostedCallRunsWithNobodyWaiting) {
    auto& pool = UninterruptibleCalls::make(1);
    std::promise<std::thread::id> ran;
    ASSERT_TRUE(pool.post([&] { ran.set_value(std::this_thread::get_id()); }));
    auto future = ran.get_future();
    ASSERT_EQ(future.wait_for(test::kPatience), std::future_status::ready);
    EXPECT_NE(future.get(), std::this_thread::get_id());
    // A posted call that throws ends quietly on its thread.
    ASSERT_TRUE(pool.post([] { throw std::invalid_argument("nobody listens"); }));
    EXPECT_TRUE(waitUntilIdle(pool));
}

} // namespace
} // namespace veltrane
