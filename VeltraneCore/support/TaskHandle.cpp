#include "VeltraneCore/support/TaskHandle.h"

#include <atomic>

#include <boost/asio/cancellation_type.hpp>

namespace veltrane {

namespace {

std::atomic<std::size_t> unfinishedTasks{0};

} // namespace

TaskHandle::State::State(boost::asio::strand<boost::asio::any_io_executor> s) : strand(std::move(s)) {
    unfinishedTasks.fetch_add(1, std::memory_order_relaxed);
}

TaskHandle TaskHandle::startTask(boost::asio::strand<boost::asio::any_io_executor> strand, Task<void> task) {
    auto state = std::make_shared<State>(std::move(strand));
    boost::asio::co_spawn(state->strand, std::move(task),
                          boost::asio::bind_cancellation_slot(
                              state->signal.slot(), [state](std::exception_ptr error) { state->finish(error); }));
    return TaskHandle(std::move(state));
}

std::size_t TaskHandle::unfinishedCount() { return unfinishedTasks.load(std::memory_order_acquire); }

void TaskHandle::State::finish(std::exception_ptr e) {
    std::vector<OneShot<Unit>> toWake;
    {
        std::lock_guard lock(mutex);
        if (!finished) unfinishedTasks.fetch_sub(1, std::memory_order_release);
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
