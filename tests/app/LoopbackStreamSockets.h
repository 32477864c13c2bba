#pragma once

// Budgeted market stream sockets of the application led to a loopback server that stands in for the
// venue: the server a test names (it may change between connections), the test authority trusted,
// heartbeats and receipt stamps on the test's clocks, and every connection attempt counted until it
// has ended, so that a test can wait for the network threads to let go of it.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "marketdata/MarketStreamBudget.h"
#include "marketdata/MarketStreamSocket.h"
#include "support/Clock.h"
#include "support/Task.h"

namespace veltrane::test {

struct LoopbackSockets {
    struct Target {
        std::mutex mutex;
        std::string url;
    };

    std::shared_ptr<Target> target = std::make_shared<Target>();
    std::shared_ptr<std::atomic<int>> opensInFlight = std::make_shared<std::atomic<int>>(0);

    // A connection attempt that a cancelled connect gave up goes on in the network threads until it
    // notices: waits (running `loop`) for every attempt to end; false when one did not within 20 s.
    template <class Loop>
    bool settle(Loop& loop) const {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (opensInFlight->load() > 0 && std::chrono::steady_clock::now() < limit) {
            loop.poll();
            std::this_thread::yield();
        }
        loop.poll();
        return opensInFlight->load() == 0;
    }

    void leadTo(const std::string& url) const {
        std::lock_guard lock(target->mutex);
        target->url = url;
    }

    // A maker of new sockets on `budget`; `receipts` stamps messages, `heartbeat` paces pings.
    std::function<std::shared_ptr<MarketStreamTransport>()> factory(std::shared_ptr<MarketStreamBudget> budget,
                                                                     std::shared_ptr<Clock> receipts,
                                                                     std::shared_ptr<Clock> heartbeat,
                                                                     std::string trustAnchorPEM) const {
        return [target = target, opening = opensInFlight, budget = std::move(budget), receipts = std::move(receipts),
                heartbeat = std::move(heartbeat),
                anchor = std::move(trustAnchorPEM)]() -> std::shared_ptr<MarketStreamTransport> {
            WebSocketOptions connection = MarketStreamSocket::connectionOptions();
            connection.extraTrustAnchorPEM = anchor;
            MarketStreamSocket::Options options;
            options.clock = heartbeat;
            options.receiptClock = [receipts] { return receipts->monotonicSeconds(); };
            options.open = [open = MarketStreamSocket::webSocketOpener(connection), target,
                            opening](std::string) -> Task<std::shared_ptr<MarketSocketConnection>> {
                std::string url;
                {
                    std::lock_guard lock(target->mutex);
                    url = target->url;
                }
                // Counted until this frame is gone, however the attempt ends.
                struct InFlight {
                    explicit InFlight(std::shared_ptr<std::atomic<int>> c) : count(std::move(c)) { ++*count; }
                    ~InFlight() { --*count; }
                    std::shared_ptr<std::atomic<int>> count;
                } inFlight(opening);
                auto attempt = open(url);
                co_return co_await std::move(attempt);
            };
            return MarketStreamSocket::make(budget, std::move(options));
        };
    }
};

} // namespace veltrane::test
