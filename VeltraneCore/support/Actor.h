#pragma once

// Actors: an object that owns its state and a strand, reached only through async members. A public
// async member hops onto the strand with `isolated(...)`, runs there, and the caller resumes on its own
// executor. Like any coroutine, an actor is re-entrant at each co_await: re-check generations or tokens
// after every suspension. Cancellation of the caller reaches the work on the strand.

#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "support/Task.h"

namespace veltrane {

namespace detail {

template <class T>
struct TaskValue;

template <class T>
struct TaskValue<boost::asio::awaitable<T>> {
    using type = T;
};

// Runs a callable that makes a Task, keeping the callable (and what it captured) alive in this
// coroutine's frame for as long as the task runs.
//
// Cancellation is cooperative, as everywhere in the system: a cancelled task goes on until it awaits a
// kit operation (sleep, OneShot, a transport call) or calls throwIfCancelled(), which end it with
// CancellationError. Asio's own check, which would throw an I/O error at every co_await of a
// cancelled task, is switched off so that "already cancelled" and "cancelled while waiting" both end
// in the one error type, and an operation can choose what a cancelled caller still gets.
template <class R, class F>
struct OwnedInvoke {
    static Task<R> run(F f) {
        co_await boost::asio::this_coro::throw_if_cancelled(false);
        co_return co_await f();
    }
};

template <class F>
struct OwnedInvoke<void, F> {
    static Task<void> run(F f) {
        co_await boost::asio::this_coro::throw_if_cancelled(false);
        co_await f();
    }
};

} // namespace detail

template <class F>
using TaskResultOf = typename detail::TaskValue<std::invoke_result_t<F&>>::type;

// Runs `f()` (a callable returning Task<R>) on `executor` and resumes the caller on its own executor
// with the result or the exception.
template <class Executor, class F>
Task<TaskResultOf<F>> runOn(Executor executor, F f) {
    using R = TaskResultOf<F>;
    return boost::asio::co_spawn(std::move(executor), detail::OwnedInvoke<R, F>::run(std::move(f)),
                                 boost::asio::use_awaitable);
}

class Actor {
public:
    using Strand = boost::asio::strand<boost::asio::any_io_executor>;

    explicit Actor(const boost::asio::any_io_executor& executor) : strand_(boost::asio::make_strand(executor)) {}

    const Strand& strand() const noexcept { return strand_; }

protected:
    // Runs `f()` on this actor's strand. Capture a shared_ptr to the actor (not a raw `this`) when
    // the caller may outlive it.
    template <class F>
    Task<TaskResultOf<F>> isolated(F f) const {
        return runOn(strand_, std::move(f));
    }

private:
    Strand strand_;
};

} // namespace veltrane
