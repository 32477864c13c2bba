#include "VeltraneCore/support/CancellableIO.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/NetworkRuntimeLanes.h"
#include "VeltraneCore/support/NetworkRuntimeSizing.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DrivenContext.h"
#include "tests/support/TestTasks.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <sched.h>

namespace veltrane {
namespace {

namespace asio = boost::asio;

TEST(ManualClock, SixtySecondSleepEndsWhenTheClockIsAdvanced) {
    asio::io_context io;
    auto clock = std::make_shared<ManualClock>(1'000);
    bool woke = false;
    asio::co_spawn(
        io,
        [&]() -> Task<void> {
            co_await clock->sleep(std::chrono::seconds(60));
            woke = true;
        },
        asio::detached);
    io.poll();
    EXPECT_EQ(clock->pendingSleepers(), 1u);
    const auto drain = [&] { io.restart(); io.poll(); };
    clock->advance(std::chrono::seconds(59), drain);
    EXPECT_FALSE(woke);
    clock->advance(std::chrono::seconds(1), drain);
    EXPECT_TRUE(woke);  // would need a real minute if the sleep were real
    EXPECT_EQ(clock->wallMilliseconds(), 61'000);
    EXPECT_DOUBLE_EQ(clock->monotonicSeconds(), 60.0);
}

TEST(ManualClock, ALoopOfSleepsAdvancesAsVirtualTimePasses) {
    auto clock = std::make_shared<ManualClock>(0);
    std::atomic<int> ticks{0};
    std::vector<double> seen;  // written by the task, read after it has settled
    auto handle = TaskHandle::spawn(NetworkRuntime::shared().executor(), [&]() -> Task<void> {
        for (;;) {
            co_await clock->sleep(std::chrono::seconds(1));
            seen.push_back(clock->monotonicSeconds());
            ++ticks;
        }
    });
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(std::chrono::milliseconds(10'500));
    EXPECT_EQ(ticks.load(), 10);
    ASSERT_EQ(seen.size(), 10u);
    EXPECT_DOUBLE_EQ(seen.front(), 1.0);  // each wake happens at its own deadline
    EXPECT_DOUBLE_EQ(seen.back(), 10.0);
    EXPECT_DOUBLE_EQ(clock->monotonicSeconds(), 10.5);
    clock->advance(std::chrono::milliseconds(500));
    EXPECT_EQ(ticks.load(), 11);
    handle.cancel();
    // The task must end before the clock it sleeps on goes away.
    asio::co_spawn(NetworkRuntime::shared().executor(), handle.completion(), asio::use_future).get();
    EXPECT_EQ(clock->pendingSleepers(), 0u);
}

TEST(ManualClock, SleepersOfSeveralTasksWakeInDeadlineOrder) {
    auto clock = std::make_shared<ManualClock>(0);
    std::mutex mutex;
    std::vector<int> order;
    std::vector<TaskHandle> handles;
    for (int seconds : {3, 1, 2}) {
        handles.push_back(TaskHandle::spawn(NetworkRuntime::shared().executor(), [&, seconds]() -> Task<void> {
            co_await clock->sleep(std::chrono::seconds(seconds));
            std::lock_guard lock(mutex);
            order.push_back(seconds);
        }));
        ASSERT_TRUE(clock->waitForSleepers(handles.size()));
    }
    clock->advance(std::chrono::seconds(5));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(ManualClock, CancelledSleeperEndsWithCancellationError) {
    asio::io_context io;
    auto clock = std::make_shared<ManualClock>();
    bool cancelled = false;
    auto handle = TaskHandle::spawn(io.get_executor(), [&]() -> Task<void> {
        try {
            co_await clock->sleep(std::chrono::hours(1));
        } catch (const CancellationError&) {
            cancelled = true;
        }
    });
    io.poll();
    handle.cancel();
    io.run();
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(handle.isFinished());
    EXPECT_EQ(clock->pendingSleepers(), 0u);
}

// A task still sleeping on the system clock when the program ends, as the services' background loops
// are once the window has closed: the network runtime drops the sleep's timer as it stops at exit, and
// that must end the sleep. A sleep left suspended keeps its task's frames and its OneShot holding one
// another, which the sanitizer build's leak check reports when the child ends.
TEST(SystemClock, ASleepWhoseTimerTheRuntimeDropsAtExitLeavesNothingBehind) {
    if (test::ranInChildWithoutLeaks()) return;
    // The task's own context lives to the end of the process and never runs again, like the main loop
    // after the application has returned from it.
    static auto* context = new asio::io_context();
    static auto* handle = new TaskHandle(TaskHandle::spawn(context->get_executor(), []() -> Task<void> {
        co_await Clock::system()->sleep(std::chrono::hours(1));
    }));
    context->poll();
    ASSERT_FALSE(handle->isFinished());
}

// Cancellation is one error type whether the task was waiting or was already cancelled when it made
// the call; a task that catches it can still run code that awaits nothing cancellable.
TEST(TaskHandle, AlreadyCancelledTaskGetsCancellationErrorFromItsNextKitCall) {
    asio::io_context io;
    auto clock = std::make_shared<ManualClock>();
    int cancellations = 0;
    bool ranPlainStep = false;
    auto handle = TaskHandle::spawn(io.get_executor(), [&]() -> Task<void> {
        try {
            co_await clock->sleep(std::chrono::hours(1));
        } catch (const CancellationError&) {
            ++cancellations;
        }
        auto strand = asio::make_strand(io.get_executor());
        co_await runOn(strand, [&]() -> Task<void> {
            ranPlainStep = true;
            co_return;
        });
        try {
            co_await clock->sleep(std::chrono::seconds(1));
        } catch (const CancellationError&) {
            ++cancellations;
        }
    });
    io.poll();
    handle.cancel();
    io.run();
    EXPECT_EQ(cancellations, 2);
    EXPECT_TRUE(ranPlainStep);
    EXPECT_FALSE(handle.error());
}

TEST(TaskHandle, CancelStopsARealTimerAndCompletionReportsTheError) {
    // The cancelled timer's completion comes from a network thread.
    asio::io_context& io = test::keptIOContext();
    auto handle = TaskHandle::spawn(io.get_executor(), []() -> Task<void> {
        co_await Clock::system()->sleep(std::chrono::hours(1));
    });
    bool awaited = false;
    asio::co_spawn(
        io,
        [&]() -> Task<void> {
            co_await handle.completion();
            awaited = true;
        },
        asio::detached);
    io.poll();
    handle.cancel();
    handle.cancel();
    io.run();
    EXPECT_TRUE(awaited);
    ASSERT_TRUE(handle.error());
    EXPECT_THROW(std::rethrow_exception(handle.error()), CancellationError);
}

// The program's end waits on this count; it must fall back however a task ends: finished, failed,
// or cancelled while it waits. In a child process, so that no other test's tasks are counted.
TEST(TaskHandle, UnfinishedCountFollowsEveryWayATaskEnds) {
    if (!test::isChildRun()) {
        const test::ChildRun child = test::runCurrentTestInChild();
        EXPECT_EQ(child.exitCode, 0) << child.output;
        return;
    }
    asio::io_context io;
    auto clock = std::make_shared<ManualClock>();
    ASSERT_EQ(TaskHandle::unfinishedCount(), 0u);
    auto finishes = TaskHandle::spawn(io.get_executor(), []() -> Task<void> { co_return; });
    auto fails = TaskHandle::spawn(io.get_executor(), []() -> Task<void> {
        throw std::runtime_error("refused");
        co_return;
    });
    auto waits = TaskHandle::spawn(io.get_executor(), [clock]() -> Task<void> {
        co_await clock->sleep(std::chrono::hours(1));
    });
    EXPECT_EQ(TaskHandle::unfinishedCount(), 3u);
    io.poll();
    EXPECT_EQ(TaskHandle::unfinishedCount(), 1u);
    waits.cancel();
    waits.cancel();
    io.run();
    EXPECT_TRUE(finishes.isFinished() && fails.isFinished() && waits.isFinished());
    EXPECT_EQ(TaskHandle::unfinishedCount(), 0u);
}

// A connected pair of TCP sockets on one context: the end under test and its peer.
std::pair<asio::ip::tcp::socket, asio::ip::tcp::socket> connectedPair(const asio::any_io_executor& executor) {
    asio::ip::tcp::acceptor acceptor(executor, {asio::ip::address_v4::loopback(), 0});
    asio::ip::tcp::socket near(executor);
    asio::ip::tcp::socket far(executor);
    near.connect(acceptor.local_endpoint());
    acceptor.accept(far);
    return {std::move(near), std::move(far)};
}

using ReadOutcome = void(boost::system::error_code, std::size_t);

TEST(CancellableIO, ACancellationThatArrivedBetweenTwoStepsEndsTheNextOneBeforeItStarts) {
    test::DrivenContext context;
    auto [near, far] = connectedPair(context.executor());
    OneShot<Unit> earlierStep;
    bool stopped = false;
    bool started = false;
    std::string outcome;
    auto handle = TaskHandle::spawn(context.executor(), [&]() -> Task<void> {
        // A step that hears the cancellation and finishes all the same, as one whose answer was
        // already on its way does: nothing pending is left to hear it.
        co_await earlierStep.waitHandlingCancellation([](asio::cancellation_type) {});
        std::array<char, 16> buffer{};
        try {
            auto reading = cancellableIO<ReadOutcome>([&] { stopped = true; near.close(); },
                                                      [&](auto handler) {
                                                          started = true;
                                                          near.async_read_some(asio::buffer(buffer), std::move(handler));
                                                      });
            co_await std::move(reading);
            outcome = "read";
        } catch (const CancellationError&) {
            outcome = "cancelled";
        }
    });
    context.settle();
    handle.cancel();
    context.settle();
    earlierStep.complete(Unit{});
    context.driveUntil([&] { return handle.isFinished(); });
    EXPECT_EQ(outcome, "cancelled");
    EXPECT_FALSE(started);
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(near.is_open());
}

TEST(CancellableIO, ACancellationDuringAComposedStepClosesTheStream) {
    test::DrivenContext context;
    auto [near, far] = connectedPair(context.executor());
    bool stopped = false;
    std::string outcome;
    auto handle = TaskHandle::spawn(context.executor(), [&]() -> Task<void> {
        std::array<char, 8> buffer{};
        try {
            // Eight bytes, read in as many reads as they take.
            auto reading = cancellableIO<ReadOutcome>([&] { stopped = true; near.close(); }, [&](auto handler) {
                asio::async_read(near, asio::buffer(buffer), std::move(handler));
            });
            co_await std::move(reading);
            outcome = "read";
        } catch (const CancellationError&) {
            outcome = "cancelled";
        }
    });
    asio::write(far, asio::buffer("half", 4));
    context.settle();
    EXPECT_FALSE(handle.isFinished());
    handle.cancel();
    context.driveUntil([&] { return handle.isFinished(); });
    EXPECT_EQ(outcome, "cancelled");
    EXPECT_TRUE(stopped);
    // The peer sees the stream end: nothing more can happen on it.
    std::array<char, 4> rest{};
    boost::system::error_code ended;
    far.read_some(asio::buffer(rest), ended);
    EXPECT_EQ(ended, asio::error::eof);
}

TEST(NetworkRuntime, RunsWorkAndStopsCleanly) {
    NetworkRuntime runtime(2);
    EXPECT_TRUE(runtime.isRunning());
    auto result = asio::co_spawn(runtime.executor(), []() -> Task<int> { co_return 7; }, asio::use_future);
    EXPECT_EQ(result.get(), 7);
    runtime.stop();
    runtime.stop();
    EXPECT_FALSE(runtime.isRunning());
    EXPECT_GE(NetworkRuntime::shared().threadCount(), std::min<std::size_t>(networkruntime::usableProcessors(), 2));
    EXPECT_EQ(NetworkRuntime::shared().threadCount(),
              networkruntime::sharedThreadsFor(networkruntime::usableProcessors()));
}

// Where a connection's work ran: its context, and the thread before and after a hop through it.
struct LanePlace {
    const asio::execution_context* context = nullptr;
    std::thread::id before;
    std::thread::id after;
};

LanePlace placeOf(const asio::any_io_executor& executor) {
    return asio::co_spawn(
               executor,
               [executor]() -> Task<LanePlace> {
                   LanePlace place;
                   place.context = &asio::query(executor, asio::execution::context);
                   place.before = std::this_thread::get_id();
                   co_await asio::post(executor, asio::use_awaitable);
                   place.after = std::this_thread::get_id();
                   co_return place;
               },
               asio::use_future)
        .get();
}

TEST(NetworkRuntime, ConnectionLanesAreContextsOfOneThreadEachTakenInTurn) {
    NetworkRuntime runtime(3);
    std::vector<LanePlace> places;
    for (int i = 0; i < 6; ++i) {
        places.push_back(placeOf(connectionLaneExecutor(runtime)));
    }
    for (std::size_t i = 0; i < places.size(); ++i) {
        SCOPED_TRACE(i);
        // One thread runs a lane, so a hop through it comes back to the same thread.
        EXPECT_EQ(places[i].before, places[i].after);
        EXPECT_NE(places[i].context, &runtime.context());
        EXPECT_NE(NetworkRuntime::hold(*places[i].context), nullptr);
        // As many lanes as the runtime's threads, taken in turn.
        EXPECT_EQ(places[i].context, places[(i + 3) % places.size()].context);
        EXPECT_EQ(places[i].before, places[(i + 3) % places.size()].before);
    }
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = i + 1; j < 3; ++j) {
            EXPECT_NE(places[i].context, places[j].context);
            EXPECT_NE(places[i].before, places[j].before);
        }
    }
}

TEST(NetworkRuntime, ARuntimeOfOneThreadIsItsOwnConnectionLane) {
    NetworkRuntime runtime(1);
    const LanePlace place = placeOf(connectionLaneExecutor(runtime));
    EXPECT_EQ(place.context, &runtime.context());
}

// A connection's serial executor is its lane itself, which one thread runs, and a strand only where the
// place it gets may run on several threads or has none of its own.
TEST(NetworkRuntime, AConnectionsSerialExecutorIsItsLaneOrAStrandWhereThereIsNone) {
    using IOExecutor = asio::io_context::executor_type;
    {
        NetworkRuntime runtime(3);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const asio::any_io_executor serial = connectionSerialExecutor(runtime);
            ASSERT_NE(serial.target<IOExecutor>(), nullptr);
            const LanePlace place = placeOf(serial);
            EXPECT_NE(place.context, &runtime.context());
            EXPECT_EQ(place.before, place.after);
            // The lanes the plain executors are taken from, in the same turn.
            EXPECT_NE(NetworkRuntime::hold(*place.context), nullptr);
        }
        runtime.stop();
        const asio::any_io_executor stopped = connectionSerialExecutor(runtime);
        EXPECT_NE(stopped.target<asio::strand<IOExecutor>>(), nullptr);
        EXPECT_EQ(&asio::query(stopped, asio::execution::context), &runtime.context());
    }
    NetworkRuntime single(1);
    const asio::any_io_executor serial = connectionSerialExecutor(single);
    EXPECT_NE(serial.target<asio::strand<IOExecutor>>(), nullptr);
    EXPECT_EQ(placeOf(serial).context, &single.context());
}

TEST(NetworkRuntime, LanesStopWithTheRuntimeAndTheirLeftWorkIsDropped) {
    auto sentinel = std::make_shared<int>(0);
    {
        NetworkRuntime runtime(2);
        const asio::any_io_executor lane = connectionLaneExecutor(runtime);
        EXPECT_EQ(placeOf(lane).before, placeOf(lane).after);
        runtime.stop();
        EXPECT_FALSE(runtime.isRunning());
        // Left behind on a stopped lane: never run, and freed with the runtime.
        asio::post(lane, [held = sentinel] { *held = 1; });
        EXPECT_EQ(sentinel.use_count(), 2);
        // A connection placed after the stop goes nowhere that runs either.
        EXPECT_EQ(&asio::query(connectionLaneExecutor(runtime), asio::execution::context), &runtime.context());
    }
    EXPECT_EQ(sentinel.use_count(), 1);
    EXPECT_EQ(*sentinel, 0);
}

TEST(NetworkRuntime, SharedThreadsFollowTheUsableProcessors) {
    // One processor gets one thread (a second could only take turns with it); more get half of them,
    // two to four.
    const std::vector<std::pair<std::size_t, std::size_t>> cases{
        {0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 3}, {8, 4}, {9, 4}, {64, 4}};
    for (const auto& [processors, threads] : cases) {
        EXPECT_EQ(networkruntime::sharedThreadsFor(processors), threads) << processors << " processors";
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
    EXPECT_EQ(networkruntime::usableProcessors(), static_cast<std::size_t>(CPU_COUNT(&set)));
}

} // namespace
} // namespace veltrane
