#pragma once

// A continuation that is resumed exactly once. A caller suspended until an outside party answers
// (a socket reply, a wallet signature, a timer) awaits `wait()`; whoever finishes first — the answer,
// a failure, or the waiting task's cancellation — decides the outcome, and every later completion is
// ignored. Completion may come from any thread; the waiter resumes on its own executor.

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/cancellation_type.hpp>

#include "VeltraneCore/support/Task.h"

namespace veltrane {

// The value type of a OneShot that carries no value.
struct Unit {
    bool operator==(const Unit&) const = default;
};

namespace detail {

// What a waiter runs when its task is cancelled, type-erased so that the wait itself is compiled once
// (support/OneShot.cpp) instead of once per value and callback type in every unit that waits.
class OneShotCancelCallback {
public:
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, OneShotCancelCallback>>>
    OneShotCancelCallback(F f) : call_(std::make_unique<Held<std::decay_t<F>>>(std::move(f))) {}

    void operator()(boost::asio::cancellation_type type) { call_->run(type); }

private:
    struct Callable {
        virtual ~Callable() = default;
        virtual void run(boost::asio::cancellation_type type) = 0;
    };
    template <class F>
    struct Held final : Callable {
        explicit Held(F f) : f(std::move(f)) {}
        void run(boost::asio::cancellation_type type) override { f(type); }
        F f;
    };
    std::unique_ptr<Callable> call_;
};

// The suspended waiter of a OneShot (support/OneShot.cpp).
struct OneShotWaiter;

// The part of a OneShot that does not depend on its value: the one completion, the one waiter, and
// resuming that waiter on its own executor. The value itself sits beside it (OneShot<T>::State), set
// under `mutex` by whoever completes first and taken by the waiter once it has been resumed.
class OneShotState {
public:
    OneShotState();
    ~OneShotState();
    OneShotState(const OneShotState&) = delete;
    OneShotState& operator=(const OneShotState&) = delete;

    // Completes (once): `store` runs under the lock when this is the first completion, then the
    // waiter, if any, is resumed. Returns false when already completed.
    template <class Store>
    bool finish(Store&& store, std::exception_ptr e, std::function<void()> after) {
        {
            std::lock_guard lock(mutex);
            if (completed) {
                return false;
            }
            completed = true;
            store();
            error = std::move(e);
            afterResume = std::move(after);
        }
        resumeWaiter();
        return true;
    }

    bool isCompleted() const;

    // Suspends until the completion and throws its error; see OneShot::waitHandlingCancellation.
    Task<void> wait(OneShotCancelCallback onCancel, std::shared_ptr<OneShotState> self);

    mutable std::mutex mutex;

private:
    void resumeWaiter();
    // Returns false when the waiter was refused (a second waiter).
    bool attach(std::unique_ptr<OneShotWaiter> waiter);
    void deliver(std::unique_ptr<OneShotWaiter> waiter);

    bool completed = false;
    bool waited = false;
    std::exception_ptr error;
    std::function<void()> afterResume;
    std::unique_ptr<OneShotWaiter> waiter;
};

} // namespace detail

template <class T>
class OneShot {
public:
    OneShot() : state_(std::make_shared<State>()) {}

    // Completes with a value. Returns false (and does nothing) when already completed.
    bool complete(T value) { return completeThen(std::move(value), nullptr); }

    // Completes with an error. Returns false (and does nothing) when already completed.
    bool fail(std::exception_ptr error) {
        return state_->finish([] {}, std::move(error), nullptr);
    }

    template <class E>
    bool fail(E error) {
        return fail(std::make_exception_ptr(std::move(error)));
    }

    bool isCompleted() const { return state_->isCompleted(); }

    // Suspends until the one completion; throws its error (CancellationError when the waiting task was
    // cancelled first, also when it was cancelled before it began to wait). Only one task may wait on a
    // OneShot: a second waiter ends at once with AsyncKitError::secondWaiter. The party that answers
    // must complete or fail it: an abandoned OneShot leaves its waiter suspended.
    Task<T> wait() {
        std::weak_ptr<State> weak = state_;
        return waitHandlingCancellation([weak](boost::asio::cancellation_type) {
            if (auto s = weak.lock()) {
                s->finish([] {}, std::make_exception_ptr(CancellationError()), nullptr);
            }
        });
    }

    // Like wait(), but a cancellation of the waiting task calls `onCancel(type)` (on the waiting
    // task's thread) instead of ending the wait: for a waiter that passes the request on to the work
    // it waits for, and still waits for that work's outcome. A cancellation recorded before the wait
    // began is passed on at once.
    template <class OnCancel>
    Task<T> waitHandlingCancellation(OnCancel onCancel) {
        return waitFor(state_, detail::OneShotCancelCallback(std::move(onCancel)));
    }

    // Completes with a value and calls `afterResume()` once the waiter has run on its executor up to its
    // next suspension (at once when nobody waits any more). For a driver of virtual time that must know
    // when the task it woke has settled. Returns false when already completed (afterResume not called).
    bool completeThen(T value, std::function<void()> afterResume) {
        State& state = *state_;
        return state.finish([&state, &value] { state.value.emplace(std::move(value)); }, nullptr,
                            std::move(afterResume));
    }

private:
    struct State : detail::OneShotState {
        std::optional<T> value;
    };

    static Task<T> waitFor(std::shared_ptr<State> state, detail::OneShotCancelCallback onCancel) {
        // Named, not a temporary inside the co_await expression: GCC 12 destroys such temporaries twice.
        auto waiting = state->wait(std::move(onCancel), state);
        co_await std::move(waiting);
        // Resumed without an error: the completion stored a value, and only this one waiter takes it.
        std::optional<T> value;
        {
            std::lock_guard lock(state->mutex);
            value.swap(state->value);
        }
        co_return std::move(*value);
    }

    std::shared_ptr<State> state_;
};

// Ends a OneShot as cancelled when it is destroyed: held (through a shared_ptr, so that moves and
// copies keep one guard) by the handler or task frame that is to answer the OneShot. A runtime that
// stops at exit destroys its pending handlers and the frames they own without running them; a waiter
// nobody answers would stay suspended for good, its frames and the OneShot holding one another. After
// the answer, a no-op (a OneShot takes only its first completion).
template <class T>
class EndsWhenDropped {
public:
    explicit EndsWhenDropped(OneShot<T> waited) : waited_(std::move(waited)) {}
    ~EndsWhenDropped() { waited_.fail(CancellationError()); }
    EndsWhenDropped(const EndsWhenDropped&) = delete;
    EndsWhenDropped& operator=(const EndsWhenDropped&) = delete;

private:
    OneShot<T> waited_;
};

} // namespace veltrane
