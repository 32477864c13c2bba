#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/NetworkRuntimeLanes.h"
#include "VeltraneCore/support/NetworkRuntimeSizing.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <sched.h>

#include <openssl/ssl.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

namespace veltrane {

namespace {

// A runtime's context, which can drop the work its stopped threads left queued before it is freed.
class RuntimeContext : public boost::asio::io_context {
public:
    using boost::asio::io_context::io_context;

    // Destroys the abandoned handlers now, on the owner's thread, rather than whenever the last hold
    // goes: they may own frames and objects of other runtimes.
    void dropPendingWork() { shutdown(); }
};

// The contexts of the runtimes that exist, found by address. Never destroyed: a thread of a runtime
// still running at exit may look a context up after the statics are gone.
struct RuntimeContexts {
    std::shared_mutex mutex;
    std::unordered_map<const boost::asio::execution_context*, std::weak_ptr<RuntimeContext>> byAddress;
};

RuntimeContexts& runtimeContexts() {
    static auto* contexts = new RuntimeContexts;
    return *contexts;
}

std::shared_ptr<RuntimeContext> makeRuntimeContext(std::size_t threads) {
    std::shared_ptr<RuntimeContext> context(new RuntimeContext(static_cast<int>(threads)), [](RuntimeContext* c) {
        {
            RuntimeContexts& contexts = runtimeContexts();
            std::unique_lock lock(contexts.mutex);
            contexts.byAddress.erase(c);
        }
        delete c;
    });
    RuntimeContexts& contexts = runtimeContexts();
    std::unique_lock lock(contexts.mutex);
    contexts.byAddress[context.get()] = context;
    return context;
}

} // namespace

namespace {

// A context run by one thread: its hint of one thread lets a completion posted there from its own
// thread stay on that thread, and there is no second thread to wake.
struct Lane {
    Lane() : shared(makeRuntimeContext(1)), context(*shared), work(boost::asio::make_work_guard(context.get_executor())) {
        thread = std::thread([this] { context.run(); });
    }

    std::shared_ptr<RuntimeContext> shared;
    RuntimeContext& context;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
    std::thread thread;
};

// The runtimes that exist, found by their context, for the lanes of a runtime (its own header keeps
// the lanes out of the many units that include it).
struct RuntimesByContext {
    std::mutex mutex;
    std::unordered_map<const boost::asio::io_context*, NetworkRuntime::Impl*> impls;
};

RuntimesByContext& runtimesByContext() {
    static auto* runtimes = new RuntimesByContext;
    return *runtimes;
}

} // namespace

struct NetworkRuntime::Impl {
    explicit Impl(std::size_t threads)
        : shared(makeRuntimeContext(threads)), context(*shared), work(boost::asio::make_work_guard(context.get_executor())) {
        pool.reserve(threads);
        for (std::size_t i = 0; i < threads; ++i) {
            pool.emplace_back([this] { context.run(); });
        }
        running = true;
    }

    // Shared with the holds of threads that still hand it work; freed with the last of them.
    std::shared_ptr<RuntimeContext> shared;
    RuntimeContext& context;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
    std::vector<std::thread> pool;
    // Guards running, stopping and starting the lanes.
    std::mutex stopMutex;
    std::atomic<bool> running{false};
    // Started together on first use, under stopMutex; never changed afterwards until the runtime is gone.
    std::vector<std::unique_ptr<Lane>> lanes;
    std::atomic<bool> lanesStarted{false};
    std::atomic<std::size_t> nextLane{0};
};

namespace networkruntime {

std::size_t usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) {
            return static_cast<std::size_t>(count);
        }
    }
    return std::max(std::thread::hardware_concurrency(), 1u);
}

std::size_t sharedThreadsFor(std::size_t processors) {
    // Nothing on the shared runtime blocks (blocking calls go to pools of their own), so its threads
    // only add processors. On one processor a second thread adds none: it would only take turns with
    // the first, and Asio wakes it to wait on the sockets each time the first picks up a completion,
    // which there is a switch between threads on every frame. Otherwise half the processors, two to
    // four: enough to keep sockets moving while one strand works.
    if (processors <= 1) {
        return 1;
    }
    return std::clamp<std::size_t>(processors / 2, 2, 4);
}

} // namespace networkruntime

NetworkRuntime& NetworkRuntime::shared() {
    // Destroyed (and joined) with the other statics at exit.
    static NetworkRuntime runtime(networkruntime::sharedThreadsFor(networkruntime::usableProcessors()));
    return runtime;
}

namespace {

std::unique_ptr<NetworkRuntime::Impl> startRuntime(std::size_t threads) {
    // OpenSSL registers its exit-time cleanup on first initialisation. Doing that before any network
    // thread starts makes the cleanup run after those threads (and their per-thread OpenSSL state)
    // are gone, whichever transport touches TLS first.
    OPENSSL_init_ssl(0, nullptr);
    return std::make_unique<NetworkRuntime::Impl>(std::max<std::size_t>(threads, 1));
}

} // namespace

NetworkRuntime::NetworkRuntime(std::size_t threads) : impl_(startRuntime(threads)) {
    RuntimesByContext& runtimes = runtimesByContext();
    std::lock_guard lock(runtimes.mutex);
    runtimes.impls[&impl_->context] = impl_.get();
}

NetworkRuntime::~NetworkRuntime() {
    {
        RuntimesByContext& runtimes = runtimesByContext();
        std::lock_guard lock(runtimes.mutex);
        runtimes.impls.erase(&impl_->context);
    }
    stop();
    // Every thread of the runtime has been joined: work queued on one context may own objects of
    // another, and none runs any more while they are dropped.
    impl_->context.dropPendingWork();
    for (const std::unique_ptr<Lane>& lane : impl_->lanes) {
        lane->context.dropPendingWork();
    }
}

std::shared_ptr<const void> NetworkRuntime::hold(const boost::asio::execution_context& context) {
    RuntimeContexts& contexts = runtimeContexts();
    std::shared_lock lock(contexts.mutex);
    const auto found = contexts.byAddress.find(&context);
    if (found == contexts.byAddress.end()) {
        return nullptr;
    }
    return found->second.lock();
}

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
    for (const std::unique_ptr<Lane>& lane : impl_->lanes) {
        lane->work.reset();
        lane->context.stop();
    }
    for (std::thread& t : impl_->pool) {
        if (t.joinable()) {
            t.join();
        }
    }
    for (const std::unique_ptr<Lane>& lane : impl_->lanes) {
        if (lane->thread.joinable()) {
            lane->thread.join();
        }
    }
}

namespace {

// The next lane of `runtime`, started on first use; null where the runtime has none (one thread, not
// known, stopped).
Lane* nextLane(NetworkRuntime& runtime) {
    NetworkRuntime::Impl* impl = nullptr;
    {
        RuntimesByContext& runtimes = runtimesByContext();
        std::lock_guard lock(runtimes.mutex);
        const auto found = runtimes.impls.find(&runtime.context());
        impl = found == runtimes.impls.end() ? nullptr : found->second;
    }
    if (!impl || impl->pool.size() <= 1 || !impl->running) {
        return nullptr;
    }
    if (!impl->lanesStarted.load(std::memory_order_acquire)) {
        std::lock_guard lock(impl->stopMutex);
        if (!impl->running) {
            return nullptr;
        }
        if (!impl->lanesStarted.load(std::memory_order_relaxed)) {
            impl->lanes.reserve(impl->pool.size());
            for (std::size_t i = 0; i < impl->pool.size(); ++i) {
                impl->lanes.push_back(std::make_unique<Lane>());
            }
            impl->lanesStarted.store(true, std::memory_order_release);
        }
    }
    const std::size_t turn = impl->nextLane.fetch_add(1, std::memory_order_relaxed);
    return impl->lanes[turn % impl->lanes.size()].get();
}

} // namespace

boost::asio::any_io_executor connectionLaneExecutor(NetworkRuntime& runtime) {
    // A stopped runtime's own context drops what it is handed like any other work.
    if (Lane* const lane = nextLane(runtime)) {
        return lane->context.get_executor();
    }
    return runtime.executor();
}

boost::asio::any_io_executor connectionSerialExecutor(NetworkRuntime& runtime) {
    if (Lane* const lane = nextLane(runtime)) {
        return lane->context.get_executor();
    }
    return boost::asio::make_strand(runtime.context());
}

} // namespace veltrane
