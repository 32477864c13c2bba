#pragma once

// A context that the test thread drives. Actors and tasks placed on it reach their waits when the
// context has nothing left to run: a synchronisation point, where a real sleep would only hope that
// the other side got there first.
//
// The context outlives its test (see keptIOContext): a network thread may still be handing work
// back to it, or leaving Asio's post into it, after the test has ended.

#include <chrono>
#include <exception>
#include <future>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "VeltraneCore/support/Task.h"
#include "tests/support/TestTasks.h"

namespace veltrane::test {

class DrivenContext {
public:
    DrivenContext() = default;
    DrivenContext(const DrivenContext&) = delete;
    DrivenContext& operator=(const DrivenContext&) = delete;

    boost::asio::any_io_executor executor() { return io_.get_executor(); }

    // Runs the task here to its end and returns its result (or rethrows its error).
    template <class T>
    T run(Task<T> task) {
        auto future = spawnWithFuture(executor(), std::move(task));
        waitFor(future);
        return takeResult<T>(future);
    }

    // The error text the task ends with ("" when it succeeds).
    template <class T>
    std::string errorOf(Task<T> task) {
        try {
            run(std::move(task));
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    template <class Future>
    void waitFor(Future& future) {
        driveUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    }

    // Runs handlers until `done()`; fails the test when it has not come after a generous while.
    template <class Done>
    void driveUntil(Done done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            io_.restart();
            if (io_.run_one_for(std::chrono::milliseconds(10)) == 0 && std::chrono::steady_clock::now() > limit) {
                ADD_FAILURE() << "the awaited outcome did not come within 20 s";
                return;
            }
        }
    }

    // Runs what is ready until nothing is: every task on this context is then waiting.
    void settle() {
        io_.restart();
        io_.poll();
    }

    // Runs one ready handler; false when none was ready. For a test that stops the context at each
    // point in turn, to start competing work there.
    bool step() {
        io_.restart();
        return io_.poll_one() > 0;
    }

private:
    boost::asio::io_context& io_ = keptIOContext();
};

} // namespace veltrane::test
