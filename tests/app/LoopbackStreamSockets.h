#pragma once

// Budgeted market stream sockets of the application led to a loopback server that stands in for the
// venue: the server a test names (it may change between connections), the test authority trusted,
// heartbeats and receipt stamps on the test's clocks, and every connection attempt and socket tracked
// (`streams`), so that a test's end can wait for the network threads to let go of them
// (settleLoopbackStreams).

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "VeltraneCore/marketdata/MarketStreamBudget.h"
#include "VeltraneCore/marketdata/MarketStreamSocket.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/Task.h"
#include "tests/support/LoopbackMarketStreams.h"

namespace veltrane::test {

struct LoopbackSockets {
    using Target = LoopbackStreamTarget;

    std::shared_ptr<Target> target = std::make_shared<Target>();
    std::shared_ptr<LoopbackStreamActivity> streams = std::make_shared<LoopbackStreamActivity>();

    void leadTo(const std::string& url) const {
        std::lock_guard lock(target->mutex);
        target->url = url;
    }

    // A maker of new sockets on `budget`; `receipts` stamps messages, `heartbeat` paces pings.
    std::function<std::shared_ptr<MarketStreamTransport>()> factory(std::shared_ptr<MarketStreamBudget> budget,
                                                                     std::shared_ptr<Clock> receipts,
                                                                     std::shared_ptr<Clock> heartbeat,
                                                                     std::string trustAnchorPEM) const {
        return loopbackStreamFactory(target, std::move(trustAnchorPEM), std::move(budget), std::move(heartbeat),
                                     std::move(receipts), streams);
    }
};

} // namespace veltrane::test
