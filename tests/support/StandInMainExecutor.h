#pragma once

// A stand-in for the UI's main-thread executor: work posted to it waits in a queue until the test
// thread runs the queue, as the Qt event loop does. It is an Asio executor but not an io_context, so
// nothing can arm a timer on it: code that sleeps or times out from it must arm its timers elsewhere.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>

namespace veltrane::test {

class StandInMainLoop : public boost::asio::execution_context {
public:
    class executor_type {
    public:
        explicit executor_type(StandInMainLoop* loop) : loop_(loop) {}

        template <class F>
        void execute(F f) const {
            loop_->enqueue(std::make_shared<F>(std::move(f)));
        }
        boost::asio::execution_context& query(boost::asio::execution::context_t) const noexcept { return *loop_; }
        static constexpr boost::asio::execution::blocking_t query(boost::asio::execution::blocking_t) noexcept {
            return boost::asio::execution::blocking.never;
        }
        executor_type require(boost::asio::execution::blocking_t::never_t) const { return *this; }
        bool operator==(const executor_type& other) const noexcept { return loop_ == other.loop_; }
        bool operator!=(const executor_type& other) const noexcept { return loop_ != other.loop_; }

    private:
        StandInMainLoop* loop_;
    };

    // Pending work is destroyed, not run, as an io_context does. Destroying a suspended task posts its
    // unwinding back here, so the queue is emptied until nothing new arrives.
    ~StandInMainLoop() {
        for (;;) {
            std::deque<std::function<void()>> pending;
            {
                std::lock_guard lock(mutex_);
                pending.swap(queue_);
            }
            if (pending.empty()) {
                break;
            }
        }
        shutdown();
        destroy();
    }

    // A loop that lives to the end of the process, as the real main loop does. A network thread that
    // has just handed a task back to the loop may still be on its way out of Asio's post (releasing its
    // copy of a strand of this loop) when the test ends, so a loop destroyed with the test would be
    // used after it is freed. Pending work of an ended test is never run.
    static StandInMainLoop& make() {
        static auto* loops = new std::vector<std::unique_ptr<StandInMainLoop>>();
        static std::mutex registry;
        std::lock_guard lock(registry);
        loops->push_back(std::make_unique<StandInMainLoop>());
        return *loops->back();
    }

    executor_type executor() { return executor_type(this); }

    // Runs queued work on the calling thread until `done()` holds; false when it did not come within
    // a generous bound (so a broken test fails instead of hanging). `done()` may be made true by
    // another thread that posts nothing here (a worker setting a flag): it is looked at again every
    // few milliseconds while the queue is empty, so such a wait ends when the flag is set, not at the
    // bound.
    bool runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            std::function<void()> next;
            {
                std::unique_lock lock(mutex_);
                for (;;) {
                    if (done()) {
                        return true;
                    }
                    if (!queue_.empty()) {
                        break;
                    }
                    const auto now = std::chrono::steady_clock::now();
                    if (now >= deadline) {
                        return false;
                    }
                    ready_.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(5)));
                }
                next = std::move(queue_.front());
                queue_.pop_front();
            }
            next();
        }
    }

    // Runs what is queued now, without waiting.
    void poll() {
        for (;;) {
            std::function<void()> next;
            {
                std::lock_guard lock(mutex_);
                if (queue_.empty()) {
                    return;
                }
                next = std::move(queue_.front());
                queue_.pop_front();
            }
            next();
        }
    }

private:
    template <class F>
    void enqueue(std::shared_ptr<F> f) {
        {
            std::lock_guard lock(mutex_);
            queue_.emplace_back([f] { (*f)(); });
        }
        ready_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
};

// Runs the loop until every named task has finished; the names of those still running after the bound,
// separated by spaces (empty when all ended).
template <class Handle>
std::string runTasksToEnd(StandInMainLoop& loop, const std::vector<std::pair<std::string, Handle>>& tasks) {
    loop.runUntil([&] {
        return std::all_of(tasks.begin(), tasks.end(), [](const auto& task) { return task.second.isFinished(); });
    });
    std::string unfinished;
    for (const auto& [name, task] : tasks) {
        if (!task.isFinished()) unfinished += name + " ";
    }
    return unfinished;
}

} // namespace veltrane::test
