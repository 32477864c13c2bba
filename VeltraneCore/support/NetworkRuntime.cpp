#include "support/NetworkRuntime.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace veltrane {

struct NetworkRuntime::Impl {
    explicit Impl(std::size_t threads)
        : context(static_cast<int>(threads)), work(boost::asio::make_work_guard(context)) {
        pool.reserve(threads);
        for (std::size_t i = 0; i < threads; ++i) {
            pool.emplace_back([this] { context.run(); });
        }
        running = true;
    }

    boost::asio::io_context context;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
    std::vector<std::thread> pool;
    std::mutex stopMutex;
    std::atomic<bool> running{false};
};

NetworkRuntime& NetworkRuntime::shared() {
    // Two to four threads: enough to keep sockets moving while one strand works, small enough for a
    // two-core desktop. Destroyed (and joined) with the other statics at exit.
    static NetworkRuntime runtime(std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 2, 4));
    return runtime;
}

NetworkRuntime::NetworkRuntime(std::size_t threads) : impl_(std::make_unique<Impl>(std::max<std::size_t>(threads, 1))) {}

NetworkRuntime::~NetworkRuntime() { stop(); }

boost::asio::any_io_executor NetworkRuntime::executor() const { return impl_->context.get_executor(); }

boost::asio::io_context& NetworkRuntime::context() { return impl_->context; }

std::size_t NetworkRuntime::threadCount() const { return impl_->pool.size(); }

bool NetworkRuntime::isRunning() const { return impl_->running && !impl_->context.stopped(); }

void NetworkRuntime::stop() {
    std::lock_guard lock(impl_->stopMutex);
    if (!impl_->running) {
        return;
    }
    impl_->running = false;
    impl_->work.reset();
    impl_->context.stop();
    for (std::thread& t : impl_->pool) {
        if (t.joinable()) {
            t.join();
        }
    }
}

} // namespace veltrane
