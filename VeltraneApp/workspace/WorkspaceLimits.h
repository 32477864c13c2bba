#pragma once

// The limits the workspace builds its services with: the market data's memory of trade identities,
// the account stream sockets' heartbeat, the L4 book transport's engine and auxiliary socket, and the
// frame time between two maintenance passes of the tick.

#include <cstdint>

namespace veltrane {

struct WorkspaceLimits {
    // Trade identities the market data service remembers; the account stream sockets' heartbeat.
    static constexpr std::int64_t kTradeIdentityCapacity = 20'000;
    static constexpr double kStreamHeartbeatSeconds = 25;
    // The L4 book transport: its engine and the auxiliary socket's pending limits.
    static constexpr std::int64_t kL4MaximumStreams = 1;
    static constexpr std::int64_t kL4MaximumOrders = 500'000;
    static constexpr std::int64_t kL4MaximumChanges = 1'000'000;
    static constexpr double kL4MaximumSilenceSeconds = 15;
    static constexpr double kL4MaximumBaselineAgeSeconds = 300;
    static constexpr std::int64_t kL4MaximumPendingMessages = 256;
    static constexpr std::int64_t kL4MaximumPendingBytes = 8'388'608;
    // The least frame time between two maintenance passes of the tick.
    static constexpr double kMaintenanceInterval = 0.25;
};

} // namespace veltrane
