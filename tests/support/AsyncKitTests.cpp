#include "VeltraneCore/support/Actor.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DrivenContext.h"
#include "tests/support/TestTasks.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <future>
#include <latch>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

namespace asio = boost::asio;

TEST(OneShot, LaterCompletionsAreIgnored) {
    asio::io_context io;
    OneShot<int> shot;
    EXPECT_TRUE(shot.complete(1));
    EXPECT_FALSE(shot.complete(2));
    EXPECT_FALSE(shot.fail(std::runtime_error("late")));
    auto result = asio::co_spawn(io, shot.wait(), asio::use_future);
    io.run();
    EXPECT_EQ(result.get(), 1);
}

TEST(OneShot, ErrorReachesTheWaiter) {
    asio::io_context io;
    OneShot<int> shot;
    auto result = asio::co_spawn(io, shot.wait(), asio::use_future);
    io.poll();
    shot.fail(std::runtime_error("peer went away"));
    io.run();
    EXPECT_THROW(result.get(), std::runtime_error);
}

// A completion from one thread races the waiter's cancellation from another: whichever wins, the
// waiter resumes exactly once and the loser's attempt is ignored.
TEST(OneShot, TaskCancelledBeforeItWaitsEndsWithCancellationError) {
    // Nobody ever completes this OneShot: only the recorded cancellation can end the wait.
    OneShot<int> never;
    std::atomic<bool> cancelled{false};
    asio::io_context io;
    auto handle = TaskHandle::spawn(io.get_executor(), [&]() -> Task<void> {
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);  // a step before the wait
        try {
            co_await never.wait();
        } catch (const CancellationError&) {
            cancelled = true;
        }
    });
    handle.cancel();  // emitted before the task reaches the wait
    io.run_for(std::chrono::seconds(20));  // returns as soon as the task has ended
    EXPECT_TRUE(cancelled.load());
    EXPECT_TRUE(handle.isFinished());
}

TEST(OneShot, ASecondWaiterIsRefusedAndTheFirstKeepsWaiting) {
    asio::io_context io;
    OneShot<int> shot;
    auto first = asio::co_spawn(io, shot.wait(), asio::use_future);
    io.poll();
    auto second = asio::co_spawn(io, shot.wait(), asio::use_future);
    io.poll();
    ASSERT_EQ(second.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "the second waiter hangs";
    try {
        second.get();
        ADD_FAILURE() << "the second waiter was accepted";
    } catch (const AsyncKitError& e) {
        EXPECT_EQ(e.errorCase(), AsyncKitError::Case::secondWaiter);
    }
    shot.complete(5);
    io.restart();
    io.run();
    EXPECT_EQ(first.get(), 5);
}

TEST(OneShot, CompletionRacingCancellationResumesOnce) {
    NetworkRuntime runtime(4);
    int valueWins = 0;
    int cancelWins = 0;
    for (int round = 0; round < 500; ++round) {
        OneShot<int> shot;
        std::atomic<int> resumed{0};
        std::atomic<bool> sawValue{false};
        std::promise<void> waiting;
        auto handle = TaskHandle::spawn(runtime.executor(), [&]() -> Task<void> {
            waiting.set_value();
            try {
                int v = co_await shot.wait();
                EXPECT_EQ(v, round);
                sawValue = true;
            } catch (const CancellationError&) {
            }
            ++resumed;
        });
        waiting.get_future().wait();
        std::thread completer([&] { shot.complete(round); });
        handle.cancel();
        completer.join();
        asio::co_spawn(runtime.executor(), handle.completion(), asio::use_future).get();
        EXPECT_EQ(resumed.load(), 1);
        EXPECT_FALSE(shot.complete(-1));
        (sawValue ? valueWins : cancelWins)++;
    }
    EXPECT_EQ(valueWins + cancelWins, 500);
}

class Counter : public Actor {
public:
    explicit Counter(const asio::any_io_executor& ex) : Actor(ex) {}

    Task<void> increment() {
        return isolated([this]() -> Task<void> {
            // A plain read-modify-write: only the strand keeps it consistent.
            long v = value_;
            std::this_thread::yield();
            value_ = v + 1;
            co_return;
        });
    }

    Task<long> value() {
        return isolated([this]() -> Task<long> { co_return value_; });
    }

private:
    long value_ = 0;
};

// A completion from another thread resumes the waiter on its own context, and the waiter may run,
// finish and leave that context out of work at once, while the completing thread is still inside the
// completion with a copy of the waiter's executor (a strand of the context). An owner that runs its
// context until nothing is left and then destroys it (a connection's own context does) must not get
// there before that copy is gone: its end would touch the destroyed context (the sanitizer build
// reports it). Many rounds, because the window is a few instructions wide.
TEST(OneShot, AWaitersContextRunsOutOfWorkOnlyOnceTheCompletingThreadHasLetGoOfIt) {
    for (int round = 0; round < 500; ++round) {
        auto io = std::make_unique<asio::io_context>();
        OneShot<int> shot;
        int got = 0;
        asio::co_spawn(
            asio::make_strand(io->get_executor()), [&]() -> Task<void> { got = co_await shot.wait(); },
            asio::detached);
        io->poll();
        std::thread completer([shot]() mutable { shot.complete(7); });
        io->run();
        io.reset();
        completer.join();
        ASSERT_EQ(got, 7) << "round " << round;
    }
}

// An executor of a runtime's strand that stops one chosen thread right after it has handed over work
// (inside the completing call, before it lets go of its copy of the executor) until the test lets it
// go on: the window in which a waiter's owner may stop its runtime, made as wide as the test wants.
struct HandOverLatches {
    std::atomic<std::thread::id> pauseOn{};
    std::latch handedOver{1};
    std::latch goOn{1};
};

class PausingExecutor {
public:
    PausingExecutor(asio::strand<asio::any_io_executor> inner, std::shared_ptr<HandOverLatches> latches)
        : inner_(std::move(inner)), latches_(std::move(latches)) {}

    template <class F>
    void execute(F&& f) const {
        inner_.execute(std::forward<F>(f));
        if (latches_->pauseOn.load() == std::this_thread::get_id()) {
            latches_->pauseOn = std::thread::id();
            latches_->handedOver.count_down();
            latches_->goOn.wait();
        }
    }
    asio::execution_context& query(asio::execution::context_t) const noexcept {
        return asio::query(inner_, asio::execution::context);
    }
    static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
        return asio::execution::blocking.never;
    }
    PausingExecutor require(asio::execution::blocking_t::never_t) const { return *this; }
    bool operator==(const PausingExecutor& other) const noexcept { return inner_ == other.inner_; }

private:
    asio::strand<asio::any_io_executor> inner_;
    std::shared_ptr<HandOverLatches> latches_;
};

// The same window against a runtime that is stopped outright: its owner does not wait for work, so a
// thread of another runtime that has just handed the waiter back (the waiter ran and finished at once)
// and is then stopped before it lets go of its copy of the waiter's strand meets the runtime destroyed.
// The copy's end must still find the context (the sanitizer build reports a use after free if not).
TEST(OneShot, ARuntimeStoppedOutrightWhileAnotherRuntimesThreadHandsItsWaiterBackIsFreedAfterThatThreadLetsGo) {
    auto waiterRuntime = std::make_unique<NetworkRuntime>(1);
    NetworkRuntime completerRuntime(1);
    auto latches = std::make_shared<HandOverLatches>();
    OneShot<int> shot;
    // The strand is made inside the executor only: after the waiter, nothing but the completing thread's
    // copy keeps it.
    auto waited = asio::co_spawn(asio::any_io_executor(PausingExecutor(asio::make_strand(waiterRuntime->executor()), latches)),
                                 shot.wait(), asio::use_future);
    // The waiter has reached its wait once a hop through its runtime's one thread comes back.
    asio::co_spawn(waiterRuntime->executor(), []() -> Task<void> { co_return; }, asio::use_future).get();
    auto completed = asio::co_spawn(
        completerRuntime.executor(),
        [shot, latches]() mutable -> Task<bool> {
            latches->pauseOn = std::this_thread::get_id();
            co_return shot.complete(7);
        },
        asio::use_future);
    latches->handedOver.wait();
    EXPECT_EQ(waited.get(), 7);
    waiterRuntime.reset();
    latches->goOn.count_down();
    EXPECT_TRUE(completed.get());
}

TEST(Actor, StrandOwnedCounterStaysConsistentUnderEightThreads) {
    asio::io_context io(8);
    auto work = asio::make_work_guard(io);
    std::vector<std::thread> pool;
    for (int i = 0; i < 8; ++i) {
        pool.emplace_back([&] { io.run(); });
    }
    Counter counter(io.get_executor());
    constexpr int perThread = 2000;
    std::vector<std::thread> callers;
    for (int t = 0; t < 8; ++t) {
        callers.emplace_back([&] {
            asio::co_spawn(
                io,
                [&]() -> Task<void> {
                    for (int i = 0; i < perThread; ++i) {
                        co_await counter.increment();
                    }
                },
                asio::use_future)
                .get();
        });
    }
    for (auto& c : callers) {
        c.join();
    }
    long total = asio::co_spawn(io, counter.value(), asio::use_future).get();
    work.reset();
    for (auto& p : pool) {
        p.join();
    }
    EXPECT_EQ(total, 8L * perThread);
}

TEST(Actor, AHopOntoAnActorsStrandRunsOnThatStrandItself) {
    NetworkRuntime runtime(2);
    auto strand = asio::make_strand(runtime.executor());
    auto inner = asio::co_spawn(runtime.executor(), runOn(strand, []() -> Task<bool> {
        auto ex = co_await asio::this_coro::executor;
        // Not wrapped in a second strand: the work's executor is the actor's strand type itself.
        co_return ex.target<asio::strand<asio::any_io_executor>>() != nullptr;
    }), asio::use_future);
    EXPECT_TRUE(inner.get());
}

TEST(Actor, ErrorsAndValuesCrossTheHop) {
    asio::io_context io;
    auto strand = asio::make_strand(io.get_executor());
    auto value = asio::co_spawn(io, runOn(strand, []() -> Task<int> { co_return 42; }), asio::use_future);
    auto failure = asio::co_spawn(
        io, runOn(strand, []() -> Task<void> { throw std::runtime_error("boom"); co_return; }), asio::use_future);
    io.run();
    EXPECT_EQ(value.get(), 42);
    EXPECT_THROW(failure.get(), std::runtime_error);
}

// Book work in flight when the program ends: the runtime that runs the actor stops and drops the hop,
// queued or suspended in its work, without running it. The caller's wait must end with it, or the
// caller's frames and the hop's OneShot keep one another alive, which the sanitizer build's leak check
// reports when the child ends.
TEST(Actor, AHopTheRuntimeDropsAtExitFreesItsCallersFrames) {
    if (test::ranInChildWithoutLeaks()) return;
    struct Case {
        const char* name;
        bool workStarts;  // false: the hop is still queued on the strand when the runtime stops
    };
    for (const Case& c : {Case{"queued", false}, Case{"suspended in its work", true}}) {
        SCOPED_TRACE(c.name);
        auto runtime = std::make_unique<NetworkRuntime>(1);
        auto counter = std::make_shared<Counter>(runtime->executor());
        auto witness = std::make_shared<int>(0);
        std::weak_ptr<int> callerFrame = witness;
        asio::io_context& context = runtime->context();
        // Set by whoever stops the context: the caller before the hop's first step, or the work once
        // it waits.
        std::promise<void> stopping;
        auto stopped = stopping.get_future();
        asio::co_spawn(
            runtime->executor(),
            [&context, &stopping, counter, witness, workStarts = c.workStarts]() -> Task<void> {
                auto hop = runOn(counter->strand(), [&context, &stopping, workStarts]() -> Task<void> {
                    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
                    if (workStarts) {
                        context.stop();  // the runtime's one thread returns once the timer waits
                        stopping.set_value();
                    }
                    co_await timer.async_wait(asio::use_awaitable);
                });
                if (!workStarts) {
                    context.stop();  // the thread returns before the hop's first step
                    stopping.set_value();
                }
                co_await std::move(hop);
            },
            asio::detached);
        stopped.wait();
        runtime->stop();
        counter.reset();
        witness.reset();
        ASSERT_FALSE(callerFrame.expired());  // the caller still waits for the hop
        runtime.reset();  // drops the hop and what waits for it
        EXPECT_TRUE(callerFrame.expired());
    }
}

// The caller's cancellation crosses the hop while the work on the strand is finishing: the caller
// always gets the work's outcome or CancellationError, and nothing touches released state (ASan).
TEST(Actor, CancellationRacingTheEndOfAHopIsSafe) {
    NetworkRuntime runtime(4);
    auto strand = asio::make_strand(runtime.executor());
    int finished = 0;
    for (int round = 0; round < 300; ++round) {
        std::atomic<int> outcomes{0};
        auto handle = TaskHandle::spawn(runtime.executor(), [&]() -> Task<void> {
            try {
                int v = co_await runOn(strand, [round]() -> Task<int> { co_return round; });
                EXPECT_EQ(v, round);
            } catch (const CancellationError&) {
            }
            ++outcomes;
        });
        handle.cancel();
        asio::co_spawn(runtime.executor(), handle.completion(), asio::use_future).get();
        EXPECT_EQ(outcomes.load(), 1);
        finished += outcomes.load();
    }
    EXPECT_EQ(finished, 300);
}

// A value type that no other hop carries, so that its hop's outcome is a type the process meets for
// the first time.
template <int N>
struct OutcomeOfItsOwn {
    int n = N;
};

// Every descriptor the process may open taken (a small table, filled up), for as long as it lives.
class FullDescriptorTable {
public:
    FullDescriptorTable() {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 128);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers_.push_back(fd);
        full_ = errno == EMFILE;
    }
    ~FullDescriptorTable() {
        for (int fd : fillers_) ::close(fd);
    }
    FullDescriptorTable(const FullDescriptorTable&) = delete;
    FullDescriptorTable& operator=(const FullDescriptorTable&) = delete;

    bool full() const { return full_; }

private:
    std::vector<int> fillers_;
    bool full_ = false;
};

// One hop onto a runtime's one thread, its caller on another runtime. The hop's thread is stopped right
// after it has handed the caller its outcome; the caller takes it, and (with `tableFull`) the process
// then has no descriptor free until the hop's thread has run to its end.
template <class V>
void handOverWhileTheCallerGoesOn(bool fails, bool tableFull) {
    NetworkRuntime hopRuntime(1);
    NetworkRuntime callerRuntime(1);
    auto latches = std::make_shared<HandOverLatches>();
    OneShot<Unit> go;
    auto caller = asio::any_io_executor(PausingExecutor(asio::make_strand(callerRuntime.executor()), latches));
    auto hop = runOn(asio::make_strand(hopRuntime.executor()), [latches, go, fails]() mutable -> Task<V> {
        // Named, not a temporary inside the co_await expression (GCC 12).
        auto started = go.wait();
        co_await std::move(started);
        latches->pauseOn = std::this_thread::get_id();
        if (fails) throw std::runtime_error("the work failed");
        co_return V{};
    });
    auto result = asio::co_spawn(caller, std::move(hop), asio::use_future);
    // The caller's one thread has run it up to its wait once a later post there has run.
    const auto idle = [](NetworkRuntime& runtime) {
        std::latch ran(1);
        asio::post(runtime.executor(), [&ran] { ran.count_down(); });
        ran.wait();
    };
    idle(callerRuntime);
    go.complete(Unit{});
    latches->handedOver.wait();
    if (fails) {
        EXPECT_THROW(result.get(), std::runtime_error);
    } else {
        EXPECT_EQ(result.get().n, V{}.n);
    }
    idle(callerRuntime);
    // Runs once the hop's thread is out of its hand-over.
    std::latch hopEnded(1);
    asio::post(hopRuntime.executor(), [&hopEnded] { hopEnded.count_down(); });
    std::optional<FullDescriptorTable> table;
    if (tableFull) table.emplace();
    latches->goOn.count_down();
    hopEnded.wait();
    const bool wasFull = table && table->full();
    table.reset();
    EXPECT_EQ(wasFull, tableFull);
}

// The caller of a hop may go on as soon as its outcome reaches it, while the hop's thread is still on
// its way out of the hand-over, and may change what the whole process has: a test of a listener's
// descriptor shortage leaves no descriptor free. The hop must have let go of its outcome by then, not
// tear it down under the caller. The sanitizer build shows it: it checks the type of the object a
// shared owner lets go of, and the first time it meets a type it reads the object through a pipe; with
// no descriptor free it reports the live object as one of a wrong type ("invalid vptr", "memory cannot
// be printed") and the process ends.
TEST(Actor, AHopHasLetGoOfItsOutcomeBeforeItsCallerGoesOn) {
    if (!test::isChildRun()) {
        const auto child = test::runCurrentTestInChild();
        EXPECT_EQ(child.exitCode, 0) << child.output;
        return;
    }
    // What the end of every hop shares with every other is met first with descriptors free, as a
    // running program has.
    handOverWhileTheCallerGoesOn<OutcomeOfItsOwn<0>>(false, false);
    handOverWhileTheCallerGoesOn<OutcomeOfItsOwn<1>>(true, false);
    struct Case {
        const char* name;
        void (*run)();
    };
    for (const Case& c : {Case{"a value", [] { handOverWhileTheCallerGoesOn<OutcomeOfItsOwn<2>>(false, true); }},
                          Case{"an error", [] { handOverWhileTheCallerGoesOn<OutcomeOfItsOwn<3>>(true, true); }}}) {
        SCOPED_TRACE(c.name);
        c.run();
    }
}

} // namespace
} // namespace veltrane
