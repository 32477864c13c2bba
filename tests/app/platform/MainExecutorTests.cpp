/*
 * Drives coroutines and posted handlers through the executor of the Qt main thread, which is also
 * the thread the test bodies run on. One test follows a task from that thread to a network strand
 * and back; the other lets two threads post at once and checks where and in which order the
 * handlers ran. Handlers run only while the event loop turns, so each body queues its work first
 * and then waits in runMainLoopUntil for an atomic that the work sets.
 */
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <gtest/gtest.h>

#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneCore/support/Actor.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/TaskHandle.h"

namespace veltrane {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

// Runs the Qt event loop until `done()` holds; false when it did not within a generous bound.
template <class P>
bool runMainLoopUntil(P done) {
    return QTest::qWaitFor(done, 20000);
}

TEST(MainExecutor, ATaskResumesOnTheQtThreadAfterWorkOnANetworkStrand) {
    const QThread* mainThread = QCoreApplication::instance()->thread();
    auto strand = asio::make_strand(NetworkRuntime::shared().executor());
    std::atomic<bool> done{false};
    bool startedOnMain = false;
    bool workedElsewhere = false;
    bool resumedOnMain = false;
    bool resumedOnMainAfterSleep = false;
    int result = 0;
    auto handle = TaskHandle::spawn(asio::any_io_executor(MainExecutor::main()), [&]() -> Task<void> {
        startedOnMain = QThread::currentThread() == mainThread;
        auto value = co_await runOn(strand, [&]() -> Task<int> {
            workedElsewhere = QThread::currentThread() != mainThread && !MainExecutor::isMainThread();
            co_return 41;
        });
        result = value + 1;
        resumedOnMain = QThread::currentThread() == mainThread;
        co_await Clock::system()->sleep(1ms);
        resumedOnMainAfterSleep = MainExecutor::isMainThread();
        // Set last, so that the plain variables above are all written before the test body sees
        // done and reads them.
        done = true;
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return done.load(); }));
    EXPECT_TRUE(startedOnMain);
    EXPECT_TRUE(workedElsewhere);
    EXPECT_TRUE(resumedOnMain);
    EXPECT_TRUE(resumedOnMainAfterSleep);
    EXPECT_EQ(result, 42);
}

TEST(MainExecutor, WorkPostedFromOtherThreadsRunsOnTheMainThreadInPostingOrder) {
    constexpr int perThread = 200;
    // One list per poster and no lock: the handlers are meant to append on the main thread alone,
    // however the two posters interleave.
    std::vector<int> seen[2];
    std::atomic<int> offMain{0};
    std::atomic<int> ran{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 2; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                asio::post(MainExecutor::main(), [&, t, i] {
                    if (!MainExecutor::isMainThread()) ++offMain;
                    seen[t].push_back(i);
                    ++ran;
                });
            }
        });
    }
    for (auto& poster : posters) poster.join();
    EXPECT_EQ(ran.load(), 0);  // nothing runs until the loop does
    ASSERT_TRUE(runMainLoopUntil([&] { return ran.load() == 2 * perThread; }));
    EXPECT_EQ(offMain.load(), 0);
    for (const auto& list : seen) {
        ASSERT_EQ(list.size(), static_cast<std::size_t>(perThread));
        // Order is promised per poster only: each list must read 0 to 199, while nothing is
        // checked about how the two mix.
        for (int i = 0; i < perThread; ++i) EXPECT_EQ(list[i], i);
    }
}

} // namespace
} // namespace veltrane
