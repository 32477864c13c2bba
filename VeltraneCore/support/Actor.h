#pragma once

// Actors: an object that owns its state and a strand, reached only through async members. A public
// async member hops onto the strand with `isolated(...)`, runs there, and the caller resumes on its own
// executor. Like any coroutine, an actor is re-entrant at each co_await: re-check generations or tokens
// after every suspension. Cancellation of the caller reaches the work on the strand.

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/Task.h"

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
// CancellationError. A cancellation is sticky: one that arrives while the task is between two awaits
// (nothing pending could hear it) stays recorded, every kit await checks it when it starts, and socket
// I/O goes through cancellableIO, which checks it before and after each step. Asio's own check, which
// would throw an I/O error at every co_await of a cancelled task, is switched off so that "already
// cancelled" and "cancelled while waiting" both end in the one error type, and an operation can choose
// what a cancelled caller still gets.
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

namespace detail {

// Runs a hop's work and keeps its value in `slot`. The spawned coroutine itself returns nothing, so a
// result type without a default constructor can cross a hop (Asio makes up a value for a failed
// coroutine that returns one).
template <class R, class F, class V>
Task<void> runKeepingOutcome(F f, std::shared_ptr<std::optional<V>> slot) {
    co_await boost::asio::this_coro::throw_if_cancelled(false);
    auto pending = f();
    if constexpr (std::is_void_v<R>) {
        co_await std::move(pending);
        slot->emplace();
    } else {
        auto value = co_await std::move(pending);
        slot->emplace(std::move(value));
    }
}

// Where a spawned hop's outcome goes: to the OneShot its caller waits on, once the task's frame is
// gone. Destroyed without having delivered (the executor's runtime dropped the hop, queued or
// suspended, as it stopped at exit), it ends the caller's wait as cancelled.
struct HopOutcome {
    virtual ~HopOutcome() = default;
    // Hands the work's value, or `error`, to the caller. `self` owns this object and is let go of
    // before the caller is resumed: the caller may go on at once, before this thread is back from
    // the call, and it must not meet the hop still being torn down here.
    virtual void deliver(std::shared_ptr<HopOutcome> self, std::exception_ptr error) = 0;
};

template <class V>
struct DeliverOutcome final : HopOutcome {
    DeliverOutcome(OneShot<V> d, std::shared_ptr<std::optional<V>> s) : done(std::move(d)), slot(std::move(s)) {}
    ~DeliverOutcome() override {
        if (done) {
            done->fail(CancellationError());
        }
    }
    void deliver(std::shared_ptr<HopOutcome> self, std::exception_ptr error) override {
        OneShot<V> waiter = std::move(*done);
        done.reset();
        std::optional<V> value;
        if (!error) {
            value.emplace(std::move(**slot));
        }
        self.reset();  // as a rule the last share of this object: nothing of it is touched from here on
        if (error) {
            waiter.fail(std::move(error));
        } else {
            waiter.complete(std::move(*value));
        }
    }
    // Empty once delivered.
    std::optional<OneShot<V>> done;
    std::shared_ptr<std::optional<V>> slot;
};

// The cancellation signal of one hop, shared by the caller's forwarding handler and the posted
// emission so that neither can outlive it.
struct CancellationLink {
    boost::asio::cancellation_signal signal;
};

// Spawns a hop's work on its serial executor, its completion bound to the link's signal, and hands
// back the callback that passes the caller's cancellation on to it (posted onto the serial executor,
// so that it never races the work's own steps). Compiled once (support/Actor.cpp): the spawn's
// machinery is the same for every hop.
OneShotCancelCallback spawnHop(const boost::asio::any_io_executor& serial, Task<void> work,
                               std::shared_ptr<HopOutcome> outcome);

template <class E>
struct IsStrand : std::false_type {};
template <class Inner>
struct IsStrand<boost::asio::strand<Inner>> : std::true_type {};

// A strand of `executor`, or the executor itself when it is a strand already (an actor's): wrapping a
// strand in a second one would only add a hop.
template <class Executor>
auto serialOf(Executor executor) {
    if constexpr (IsStrand<Executor>::value) {
        return executor;
    } else {
        return boost::asio::make_strand(std::move(executor));
    }
}

} // namespace detail

// Runs `f()` (a callable returning Task<R>) on a strand of `executor` and resumes the caller on its
// own executor with the result or the exception. The caller's cancellation is passed on to the work
// (posted onto its strand, so it never races the work's own steps) and the caller still waits for the
// work's outcome. Asio's own forwarding is not used: it can emit on a signal that the finished work
// has already released.
template <class Executor, class F>
Task<TaskResultOf<F>> runOn(Executor executor, F f) {
    using R = TaskResultOf<F>;
    using V = std::conditional_t<std::is_void_v<R>, Unit, R>;
    OneShot<V> done;
    auto slot = std::make_shared<std::optional<V>>();
    auto forward = detail::spawnHop(detail::serialOf(std::move(executor)),
                                    detail::runKeepingOutcome<R>(std::move(f), slot),
                                    std::make_shared<detail::DeliverOutcome<V>>(done, slot));
    auto waiting = done.waitHandlingCancellation(std::move(forward));
    if constexpr (std::is_void_v<R>) {
        co_await std::move(waiting);
    } else {
        co_return co_await std::move(waiting);
    }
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

    // Runs the plain (not async) call `f()` on this actor's strand and hands back its result: for
    // members that are one synchronous step on the actor's state. `f` must keep the actor alive.
    template <class F>
    Task<std::invoke_result_t<F&>> isolatedCall(F f) const {
        using R = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<R>) {
            // Named, not a temporary inside the co_await expression (GCC 12).
            auto hop = isolated([f = std::move(f)]() mutable -> Task<void> {
                f();
                co_return;
            });
            co_await std::move(hop);
        } else {
            auto hop = isolated([f = std::move(f)]() mutable -> Task<R> { co_return f(); });
            auto result = co_await std::move(hop);
            co_return result;
        }
    }

private:
    Strand strand_;
};

} // namespace veltrane
