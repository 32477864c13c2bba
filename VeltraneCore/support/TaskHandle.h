#pragma once

// A started task that can be cancelled and awaited: the handle of fire-and-forget work that still has
// an owner. The task runs on a strand of the given executor, so cancel() may be called from any thread.

#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "VeltraneCore/support/Actor.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

class TaskHandle {
public:
    // An empty handle: cancel() does nothing and completion() returns at once.
    TaskHandle() = default;

    // Starts `f()` (a callable returning Task<void>) on a strand of `executor`.
    template <class F>
    static TaskHandle spawn(const boost::asio::any_io_executor& executor, F f) {
        return start(boost::asio::make_strand(executor), std::move(f));
    }

    // Starts `f()` on that very strand (an actor's own), not a new one made over it: work started while
    // the runtime tears down is then destroyed with the strand's other work, never left on a strand
    // nothing runs.
    template <class F>
    static TaskHandle spawn(const boost::asio::strand<boost::asio::any_io_executor>& strand, F f) {
        return start(strand, std::move(f));
    }

    // Asks the task to stop: the operation it awaits ends with CancellationError (or an aborted I/O
    // error). Idempotent; safe from any thread; does nothing once the task has finished.
    void cancel() const;

    bool isFinished() const;
    bool isCancelRequested() const;

    // The task's error once it has finished (null on success).
    std::exception_ptr error() const;

    // Waits until the task has finished, however it ended. Throws only when the waiting task itself is
    // cancelled.
    Task<void> completion() const;

    // Tasks of the process started and not yet finished. At exit the program waits for this to reach
    // zero after cancelling its work: a task dropped half-way by a stopped runtime never unwinds, and
    // what its suspended frame holds is never freed.
    static std::size_t unfinishedCount();

private:
    struct State {
        explicit State(boost::asio::strand<boost::asio::any_io_executor> s);

        void finish(std::exception_ptr e);

        boost::asio::strand<boost::asio::any_io_executor> strand;
        boost::asio::cancellation_signal signal;  // touched only on the strand
        mutable std::mutex mutex;
        bool finished = false;
        bool cancelRequested = false;
        std::exception_ptr error;
        std::vector<OneShot<Unit>> waiters;
    };

    explicit TaskHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

    template <class F>
    static TaskHandle start(boost::asio::strand<boost::asio::any_io_executor> strand, F f) {
        return startTask(std::move(strand), detail::OwnedInvoke<void, F>::run(std::move(f)));
    }

    // The spawn itself, compiled once in TaskHandle.cpp: every start() hands it the same task type, so
    // the spawn's machinery (entry point, completion handler, cancellation slot) is one set of functions
    // for the program rather than one per callable in every unit that starts a task.
    static TaskHandle startTask(boost::asio::strand<boost::asio::any_io_executor> strand, Task<void> task);

    std::shared_ptr<State> state_;
};

} // namespace veltrane
