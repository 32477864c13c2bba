#include "support/HostLookup.h"

#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "support/OneShot.h"

namespace veltrane {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct Lookup {
    std::string host;
    OneShot<std::vector<std::string>> done;
};

// The threads that run lookups. A thread is started for a lookup while fewer than kLookupThreads
// run; it takes queued lookups after its own and ends when none is left. Threads are detached: one
// may sit in the resolver for as long as the system takes, also while the process exits, so the pool
// is never destroyed, and from the moment the process starts to exit no answer is delivered any more
// (its waiter's executor may be going away).
class LookupPool {
public:
    static LookupPool& shared() {
        static LookupPool* const pool = [] {
            auto* made = new LookupPool();
            std::atexit([] { LookupPool::shared().closeForExit(); });
            return made;
        }();
        return *pool;
    }

    void submit(Lookup lookup) {
        {
            std::lock_guard lock(mutex_);
            if (running_ == kLookupThreads) {
                queue_.push_back(std::move(lookup));
                return;
            }
            ++running_;
        }
        OneShot<std::vector<std::string>> done = lookup.done;
        try {
            std::thread([this, first = std::move(lookup)]() mutable { run(std::move(first)); }).detach();
        } catch (const std::system_error& e) {
            // No thread to be had (the system's limit): this lookup fails, the next one tries again.
            {
                std::lock_guard lock(mutex_);
                --running_;
            }
            done.fail(HostLookupError(e.code().message()));
        }
    }

private:
    void run(Lookup lookup) {
        asio::io_context context;
        tcp::resolver resolver(context);
        for (;;) {
            // Not asked for when its waiter has already given up.
            if (!lookup.done.isCompleted()) {
                deliver(lookup, resolve(resolver, lookup.host));
            }
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                --running_;
                return;
            }
            lookup = std::move(queue_.front());
            queue_.pop_front();
        }
    }

    using Outcome = std::pair<std::vector<std::string>, std::exception_ptr>;

    static Outcome resolve(tcp::resolver& resolver, const std::string& host) {
        boost::system::error_code ec;
        const auto results = resolver.resolve(host, "0", tcp::resolver::numeric_service, ec);
        if (ec) {
            return {{}, std::make_exception_ptr(HostLookupError(ec.message()))};
        }
        std::vector<std::string> addresses;
        for (const auto& entry : results) {
            addresses.push_back(entry.endpoint().address().to_string());
        }
        return {std::move(addresses), nullptr};
    }

    // Under the lock, so that closeForExit() returns only once no answer is on its way.
    void deliver(Lookup& lookup, Outcome outcome) {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return;
        }
        if (outcome.second) {
            lookup.done.fail(outcome.second);
        } else {
            lookup.done.complete(std::move(outcome.first));
        }
    }

    void closeForExit() {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }

    std::mutex mutex_;
    std::deque<Lookup> queue_;
    std::size_t running_ = 0;
    bool closed_ = false;
};

} // namespace

Task<std::vector<std::string>> lookUpHostAddresses(std::string host) {
    co_await throwIfCancelled();
    OneShot<std::vector<std::string>> done;
    LookupPool::shared().submit(Lookup{std::move(host), done});
    // A cancelled wait ends at once; the lookup finishes on its thread and its answer is dropped.
    auto waiting = done.wait();
    co_return co_await std::move(waiting);
}

} // namespace veltrane
