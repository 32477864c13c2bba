#pragma once

// Blocking calls that cannot be interrupted (the system resolver's lookup, a library's connect that
// waits as long as its peer does), made so that a caller can always give up on them. Each call runs on
// a thread of a small pool and the caller waits for its outcome: a caller that is cancelled (or whose
// time limit passes) stops waiting at once, the abandoned call finishes on its thread and its late
// outcome is dropped, and the next call takes another thread instead of waiting behind it. At most the
// pool's number of calls run at once; more wait in order for a free thread.
//
// A pool lives to the end of the process and its threads are detached: one may sit in its call for as
// long as the system takes, also while the process exits. From the moment the process starts to exit
// (its exit handlers run) no outcome is delivered any more, since its waiter's executor may be going
// away, and no waiting call is started.

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

// No thread could be had for the call (the system's limit on threads); the text is the system's reason.
class UninterruptibleCallError final : public Error {
public:
    explicit UninterruptibleCallError(std::string reason) : Error(std::move(reason)) {}
};

class UninterruptibleCalls {
public:
    // A pool of its own of at most `threads` threads (at least one), made once by its user and kept for
    // the process (never destroyed).
    static UninterruptibleCalls& make(std::size_t threads);

    UninterruptibleCalls(const UninterruptibleCalls&) = delete;
    UninterruptibleCalls& operator=(const UninterruptibleCalls&) = delete;

    // Runs `call()` (a plain callable) on a thread of the pool and returns its value, or throws what it
    // threw. Throws CancellationError when the calling task is cancelled, at once also while the call
    // runs (also before it could start: it then never starts), and UninterruptibleCallError when no
    // thread could be had.
    template <class F>
    Task<std::invoke_result_t<F&>> run(F call);

    // Starts `call()` on a thread of the pool without anyone waiting for it, for a caller that has no
    // executor to resume on (before the application's loop exists) and waits its own way. False (and
    // `call` is dropped) when no thread could be had or the process is exiting.
    bool post(std::function<void()> call);

    // Calls handed to the pool that have not come back yet: waiting for a thread or inside their call.
    std::size_t pending() const;
    // Threads of the pool that are running now.
    std::size_t threads() const;
    // Waits until `done(pending(), threads())` holds, at most `patience`; the pool wakes the waiter at
    // every change of its counts. True when it held. For a caller that must know the pool has taken or
    // let go of its calls.
    bool waitUntil(const std::function<bool(std::size_t pending, std::size_t threads)>& done,
                   std::chrono::milliseconds patience) const;

    struct State;

private:
    // A call as the pool runs it: `call()` makes the blocking call and returns how to hand its outcome
    // over (run under the pool's lock, so that none is handed over once the process exits); `wanted()`
    // is false once its waiter has given up, and the call is then not started; `refused` is told why
    // no thread could be had.
    struct Job {
        std::function<std::function<void()>()> call;
        std::function<bool()> wanted;
        std::function<void(const std::string&)> refused;
    };

    explicit UninterruptibleCalls(std::size_t threads);
    void submit(Job job);

    std::shared_ptr<State> state_;
};

template <class F>
Task<std::invoke_result_t<F&>> UninterruptibleCalls::run(F call) {
    using R = std::invoke_result_t<F&>;
    using V = std::conditional_t<std::is_void_v<R>, Unit, R>;
    co_await throwIfCancelled();
    OneShot<V> done;
    Job job;
    job.call = [call = std::move(call), done]() mutable -> std::function<void()> {
        try {
            if constexpr (std::is_void_v<R>) {
                call();
                return [done]() mutable { done.complete(Unit{}); };
            } else {
                auto value = std::make_shared<V>(call());
                return [done, value]() mutable { done.complete(std::move(*value)); };
            }
        } catch (...) {
            return [done, error = std::current_exception()]() mutable { done.fail(error); };
        }
    };
    job.wanted = [done] { return !done.isCompleted(); };
    job.refused = [done](const std::string& reason) mutable { done.fail(UninterruptibleCallError(reason)); };
    submit(std::move(job));
    // A cancelled wait ends at once; the call finishes on its thread and its outcome is dropped.
    auto waiting = done.wait();
    if constexpr (std::is_void_v<R>) {
        co_await std::move(waiting);
    } else {
        co_return co_await std::move(waiting);
    }
}

} // namespace veltrane
