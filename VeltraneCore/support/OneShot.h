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
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/append.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

// The value type of a OneShot that carries no value.
struct Unit {
    bool operator==(const Unit&) const = default;
};

template <class T>
class OneShot {
public:
    OneShot() : state_(std::make_shared<State>()) {}

    // Completes with a value. Returns false (and does nothing) when already completed.
    bool complete(T value) { return state_->finish(std::move(value), nullptr, nullptr); }

    // Completes with an error. Returns false (and does nothing) when already completed.
    bool fail(std::exception_ptr error) { return state_->finish(std::nullopt, std::move(error), nullptr); }

    template <class E>
    bool fail(E error) {
        return fail(std::make_exception_ptr(std::move(error)));
    }

    bool isCompleted() const {
        std::lock_guard lock(state_->mutex);
        return state_->completed;
    }

    // Suspends until the one completion; throws its error (CancellationError when the waiting task was
    // cancelled first, also when it was cancelled before it began to wait). Only one task may wait on a
    // OneShot: a second waiter ends at once with AsyncKitError::secondWaiter. The party that answers
    // must complete or fail it: an abandoned OneShot leaves its waiter suspended.
    Task<T> wait() {
        std::weak_ptr<State> weak = state_;
        auto onCancel = [weak](boost::asio::cancellation_type) {
            if (auto s = weak.lock()) {
                s->finish(std::nullopt, std::make_exception_ptr(CancellationError()), nullptr);
            }
        };
        // The awaitable is named first: GCC 12 mishandles temporaries inside a co_await expression.
        auto waiting = waitHandlingCancellation(std::move(onCancel));
        co_return co_await std::move(waiting);
    }

    // Like wait(), but a cancellation of the waiting task calls `onCancel(type)` (on the waiting
    // task's thread) instead of ending the wait: for a waiter that passes the request on to the work
    // it waits for, and still waits for that work's outcome. A cancellation recorded before the wait
    // began is passed on at once.
    template <class OnCancel>
    Task<T> waitHandlingCancellation(OnCancel onCancel) {
        std::shared_ptr<State> state = state_;
        auto cancellation = co_await boost::asio::this_coro::cancellation_state;
        const bool alreadyCancelled = cancellation.cancelled() != boost::asio::cancellation_type::none;
        // Named, not a temporary inside the co_await expression: GCC 12 destroys such temporaries twice.
        auto initiation = [state, alreadyCancelled, onCancel = std::move(onCancel)](auto handler) mutable {
            auto slot = boost::asio::get_associated_cancellation_slot(handler);
            if (alreadyCancelled) {
                // The request was emitted before this wait could hear it: act on it now.
                if (state->attach(std::make_unique<Resumer<std::decay_t<decltype(handler)>>>(std::move(handler)))) {
                    onCancel(boost::asio::cancellation_type::terminal);
                }
                return;
            }
            if (slot.is_connected()) {
                slot.assign(std::move(onCancel));
            }
            state->attach(std::make_unique<Resumer<std::decay_t<decltype(handler)>>>(std::move(handler)));
        };
        // use_awaitable rethrows the exception_ptr of the completion in the waiting task.
        std::optional<T> value =
            co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable),
                                                 void(std::exception_ptr, std::optional<T>)>(initiation,
                                                                                             boost::asio::use_awaitable);
        co_return std::move(*value);
    }

    // Completes with a value and calls `afterResume()` once the waiter has run on its executor up to its
    // next suspension (at once when nobody waits any more). For a driver of virtual time that must know
    // when the task it woke has settled. Returns false when already completed (afterResume not called).
    bool completeThen(T value, std::function<void()> afterResume) {
        return state_->finish(std::move(value), nullptr, std::move(afterResume));
    }

private:
    // The suspended waiter, type-erased. Resuming posts to the waiter's own executor, never inline on
    // the completing thread.
    struct Waiter {
        virtual ~Waiter() = default;
        virtual void resume(std::exception_ptr e, std::optional<T> v, std::function<void()> after) = 0;
    };

    template <class H>
    struct Resumer final : Waiter {
        explicit Resumer(H h) : handler(std::move(h)) {}
        void resume(std::exception_ptr e, std::optional<T> v, std::function<void()> after) override {
            // The waiter may run, finish and leave its context with nothing to do as soon as the post
            // is made, while this thread is still inside the post and holds a copy of the waiter's
            // executor (a strand of that context). An owner that runs its context until no work is
            // left waits for this copy, which counts as work until it is destroyed here; a runtime
            // that is stopped outright does not wait for work, so its context is held in memory until
            // this thread has let go of it.
            const std::shared_ptr<const void> held = NetworkRuntime::hold(boost::asio::query(
                boost::asio::get_associated_executor(handler), boost::asio::execution::context));
            auto executor = boost::asio::prefer(boost::asio::get_associated_executor(handler),
                                                boost::asio::execution::outstanding_work.tracked);
            if (!after) {
                boost::asio::post(executor, boost::asio::append(std::move(handler), e, std::move(v)));
                return;
            }
            // Invoking an awaiting handler runs the task until it suspends again, so `after` runs once
            // the task has settled.
            boost::asio::post(executor, [h = std::move(handler), e, v = std::move(v), after = std::move(after)]() mutable {
                std::move(h)(e, std::move(v));
                after();
            });
        }
        H handler;
    };

    using Handler = std::unique_ptr<Waiter>;

    struct State {
        std::mutex mutex;
        bool completed = false;
        bool waited = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::function<void()> afterResume;
        std::optional<Handler> handler;

        bool finish(std::optional<T> v, std::exception_ptr e, std::function<void()> after) {
            std::optional<Handler> waiting;
            {
                std::lock_guard lock(mutex);
                if (completed) {
                    return false;
                }
                completed = true;
                value = std::move(v);
                error = std::move(e);
                afterResume = std::move(after);
                waiting.swap(handler);
            }
            if (waiting) {
                deliver(std::move(*waiting));
            }
            return true;
        }

        // Returns false when the waiter was refused (a second waiter).
        bool attach(Handler h) {
            {
                std::lock_guard lock(mutex);
                if (waited) {
                    h->resume(std::make_exception_ptr(AsyncKitError::secondWaiter()), std::nullopt, nullptr);
                    return false;
                }
                waited = true;
                if (!completed) {
                    handler.emplace(std::move(h));
                    return true;
                }
            }
            deliver(std::move(h));
            return true;
        }

        void deliver(Handler h) {
            std::exception_ptr e;
            std::optional<T> v;
            std::function<void()> after;
            {
                std::lock_guard lock(mutex);
                e = error;
                if (value) {
                    v.emplace(std::move(*value));
                    value.reset();
                }
                after.swap(afterResume);
            }
            h->resume(e, std::move(v), std::move(after));
        }
    };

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
