#pragma once

// Two test-driven contexts (DrivenContext or ShuffledContext) run together until neither has anything
// left to run: for a test that holds one actor's answers back on the second context while the first
// runs, and then lets them go.

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "VeltraneCore/support/Task.h"
#include "tests/support/TestTasks.h"

namespace veltrane::test {

template <class Context>
struct ContextPair {
    Context& first;
    Context& second;

    void settle() {
        for (int round = 0; round < 10'000; ++round) {
            first.settle();
            second.settle();
            if (!first.step() && !second.step()) return;
        }
        ADD_FAILURE() << "the contexts never came to rest";
    }

    // Runs the task on the first context, with everything else that is ready on both, to its end.
    template <class T>
    T run(Task<T> task) {
        auto future = spawnWithFuture(first.executor(), std::move(task));
        settle();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        return takeResult<T>(future);
    }
};

} // namespace veltrane::test
