#pragma once

// The world of a test of durable writes: the caller's loop on the test's thread, a settings store whose
// durable writes the test can hold, and a file worker of one thread of its own.

#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "tests/support/HeldDurableStore.h"
#include "tests/support/StandInMainExecutor.h"

namespace veltrane::test {

struct DurableWorld {
    StandInMainLoop& loop = StandInMainLoop::make();
    std::shared_ptr<HeldDurableStore> store = std::make_shared<HeldDurableStore>();
    boost::asio::thread_pool disk{1};
    boost::asio::any_io_executor worker = disk.get_executor();

    ~DurableWorld() {
        store->release();
        disk.join();
    }

    // Whether the loop still turns: a job posted to it now runs.
    bool loopTurns() {
        bool ran = false;
        boost::asio::post(loop.executor(), [&] { ran = true; });
        return loop.runUntil([&] { return ran; });
    }
    // Runs the loop until the jobs queued on the worker until now have run.
    bool drainWorker() {
        bool drained = false;
        boost::asio::post(worker, [&] { drained = true; });
        return loop.runUntil([&] { return drained; });
    }
    // Until what the worker and the loop hand each other now has run: the worker's jobs, the answers
    // they posted to the loop, and the jobs those answers posted back.
    bool settle() { return drainWorker() && loopTurns() && drainWorker(); }
};

} // namespace veltrane::test
