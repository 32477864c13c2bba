#include "VeltraneCore/support/OneShot.h"

#include <boost/asio/append.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "VeltraneCore/support/NetworkRuntime.h"

namespace veltrane::detail {

namespace {

// A waiting task's completion handler: every OneShot's waiter is a task of the one executor type,
// so there is one handler type and this is its only resumer.
using OneShotHandler =
    boost::asio::async_result<std::decay_t<decltype(boost::asio::use_awaitable)>, void(std::exception_ptr)>::handler_type;

} // namespace

struct OneShotWaiter {
    explicit OneShotWaiter(OneShotHandler h) : handler(std::move(h)) {}

    // Resuming posts to the waiter's own executor, never inline on the completing thread.
    void resume(std::exception_ptr e, std::function<void()> after) {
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
            boost::asio::post(executor, boost::asio::append(std::move(handler), e));
            return;
        }
        // Invoking an awaiting handler runs the task until it suspends again, so `after` runs once
        // the task has settled.
        boost::asio::post(executor, [h = std::move(handler), e, after = std::move(after)]() mutable {
            std::move(h)(e);
            after();
        });
    }

    OneShotHandler handler;
};

OneShotState::OneShotState() = default;
OneShotState::~OneShotState() = default;

bool OneShotState::isCompleted() const {
    std::lock_guard lock(mutex);
    return completed;
}

void OneShotState::resumeWaiter() {
    std::unique_ptr<OneShotWaiter> waiting;
    {
        std::lock_guard lock(mutex);
        waiting.swap(waiter);
    }
    if (waiting) {
        deliver(std::move(waiting));
    }
}

bool OneShotState::attach(std::unique_ptr<OneShotWaiter> h) {
    {
        std::lock_guard lock(mutex);
        if (waited) {
            h->resume(std::make_exception_ptr(AsyncKitError::secondWaiter()), nullptr);
            return false;
        }
        waited = true;
        if (!completed) {
            waiter = std::move(h);
            return true;
        }
    }
    deliver(std::move(h));
    return true;
}

void OneShotState::deliver(std::unique_ptr<OneShotWaiter> h) {
    std::exception_ptr e;
    std::function<void()> after;
    {
        std::lock_guard lock(mutex);
        e = error;
        after.swap(afterResume);
    }
    h->resume(e, std::move(after));
}

Task<void> OneShotState::wait(OneShotCancelCallback onCancel, std::shared_ptr<OneShotState> self) {
    auto cancellation = co_await boost::asio::this_coro::cancellation_state;
    const bool alreadyCancelled = cancellation.cancelled() != boost::asio::cancellation_type::none;
    // Named, not a temporary inside the co_await expression: GCC 12 destroys such temporaries twice.
    auto initiation = [self, alreadyCancelled, onCancel = std::move(onCancel)](OneShotHandler handler) mutable {
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        if (alreadyCancelled) {
            // The request was emitted before this wait could hear it: act on it now.
            if (self->attach(std::make_unique<OneShotWaiter>(std::move(handler)))) {
                onCancel(boost::asio::cancellation_type::terminal);
            }
            return;
        }
        if (slot.is_connected()) {
            slot.assign(std::move(onCancel));
        }
        self->attach(std::make_unique<OneShotWaiter>(std::move(handler)));
    };
    // use_awaitable rethrows the exception_ptr of the completion in the waiting task.
    co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(std::exception_ptr)>(
        std::move(initiation), boost::asio::use_awaitable);
}

} // namespace veltrane::detail
