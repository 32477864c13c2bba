#pragma once

// The one shared io_context for network work (sockets, HTTP, actors' strands), run by a small thread
// pool. It starts on first use and stops cleanly at process exit: pending work is abandoned and the
// threads are joined, so no thread outlives the objects it touches. A thread of another runtime that is
// still handing this one work when it stops holds its context (hold()), which is then freed once that
// thread has let go.

#include <cstddef>
#include <memory>

#include <boost/asio/any_io_executor.hpp>

namespace boost::asio {
class execution_context;
class io_context;
}

namespace veltrane {

class NetworkRuntime {
public:
    // The process-wide runtime, started on first use.
    static NetworkRuntime& shared();

    // A runtime of its own (tests, the L4 reducer's separate context). Starts `threads` threads.
    explicit NetworkRuntime(std::size_t threads);
    ~NetworkRuntime();
    NetworkRuntime(const NetworkRuntime&) = delete;
    NetworkRuntime& operator=(const NetworkRuntime&) = delete;

    boost::asio::any_io_executor executor() const;
    boost::asio::io_context& context();
    std::size_t threadCount() const;

    // Stops the context and joins the threads; idempotent. Never call from one of its own threads.
    void stop();

    // True while the threads run and the context accepts work.
    bool isRunning() const;

    // Keeps the context of the runtime that runs `context` in memory until the returned hold is let go
    // of, even when its owner stops and destroys the runtime meanwhile: for a thread that hands that
    // context work, or lets go of a copy of one of its executors, while the work's owner may already be
    // done with it. Empty for a context that is no runtime's (an io_context its owner runs, the main
    // thread's), whose owner decides by its own work count.
    static std::shared_ptr<const void> hold(const boost::asio::execution_context& context);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace veltrane
