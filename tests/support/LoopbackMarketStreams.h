#pragma once

// Market stream sockets for tests of the services that stream from the venue: each socket is made on
// the test's own budget and clocks and opens its connection to whatever URL the target names now (a
// test may move it, say to a server that refuses), over TLS trusting the test CA. Attempts still in
// flight are counted, so a test can wait for them to end before its servers go.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "marketdata/MarketStreamBudget.h"
#include "marketdata/MarketStreamSocket.h"
#include "support/Clock.h"

namespace veltrane::test {

struct LoopbackStreamTarget {
    std::mutex mutex;
    std::string url;
};

// Makes a new socket per call: heartbeats on `heartbeatClock`, receipts stamped by `receiptClock`.
inline std::function<std::shared_ptr<MarketStreamTransport>()> loopbackStreamFactory(
    std::shared_ptr<LoopbackStreamTarget> target, std::string trustAnchorPEM, std::shared_ptr<MarketStreamBudget> budget,
    std::shared_ptr<Clock> heartbeatClock, std::shared_ptr<Clock> receiptClock,
    std::shared_ptr<std::atomic<int>> opensInFlight) {
    return [target = std::move(target), anchor = std::move(trustAnchorPEM), budget = std::move(budget),
            heartbeat = std::move(heartbeatClock), receipt = std::move(receiptClock),
            opening = std::move(opensInFlight)]() -> std::shared_ptr<MarketStreamTransport> {
        WebSocketOptions connection = MarketStreamSocket::connectionOptions();
        connection.extraTrustAnchorPEM = anchor;
        MarketStreamSocket::Options options;
        options.clock = heartbeat;
        options.receiptClock = [receipt] { return receipt->monotonicSeconds(); };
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

// A connection attempt that a cancelled connect gave up goes on in the network threads until it
// notices: runs `poll` until none is in flight; false when one outlives a generous bound.
inline bool waitForOpensToEnd(const std::atomic<int>& opensInFlight, const std::function<void()>& poll) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (opensInFlight.load() > 0 && std::chrono::steady_clock::now() < limit) {
        poll();
        std::this_thread::yield();
    }
    return opensInFlight.load() == 0;
}

// The end of a fixture whose tasks have ended: waits for every connection attempt to end, then for the
// heartbeats still asleep on `heartbeat` (the ended streams' sockets disconnect from the main thread,
// and a sleeping heartbeat would hold its connection past the network threads). False when either
// outlives its bound.
inline bool settleLoopbackStreams(const std::atomic<int>& opensInFlight, ManualClock& heartbeat,
                                  const std::function<void()>& poll) {
    const bool opensEnded = waitForOpensToEnd(opensInFlight, poll);
    poll();
    const bool heartbeatsLeft = heartbeat.waitForNoSleepers();
    poll();
    return opensEnded && heartbeatsLeft;
}

} // namespace veltrane::test
