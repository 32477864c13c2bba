#pragma once

// Market stream sockets for tests of the services that stream from the venue: each socket is made on
// the test's own budget and clocks and opens its connection to whatever URL the target names now (a
// test may move it, say to a server that refuses), over TLS trusting the test CA. Attempts still in
// flight are counted and every socket made is remembered, so a test can wait for them to end before its
// servers and clocks go.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "VeltraneCore/marketdata/MarketStreamBudget.h"
#include "VeltraneCore/marketdata/MarketStreamSocket.h"
#include "VeltraneCore/support/Clock.h"

namespace veltrane::test {

struct LoopbackStreamTarget {
    std::mutex mutex;
    std::string url;
};

// What one fixture's sockets are doing. A service that goes hands its socket's disconnect to the main
// loop, and the disconnect finishes on the network threads after the service is gone: the fixture waits
// until the last socket it made is released, or a process ending meanwhile leaves that work behind.
struct LoopbackStreamActivity {
    std::atomic<int> opensInFlight{0};

    void made(const std::shared_ptr<MarketStreamTransport>& socket) {
        std::lock_guard lock(mutex_);
        std::erase_if(made_, [](const auto& weak) { return weak.expired(); });
        made_.push_back(socket);
    }
    bool allReleased() const {
        std::lock_guard lock(mutex_);
        return std::all_of(made_.begin(), made_.end(), [](const auto& weak) { return weak.expired(); });
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<MarketStreamTransport>> made_;
};

// One open attempt of a loopback stream, counted while it runs. (A named type rather than a local
// struct in the coroutine below: GCC 12 fails on a local class inside a coroutine lambda.)
struct LoopbackOpenInFlight {
    explicit LoopbackOpenInFlight(std::shared_ptr<LoopbackStreamActivity> a) : activity(std::move(a)) {
        ++activity->opensInFlight;
    }
    ~LoopbackOpenInFlight() { --activity->opensInFlight; }
    LoopbackOpenInFlight(const LoopbackOpenInFlight&) = delete;
    LoopbackOpenInFlight& operator=(const LoopbackOpenInFlight&) = delete;
    std::shared_ptr<LoopbackStreamActivity> activity;
};

// Makes a new socket per call: heartbeats on `heartbeatClock`, receipts stamped by `receiptClock`,
// connections opened with `connectionOptions` (and the test CA).
inline std::function<std::shared_ptr<MarketStreamTransport>()> loopbackStreamFactory(
    std::shared_ptr<LoopbackStreamTarget> target, std::string trustAnchorPEM, std::shared_ptr<MarketStreamBudget> budget,
    std::shared_ptr<Clock> heartbeatClock, std::shared_ptr<Clock> receiptClock,
    std::shared_ptr<LoopbackStreamActivity> activity,
    WebSocketOptions connectionOptions = MarketStreamSocket::connectionOptions()) {
    return [target = std::move(target), anchor = std::move(trustAnchorPEM), budget = std::move(budget),
            heartbeat = std::move(heartbeatClock), receipt = std::move(receiptClock), activity = std::move(activity),
            connectionOptions = std::move(connectionOptions)]() -> std::shared_ptr<MarketStreamTransport> {
        WebSocketOptions connection = connectionOptions;
        connection.extraTrustAnchorPEM = anchor;
        MarketStreamSocket::Options options;
        options.clock = heartbeat;
        options.receiptClock = [receipt] { return receipt->monotonicSeconds(); };
        options.open = [open = MarketStreamSocket::webSocketOpener(connection), target,
                        activity](std::string) -> Task<std::shared_ptr<MarketSocketConnection>> {
            std::string url;
            {
                std::lock_guard lock(target->mutex);
                url = target->url;
            }
            // Counted until this frame is gone, however the attempt ends.
            const LoopbackOpenInFlight inFlight(activity);
            auto attempt = open(url);
            co_return co_await std::move(attempt);
        };
        std::shared_ptr<MarketStreamTransport> socket = MarketStreamSocket::make(budget, std::move(options));
        activity->made(socket);
        return socket;
    };
}

// Runs `poll` until `done` holds; false when it does not within a generous bound.
inline bool pollUntil(const std::function<bool()>& done, const std::function<void()>& poll) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < limit) {
        poll();
        std::this_thread::yield();
    }
    return done();
}

// A connection attempt that a cancelled connect gave up goes on in the network threads until it
// notices: runs `poll` until none is in flight.
inline bool waitForOpensToEnd(const LoopbackStreamActivity& activity, const std::function<void()>& poll) {
    return pollUntil([&activity] { return activity.opensInFlight.load() == 0; }, poll);
}

// The end of a fixture whose services are gone: waits for every connection attempt to end, then for
// every socket to be released (their disconnects run from the main loop, so `poll` must run it). False
// when either outlives its bound.
inline bool releaseLoopbackSockets(const LoopbackStreamActivity& activity, const std::function<void()>& poll) {
    const bool opensEnded = waitForOpensToEnd(activity, poll);
    const bool released = pollUntil([&activity] { return activity.allReleased(); }, poll);
    poll();
    return opensEnded && released;
}

// The same, and then waits for the heartbeats still asleep on `heartbeat` (a sleeping heartbeat would
// hold its connection past the network threads).
inline bool settleLoopbackStreams(const LoopbackStreamActivity& activity, ManualClock& heartbeat,
                                  const std::function<void()>& poll) {
    const bool released = releaseLoopbackSockets(activity, poll);
    const bool heartbeatsLeft = heartbeat.waitForNoSleepers();
    poll();
    return released && heartbeatsLeft;
}

} // namespace veltrane::test
