/*
 * Checks how whenAll and whenAllInOrder run a group of child tasks: the shape of the results,
 * which failure reaches the caller and which children get cancelled. The test thread starts a
 * group on a network runtime and blocks on it, or holds a TaskHandle when it has to act while the
 * group is suspended. Sleeps use a ManualClock that moves when a test advances it, so an hour-long
 * sleep stands for a child that ends by cancellation.
 */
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

// A type of its own keeps a child's failure apart from the CancellationError of a child that was
// stopped.
class Failure final : public Error {
public:
    explicit Failure(std::string text) : Error(std::move(text)) {}
};

// Yields to the executor a few times, so that children interleave.
Task<void> yieldSteps(int steps) {
    for (int i = 0; i < steps; ++i) {
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    }
}

TEST(WhenAll, ResultsComeInArgumentOrderAndVoidBecomesUnit) {
    // The first child ends last, after three yields, so results stored in order of completion
    // would come out wrong.
    auto [a, b, c] = runTask(whenAll([]() -> Task<int> { co_await yieldSteps(3); co_return 1; },
                                     []() -> Task<std::string> { co_return "two"; },
                                     []() -> Task<void> { co_await yieldSteps(1); }));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, "two");
    EXPECT_EQ(c, Unit{});
}

TEST(WhenAll, ChildrenOfACallerOnAThreadPoolRunOnOneStrand) {
    NetworkRuntime runtime(4);
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    auto child = [&]() -> Task<void> {
        for (int i = 0; i < 200; ++i) {
            // fetch_add returns the count before the addition, so anything but 0 means another
            // child is between its own add and subtract.
            if (inside.fetch_add(1) != 0) {
                ++overlaps;
            }
            // volatile keeps the busy loop from being optimized away; it stretches the time in
            // which an overlap could show.
            volatile int spin = 0;
            for (int k = 0; k < 200; ++k) {
                spin = spin + k;
            }
            inside.fetch_sub(1);
            co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
        }
    };
    asio::co_spawn(runtime.executor(), whenAll(child, child, child), asio::use_future).get();
    EXPECT_EQ(overlaps.load(), 0);
}

TEST(WhenAll, AFailureCancelsTheOthersAndTheEarliestOwnFailureIsThrown) {
    // The second child fails first; the first, cancelled because of it, did not fail on its own.
    std::atomic<bool> firstCancelled{false};
    auto clock = std::make_shared<ManualClock>();
    try {
        runTask(whenAll(
            [&]() -> Task<int> {
                try {
                    // The clock is not advanced in this test, so this sleep can end only through
                    // the second child's failure.
                    co_await clock->sleep(1h);
                } catch (const CancellationError&) {
                    firstCancelled = true;
                    throw;
                }
                co_return 1;
            },
            []() -> Task<int> { throw Failure("spot failed"); co_return 2; }));
        ADD_FAILURE() << "no failure";
    } catch (const Failure& e) {
        EXPECT_STREQ(e.what(), "spot failed");
    }
    EXPECT_TRUE(firstCancelled.load());
    EXPECT_EQ(clock->pendingSleepers(), 0u);  // the call waited for the cancelled child to end

    // Both fail on their own: the earlier argument's failure wins although it came second.
    OneShot<Unit> never;
    const auto text = test::errorOf(whenAll(
        [&]() -> Task<void> {
            // Nothing fulfils `never`, so the wait ends when "spot failed" cancels the group.
            // Swallowing that cancellation and throwing Failure makes this a failure of the
            // child's own, though the later one in time.
            try {
                co_await never.wait();
            } catch (const CancellationError&) {
            }
            throw Failure("perp failed");
        },
        []() -> Task<void> {
            throw Failure("spot failed");
            // Not reached, but a co_return makes the lambda a coroutine: the throw then happens
            // when the task runs, not when the lambda is called.
            co_return;
        }));
    EXPECT_EQ(text, "perp failed");
}

TEST(WhenAll, TheCallersCancellationReachesEveryChild) {
    auto clock = std::make_shared<ManualClock>();
    std::atomic<int> cancelledChildren{0};
    auto sleeper = [&]() -> Task<void> {
        try {
            co_await clock->sleep(1h);
        } catch (const CancellationError&) {
            ++cancelledChildren;
            throw;
        }
    };
    std::atomic<bool> endedWithCancellation{false};
    auto handle = TaskHandle::spawn(NetworkRuntime::shared().executor(), [&]() -> Task<void> {
        try {
            co_await whenAll(sleeper, sleeper);
        } catch (const CancellationError&) {
            endedWithCancellation = true;
        }
    });
    // Both children must be asleep before the cancel; one that had not yet entered its try block
    // could miss being counted.
    ASSERT_TRUE(clock->waitForSleepers(2));
    handle.cancel();
    runTask(handle.completion());
    EXPECT_EQ(cancelledChildren.load(), 2);
    EXPECT_TRUE(endedWithCancellation.load());
}

struct NoDefault {
    // Declaring this constructor suppresses the implicit default one, so results cannot be held as
    // default-made values to fill in later.
    explicit NoDefault(int v) : value(v) {}
    int value;
};

TEST(WhenAll, AChildsValueNeedsNoDefaultConstructor) {
    // Summed inside a task: the test's own runner needs a default-constructible result.
    const int sum = runTask([]() -> Task<int> {
        // The values 7, 80 and 900 occupy different decimal places, so a lost or repeated one
        // would show in the sum.
        auto both = whenAll([]() -> Task<NoDefault> { co_return NoDefault(7); },
                            []() -> Task<NoDefault> { co_await yieldSteps(2); co_return NoDefault(80); });
        auto [a, b] = co_await std::move(both);
        auto one = whenAllInOrder([]() -> Task<NoDefault> { co_return NoDefault(900); });
        auto [c] = co_await std::move(one);
        co_return a.value + b.value + c.value;
    }());
    EXPECT_EQ(sum, 987);
}

// Runs `group` on the network runtime and returns the text of its failure once `clock` has advanced by
// `step` after `sleepers` children sleep.
template <class Group>
std::string failureAfter(ManualClock& clock, std::size_t sleepers, std::chrono::nanoseconds step, Group group) {
    std::string text;
    auto handle = TaskHandle::spawn(NetworkRuntime::shared().executor(), [&]() -> Task<void> {
        try {
            auto pending = group();
            co_await std::move(pending);
        } catch (const Failure& e) {
            text = e.what();
        }
    });
    // The clock is advanced just once, so a child that fell asleep after that would wait for a
    // time that never comes.
    EXPECT_TRUE(clock.waitForSleepers(sleepers));
    clock.advance(step);
    runTask(handle.completion());
    return text;
}

TEST(WhenAllInOrder, AnEarlierChildsLaterFailureWinsAndIsNotCancelledByALaterOne) {
    auto clock = std::make_shared<ManualClock>();
    std::atomic<bool> lastCancelled{false};
    // The two sleepers are the first and third children. Advancing 1 s wakes the first, which
    // throws; the third still has 3599 s to go and ends by cancellation.
    const auto text = failureAfter(*clock, 2, 1s, [&] {
        return whenAllInOrder(
            [&]() -> Task<int> {
                co_await clock->sleep(1s);
                throw Failure("account failed");
            },
            []() -> Task<int> { throw Failure("table failed"); co_return 2; },
            [&]() -> Task<void> {
                try {
                    co_await clock->sleep(1h);
                } catch (const CancellationError&) {
                    lastCancelled = true;
                    throw;
                }
            });
    });
    EXPECT_EQ(text, "account failed");  // plain whenAll would have cancelled it and thrown "table failed"
    EXPECT_TRUE(lastCancelled.load());
    EXPECT_EQ(clock->pendingSleepers(), 0u);
}

TEST(WhenAllInOrder, ALaterFailureCountsOnceTheEarlierChildrenSucceeded) {
    auto clock = std::make_shared<ManualClock>();
    std::atomic<bool> firstFinished{false};
    // Only the first child sleeps; the second fails without waiting. firstFinished shows that this
    // failure did not cancel the first child, which returns at 1 s and leaves "table failed" as
    // the failure to throw.
    const auto text = failureAfter(*clock, 1, 1s, [&] {
        return whenAllInOrder(
            [&]() -> Task<int> {
                co_await clock->sleep(1s);
                firstFinished = true;
                co_return 1;
            },
            []() -> Task<int> { throw Failure("table failed"); co_return 2; });
    });
    EXPECT_EQ(text, "table failed");
    EXPECT_TRUE(firstFinished.load());
}

} // namespace
} // namespace veltrane
