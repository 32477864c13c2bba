#include "support/TaskHandle.h"

#include <boost/asio/cancellation_type.hpp>

namespace veltrane {

void TaskHandle::State::finish(std::exception_ptr e) {
    std::vector<OneShot<Unit>> toWake;
    {
        std::lock_guard lock(mutex);
        finished = true;
        error = std::move(e);
        toWake.swap(waiters);
    }
    for (auto& waiter : toWake) {
        waiter.complete(Unit{});
    }
}

void TaskHandle::cancel() const {
    if (!state_) {
        return;
    }
    {
        std::lock_guard lock(state_->mutex);
        if (state_->finished || state_->cancelRequested) {
            return;
        }
        state_->cancelRequested = true;
    }
    // The signal belongs to the task's strand; emitting there keeps it off the task's other steps.
    boost::asio::post(state_->strand, [state = state_] {
        bool finished;
        {
            std::lock_guard lock(state->mutex);
            finished = state->finished;
        }
        if (!finished) {
            state->signal.emit(boost::asio::cancellation_type::terminal);
            // On an executor that never runs work inline (the UI's main thread) the request reaches the
            // task in one more step queued on this strand, which refers to the signal; the task may end
            // before that step runs. The state is held until it has.
            boost::asio::post(state->strand, [state] {});
        }
    });
}

bool TaskHandle::isFinished() const {
    if (!state_) {
        return true;
    }
    std::lock_guard lock(state_->mutex);
    return state_->finished;
}

bool TaskHandle::isCancelRequested() const {
    if (!state_) {
        return false;
    }
    std::lock_guard lock(state_->mutex);
    return state_->cancelRequested;
}

std::exception_ptr TaskHandle::error() const {
    if (!state_) {
        return nullptr;
    }
    std::lock_guard lock(state_->mutex);
    return state_->error;
}

Task<void> TaskHandle::completion() const {
    if (!state_) {
        co_return;
    }
    OneShot<Unit> waiter;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->finished) {
            co_return;
        }
        state_->waiters.push_back(waiter);
    }
    co_await waiter.wait();
}

} // namespace veltrane
