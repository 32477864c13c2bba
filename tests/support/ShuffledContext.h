#pragma once

// A context that runs one ready handler at a time on the test thread, picked by a seeded random draw
// instead of in the order they were queued. A strand keeps its own order on it, as on a thread pool,
// while the work of different strands interleaves in any order that threads could give; the same seed
// gives the same order every time. For tests of actors that must hold together however their hops to
// one another are timed.
//
// Contexts live to the end of the process (see keptShuffledContext): work still queued when a test
// ends may hold strands and suspended tasks of this context.

#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "VeltraneCore/support/Task.h"
#include "tests/support/TestTasks.h"

namespace veltrane::test {

class ShuffledContext final : public boost::asio::execution_context {
public:
    // Like an io_context's: a dispatch from a handler of this context runs at once; everything else
    // waits its turn.
    class executor_type {
    public:
        explicit executor_type(ShuffledContext& context, bool mayRunAtOnce = true) noexcept
            : context_(&context), mayRunAtOnce_(mayRunAtOnce) {}

        boost::asio::execution_context& query(boost::asio::execution::context_t) const noexcept { return *context_; }
        boost::asio::execution::blocking_t query(boost::asio::execution::blocking_t) const noexcept {
            return mayRunAtOnce_ ? boost::asio::execution::blocking_t(boost::asio::execution::blocking.possibly)
                                 : boost::asio::execution::blocking_t(boost::asio::execution::blocking.never);
        }
        executor_type require(boost::asio::execution::blocking_t::never_t) const noexcept {
            return executor_type(*context_, false);
        }
        executor_type require(boost::asio::execution::blocking_t::possibly_t) const noexcept {
            return executor_type(*context_, true);
        }

        template <class F>
        void execute(F f) const {
            if (mayRunAtOnce_ && context_->isRunningHere()) {
                std::move(f)();
                return;
            }
            context_->push(std::move(f));
        }

        friend bool operator==(const executor_type& a, const executor_type& b) noexcept {
            return a.context_ == b.context_ && a.mayRunAtOnce_ == b.mayRunAtOnce_;
        }
        friend bool operator!=(const executor_type& a, const executor_type& b) noexcept { return !(a == b); }

    private:
        ShuffledContext* context_;
        bool mayRunAtOnce_;
    };

    explicit ShuffledContext(unsigned seed = 0) : random_(seed) {}

    boost::asio::any_io_executor executor() { return boost::asio::any_io_executor(executor_type(*this)); }

    // Draws the order from here on from `seed`.
    void reseed(unsigned seed) {
        std::lock_guard lock(mutex_);
        random_.seed(seed);
    }

    // Runs one ready handler, drawn at random; false when none is ready.
    bool step() {
        std::unique_ptr<Handler> next;
        {
            std::lock_guard lock(mutex_);
            if (ready_.empty()) return false;
            const std::size_t index = std::uniform_int_distribution<std::size_t>(0, ready_.size() - 1)(random_);
            std::swap(ready_[index], ready_.back());
            next = std::move(ready_.back());
            ready_.pop_back();
        }
        ShuffledContext* const outer = std::exchange(running(), this);
        next->run();
        running() = outer;
        return true;
    }

    // Runs ready handlers until none is left: every task on this context then waits.
    void settle() {
        for (std::size_t i = 0; i < kStepLimit && step(); ++i) {
        }
    }

    // Runs the task here, with everything else that is ready, to its end; returns its result or rethrows
    // its error. Fails the test when the task can no longer make progress.
    template <class T>
    T run(Task<T> task) {
        auto future = spawnWithFuture(executor(), std::move(task));
        driveUntil(future);
        return takeResult<T>(future);
    }

    template <class Future>
    void driveUntil(Future& future) {
        for (std::size_t i = 0; i < kStepLimit; ++i) {
            if (future.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return;
            if (!step()) break;
        }
        if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            ADD_FAILURE() << "the task waits for something that nothing on its context will bring";
        }
    }

private:
    static constexpr std::size_t kStepLimit = 1'000'000;

    struct Handler {
        virtual ~Handler() = default;
        virtual void run() = 0;
    };
    template <class F>
    struct HandlerOf final : Handler {
        explicit HandlerOf(F f) : function(std::move(f)) {}
        void run() override { std::move(function)(); }
        F function;
    };

    // The context whose handler this thread runs.
    static ShuffledContext*& running() {
        thread_local ShuffledContext* context = nullptr;
        return context;
    }
    bool isRunningHere() const { return running() == this; }

    template <class F>
    void push(F f) {
        auto handler = std::make_unique<HandlerOf<F>>(std::move(f));
        std::lock_guard lock(mutex_);
        ready_.push_back(std::move(handler));
    }

    std::mutex mutex_;
    std::mt19937 random_;
    std::vector<std::unique_ptr<Handler>> ready_;
};

// Runs `body(random)` for each seed from 0 to `count` - 1, the context's order and `random` drawn from
// that seed, and stops at the first seed that fails.
template <class Body>
void forEachSeed(ShuffledContext& context, unsigned count, Body body) {
    for (unsigned seed = 0; seed < count; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        context.reseed(seed);
        std::mt19937 random(seed);
        body(random);
        if (::testing::Test::HasFailure()) return;
    }
}

// A shuffled context that lives to the end of the process.
inline ShuffledContext& keptShuffledContext() {
    static auto* const contexts = new std::vector<std::unique_ptr<ShuffledContext>>();
    static std::mutex registry;
    std::lock_guard lock(registry);
    contexts->push_back(std::make_unique<ShuffledContext>());
    return *contexts->back();
}

} // namespace veltrane::test
