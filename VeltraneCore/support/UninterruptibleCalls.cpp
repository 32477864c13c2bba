#include "VeltraneCore/support/UninterruptibleCalls.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace veltrane {

// What the pool's threads share. A thread is started for a call while fewer than `limit` run; it
// takes waiting calls after its own and ends when none is left.
struct UninterruptibleCalls::State {
    explicit State(std::size_t threads) : limit(std::max<std::size_t>(threads, 1)) {}

    void run(Job job) {
        for (;;) {
            bool start = false;
            {
                std::lock_guard lock(mutex);
                // Not made when its waiter has already given up, nor once the process exits.
                start = !closed && (!job.wanted || job.wanted());
            }
            if (start) {
                std::function<void()> handOver = job.call();
                std::lock_guard lock(mutex);
                if (!closed && handOver) handOver();
            }
            std::lock_guard lock(mutex);
            // The job (and what it holds) goes before the next is taken.
            job = Job{};
            --pending;
            changed.notify_all();
            if (queue.empty()) {
                --running;
                changed.notify_all();
                return;
            }
            job = std::move(queue.front());
            queue.pop_front();
        }
    }

    void closeForExit() {
        std::lock_guard lock(mutex);
        closed = true;
        // Never started: their waiters are going away with the process.
        pending -= queue.size();
        queue.clear();
        changed.notify_all();
    }

    const std::size_t limit;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;  // at every change of `pending` or `running`
    std::deque<Job> queue;
    std::size_t running = 0;
    std::size_t pending = 0;
    bool closed = false;
};

namespace {

// Every pool (kept here for the life of the process), closed together as the process starts to exit.
std::mutex poolsLock;
struct Pools {
    std::vector<std::unique_ptr<UninterruptibleCalls>> pools;
    std::vector<std::shared_ptr<UninterruptibleCalls::State>> states;
};
Pools* pools = nullptr;

void closeEveryPool() {
    std::lock_guard lock(poolsLock);
    for (const auto& state : pools->states) state->closeForExit();
}

} // namespace

UninterruptibleCalls::UninterruptibleCalls(std::size_t threads) : state_(std::make_shared<State>(threads)) {}

UninterruptibleCalls& UninterruptibleCalls::make(std::size_t threads) {
    std::unique_ptr<UninterruptibleCalls> made(new UninterruptibleCalls(threads));
    std::lock_guard lock(poolsLock);
    if (pools == nullptr) {
        pools = new Pools();
        std::atexit(closeEveryPool);
    }
    pools->states.push_back(made->state_);
    pools->pools.push_back(std::move(made));
    return *pools->pools.back();
}

void UninterruptibleCalls::submit(Job job) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closed) return;
        ++state_->pending;
        state_->changed.notify_all();
        if (state_->running == state_->limit) {
            state_->queue.push_back(std::move(job));
            return;
        }
        ++state_->running;
    }
    auto refused = job.refused;
    try {
        std::thread([state = state_, first = std::move(job)]() mutable { state->run(std::move(first)); }).detach();
    } catch (const std::system_error& e) {
        // No thread to be had (the system's limit): this call fails, the next one tries again.
        {
            std::lock_guard lock(state_->mutex);
            --state_->running;
            --state_->pending;
            state_->changed.notify_all();
        }
        if (refused) refused(e.code().message());
    }
}

bool UninterruptibleCalls::post(std::function<void()> call) {
    auto started = std::make_shared<bool>(true);
    Job job;
    job.call = [call = std::move(call)]() -> std::function<void()> {
        try {
            call();
        } catch (...) {
            // Nobody waits for its outcome: the caller learns it its own way, if at all.
        }
        return nullptr;
    };
    job.refused = [started](const std::string&) { *started = false; };
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closed) return false;
    }
    submit(std::move(job));
    return *started;
}

std::size_t UninterruptibleCalls::pending() const {
    std::lock_guard lock(state_->mutex);
    return state_->pending;
}

std::size_t UninterruptibleCalls::threads() const {
    std::lock_guard lock(state_->mutex);
    return state_->running;
}

bool UninterruptibleCalls::waitUntil(const std::function<bool(std::size_t, std::size_t)>& done,
                                     std::chrono::milliseconds patience) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, patience, [&] { return done(state_->pending, state_->running); });
}

} // namespace veltrane
