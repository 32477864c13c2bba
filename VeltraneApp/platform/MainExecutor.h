#pragma once

// The Qt main thread as an Asio executor: work given to it is posted into the Qt event loop and runs
// on the main thread, in the order it was posted, as the loop gets to it. Main-thread services spawn
// their coroutines on it (through TaskHandle::spawn); an actor hop from such a coroutine resumes on
// the main thread. It is not an io_context, so nothing arms a timer on it: Clock::system() arms its
// timers on the network runtime and resumes the sleeper here.
//
// Work is posted from any thread. Work still queued when the application ends is destroyed, never run.
// The loop's context lives to the end of the process, since a network thread may still hold a copy of
// the executor (inside a strand) while the application shuts down.

#include <memory>
#include <utility>

#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>

namespace veltrane {

class MainExecutor {
public:
    // The executor of the application's main thread. A QCoreApplication must exist when work is posted.
    static MainExecutor main();

    template <class F>
    void execute(F f) const {
        post(std::make_unique<Work<F>>(std::move(f)));
    }
    boost::asio::execution_context& query(boost::asio::execution::context_t) const noexcept;
    static constexpr boost::asio::execution::blocking_t query(boost::asio::execution::blocking_t) noexcept {
        return boost::asio::execution::blocking.never;
    }
    MainExecutor require(boost::asio::execution::blocking_t::never_t) const { return *this; }
    bool operator==(const MainExecutor&) const noexcept = default;

    // True on the thread that runs the Qt event loop.
    static bool isMainThread();

    // Work behind a type-erased call, as it crosses into the event loop.
    struct Job {
        virtual ~Job() = default;
        virtual void run() = 0;
    };

private:
    template <class F>
    struct Work final : Job {
        explicit Work(F f) : function(std::move(f)) {}
        void run() override { function(); }
        F function;
    };

    static void post(std::unique_ptr<Job> job);
};

} // namespace veltrane
