#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/TaskGroup.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "tests/support/StandInMainExecutor.h"
#include "tests/support/TestTasks.h"

#include <atomic>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using test::runTask;

class TimeoutFailure final : public Error {
public:
    explicit TimeoutFailure(std::string text) : Error(std::move(text)) {}
};

TEST(WithTimeout, ALimitPassesInVirtualTime) {
    auto clock = std::make_shared<ManualClock>();
    std::atomic<bool> workCancelled{false};
    // Spawned with a future rather than through runTask, which would block this thread while the
    // clock still has to be advanced from it.
    auto outcome = asio::co_spawn(NetworkRuntime::shared().executor(),
                                  withTimeout(*clock, 20s,
                                              [&]() -> Task<int> {
                                                  try {
                                                      co_await clock->sleep(1h);
                                                  } catch (const CancellationError&) {
                                                      workCancelled = true;
                                                      throw;
                                                  }
                                                  co_return 1;
                                              },
                                              [] { return TimeoutFailure("timed out"); }),
                                  asio::use_future);
    // The two sleepers are the work's 1 h sleep and the 20 s limit. Advancing 19 s leaves the
    // limit 1 s short, so the future is not ready; the next 1 s reaches 20 s and ends the call.
    ASSERT_TRUE(clock->waitForSleepers(2));
    clock->advance(19s);
    EXPECT_EQ(outcome.wait_for(0s), std::future_status::timeout);
    clock->advance(1s);
    try {
        outcome.get();
        ADD_FAILURE() << "no timeout";
    } catch (const TimeoutFailure& e) {
        EXPECT_STREQ(e.what(), "timed out");
    }
    EXPECT_TRUE(workCancelled.load());
}

TEST(WithTimeout, WorkThatFinishesInTimeKeepsItsResultOrItsOwnError) {
    auto clock = std::make_shared<ManualClock>();
    EXPECT_EQ(runTask(withTimeout(*clock, 20s, []() -> Task<int> { co_return 7; }, [] { return TimeoutFailure("t"); })), 7);
    EXPECT_EQ(clock->pendingSleepers(), 0u);  // the timer child ended with the call
    // The work throws the same type as the timeout factory, so the text tells them apart:
    // "refused" is the work's, "t" would be the timer's.
    EXPECT_EQ(test::errorOf(withTimeout(
                  *clock, 20s, []() -> Task<void> { throw TimeoutFailure("refused"); co_return; },
                  [] { return TimeoutFailure("t"); })),
              "refused");
}

TEST(StandInMainExecutor, RealSleepAndTimeoutWorkFromAnExecutorThatIsNotAnIOContext) {
    test::StandInMainLoop& loop = test::StandInMainLoop::make();
    std::atomic<int> stage{0};
    // The lambda is passed uncalled: co_spawn then keeps it, and with it the captures the
    // coroutine uses, until the coroutine ends.
    asio::co_spawn(loop.executor(), [&]() -> Task<void> {
        auto here = co_await asio::this_coro::executor;
        co_await Clock::system()->sleep(1ms);
        // Resumed on the main executor, not on a network thread.
        if (here == co_await asio::this_coro::executor) {
            stage = 1;
        }
        try {
            co_await withTimeout(*Clock::system(), 1ms,
                                 []() -> Task<void> { co_await Clock::system()->sleep(1h); },
                                 [] { return TimeoutFailure("timed out"); });
        } catch (const TimeoutFailure&) {
            stage = 2;
        }
    }, asio::detached);
    EXPECT_TRUE(loop.runUntil([&] { return stage.load() == 2; }));
}

TEST(StandInMainExecutor, VirtualTimeDrivesTasksOfTheMainLoop) {
    test::StandInMainLoop& loop = test::StandInMainLoop::make();
    auto clock = std::make_shared<ManualClock>();
    int ticks = 0;
    asio::co_spawn(loop.executor(), [&]() -> Task<void> {
        for (int i = 0; i < 6; ++i) {
            co_await clock->sleep(1s);
            ++ticks;
        }
    }, asio::detached);
    // co_spawn only queues the task; this poll runs it up to its first sleep, so that the sleep
    // counts from before the advance.
    loop.poll();
    // Polling during the advance lets the woken task start its next sleep within the same call:
    // the sleeps end at 1, 2, 3, 4 and 5 s, hence five ticks.
    clock->advance(5s, [&] { loop.poll(); });
    EXPECT_EQ(ticks, 5);
    clock->advance(1s, [&] { loop.poll(); });
    EXPECT_EQ(ticks, 6);  // the task has ended: nothing is left suspended
}

} // namespace
} // namespace veltrane
