#pragma once

// The one shared io_context for network work (sockets, HTTP, actors' strands), run by a small thread
// pool. It starts on first use and stops cleanly at process exit: pending work is abandoned and the
// threads are joined, so no thread outlives the objects it touches.

#include <cstddef>
#include <memory>

#include <boost/asio/any_io_executor.hpp>

namespace boost::asio {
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

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace veltrane
